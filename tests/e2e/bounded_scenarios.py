#!/usr/bin/env python3
"""Bounded downloads: endless and oversized answers from the content host.

    bounded_scenarios.py NAME     run one scenario (inside scripts/testenv.sh)
    bounded_scenarios.py --list   the scenario names

Each scenario plays a misbehaving content host with the scripted server and
checks the exact rows, the data folder, the requests, the time the run takes
and the tool's memory.

Memory: the Linux resident set of the tool's Wine process (the process that
runs QLMForceUpdate.exe), read from /proc/<pid>/status. The start figure is
VmRSS once the dialog is up; the peak is VmHWM (the high-water mark of the
resident set) once the worker has finished. A body that grew without bound
shows there within seconds (about 100 MB a second were seen). A block that
is allocated but never touched shows in no such figure: the unit tests of
the body block check the size of every body allocation for that.
"""
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness as h  # noqa: E402
from update_scenarios import (  # noqa: E402
    COMPLETE, DOWNLOADED, FAILED, RESOLVED, SAVED, VERIFIED, VERSION, WININET_FAILED,
    WININET_OK, WINSOCK_OK, F, ScenarioFailure, check, expect_new_files, expect_old_files,
    expect_rows, put_old_files)

MIB = 1024 * 1024
VERSION_WININET = '/appdata/qlm/public/20000002.XML?ec_rate=1024'
VERSION_WINSOCK = '/appdata/qlm/public/20000002.XML'

# The most the tool's resident set may grow over its start in a run whose
# bodies are small (the answers are endless or huge, what the tool may keep
# is not).
SMALL_RUN_GROWTH = 64 * MIB

# The server's safety stop for an endless body: it sends until the client
# goes away or this many seconds have passed.
ENDLESS_SECONDS = 150

# Every scenario ends within this many seconds from the dialog's appearance
# to the finished dialog, unless it says otherwise.
RUN_SECONDS = 120


def status_kib(pid, field):
    """A 'VmRSS:' or 'VmHWM:' figure of /proc/<pid>/status in KiB, or None."""
    try:
        for line in Path('/proc/%d/status' % pid).read_text().splitlines():
            if line.startswith(field + ':'):
                return int(line.split()[1])
    except OSError:
        return None
    return None


def tool_process(tool):
    """The pid of the process that runs the tool's .exe: the Wine loader
    the harness started execs into it, so its pid stays the same."""
    pid = tool.proc.pid
    cmdline = Path('/proc/%d/cmdline' % pid).read_bytes().replace(b'\0', b' ')
    check(b'QLMForceUpdate' in cmdline, 'pid %d runs %r, not the tool' % (pid, cmdline[:200]))
    return pid


def run_measured(seconds=RUN_SECONDS):
    """Starts the tool and waits until it has finished, at most `seconds`
    from the dialog's appearance (its worker starts with it; Wine's own
    start-up on a loaded machine is not counted). Returns (state, elapsed
    seconds, start KiB, peak KiB)."""
    tool = h.Tool().start()
    tool.wait_dialog(timeout=180)
    started = time.monotonic()
    pid = tool_process(tool)
    start_kib = status_kib(pid, 'VmRSS')
    state = tool.wait_finished(timeout=seconds)
    elapsed = time.monotonic() - started
    peak_kib = status_kib(pid, 'VmHWM')
    check(start_kib is not None and peak_kib is not None, 'no memory figures for pid %d' % pid)
    h.log('rows:\n' + state.text())
    h.log('finished after %.1f s; resident %d KiB at the start, peak %d KiB (+%d KiB)'
          % (elapsed, start_kib, peak_kib, peak_kib - start_kib))
    check(elapsed < seconds, 'the run took %.1f s, bound %d s' % (elapsed, seconds))
    tool.kill()
    return state, elapsed, start_kib, peak_kib


def expect_growth_below(start_kib, peak_kib, limit, what):
    growth = (peak_kib - start_kib) * 1024
    check(growth < limit, 'resident set grew by %.1f MiB (%s), bound %.0f MiB'
          % (growth / MIB, what, limit / MIB))


