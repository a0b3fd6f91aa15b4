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
import re
import shutil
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


def rows_text(rows):
    state = h.DialogState('')
    state.rows = rows
    return '\n'.join(state.text().splitlines()[:-1])


def expect_rows(state, expected):
    """The dialog's rows and buttons at the end, and the same rows in the
    run's log. Returns the run log."""
    if state.rows != expected:
        want = h.DialogState('')
        want.rows = expected
        want.continue_enabled, want.cancel_enabled = True, False
        raise ScenarioFailure('rows differ\n--- expected\n%s\n--- got\n%s'
                              % (want.text(), state.text()))
    check(state.continue_enabled is True and state.cancel_enabled is False,
          'buttons at the end: %s' % state.text().splitlines()[-1])
    return expect_log_rows(expected)


def expect_log_rows(expected):
    """The rows the run's log recorded are exactly `expected`, in order.
    Returns the log (the newest in the prefix)."""
    log = h.read_run_log(expect_count=None)
    if log.rows() != expected:
        raise ScenarioFailure('rows in the run log differ\n--- expected\n%s\n--- logged\n%s'
                              % (rows_text(expected), rows_text(log.rows())))
    return log


def expect_line(log, pattern):
    """The first line of the run log matching the regular expression."""
    m = log.find(pattern)
    if m is None:
        raise ScenarioFailure('no line matching %r in the run log:\n%s' % (pattern, log.text))
    return m


def expect_memory_lines(log):
    """The baseline comes before the first download row, the end figures
    after the last row; the peak is at least the baseline."""
    baseline = expect_line(log, r'^memory baseline, before the first download: working set '
                                r'(\d+) bytes, peak working set (\d+) bytes')
    end = expect_line(log, r'^memory at the end of the update: working set (\d+) bytes, peak '
                           r'working set (\d+) bytes')
    order = [i for i, line in enumerate(log.lines)
             if line.startswith('memory baseline') or line.startswith('row 1 added')]
    check(len(order) == 2 and log.lines[order[0]].startswith('memory baseline'),
          'the baseline is not logged before the first download')
    check(int(end.group(2)) >= int(baseline.group(1)) > 0, 'memory figures: %s / %s'
          % (baseline.group(0), end.group(0)))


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
    log = expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED, SAVED,
                              COMPLETE])
    expect_new_files(pkg)
    version, content_host = h.build_facts()
    check(re.match(r'^QLMForceUpdate %s, content host "%s", package signing not compiled in; '
                   r'times are local \(UTC[+-]\d\d:\d\d\)$'
                   % (re.escape(version), re.escape(content_host)), log.lines[0]) is not None,
          'first line: %r' % log.lines[0])
    check(re.match(r'^Windows 6\.1\.\d+ "[^"]*", platform flags 0x080, 64-bit process, WOW64 no$',
                   log.lines[1]) is not None, 'second line: %r' % log.lines[1])
    expect_line(log, r'^resolve %s: 127\.0\.0\.1$' % re.escape(content_host))
    expect_line(log, r'^version document: \d+ bytes, valid; VERSION 20201, SIZE %d, MD5 "%s", '
                     r'FILENAME "QLM_20201\.ZEL"$'
                % (pkg.size, hashlib.md5(pkg.data).hexdigest().upper()))
    for name in h.DEFINITION_FILES:
        size = len(pkg.files[name])
        expect_line(log, r'^item %s: %d bytes decoded$' % (re.escape(name), size))
        expect_line(log, r'^saved "C:\\ProgramData\\Quillworks\\Quillmarsh\\%s" \(%d bytes\)$'
                    % (re.escape(name), size))
    expect_memory_lines(log)
    check(log.find_all(r'^WinINet: GET "([^"]*)"$')[1].group(1)
          == '/appdata/qlm/public/QLM_20201.ZEL', 'the package request in the log')
    expect_line(log, r'^WinINet: status 200, Content-Length %d, %d bytes read, the whole body$'
                % (pkg.size, pkg.size))
    expect_line(log, r'^package: %d bytes expected, %d received$' % (pkg.size, pkg.size))
    digest = hashlib.md5(pkg.data).hexdigest().upper()
    expect_line(log, r'^package: MD5 expected "%s", computed "%s"$' % (digest, digest))
    expect_line(log, r'^package signature: not checked \(no signing key in this build\)$')
    for row in (1, 3):
        progress = log.find_all(r'^row %d progress ' % row)
        check(1 <= len(progress) <= 4, 'progress lines of row %d: %d' % (row, len(progress)))
    check(transports(host) == [
        ('wininet', '/appdata/qlm/public/20000002.XML?ec_rate=1024'),
        ('wininet', '/appdata/qlm/public/QLM_20201.ZEL')], 'requests: %s' % host.access_log())
    # The close box does nothing once Cancel is disabled.
    tool.press('close')
    time.sleep(1.5)
    check(tool.running() and tool.state().rows == state.rows, 'the close box ended the dialog')


