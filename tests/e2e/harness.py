"""End-to-end harness: the tool's .exe under Wine against real servers.

Every function here expects to run inside scripts/testenv.sh (private
loopback, the content host name mapped to 127.0.0.1 through
$QLM_HOSTS_FILE, an Xvfb display and a fresh Wine prefix). Start one testenv
per scenario; see tests/e2e/README.md for the API and an example.
"""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
VERSION_PATH = 'appdata/qlm/public/20000002.XML'
PUBLIC_DIR = 'appdata/qlm/public'
DEFINITION_FILES = ('PROCESSLIST.BIN', 'PROCESSLISTRELATED.DB')

# Step images as the UI driver reports them.
NONE, SUCCESS, FAILURE = 0, 1, 2

# Exit code by which a scenario tells CTest that it was skipped.
SKIP = 77

# Seconds a scenario waits for the dialog or one of its states. A run takes
# seconds, but on a loaded 2-core machine Wine's first window can take
# minutes to appear.
DIALOG_WAIT = 300


class HarnessError(Exception):
    pass


def log(*args):
    print('[e2e]', *args, file=sys.stderr, flush=True)


def require_testenv():
    if os.environ.get('QLM_IN_TESTENV') != '1':
        raise HarnessError('run this inside scripts/testenv.sh')


def wine64():
    return os.environ.get('WINE64', '/usr/lib/wine/wine64')


def wineserver():
    return os.environ.get('WINESERVER', '/usr/lib/wine/wineserver')


def work_dir():
    """The testenv's scratch folder (removed when the testenv ends)."""
    return Path(os.environ['QLM_TESTENV_DIR'])


def prefix_dir():
    return Path(os.environ['WINEPREFIX'])


# ---------------------------------------------------------------- builds

def win64_build_dir():
    """The x86_64 build with QLMForceUpdate.exe and ui_driver.exe:
    $QLM_E2E_BUILD_DIR (CTest sets it), else build/win64."""
    return Path(os.environ.get('QLM_E2E_BUILD_DIR', REPO / 'build' / 'win64'))


def tool_exe(build_dir=None):
    return Path(build_dir or win64_build_dir()) / 'src' / 'app' / 'QLMForceUpdate.exe'


def ui_driver_exe(build_dir=None):
    return Path(build_dir or win64_build_dir()) / 'tools' / 'ui_driver' / 'ui_driver.exe'


def zelpublish_cmd():
    """The publisher: $QLM_ZELPUBLISH, else a native build's zelpublish,
    else the Windows one under Wine."""
    if os.environ.get('QLM_ZELPUBLISH'):
        return [os.environ['QLM_ZELPUBLISH']]
    for preset in ('native', 'app-native', 'native-asan'):
        p = REPO / 'build' / preset / 'tools' / 'publisher' / 'zelpublish'
        if p.exists():
            return [str(p)]
    exe = win64_build_dir() / 'tools' / 'publisher' / 'zelpublish.exe'
    if exe.exists():
        return [wine64(), str(exe)]
    raise HarnessError('zelpublish not built')


# ---------------------------------------------------------------- packages

class Package:
    """A published package: its file name, bytes and announced values."""

    def __init__(self, file_name, data, files):
        self.file_name = file_name
        self.data = data
        self.files = files          # item name -> decoded bytes

    @property
    def size(self):
        return len(self.data)


def sample_files(seed=1):
    """Two small definition files with recognisable, seed-dependent bytes."""
    lst = bytes((i * 7 + seed) % 256 for i in range(40000))
    related = (b'QLM-RELATED-%d\n' % seed) * 3000
    return {'PROCESSLIST.BIN': lst, 'PROCESSLISTRELATED.DB': related}


def pack(files, out_path, pack_args=()):
    """Packs {item name: bytes} into a ZELARC package at out_path."""
    src = work_dir() / 'pack-src'
    src.mkdir(parents=True, exist_ok=True)
    args = []
    for i, (name, data) in enumerate(files.items()):
        p = src / ('item%d' % i)
        p.write_bytes(data)
        args.append('%s=%s' % (name, p))
    run(zelpublish_cmd() + ['pack', '-o', str(out_path)] + list(pack_args) + args)
    return Path(out_path).read_bytes()