def published(docroot):
    """A package of some 40 KB (incompressible items) and its version
    document, as bytes."""
    rng = random.Random(9)
    files = {'PROCESSLIST.BIN': rng.randbytes(25000), 'PROCESSLISTRELATED.DB': rng.randbytes(15000)}
    pkg = h.publish(docroot, files=files)
    doc = (docroot / h.VERSION_PATH).read_bytes()
    return pkg, doc


def package_target(pkg):
    return '/appdata/qlm/public/' + pkg.file_name


def start_host(script):
    return h.ScriptedHost(script).start()


def endless(**extra):
    action = {'send_endless': ENDLESS_SECONDS}
    action.update(extra)
    return action


def head(status_line, *headers):
    return {'send': status_line + '\r\n' + ''.join(x + '\r\n' for x in headers) + '\r\n'}


# ---------------------------------------------------------------- scenarios

def endless_version_wininet():
    """The version document through WinINet with no Content-Length and a
    body without end (spaces after the four tags): reading stops at 1 MiB,
    the tags are read from what arrived and the update completes as today."""
    h.prepare_prefix()
    put_old_files()
    pkg, doc = published(h.work_dir() / 'docroot')
    package_file = h.work_dir() / 'docroot' / h.PUBLIC_DIR / pkg.file_name
    host = start_host({'routes': {
        VERSION_WININET: [head('HTTP/1.1 200 OK', 'Content-Type: text/xml'),
                          {'send': doc.decode('latin-1')}, endless(fill_hex='20')],
        package_target(pkg): [{'respond': {'body_file': str(package_file)}}]}})
    state, _, start_kib, peak_kib = run_measured()
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED, SAVED, COMPLETE])
    expect_new_files(pkg)
    check(host.requests() == [VERSION_WININET, package_target(pkg)],
          'requests: %s' % host.requests())
    expect_growth_below(start_kib, peak_kib, SMALL_RUN_GROWTH, 'endless version document')


def endless_package_wininet():
    """The package through WinINet with no Content-Length, the right size
    announced, its bytes followed by more without end: one byte past the
    announced size is read, the rows are those of a body that is too large
    today, the files are untouched."""
    h.prepare_prefix()
    put_old_files()
    pkg, doc = published(h.work_dir() / 'docroot')
    package_file = h.work_dir() / 'docroot' / h.PUBLIC_DIR / pkg.file_name
    host = start_host({'routes': {
        VERSION_WININET: [{'respond': {'body': doc.decode('latin-1')}}],
        package_target(pkg): [head('HTTP/1.1 200 OK'), {'send_file': str(package_file)},
                              endless()]}})
    state, _, start_kib, peak_kib = run_measured()
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED,
                        ('Download unexpectedly large', 'Failure', F), FAILED])
    expect_old_files()
    check(host.requests() == [VERSION_WININET, package_target(pkg)],
          'requests: %s' % host.requests())
    expect_growth_below(start_kib, peak_kib, SMALL_RUN_GROWTH, 'endless package')


def winsock_package(content_length, extra_bytes, endless_after):
    """WinINet failing (dead proxy), the package through the socket client
    with the given Content-Length: the package, `extra_bytes` pattern bytes,
    then an endless body if asked. Returns the rows and memory figures."""
    h.prepare_prefix()
    h.set_dead_proxy()
    put_old_files()
    pkg, doc = published(h.work_dir() / 'docroot')
    package_file = h.work_dir() / 'docroot' / h.PUBLIC_DIR / pkg.file_name
    actions = [head('HTTP/1.0 200 OK', 'Content-Length: %d' % content_length(pkg)),
               {'send_file': str(package_file)}]
    if extra_bytes:
        actions.append({'send_pattern': extra_bytes})
    if endless_after:
        actions.append(endless())
    host = start_host({'routes': {
        VERSION_WINSOCK: [{'respond': {'version': 'HTTP/1.0', 'body': doc.decode('latin-1')}}],
        package_target(pkg): actions}})
    state, _, start_kib, peak_kib = run_measured()
    expect_rows(state, [RESOLVED, WININET_FAILED, WINSOCK_OK, VERSION, DOWNLOADED,
                        ('Download unexpectedly large', 'Failure', F), FAILED])
    expect_old_files()
    check(host.requests() == [VERSION_WINSOCK, package_target(pkg)],
          'requests: %s' % host.requests())
    h.log('package of %d bytes announced' % pkg.size)
    return start_kib, peak_kib