def success_without_log():
    """The user's temporary folder is gone, so no run log can be made: the
    run is the same as with one (rows, requests, files) and no log appears
    anywhere in the prefix."""
    h.prepare_prefix()
    docroot = h.work_dir() / 'docroot'
    pkg, host = serve(docroot)
    h.boot_session()
    temps = [p for p in (h.prefix_dir() / 'drive_c' / 'users').glob('*/Temp') if p.is_dir()]
    temps += [p for p in (h.prefix_dir() / 'drive_c' / 'users').glob('*/AppData/Local/Temp')
              if p.is_dir()]
    check(temps != [], 'no user temporary folder in the prefix')
    for temp in temps:
        shutil.rmtree(temp)
    _, state = run_tool()
    if state.rows != [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED, SAVED, COMPLETE]:
        raise ScenarioFailure('rows differ from a run with a log:\n%s' % state.text())
    check(state.continue_enabled is True and state.cancel_enabled is False,
          'buttons at the end: %s' % state.text().splitlines()[-1])
    expect_new_files(pkg)
    check(transports(host) == [
        ('wininet', '/appdata/qlm/public/20000002.XML?ec_rate=1024'),
        ('wininet', '/appdata/qlm/public/QLM_20201.ZEL')], 'requests: %s' % host.access_log())
    logs = list(h.prefix_dir().rglob(h.RUN_LOG_GLOB))
    check(logs == [], 'a run log was made: %s' % logs)
    check(not any(temp.exists() for temp in temps), 'the temporary folder was made again')


def success_winsock_fallback():
    """WinINet broken by a dead proxy, the socket client works: eight rows,
    the package too comes through the socket client."""
    h.prepare_prefix()
    h.set_dead_proxy()
    docroot = h.work_dir() / 'docroot'
    pkg, host = serve(docroot, lower_case=True)
    _, state = run_tool()
    log = expect_rows(state, [RESOLVED, WININET_FAILED, WINSOCK_OK, VERSION, DOWNLOADED,
                              VERIFIED, SAVED, COMPLETE])
    expect_new_files(pkg)
    expect_line(log, r'^WinINet: HttpSendRequestW failed, error 12029 '
                     r'\(cannot connect to the server\)$')
    results = log.find_all(r'^socket client: result (\d+) \(([^)]*)\), status (\d+), '
                           r'Content-Length (\d+), (\d+) bytes received$')
    check(len(results) == 2, 'socket client lines: %s' % [m.group(0) for m in results])
    check(results[1].groups() == ('0', 'the whole body arrived', results[1].group(3),
                                  str(pkg.size), str(pkg.size))
          and results[1].group(3) in ('200', '206'), 'package line: %s' % results[1].group(0))
    check(transports(host) == [('winsock', '/appdata/qlm/public/20000002.XML'),
                               ('winsock', '/appdata/qlm/public/QLM_20201.ZEL')],
          'requests: %s' % host.access_log())


def host_not_resolved():
    """A content host that does not resolve: two rows."""
    h.prepare_prefix()
    put_old_files()
    h.unresolve_content_host()
    _, state = run_tool(shot='failure.png')
    log = expect_rows(state, [('Resolve update server IP Address', 'Failure', F), FAILED])
    expect_old_files()
    _, content_host = h.build_facts()
    # Without a name server Wine answers WSATRY_AGAIN; Windows may say
    # WSAHOST_NOT_FOUND.
    expect_line(log, r'^resolve %s: failed, error (11001 \(host not found\)|'
                     r'11002 \(host not found, try again later\))$' % re.escape(content_host))
    check(log.find(r'^memory baseline') is None, 'a baseline without a download')


def version_document_404():
    """The version document is a 404 page: WinINet counts it as fetched, the
    reader rejects it and the socket client is not tried."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    (docroot / h.PUBLIC_DIR).mkdir(parents=True)
    host = h.ContentHost(docroot).start()
    _, state = run_tool()
    log = expect_rows(state, [RESOLVED, WININET_OK, ('Invalid version information', 'Failure', F),
                              FAILED])
    # The status is in the log although the download does not look at it.
    expect_line(log, r'^WinINet: status 404, Content-Length \d+, \d+ bytes read, the whole body$')
    expect_line(log, r'^version document: \d+ bytes, invalid ')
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
        log = expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, (row, 'Failure', F),
                                  FAILED])
        expect_old_files()
        expect_line(log, r'^package: %d bytes expected, %d received$'
                    % (len(data), len(data) + delta))
        check(log.find(r'^package: MD5') is None, 'the digest was checked after a size mismatch')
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
    log = expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED,
                              ('Invalid checksum (%s)' % digest, 'Failure', F), FAILED])
    expect_old_files()
    expect_line(log, r'^package: MD5 expected "0123456789abcdef0123456789abcdef", computed "%s"$'
                % digest)
    check(log.find(r'^item ') is None, 'a package with a wrong digest was opened')


def package_lacks_related_db():
    """A valid package without PROCESSLISTRELATED.DB: nothing is written."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    serve(docroot, files={'PROCESSLIST.BIN': h.sample_files()['PROCESSLIST.BIN']})
    _, state = run_tool()
    log = expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED,
                              ('Verify download', 'Failure', F), FAILED])
    expect_old_files()
    expect_line(log, r'^item PROCESSLIST\.BIN: 40000 bytes decoded$')
    expect_line(log, r'^item PROCESSLISTRELATED\.DB: not extracted: no such item in the index$')
    check(log.find(r'^package rejected') is None, 'the package itself was rejected')


