#!/usr/bin/env python3
"""Definition update scenarios: the tool's .exe under Wine against nginx or
the scripted server, read and pressed with the UI driver.

    update_scenarios.py NAME     run one scenario (inside scripts/testenv.sh)
    update_scenarios.py --list   the scenario names

Each scenario asserts the exact rows (Action, Result, image) and that
Continue is enabled and Cancel disabled at the end, plus what it leaves in
the data folder.
"""
import hashlib
import os
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness as h  # noqa: E402

S, F = h.SUCCESS, h.FAILURE
RESOLVED = ('Resolve update server IP Address', '127.0.0.1', S)
WININET_OK = ('Download version info using WinINet', 'Success', S)
WININET_FAILED = ('Download version info using WinINet', 'Failure', F)
WINSOCK_OK = ('Download version info using Winsock', 'Success', S)
VERSION = ('Current database version', '20201', S)
DOWNLOADED = ('Download definition database', 'Complete', S)
VERIFIED = ('Verify download', 'Success', S)
SAVED = ('Saving database to disk', 'Success', S)
COMPLETE = ('******** Definition update complete', 'Success', S)
FAILED = ('******** Definition update failure', 'Failure', F)

# Files the data folder holds before a run, to show what a run leaves alone.
OLD_FILES = {'PROCESSLIST.BIN': b'old list\n' * 10, 'PROCESSLISTRELATED.DB': b'old related\n' * 10}


class ScenarioFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise ScenarioFailure(message)


def expect_rows(state, expected):
    if state.rows != expected:
        want = h.DialogState('')
        want.rows = expected
        want.continue_enabled, want.cancel_enabled = True, False
        raise ScenarioFailure('rows differ\n--- expected\n%s\n--- got\n%s'
                              % (want.text(), state.text()))
    check(state.continue_enabled is True and state.cancel_enabled is False,
          'buttons at the end: %s' % state.text().splitlines()[-1])


def put_old_files():
    for name, data in OLD_FILES.items():
        (h.data_folder() / name).write_bytes(data)


def data_folder_listing():
    folder = h.data_folder()
    return sorted(os.listdir(folder)) if folder.exists() else None


def expect_old_files():
    check(data_folder_listing() == sorted(OLD_FILES),
          'data folder holds %s' % data_folder_listing())
    for name, data in OLD_FILES.items():
        check((h.data_folder() / name).read_bytes() == data, '%s was changed' % name)


def expect_new_files(pkg):
    check(data_folder_listing() == sorted(h.DEFINITION_FILES),
          'data folder holds %s' % data_folder_listing())
    for name in h.DEFINITION_FILES:
        check((h.data_folder() / name).read_bytes() == pkg.files[name],
              '%s differs from the published input' % name)


def run_tool(shot=None):
    """Starts the tool, waits for the worker and returns the dialog state."""
    tool = h.Tool().start()
    state = tool.wait_finished()
    h.log('rows:\n' + state.text())
    if shot:
        h.save_artifact(h.screenshot(h.work_dir() / shot), shot)
    return tool, state


def serve(docroot, **publish_args):
    pkg = h.publish(docroot, **publish_args)
    return pkg, h.ContentHost(docroot).start()


def transports(host):
    """('wininet' | 'winsock', path) for each request in nginx's access log."""
    out = []
    for line in host.access_log():
        request = line.split('"')[1] if '"' in line else ''
        parts = request.split(' ')
        if len(parts) == 3:
            out.append(('winsock' if parts[2] == 'HTTP/1.0' else 'wininet', parts[1]))
    return out


# ---------------------------------------------------------------- scenarios

def success_wininet():
    """Full success through WinINet: seven rows, both files written."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    pkg, host = serve(docroot)
    tool, state = run_tool(shot='success.png')
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED, SAVED, COMPLETE])
    expect_new_files(pkg)
    check(transports(host) == [
        ('wininet', '/appdata/qlm/public/20000002.XML?ec_rate=1024'),
        ('wininet', '/appdata/qlm/public/QLM_20201.ZEL')], 'requests: %s' % host.access_log())
    # The close box does nothing once Cancel is disabled.
    tool.press('close')
    time.sleep(1.5)
    check(tool.running() and tool.state().rows == state.rows, 'the close box ended the dialog')


def success_winsock_fallback():
    """WinINet broken by a dead proxy, the socket client works: eight rows,
    the package too comes through the socket client."""
    h.prepare_prefix()
    h.set_dead_proxy()
    docroot = h.work_dir() / 'docroot'
    pkg, host = serve(docroot, lower_case=True)
    _, state = run_tool()
    expect_rows(state, [RESOLVED, WININET_FAILED, WINSOCK_OK, VERSION, DOWNLOADED, VERIFIED,
                        SAVED, COMPLETE])
    expect_new_files(pkg)
    check(transports(host) == [('winsock', '/appdata/qlm/public/20000002.XML'),
                               ('winsock', '/appdata/qlm/public/QLM_20201.ZEL')],
          'requests: %s' % host.access_log())


def host_not_resolved():
    """A content host that does not resolve: two rows."""
    h.prepare_prefix()
    put_old_files()
    h.unresolve_content_host()
    _, state = run_tool(shot='failure.png')
    expect_rows(state, [('Resolve update server IP Address', 'Failure', F), FAILED])
    expect_old_files()


def version_document_404():
    """The version document is a 404 page: WinINet counts it as fetched, the
    reader rejects it and the socket client is not tried."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    (docroot / h.PUBLIC_DIR).mkdir(parents=True)
    host = h.ContentHost(docroot).start()
    _, state = run_tool()
    expect_rows(state, [RESOLVED, WININET_OK, ('Invalid version information', 'Failure', F),
                        FAILED])
    check(transports(host) == [('wininet', '/appdata/qlm/public/20000002.XML?ec_rate=1024')],
          'requests: %s' % host.access_log())
    expect_old_files()