def publish(docroot, files=None, file_name='QLM_20201.ZEL', version=20201, size=None,
            md5=None, lower_case=False, package_bytes=None, doc_text=None, pack_args=()):
    """Publishes a package and its version document under docroot.

    files: {item name: bytes} (default sample_files()); package_bytes replaces
    the packed bytes as served (to serve a package one byte short, say) while
    the document still announces the packed package's size and digest unless
    size/md5 say otherwise. doc_text replaces the whole version document.
    Returns a Package for the packed (announced) bytes."""
    files = sample_files() if files is None else files
    public = Path(docroot) / PUBLIC_DIR
    public.mkdir(parents=True, exist_ok=True)
    packed_path = work_dir() / ('packed-' + file_name.replace('/', '_'))
    data = pack(files, packed_path, pack_args)
    served = public / file_name
    served.parent.mkdir(parents=True, exist_ok=True)
    served.write_bytes(data if package_bytes is None else package_bytes)
    if doc_text is None:
        cmd = zelpublish_cmd() + ['doc', '--version', str(version), '--file-name', file_name]
        if size is not None:
            cmd += ['--size', str(size)]
        if md5 is not None:
            cmd += ['--md5', md5]
        if lower_case:
            cmd.append('--lower-case')
        cmd += ['-o', str(public / '20000002.XML'), str(packed_path)]
        run(cmd)
    else:
        (public / '20000002.XML').write_bytes(
            doc_text if isinstance(doc_text, bytes) else doc_text.encode('latin-1'))
    return Package(file_name, data, files)


# ---------------------------------------------------------------- servers

def unique_dir(stem):
    """A new folder work_dir()/stem, stem-2, stem-3, ..."""
    n = 1
    while True:
        d = work_dir() / (stem if n == 1 else '%s-%d' % (stem, n))
        try:
            d.mkdir(parents=True)
            return d
        except FileExistsError:
            n += 1


# Servers started by this process, stopped by cleanup().
_servers = []


def cleanup():
    """Stops every server this process started and ends the prefix's
    programs. Call it at the end of every scenario (servers are daemons and
    would outlive the testenv otherwise)."""
    while _servers:
        _servers.pop().stop()
    stop_wine()


class ContentHost:
    """nginx on 127.0.0.1:80 serving docroot (tools/servers/content_host.sh)."""

    def __init__(self, docroot, port=80):
        self.docroot = Path(docroot)
        self.port = port
        # A state folder (config, logs) of each instance's own.
        self.state = unique_dir('content_host')
        self.env = dict(os.environ, QLM_CONTENT_HOST_DIR=str(self.state))

    def start(self):
        self.docroot.mkdir(parents=True, exist_ok=True)
        run(['bash', str(REPO / 'tools/servers/content_host.sh'), 'start', str(self.docroot),
             str(self.port)], env=self.env)
        _servers.append(self)
        return self

    def stop(self):
        if self in _servers:
            _servers.remove(self)
        run_to_files(['bash', str(REPO / 'tools/servers/content_host.sh'), 'stop'], env=self.env)

    def access_log(self):
        p = self.state / 'access.log'
        return p.read_text(errors='replace').splitlines() if p.exists() else []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ScriptedHost:
    """tools/servers/scripted_http.py on 127.0.0.1:80 with a JSON script
    (a dict, see tools/servers/README.md)."""

    def __init__(self, script, port=80):
        import json
        self.state = unique_dir('scripted')
        self.script_path = self.state / 'script.json'
        self.script_path.write_text(json.dumps(script))
        self.port = port
        self.env = dict(os.environ, QLM_SCRIPTED_DIR=str(self.state))

    def start(self):
        run(['bash', str(REPO / 'tools/servers/scripted_server.sh'), 'start',
             str(self.script_path), str(self.port)], env=self.env)
        _servers.append(self)
        return self

    def stop(self):
        if self in _servers:
            _servers.remove(self)
        run_to_files(['bash', str(REPO / 'tools/servers/scripted_server.sh'), 'stop'],
                     env=self.env)

    def requests(self):
        """Request targets in arrival order (from requests/requests.log)."""
        p = self.state / 'requests' / 'requests.log'
        if not p.exists():
            return []
        return [line.split(' ', 1)[1] for line in p.read_text().splitlines() if ' ' in line]

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------- the prefix