def archive_rejected():
    """A package whose own digest does not match its bytes, served with a
    version document that announces exactly what is served: size and MD5
    pass, the archive is rejected, nothing is written, and the log says
    which check failed."""
    h.prepare_prefix()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    data = bytearray(h.pack(h.sample_files(), h.work_dir() / 'good.zel'))
    data[100] ^= 0xFF   # past the digest field: the archive's own MD5 no longer matches
    serve(docroot, package_bytes=bytes(data), size=len(data),
          md5=hashlib.md5(bytes(data)).hexdigest().upper())
    _, state = run_tool()
    log = expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED,
                              ('Verify download', 'Failure', F), FAILED])
    expect_old_files()
    expect_line(log, r"^package rejected: the archive's own MD5 does not match its bytes$")
    expect_line(log, r'^item PROCESSLIST\.BIN: not extracted: no such item in the index$')


def data_folder_missing():
    """No data folder: the save fails and the folder is not created."""
    h.prepare_prefix(make_data_folder=False)
    docroot = h.work_dir() / 'docroot'
    serve(docroot)
    _, state = run_tool()
    log = expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED,
                              ('Saving database to disk', 'Failure', F), FAILED])
    check(data_folder_listing() is None, 'the data folder was created')
    expect_line(log, r'^save "C:\\ProgramData\\Quillworks\\Quillmarsh\\PROCESSLIST\.BIN": '
                     r'GetTempFileNameW in "C:\\ProgramData\\Quillworks\\Quillmarsh" failed, '
                     r'error 267 \(the folder name is not valid\)$')
    check(log.find(r'^saved ') is None, 'a file is logged as saved')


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
    log = expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED,
                              ('Saving database to disk', 'Failure', F), FAILED])
    expect_line(log, r'^saved "C:\\ProgramData\\Quillworks\\Quillmarsh\\PROCESSLIST\.BIN" '
                     r'\(40000 bytes\)$')
    expect_line(log, r'^save "C:\\ProgramData\\Quillworks\\Quillmarsh\\PROCESSLISTRELATED\.DB": '
                     r'MoveFileExW from "[^"]+" failed, error 5 \(access denied\)$')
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
    # The dialog's thread logs after the worker was stopped: the log's lock
    # does not hold it up even if the worker held it.
    log = h.read_run_log()
    check(log.lines[-3:] == ['Cancel pressed while the update runs: the update is stopped',
                             'dialog closed with Cancel', 'exit code 0'],
          'last lines: %s' % log.lines[-3:])
    check(log.rows() == state.rows[:-1], 'rows in the log: %s' % log.rows())
    check(len(log.find_all(r'^row %d progress ' % (len(state.rows) - 1))) <= 4,
          'more than four progress lines for the download')


def success_shipping_exe():
    """The shipping 32-bit .exe, full success through WinINet (WOW64 prefix:
    slow). Skipped when the i686 build or the 32-bit loader is missing."""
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
    expected = [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED, SAVED, COMPLETE]
    # The 32-bit process's own record of its rows, whatever the driver reads.
    log = expect_log_rows(expected)
    check(re.search(r', 32-bit process, WOW64 yes$', log.lines[1]) is not None,
          'process line: %r' % log.lines[1])
    # The driver reads the 32-bit dialog's rows through the emulator's
    # guest base (scripts/testenv.sh fixes it); unreadable rows fail.
    check(state.rows is not None, 'the rows could not be read: %s' % state.text())
    expect_rows(state, expected)
    check(transports(host) == [
        ('wininet', '/appdata/qlm/public/20000002.XML?ec_rate=1024'),
        ('wininet', '/appdata/qlm/public/QLM_20201.ZEL')], 'requests: %s' % host.access_log())
    expect_new_files(pkg)
    check(tool.running(), 'the tool ended before Continue was pressed')


SCENARIOS = {f.__name__: f for f in (
    success_wininet, success_without_log, success_winsock_fallback, host_not_resolved,
    version_document_404, package_size_mismatch, md5_mismatch, package_lacks_related_db,
    archive_rejected, data_folder_missing, related_db_locked, oversized_values,
    cancel_during_download, success_shipping_exe)}


def main(argv):
    return h.scenario_main(SCENARIOS, argv, failures=(ScenarioFailure,))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