def package_size_mismatch():
    """One byte short, then one byte long: the download row says Complete,
    the size row fails, the files are untouched."""
    for delta, row in ((-1, 'Download incomplete'), (1, 'Download unexpectedly large')):
        h.stop_wine()
        h.prepare_prefix()
        put_old_files()
        docroot = h.work_dir() / ('docroot%d' % delta)
        data = h.pack(h.sample_files(), h.work_dir() / 'full.zel')
        served = data[:-1] if delta < 0 else data + b'\x00'
        _, host = serve(docroot, package_bytes=served)
        tool, state = run_tool()
        expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, (row, 'Failure', F),
                            FAILED])
        expect_old_files()
        tool.kill()
        host.stop()


def md5_mismatch():
    """An announced digest that differs: the row shows the digest of what
    arrived, in upper case."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    pkg, _ = serve(docroot, md5='0123456789abcdef0123456789abcdef')
    _, state = run_tool()
    digest = hashlib.md5(pkg.data).hexdigest().upper()
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED,
                        ('Invalid checksum (%s)' % digest, 'Failure', F), FAILED])
    expect_old_files()


def package_lacks_related_db():
    """A valid package without PROCESSLISTRELATED.DB: nothing is written."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    serve(docroot, files={'PROCESSLIST.BIN': h.sample_files()['PROCESSLIST.BIN']})
    _, state = run_tool()
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED,
                        ('Verify download', 'Failure', F), FAILED])
    expect_old_files()


def data_folder_missing():
    """No data folder: the save fails and the folder is not created."""
    h.prepare_prefix(make_data_folder=False)
    docroot = h.work_dir() / 'docroot'
    serve(docroot)
    _, state = run_tool()
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED,
                        ('Saving database to disk', 'Failure', F), FAILED])
    check(data_folder_listing() is None, 'the data folder was created')