def windows_path_in_prefix(*parts):
    return prefix_dir().joinpath('drive_c', *parts)


def data_folder():
    """C:\\ProgramData\\Quillworks\\Quillmarsh of the prefix."""
    return windows_path_in_prefix('ProgramData', 'Quillworks', 'Quillmarsh')


def reg_add(key, name, value, kind='REG_SZ'):
    run([wine64(), 'reg', 'add', key, '/v', name, '/t', kind, '/d', str(value), '/f'])


def prepare_prefix(virtual_desktop=True, make_data_folder=True):
    """Virtual desktop (so windows get a title bar and screenshots show the
    dialog as a user sees it) and the product's data folder."""
    if virtual_desktop:
        reg_add(r'HKCU\Software\Wine\Explorer', 'Desktop', 'Default')
        reg_add(r'HKCU\Software\Wine\Explorer\Desktops', 'Default', '800x600')
        # The desktop is set up when the prefix's first program starts: end
        # this session so the next program opens in the virtual desktop.
        stop_wine()
    if make_data_folder:
        data_folder().mkdir(parents=True, exist_ok=True)


def set_dead_proxy():
    """WinINet through a proxy on a closed loopback port: its requests fail
    at once while the socket client still connects directly."""
    key = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
    reg_add(key, 'ProxyEnable', 1, 'REG_DWORD')
    reg_add(key, 'ProxyServer', '127.0.0.1:9')


def unresolve_content_host():
    """Rewrites the testenv's hosts file without the content host."""
    Path(os.environ['QLM_HOSTS_FILE']).write_text('127.0.0.1\tlocalhost\n::1\tlocalhost\n')