def winsock_package_huge_length():
    """The socket client, a package of some 40 KB announced and a
    Content-Length of 2,000,000,000 with an endless body: the block is the
    announced size plus one, the rows are Complete, then too large."""
    start_kib, peak_kib = winsock_package(lambda pkg: 2000000000, 0, True)
    expect_growth_below(start_kib, peak_kib, SMALL_RUN_GROWTH, 'Content-Length 2,000,000,000')


def winsock_package_one_over():
    """The same with a Content-Length one byte over the announced size and
    exactly that many bytes: today's rows."""
    start_kib, peak_kib = winsock_package(lambda pkg: pkg.size + 1, 1, False)
    expect_growth_below(start_kib, peak_kib, SMALL_RUN_GROWTH, 'one byte over')


def winsock_version_over_limit():
    """The socket client and a version document with a Content-Length one
    byte over 1 MiB: refused before anything is allocated, so the attempt
    fails; the package is never asked for."""
    h.prepare_prefix()
    h.set_dead_proxy()
    put_old_files()
    _, doc = published(h.work_dir() / 'docroot')
    padded = doc + b' ' * (MIB + 1 - len(doc))
    host = start_host({'routes': {
        VERSION_WINSOCK: [{'respond': {'version': 'HTTP/1.0', 'body': padded.decode('latin-1')}}]}})
    state, _, start_kib, peak_kib = run_measured()
    expect_rows(state, [RESOLVED, WININET_FAILED,
                        ('Download version info using Winsock', 'Failure', F), FAILED])
    expect_old_files()
    check(host.requests() == [VERSION_WINSOCK], 'requests: %s' % host.requests())
    expect_growth_below(start_kib, peak_kib, SMALL_RUN_GROWTH, 'version document over 1 MiB')


def announced_size_endless(size_text):
    """A document announcing SIZE `size_text` (beyond 256 MiB as an unsigned
    count) and a package answer without Content-Length and without end,
    through WinINet: 256 MiB are read, then the run ends in "Download
    incomplete" with the files untouched."""
    h.prepare_prefix()
    put_old_files()
    doc = ('<VERSION>20201</VERSION><SIZE>%s</SIZE><MD5>0123456789ABCDEF0123456789ABCDEF</MD5>'
           '<FILENAME>QLM_20201.ZEL</FILENAME>' % size_text)
    host = start_host({'routes': {
        VERSION_WININET: [{'respond': {'body': doc}}],
        '/appdata/qlm/public/QLM_20201.ZEL': [head('HTTP/1.1 200 OK'), endless()]}})
    # 256 MiB through Wine's WinINet; the bound leaves room for a slow,
    # shared machine and for the close of the connection.
    state, _, start_kib, peak_kib = run_measured(seconds=240)
    expect_rows(state, [RESOLVED, WININET_OK, VERSION, DOWNLOADED,
                        ('Download incomplete', 'Failure', F), FAILED])
    expect_old_files()
    check(host.requests() == [VERSION_WININET, '/appdata/qlm/public/QLM_20201.ZEL'],
          'requests: %s' % host.requests())
    # The body is 256 MiB and the tool holds it in one block.
    expect_growth_below(start_kib, peak_kib, 256 * MIB + SMALL_RUN_GROWTH, 'SIZE %s' % size_text)


def size_minus_one_endless():
    announced_size_endless('-1')


def size_max_endless():
    announced_size_endless('2147483647')


SCENARIOS = {f.__name__: f for f in (
    endless_version_wininet, endless_package_wininet, winsock_package_huge_length,
    winsock_package_one_over, winsock_version_over_limit, size_minus_one_endless,
    size_max_endless)}


if __name__ == '__main__':
    sys.exit(h.scenario_main(SCENARIOS, sys.argv, failures=(ScenarioFailure,)))