def related_db_locked():
    """PROCESSLISTRELATED.DB held open by another program: PROCESSLIST.BIN
    is replaced, the locked file keeps its old bytes and no temporary file
    is left behind."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    pkg, _ = serve(docroot)
    with h.locked_file(h.data_folder() / 'PROCESSLISTRELATED.DB'):
        _, state = run_tool()
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED,
                        ('Saving database to disk', 'Failure', F), FAILED])
    check(data_folder_listing() == sorted(h.DEFINITION_FILES),
          'data folder holds %s' % data_folder_listing())
    check((h.data_folder() / 'PROCESSLIST.BIN').read_bytes() == pkg.files['PROCESSLIST.BIN'],
          'PROCESSLIST.BIN was not replaced')
    check((h.data_folder() / 'PROCESSLISTRELATED.DB').read_bytes()
          == OLD_FILES['PROCESSLISTRELATED.DB'], 'the locked file was changed')


def oversized_values():
    """A FILENAME that makes the package path longer than 259 characters
    fails the download step without a request; a value of 260 bytes or more
    makes the document invalid. Neither overruns or ends the program."""
    md5 = '0123456789ABCDEF0123456789ABCDEF'
    cases = (
        ('X' * 240, '1234',
         [RESOLVED, WININET_OK, VERSION, ('Download definition database', 'Failure', F), FAILED]),
        ('QLM_20201.ZEL', '1' * 260,
         [RESOLVED, WININET_OK, ('Invalid version information', 'Failure', F), FAILED]),
    )
    for i, (file_name, size, rows) in enumerate(cases):
        h.stop_wine()
        h.prepare_prefix()
        put_old_files()
        docroot = h.work_dir() / ('docroot%d' % i)
        (docroot / h.PUBLIC_DIR).mkdir(parents=True)
        (docroot / h.VERSION_PATH).write_text(
            '<VERSION>20201</VERSION><SIZE>%s</SIZE><MD5>%s</MD5><FILENAME>%s</FILENAME>'
            % (size, md5, file_name))
        host = h.ContentHost(docroot).start()
        tool, state = run_tool()
        expect_rows(state, rows)
        check(transports(host) == [('wininet', '/appdata/qlm/public/20000002.XML?ec_rate=1024')],
              'requests: %s' % host.access_log())
        expect_old_files()
        tool.kill()
        host.stop()


def cancel_during_download():
    """Cancel while the package trickles in: the program ends at once with
    exit code 0, the files are untouched and the hand-off does not run (it
    would otherwise keep the program open with its message box)."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    # Incompressible items make a package of some 200 KB: the first 100 KB
    # come at once (WinINet reads in blocks of up to 64 KB, so a progress
    # text shows), the rest at 1 KB every half second.
    rng = random.Random(4)
    files = {'PROCESSLIST.BIN': rng.randbytes(120000), 'PROCESSLISTRELATED.DB': rng.randbytes(80000)}
    pkg = h.publish(docroot, files=files)
    doc = (docroot / h.VERSION_PATH).read_text('latin-1')
    package_path = docroot / h.PUBLIC_DIR / pkg.file_name
    script = {
        'routes': {
            '/appdata/qlm/public/20000002.XML?ec_rate=1024': [
                {'respond': {'body': doc}}],
            '/appdata/qlm/public/' + pkg.file_name: [
                {'send': 'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % pkg.size},
                {'send_file': str(package_path), 'offset': 0, 'count': 100000},
                {'send_file': str(package_path), 'offset': 100000, 'chunk': 1024,
                 'interval': 0.5}],
        }}
    h.ScriptedHost(script).start()
    tool = h.Tool().start()
    tool.wait_row('Download definition database', with_result=True)
    state = tool.state()
    h.log('rows before Cancel:\n' + state.text())
    check(state.rows[-1][0] == 'Download definition database' and state.rows[-1][1].endswith('%'),
          'no download under way: %s' % state.text())
    check(state.rows[-1][2] == h.NONE, 'a running step shows an image')
    check(state.continue_enabled is False and state.cancel_enabled is True,
          'buttons while running: %s' % state.text().splitlines()[-1])
    started = time.monotonic()
    tool.press('cancel')
    code = tool.wait_exit(timeout=30)
    check(code == 0, 'exit code %s' % code)
    check(time.monotonic() - started < 20, 'the program took long to end')
    expect_old_files()


def success_shipping_exe():
    """The shipping 32-bit .exe, full success through WinINet (WOW64 prefix:
    slow). Skipped when the i686 build or the 32-bit loader is missing."""
    # Not yet in every run: on a loaded machine the 32-bit tool now and then
    # exits 0 at once because its first window finds no display driver
    # (Wine: "Application tried to create a window, but no driver could be
    # loaded. The explorer process failed to start."). Ask for it explicitly.
    if os.environ.get('QLM_SHIPPING_UPDATE_E2E') != '1':
        h.log('skipped: set QLM_SHIPPING_UPDATE_E2E=1 to run it')
        return h.SKIP
    exe = h.shipping_exe()
    if exe is None:
        return h.SKIP
    h.prepare_prefix()
    docroot = h.work_dir() / 'docroot'
    pkg, host = serve(docroot)
    # Wine's error messages in the tool's output, kept when the run fails.
    os.environ['WINEDEBUG'] = 'err+all,fixme-all'
    tool = h.Tool(exe=exe, loader='wine').start()
    state = tool.wait_finished(timeout=600)
    h.log('rows:\n' + state.text())
    h.save_artifact(h.screenshot(h.work_dir() / 'shipping.png'), 'success-shipping-exe.png')
    # The driver reads the 32-bit dialog's rows through the emulator's
    # guest base (scripts/testenv.sh fixes it); unreadable rows fail.
    check(state.rows is not None, 'the rows could not be read: %s' % state.text())
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED, SAVED, COMPLETE])
    check(transports(host) == [
        ('wininet', '/appdata/qlm/public/20000002.XML?ec_rate=1024'),
        ('wininet', '/appdata/qlm/public/QLM_20201.ZEL')], 'requests: %s' % host.access_log())
    expect_new_files(pkg)
    check(tool.running(), 'the tool ended before Continue was pressed')


SCENARIOS = {f.__name__: f for f in (
    success_wininet, success_winsock_fallback, host_not_resolved, version_document_404,
    package_size_mismatch, md5_mismatch, package_lacks_related_db, data_folder_missing,
    related_db_locked, oversized_values, cancel_during_download, success_shipping_exe)}


def main(argv):
    return h.scenario_main(SCENARIOS, argv, failures=(ScenarioFailure,))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