@contextlib.contextmanager
def locked_file(path, build_dir=None):
    """Holds a file of the prefix open with no sharing while the block runs."""
    proc = subprocess.Popen([wine64(), str(ui_driver_exe(build_dir)), '--timeout', '600',
                             'lock', str(path)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = proc.stdout.readline()
        if line.strip() != b'locked':
            raise HarnessError('could not lock %s' % path)
        yield
    finally:
        proc.stdin.close()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()


# ---------------------------------------------------------------- the tool

class DialogState:
    """What the UI driver read: rows as (action, result, image) tuples and
    the two buttons' states. When the driver cannot find the dialog's memory
    (see tools/ui_driver/ui_driver.cpp), rows is None and row_count their
    number."""

    def __init__(self, text):
        self.rows = []
        self.row_count = None       # set when the rows cannot be read
        self.continue_enabled = None
        self.cancel_enabled = None
        for line in text.splitlines():
            fields = line.split('\t')
            if fields[0] == 'unreadable' and len(fields) == 2:
                self.rows = None
                self.row_count = int(fields[1])
            elif fields[0] == 'row' and len(fields) == 5:
                self.rows.append((unescape(fields[3]), unescape(fields[4]), int(fields[2])))
            elif fields[0] == 'button' and len(fields) == 3:
                enabled = fields[2] == 'enabled'
                if fields[1] == 'continue':
                    self.continue_enabled = enabled
                else:
                    self.cancel_enabled = enabled

    def text(self):
        """The rows in a stable text form, one per line."""
        names = {NONE: 'none', SUCCESS: 'success', FAILURE: 'failure'}
        if self.rows is None:
            lines = ['(%d rows that cannot be read from this process)' % self.row_count]
        else:
            lines = ['%-45s | %-16s | %s' % (a, r, names.get(i, i)) for a, r, i in self.rows]
        lines.append('Continue %s, Cancel %s' % (
            'enabled' if self.continue_enabled else 'disabled',
            'enabled' if self.cancel_enabled else 'disabled'))
        return '\n'.join(lines)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            out.append({'t': '\t', 'n': '\n', 'r': '\r', '\\': '\\'}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


class Tool:
    """One run of the tool's .exe under Wine, driven by the UI driver.

    exe: the .exe (default: the win64 build's); loader: the Wine loader
    (wine64 for the x86_64 .exe, 'wine' for the i686 one)."""

    def __init__(self, exe=None, loader=None, build_dir=None):
        self.exe = Path(exe or tool_exe(build_dir))
        self.loader = loader or wine64()
        self.driver = ui_driver_exe(build_dir)
        self.proc = None
        self.log_path = work_dir() / 'tool.log'

    def start(self):
        if not self.exe.exists():
            raise HarnessError('%s not built' % self.exe)
        boot_session()
        _tools.append(self)
        self.log_path = unique_dir('tool') / 'tool.log'
        self.log = open(self.log_path, 'wb')
        self.proc = subprocess.Popen([self.loader, str(self.exe)], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        return self

    def drive(self, *args, timeout=60, check=True):
        """Runs the UI driver with args (see tools/ui_driver/ui_driver.cpp);
        returns its CompletedProcess (stdout as text)."""
        cmd = [wine64(), str(self.driver), '--timeout', str(int(timeout))] + list(args)
        r = run_to_files(cmd, timeout=timeout + 60)
        if check and r.returncode != 0:
            raise HarnessError('ui_driver %s: exit %d: %s' % (' '.join(args), r.returncode,
                                                               r.stderr.strip()))
        return r

    def wait_dialog(self, timeout=DIALOG_WAIT):
        self.drive('wait-dialog', timeout=timeout)

    def state(self):
        return DialogState(self.drive('rows').stdout)

    def wait_finished(self, timeout=DIALOG_WAIT):
        """Waits until Continue is enabled and returns the DialogState."""
        self.wait_started(timeout)
        return DialogState(self.drive('wait-dialog', 'wait-finished', 'rows',
                                      timeout=timeout).stdout)

    # The 32-bit Wine loader runs under qemu-user, whose emulated dynamic
    # linker now and then stops it before any Windows code runs, with this
    # in the output. Such a tool never started: it is started again.
    LOADER_DIED = b'Inconsistency detected by ld.so'

    def loader_died(self):
        self.log.flush()
        return not self.running() and self.LOADER_DIED in Path(self.log_path).read_bytes()

    def wait_started(self, timeout=DIALOG_WAIT, restarts=2):
        """The 32-bit tool: waits for its dialog, and starts the tool again
        (at most `restarts` times) when the emulated loader died before the
        tool's own code ran. Any other end of the process is left to the
        scenario's checks. The 64-bit tool needs no such wait."""
        if self.loader == wine64():
            return
        end = time.monotonic() + timeout
        while self.drive('wait-dialog', timeout=15, check=False).returncode != 0:
            if self.loader_died() and restarts > 0:
                restarts -= 1
                log('the emulated loader died before the tool started (%s); starting it again'
                    % self.log_path)
                self.log.close()
                self.log_path = unique_dir('tool') / 'tool.log'
                self.log = open(self.log_path, 'wb')
                self.proc = subprocess.Popen([self.loader, str(self.exe)], stdout=self.log,
                                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            elif not self.running() or time.monotonic() >= end:
                return

    def wait_row(self, action_prefix, with_result=False, timeout=DIALOG_WAIT):
        self.drive('wait-dialog', 'wait-progress' if with_result else 'wait-row',
                   action_prefix, timeout=timeout)

    def press(self, button):
        """'continue', 'cancel' or 'close' (the close box). A disabled button
        raises HarnessError (the driver refuses it)."""
        self.drive('press', button)

    def wait_exit(self, timeout=60):
        """The tool's exit code."""
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            self.log.close()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()


# Tools started by this process, reported when a scenario fails.
_tools = []


def report_tools(scenario):
    """Says for each tool started whether it still runs or how it ended, and
    keeps its output (the loader's and the emulator's messages) as an
    artifact: a dialog that vanished shows why there."""
    for i, tool in enumerate(_tools):
        code = tool.proc.poll() if tool.proc else None
        print('tool %d (%s): %s' % (i, tool.exe.name,
                                     'running' if code is None else 'ended, exit %d' % code),
              file=sys.stderr)
        try:
            tool.log.flush()
            kept = save_artifact(tool.log_path, 'failed-%s-tool%d.log' % (scenario, i))
            print('its output: %s' % kept, file=sys.stderr)
        except (OSError, ValueError) as e:
            print('its output is lost: %s' % e, file=sys.stderr)


def screenshot(path):
    """Saves the Xvfb screen (the Wine desktop with the dialog) as PNG."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    run(['import', '-display', os.environ['DISPLAY'], '-window', 'root',
         '-crop', '800x600+0+0', '+repage', str(path)])
    return path


def boot_session():
    """Starts the prefix's session (a wineserver that stays until
    stop_wine(), the desktop and services) with a 64-bit program that does
    nothing, so the tool and the UI driver then start into a running session
    rather than racing to set it up (which under the 32-bit loader can set
    off a lengthy prefix update)."""
    # Exit code 2 when a server runs already: the session is then up.
    run_to_files([wineserver(), '-p'])
    run([wine64(), 'cmd', '/c', 'exit'])


def stop_wine():
    """Ends every program of the prefix and waits for the wineserver."""
    subprocess.run([wineserver(), '-k'], check=False)
    subprocess.run([wineserver(), '-w'], check=False)


# ---------------------------------------------------------------- the run log

RUN_LOG_GLOB = 'QLMForceUpdate-*.log'
_IMAGES = {'none': NONE, 'success': SUCCESS, 'failure': FAILURE}


def _run_log_order(path):
    """(stamp, attempt) of a log name: QLMForceUpdate-YYYYMMDD-HHMMSS[-N].log."""
    m = re.match(r'^QLMForceUpdate-(\d{8})-(\d{6})(?:-(\d+))?\.log$', path.name)
    return (m.group(1) + m.group(2), int(m.group(3) or 1)) if m else ('', 0)


def run_log_paths():
    """The run logs in the prefix's user temporary folders, oldest first."""
    users = prefix_dir() / 'drive_c' / 'users'
    return sorted(users.rglob(RUN_LOG_GLOB), key=_run_log_order) if users.exists() else []


def unescape_log_value(text):
    """A logged value back as text: each \\xNN is one byte, the rest UTF-8."""
    raw = re.sub(rb'\\x([0-9A-F]{2})', lambda m: bytes([int(m.group(1), 16)]),
                 text.encode('utf-8'))
    return raw.decode('utf-8', 'replace')


class RunLog:
    """One run log: its lines without the time, and the rows it recorded."""

    def __init__(self, path):
        self.path = Path(path)
        self.text = self.path.read_bytes().decode('utf-8')
        self.lines = []
        for line in self.text.splitlines():
            m = re.match(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$', line)
            if m is None:
                raise HarnessError('run log line without a time: %r' % line)
            self.lines.append(m.group(1))

    def rows(self):
        """Each row's final state as (action, result, image) tuples, in the
        order shown: the log's "row N: ..." lines."""
        out = []
        for line in self.lines:
            m = re.match(r'^row (\d+): action="([^"]*)" result="([^"]*)" image=(\w+)$', line)
            if m:
                out.append((unescape_log_value(m.group(2)), unescape_log_value(m.group(3)),
                            _IMAGES[m.group(4)]))
        return out

    def find(self, pattern):
        """The first line (without its time) that matches the regular
        expression, as a match object, or None."""
        for line in self.lines:
            m = re.search(pattern, line)
            if m:
                return m
        return None

    def find_all(self, pattern):
        return [m for m in (re.search(pattern, line) for line in self.lines) if m]


def read_run_log(expect_count=1):
    """The run's log: the newest log in the prefix, after checking that
    there are expect_count of them (None: any number but 0)."""
    paths = run_log_paths()
    if not paths or (expect_count is not None and len(paths) != expect_count):
        raise HarnessError('%d run logs in the prefix, expected %s: %s'
                           % (len(paths), expect_count or 'some', [p.name for p in paths]))
    return RunLog(paths[-1])


def build_facts(build_dir=None):
    """(version, content host) the build was made with: qlm_version.h and
    the CMake cache of the build folder."""
    build = Path(build_dir or win64_build_dir())
    header = (build / 'generated' / 'qlm_version.h').read_text()
    version = re.search(r'#define QLM_VERSION_STRING "([^"]*)"', header).group(1)
    cache = (build / 'CMakeCache.txt').read_text()
    host = re.search(r'^QLM_CONTENT_HOST:STRING=(.*)$', cache, re.M).group(1)
    return version, host


# ---------------------------------------------------------------- helpers

def run_to_files(cmd, env=None, timeout=300):
    """Runs cmd with its output in files, not pipes: Wine's helper processes
    (wineserver, explorer) can inherit a pipe and keep it open long after
    the program has ended. Returns a CompletedProcess with text output."""
    import tempfile
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run([str(c) for c in cmd], stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, env=env, timeout=timeout)
        out.seek(0)
        err.seek(0)
        proc.stdout = out.read().decode('utf-8', 'replace')
        proc.stderr = err.read().decode('utf-8', 'replace')
    return proc


def run(cmd, env=None, timeout=300):
    r = run_to_files(cmd, env=env, timeout=timeout)
    if r.returncode != 0:
        raise HarnessError('%s: exit %d\n%s%s' % (' '.join(map(str, cmd)), r.returncode,
                                                  r.stdout, r.stderr))
    return r


def wait_until(predicate, timeout, interval=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def save_artifact(src, name):
    """Copies a file to build/e2e-artifacts/ (kept after the testenv ends)."""
    dest = Path(os.environ.get('QLM_E2E_ARTIFACTS', REPO / 'build' / 'e2e-artifacts')) / name
    dest.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(src, dest)
    return dest


def shipping_exe():
    """The shipping i686 .exe (QLM_WIN32_BUILD_DIR), or None, with the reason
    logged, when it is not built or the 32-bit loader cannot run here."""
    build = os.environ.get('QLM_WIN32_BUILD_DIR')
    exe = Path(build) / 'src' / 'app' / 'QLMForceUpdate.exe' if build else None
    binfmt = Path('/proc/sys/fs/binfmt_misc/qemu-i386')
    if os.environ.get('QLM_SKIP_WOW64') == '1':
        log('skipped: QLM_SKIP_WOW64=1')
        return None
    if exe is None or not exe.exists():
        log('skipped: no i686 build (QLM_WIN32_BUILD_DIR)')
        return None
    if not binfmt.exists() or 'enabled' not in binfmt.read_text():
        log('skipped: qemu-i386 is not registered with binfmt_misc')
        return None
    return exe

# ---------------------------------------------------------------- command line

def scenario_main(scenarios, argv, failures=()):
    """The command line of a scenario script: NAME runs that scenario inside
    the test environment, --list prints the names. Returns the exit code: 0
    passed, 1 failed (a screenshot of the moment is saved), SKIP, 2 usage."""
    if len(argv) == 2 and argv[1] == '--list':
        print('\n'.join(scenarios))
        return 0
    if len(argv) != 2 or argv[1] not in scenarios:
        print('usage: %s NAME | --list' % Path(argv[0]).name, file=sys.stderr)
        return 2
    name = argv[1]
    require_testenv()
    try:
        result = scenarios[name]()
    except (HarnessError, subprocess.TimeoutExpired) + tuple(failures) as e:
        print('FAILED %s: %s' % (name, e), file=sys.stderr)
        report_tools(name)
        try:
            shot = save_artifact(screenshot(work_dir() / 'failed.png'), 'failed-%s.png' % name)
            print('screen at the failure: %s' % shot, file=sys.stderr)
        except (HarnessError, OSError) as shot_error:
            print('no screenshot: %s' % shot_error, file=sys.stderr)
        return 1
    finally:
        cleanup()
    if result == SKIP:
        return SKIP
    print('PASSED %s' % name)
    return 0
