#!/usr/bin/env python3
"""Updater hand-off scenarios under Wine.

    handoff_scenarios.py NAME     run one scenario (inside scripts/testenv.sh)
    handoff_scenarios.py --list   the scenario names

Most scenarios run the tool's .exe, let its definition update end (the
content host does not resolve, so it fails at once: the hand-off runs
whatever the outcome) and press Continue with the UI driver. A few call the
hand-off directly through handoff_probe.exe, which also records the platform
flag and the time the hand-off took.

The product's own programs are stand-ins (tools/standins): KVUpdate64.exe /
KVUpdate.exe record their command line and copy the document they were
given; qlm_product_window.exe is a "QUILLMARSH" window that records each
WM_CLOSE. Each scenario checks the document bytes against the table of the
command document, the recorded launch, the registry afterwards and the
message box where one is due.
"""
import contextlib
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / 'e2e'))
import harness as h  # noqa: E402

PRODUCT_KEY = r'HKLM\SOFTWARE\Quillworks\Quillmarsh'
SERVICE_KEY = r'HKLM\SYSTEM\CurrentControlSet\services\QLMDIFSV'
WINDOWS_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion'
CLEANUP_SUBKEYS = (PRODUCT_KEY + r'\InUseFiles', PRODUCT_KEY + r'\InUseFolders',
                   SERVICE_KEY + r'\FilesToDelete')
KEEP_SUBKEY = PRODUCT_KEY + r'\Settings'   # not the hand-off's to delete
ID64 = '{4A7E2C91-5B3D-4f08-9C6A-1E2D3F4B5A60}'
ID32 = '{7B19E3D4-2C8F-4a51-B7E6-90D1C2A3F485}'
LOCATE_TEXT = 'Unable to locate Quillmarsh program files.'
PROGRAM_FILES = r'C:\Program Files'


class ScenarioFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise ScenarioFailure(message)


# ---------------------------------------------------------------- builds

def build_dir():
    return h.win64_build_dir()


def standin(name):
    return build_dir() / 'tools' / 'standins' / name


# ---------------------------------------------------------------- records

def record_dir():
    d = h.work_dir() / 'records'
    d.mkdir(exist_ok=True)
    return d


def windows_path(linux_path):
    """A Linux path as Wine's Z: drive sees it."""
    return 'Z:' + str(linux_path).replace('/', '\\')


def linux_path(win_path):
    """A C: path of the prefix on the Linux side."""
    check(re.match(r'^[A-Za-z]:\\', win_path) is not None, 'not a drive path: %r' % win_path)
    drive = win_path[0].upper()
    rest = win_path[3:].split('\\')
    if drive == 'Z':
        return Path('/').joinpath(*rest)
    check(drive == 'C', 'unexpected drive in %r' % win_path)
    # Windows names are case-blind: take an existing entry in any case.
    path = h.prefix_dir() / 'drive_c'
    for part in rest:
        if not (path / part).exists() and path.is_dir():
            same = [p for p in path.iterdir() if p.name.lower() == part.lower()]
            if same:
                part = same[0].name
        path = path / part
    return path


def read_record(path):
    values = {}
    for line in Path(path).read_text(encoding='utf-8').splitlines():
        key, _, value = line.partition('=')
        values.setdefault(key, value)
    return values


def launches():
    """The stand-in updater's records, one per launch."""
    return sorted(record_dir().glob('updater-*.txt'))


def claims():
    return sorted(record_dir().glob('updater-*.claim'))


def closes():
    f = record_dir() / 'product-closes.txt'
    if not f.exists():
        return []
    return [int(line.split()[1]) for line in f.read_text().splitlines() if line.strip()]


# ---------------------------------------------------------------- the prefix

def set_windows_version(version):
    h.reg_add(r'HKCU\Software\Wine', 'Version', version)


def registry_script(lines):
    """Runs reg.exe commands in one Wine start (a batch file)."""
    bat = h.prefix_dir() / 'drive_c' / 'qlm-setup.bat'
    bat.write_text('\r\n'.join(['@echo off'] + lines) + '\r\n')
    h.run([h.wine64(), 'cmd', '/c', r'C:\qlm-setup.bat'])


def reg_add_key(key, view=None):
    return 'reg add "%s" /f%s' % (key, ' /reg:%d' % view if view else '')


def reg_add_value(key, name, value, view=None):
    return 'reg add "%s" /v %s /d "%s" /f%s' % (key, name, value, ' /reg:%d' % view if view else '')


def product_registry(app_path=None, views=(None,)):
    """The product's keys with the three clean-up subkeys and one that must
    stay, in each registry view given (None: the default view)."""
    lines = []
    for view in views:
        if app_path is not None:
            lines.append(reg_add_value(PRODUCT_KEY, 'ApplicationPath', app_path, view))
        for key in CLEANUP_SUBKEYS + (KEEP_SUBKEY,):
            lines.append(reg_add_key(key, view))
    return lines


def key_exists(key, view=None):
    cmd = [h.wine64(), 'reg', 'query', key]
    if view:
        cmd.append('/reg:%d' % view)
    return h.run_to_files(cmd).returncode == 0


def expect_cleaned(view=None, service_key=True):
    """The clean-up subkeys are gone from the view, the other one stays.
    The service key lies outside SOFTWARE, so both views share it."""
    for key in CLEANUP_SUBKEYS:
        if key.startswith(SERVICE_KEY) and not service_key:
            continue
        check(not key_exists(key, view), '%s still exists (view %s)' % (key, view))
    check(key_exists(KEEP_SUBKEY, view), '%s was deleted (view %s)' % (KEEP_SUBKEY, view))


def expect_untouched(view=None, service_key=True):
    for key in CLEANUP_SUBKEYS + (KEEP_SUBKEY,):
        if key.startswith(SERVICE_KEY) and not service_key:
            continue
        check(key_exists(key, view), '%s is gone (view %s)' % (key, view))


def install_updater(win_folder, names=('KVUpdate64.exe',)):
    folder = linux_path(win_folder)
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        shutil.copyfile(standin(name), folder / name)


SYSTEM_TEMP = r'C:\windows\Temp'


def temp_folder():
    """Where the document goes: the Windows folder's Temp."""
    return h.prefix_dir() / 'drive_c' / 'windows' / 'temp'


def user_temp_folder():
    return h.prefix_dir() / 'drive_c' / 'users' / os.environ.get('USER', 'root') / 'Temp'


def documents_in(folder):
    folder = Path(folder)
    return sorted(folder.glob('KVU*.tmp')) if folder.exists() else []


# ---------------------------------------------------------------- product window

class ProductWindow:
    def __init__(self, mode):
        self.mode = mode
        self.proc = None

    def __enter__(self):
        self.log = open(h.work_dir() / 'product.log', 'wb')
        self.proc = subprocess.Popen([h.wine64(), str(standin('qlm_product_window.exe')), self.mode],
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        if not h.wait_until(lambda: (record_dir() / 'product-ready').exists(), 60):
            raise ScenarioFailure('the product window did not come up')
        return self

    def __exit__(self, *exc):
        (record_dir() / 'product-stop').write_text('stop')
        try:
            self.proc.wait(timeout=40)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


# ---------------------------------------------------------------- running the hand-off

class Outcome:
    def __init__(self):
        self.exit_code = None
        self.pid = None          # the tool's Windows process id, when known
        self.cwd = None          # the tool's current folder (Windows path)
        self.flags = None        # the platform flag (probe only)
        self.elapsed_ms = None   # the hand-off's duration (probe only)
        self.box = None          # the message box's description, or None


class SilentHost:
    """Accepts connections on 127.0.0.1:80 and never answers, so the
    definition update stays in its first download until cancelled."""

    def __enter__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(('127.0.0.1', 80))
        self.sock.listen(16)
        self.held = []
        self.stop = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        return self

    def _serve(self):
        self.sock.settimeout(0.5)
        while not self.stop:
            try:
                conn, _ = self.sock.accept()
                self.held.append(conn)
            except OSError:
                pass

    def __exit__(self, *exc):
        self.stop = True
        self.thread.join()
        for c in self.held:
            c.close()
        self.sock.close()


def run_probe(mode='ok', env=None, expect_box=False, timeout=120):
    """handoff_probe.exe: the hand-off called directly with a dialog result."""
    out = Outcome()
    r = h.run_to_files([h.wine64(), str(standin('handoff_probe.exe')), mode], env=env,
                       timeout=timeout)
    out.exit_code = r.returncode
    rec = read_record(record_dir() / 'probe.txt')
    check(rec.get('result') == '0', 'the hand-off returned %r' % rec.get('result'))
    out.pid = int(rec['pid'])
    out.cwd = rec['cwd']
    out.flags = int(rec['flags'])
    out.elapsed_ms = int(rec['elapsed_ms'])
    if 'box_caption' in rec:
        out.box = rec
    check(expect_box == (out.box is not None),
          'message box %s' % ('missing' if expect_box else 'unexpected: %r' % out.box))
    return out


class SessionTool(h.Tool):
    """The tool started into the session that start_session() booted (with
    the product window already in it)."""

    def start(self):
        if not self.exe.exists():
            raise h.HarnessError('%s not built' % self.exe)
        self.log = open(self.log_path, 'wb')
        self.proc = subprocess.Popen([self.loader, str(self.exe)], stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        return self


def start_session():
    """A fresh session of the prefix: programs started from here on (the
    product window, the tool, the driver) share it, and pick up the
    registry as the scenario has set it."""
    h.stop_wine()
    h.boot_session()


def run_dialog(expect_box=False, exe=None, loader=None, finish_timeout=120, read_rows=True,
               product=None):
    """The tool's .exe: wait for the dialog to finish, press Continue, answer
    the message box if one is due. product: the product window's mode, or
    None for no product window. read_rows False only waits for Continue to
    be enabled, without reading the step list."""
    out = Outcome()
    h.unresolve_content_host()
    start_session()
    with contextlib.ExitStack() as stack:
        if product:
            stack.enter_context(ProductWindow(product))
        tool = SessionTool(exe=exe, loader=loader).start()
        if read_rows:
            state = tool.wait_finished(timeout=finish_timeout)
            h.log('rows:\n' + state.text())
        else:
            tool.wait_started(finish_timeout)
            tool.drive('wait-dialog', 'wait-finished', timeout=finish_timeout)
        reader = None
        if expect_box:
            reader = subprocess.Popen([h.wine64(), str(standin('message_box_reader.exe')), '90'],
                                      stdout=open(h.work_dir() / 'box.txt', 'wb'),
                                      stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        tool.press('continue')
        out.exit_code = tool.wait_exit(timeout=120)
        if reader is not None:
            try:
                check(reader.wait(timeout=60) == 0, 'no message box appeared')
            except subprocess.TimeoutExpired:
                reader.kill()
                raise ScenarioFailure('the message box reader did not finish')
            out.box = read_record(h.work_dir() / 'box.txt')
    out.cwd = windows_path(os.getcwd())
    return out


def run_cancel_dialog(product=None):
    out = Outcome()
    start_session()
    with contextlib.ExitStack() as stack:
        if product:
            stack.enter_context(ProductWindow(product))
        with SilentHost():
            tool = SessionTool().start()
            tool.wait_row('Download version info using WinINet', timeout=120)
            tool.press('cancel')
            out.exit_code = tool.wait_exit(timeout=60)
        time.sleep(1)
    return out


# ---------------------------------------------------------------- expectations

def expected_document(install_folder, sixty_four, pid):
    host = os.environ.get('QLM_CONTENT_HOST', 'content.quillworks.com')
    folder = install_folder.encode('cp1252', errors='replace')
    lines = [
        b'<KVUPDATE>',
        b'<ZELUPDATEURL>http://' + host.encode() + b'/qlmcomponents/</ZELUPDATEURL>',
        b'<APPLICATIONMODULE>' + folder + b'\\Quillmarsh.exe</APPLICATIONMODULE>',
        b'<APPLICATIONPATH>' + folder + b'</APPLICATIONPATH>',
        b'<APPLICATIONNAME>Quillmarsh</APPLICATIONNAME>',
        b'<COMPANYNAME>Quillworks</COMPANYNAME>',
        b'<APPLICATIONID>' + (ID64 if sixty_four else ID32).encode() + b'</APPLICATIONID>',
        b'<APPLICATIONCLASS>QUILLMARSH</APPLICATIONCLASS>',
        b'<DISPLAYUI>yes</DISPLAYUI>',
        b'<UPDATECHECKONLY>no</UPDATECHECKONLY>',
        b'<PROCESSID>%d</PROCESSID>' % pid,
        b'<STARTUPKEY>Quillmarsh</STARTUPKEY>',
        b'</KVUPDATE>',
    ]
    return b'\r\n'.join(lines)


def expect_launch(out, install_folder, updater_name, sixty_four, sole_document=True):
    """One launch of the updater in install_folder with a document that
    matches the table, its path as the whole parameter string, in the
    Windows folder's Temp (and, with sole_document, the only KVU*.tmp
    there)."""
    check(out.exit_code == 0, 'exit code %s' % out.exit_code)
    check(out.box is None, 'unexpected message box: %r' % out.box)
    check(h.wait_until(lambda: launches(), 30), 'the updater was not started')
    time.sleep(1)
    check(len(claims()) == 1, '%d launches' % len(claims()))
    rec = read_record(launches()[0])
    updater = install_folder + '\\' + updater_name
    check(rec['exe'].lower() == updater.lower(), 'started %r, wanted %r' % (rec['exe'], updater))
    check(rec['copy'] == 'ok', 'the updater could not read its document: %s' % rec['copy'])
    doc_path = rec['args']
    check(not doc_path.startswith('"'), 'parameter string is quoted: %r' % doc_path)
    folder, _, name = doc_path.rpartition('\\')
    check(folder.lower() == SYSTEM_TEMP.lower(),
          'document in %r, not in %s' % (folder, SYSTEM_TEMP))
    check(linux_path(doc_path).parent == temp_folder(), 'document at %s' % linux_path(doc_path))
    check(re.fullmatch(r'KVU[0-9A-Fa-f]{1,4}\.tmp', name) is not None, 'document name %r' % name)
    check(documents_in(user_temp_folder()) == [],
          'documents in the user\'s temporary folder: %s' % documents_in(user_temp_folder()))
    check(rec['show'] == '1', 'show state %s, wanted SW_SHOWNORMAL' % rec['show'])
    if out.cwd is not None:
        check(rec['cwd'].lower().rstrip('\\') == out.cwd.lower().rstrip('\\'),
              'updater runs in %r, the tool in %r' % (rec['cwd'], out.cwd))
    pid = int(rec['parent_pid'])
    if out.pid is not None:
        check(pid == out.pid, 'updater parent %d, tool %d' % (pid, out.pid))
    want = expected_document(install_folder, sixty_four, pid)
    on_disk = linux_path(doc_path).read_bytes()
    copied = launches()[0].with_suffix('.document').read_bytes()
    if on_disk != want:
        raise ScenarioFailure('document differs\n--- expected\n%r\n--- got\n%r' % (want, on_disk))
    check(copied == on_disk, 'the updater read other bytes than the file holds')
    if sole_document:
        check(len(documents_in(temp_folder())) == 1,
              'documents in the temporary folder: %s' % documents_in(temp_folder()))
    return rec


def expect_no_launch(out):
    check(out.exit_code == 0, 'exit code %s' % out.exit_code)
    time.sleep(3)
    check(not claims(), 'the updater was started')


def expect_locate_box(out, in_process=False):
    """The hand-off's one message box. Whether its icon is the error icon
    can be told only inside the process that shows it (the direct runs);
    from outside, the reader sees that it has one."""
    check(out.box is not None, 'no message box')
    check(out.box.get('box_text') == LOCATE_TEXT, 'message text %r' % out.box.get('box_text'))
    check(out.box.get('box_caption') == 'Quillworks', 'caption %r' % out.box.get('box_caption'))
    icons = ('error',) if in_process else ('error', 'present')
    check(out.box.get('box_icon') in icons, 'icon: %s' % out.box.get('box_icon'))
    check(out.box.get('box_ok_only') == '1', 'the box has buttons other than OK')
    check(out.box.get('box_owner') == '0', 'the box has an owner window')


def hand_off_log():
    """The run log of the tool's one run, and its hand-off lines (without
    the "hand-off: " mark)."""
    log = h.read_run_log()
    return log, [line[len('hand-off: '):] for line in log.lines if line.startswith('hand-off: ')]


def expect_log_line(lines, pattern):
    for line in lines:
        m = re.search(pattern, line)
        if m:
            return m
    raise ScenarioFailure('no hand-off line matching %r in the run log:\n%s'
                          % (pattern, '\n'.join(lines)))


def expect_logged_launch(lines, rec):
    """The install folder, updater, document path and ShellExecuteW result
    the log gives are those of the launch the stand-in recorded."""
    m = expect_log_line(lines, r'^install folder "([^"]*)", updater "([^"]*)"$')
    check(h.unescape_log_value(m.group(2)).lower() == rec['exe'].lower(),
          'logged updater %r, started %r' % (m.group(2), rec['exe']))
    m = expect_log_line(lines, r'^command document "([^"]*)" \(\d+ bytes\)$')
    check(h.unescape_log_value(m.group(1)) == rec['args'],
          'logged document %r, given %r' % (m.group(1), rec['args']))
    m = expect_log_line(lines, r'^ShellExecuteW "[^"]*": result (\d+) \(started\)$')
    check(int(m.group(1)) > 32, 'ShellExecuteW result %s' % m.group(1))
    for subkey in (r'SYSTEM\\CurrentControlSet\\services\\QLMDIFSV\\FilesToDelete',
                   r'SOFTWARE\\Quillworks\\Quillmarsh\\InUseFiles',
                   r'SOFTWARE\\Quillworks\\Quillmarsh\\InUseFolders'):
        expect_log_line(lines, r'^delete HKLM\\%s: result 0 \(deleted\)$' % subkey)


def record_env(extra=None):
    os.environ['QLM_STANDIN_RECORD_DIR'] = windows_path(record_dir())
    env = dict(os.environ)
    env.update(extra or {})
    return env


# ---------------------------------------------------------------- scenarios

def application_path():
    """"ApplicationPath" holds the updater: the install folder is that value
    exactly (spaces and "&" as they are), "ProgramFilesDir"'s copy is not
    used; the product window closes at the first WM_CLOSE."""
    folder = r'C:\QM Install & Co\Quillmarsh'
    install_updater(folder)
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(folder))
    record_env()
    out = run_dialog(product='close')
    check(len(closes()) == 1, '%d WM_CLOSE messages' % len(closes()))
    rec = expect_launch(out, folder, 'KVUpdate64.exe', True)
    expect_cleaned()
    log, lines = hand_off_log()
    check(lines[:2] == ['WM_CLOSE sent to the product window: answered',
                        'product window not open after the close step'],
          'close step in the log: %s' % lines[:2])
    expect_log_line(lines, r'^HKLM\\SOFTWARE\\Quillworks\\Quillmarsh\\ApplicationPath in '
                           r'the 64-bit view: "C:\\QM Install & Co\\Quillmarsh", updater found$')
    check(not any('ProgramFilesDir' in line for line in lines), 'the fallback was logged')
    expect_logged_launch(lines, rec)
    check(log.lines[-1] == 'exit code 0', 'last line: %r' % log.lines[-1])


def fallback_program_files():
    """"ApplicationPath" names a folder without the updater: the fallback
    under "ProgramFilesDir"\\Quillmarsh is used. No product window runs."""
    folder = r'C:\Empty Install'
    linux_path(folder).mkdir(parents=True)
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(folder))
    record_env()
    out = run_dialog()
    check(closes() == [], 'WM_CLOSE without a product window')
    rec = expect_launch(out, PROGRAM_FILES + r'\Quillmarsh', 'KVUpdate64.exe', True)
    expect_cleaned()
    _, lines = hand_off_log()
    check(not any(line.startswith('WM_CLOSE') for line in lines), 'WM_CLOSE logged')
    expect_log_line(lines, r'^HKLM\\SOFTWARE\\Quillworks\\Quillmarsh\\ApplicationPath in '
                           r'the 64-bit view: "C:\\Empty Install", updater not there$')
    expect_log_line(lines, r'^HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\'
                           r'ProgramFilesDir in the 64-bit view: "C:\\Program Files", '
                           r'updater found$')
    expect_logged_launch(lines, rec)


def long_application_path():
    """A 300-character "ApplicationPath" fails to read: the fallback runs.
    (A 200-character one is read and used: the direct scenario below.)"""
    value = 'C:\\' + '\\'.join(['L' * 99] * 3)[:297]
    check(len(value) == 300, 'fixture length %d' % len(value))
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(value))
    record_env()
    out = run_dialog()
    expect_launch(out, PROGRAM_FILES + r'\Quillmarsh', 'KVUpdate64.exe', True)
    expect_cleaned()


def application_path_200_direct():
    """A 200-character "ApplicationPath" holding the updater is used as it
    is; the hand-off is called directly with IDOK, and once more with -1
    (the dialog could not be created), which also goes on."""
    folder = 'C:\\' + '\\'.join(['M' * 98, 'N' * 98])
    check(len(folder) == 200, 'fixture length %d' % len(folder))
    install_updater(folder)
    registry_script(product_registry(folder))
    out = run_probe('ok', env=record_env())
    check(out.flags == 0x080, 'platform flag 0x%x under Windows 7 x64' % out.flags)
    expect_launch(out, folder, 'KVUpdate64.exe', True)
    expect_cleaned()

    for f in list(record_dir().iterdir()) + documents_in(temp_folder()):
        f.unlink()
    out = run_probe('failed', env=record_env())
    expect_launch(out, folder, 'KVUpdate64.exe', True)


def neither_found():
    """No updater under either folder: the message box, and the three
    subkeys are gone nevertheless; nothing is written or launched."""
    registry_script(product_registry(r'C:\Nowhere'))
    record_env()
    before = documents_in(temp_folder())
    out = run_dialog(expect_box=True)
    expect_locate_box(out)
    expect_no_launch(out)
    expect_cleaned()
    check(documents_in(temp_folder()) == before, 'a document was written')
    _, lines = hand_off_log()
    expect_log_line(lines, r'^HKLM\\SOFTWARE\\Quillworks\\Quillmarsh\\ApplicationPath in '
                           r'the 64-bit view: "C:\\Nowhere", updater not there$')
    expect_log_line(lines, r'ProgramFilesDir in the 64-bit view: "[^"]*", updater not there$')
    check(lines[-1] == 'no install folder found', 'last hand-off line: %r' % lines[-1])


def cancel():
    """Cancel while the first download runs: exit code 0, the product window
    untouched, the registry untouched, no document, no launch."""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    record_env()
    before = documents_in(temp_folder())
    out = run_cancel_dialog(product='stubborn')
    check(closes() == [], '%d WM_CLOSE messages' % len(closes()))
    expect_no_launch(out)
    expect_untouched()
    check(documents_in(temp_folder()) == before, 'a document was written')


def cancel_direct():
    """IDCANCEL given to the hand-off directly: it returns at once."""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    before = documents_in(temp_folder())
    env = record_env()
    with ProductWindow('stubborn'):
        out = run_probe('cancel', env=env)
    check(closes() == [], '%d WM_CLOSE messages' % len(closes()))
    expect_no_launch(out)
    expect_untouched()
    check(documents_in(temp_folder()) == before, 'a document was written')


def stubborn_window():
    """A product window that never closes gets 11 WM_CLOSE messages over
    about a second; the hand-off then goes on."""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    record_env()
    out = run_dialog(product='stubborn')
    ticks = closes()
    check(len(ticks) == 11, '%d WM_CLOSE messages' % len(ticks))
    spread = ticks[-1] - ticks[0]
    check(600 <= spread <= 5000, 'messages spread over %d ms' % spread)
    expect_launch(out, PROGRAM_FILES + r'\Quillmarsh', 'KVUpdate64.exe', True)
    _, lines = hand_off_log()
    answered = [line for line in lines if line == 'WM_CLOSE sent to the product window: answered']
    check(len(answered) == 11, '%d WM_CLOSE lines in the log' % len(answered))
    expect_log_line(lines, r'^product window still open after the close step$')


def unanswering_window_direct():
    """A product window that takes 30 s to answer WM_CLOSE and then stays:
    one WM_CLOSE, no more once it has gone unanswered for 10 s; the
    hand-off waits for the window until the close step's deadline (about
    30 s), then goes on."""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    env = record_env()
    with ProductWindow('slow'):
        out = run_probe('ok', env=env)
        check(len(closes()) == 1, '%d WM_CLOSE messages' % len(closes()))
        # The window stays until the updater has looked for it.
        rec = expect_launch(out, PROGRAM_FILES + r'\Quillmarsh', 'KVUpdate64.exe', True)
    check(25000 <= out.elapsed_ms <= 60000, 'the hand-off took %d ms' % out.elapsed_ms)
    check(rec['product_window'] == '1', 'the window that stays was gone')


def asking_window_direct():
    """A product that asks "Exit?" for 15 s before it closes (handling
    messages meanwhile): it gets one WM_CLOSE, nothing more while it asks,
    and it is gone before the updater starts."""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    env = record_env()
    with ProductWindow('asking'):
        out = run_probe('ok', env=env)
        ticks = closes()
    check(len(ticks) == 1, '%d WM_CLOSE messages' % len(ticks))
    check(13000 <= out.elapsed_ms <= 45000, 'the hand-off took %d ms' % out.elapsed_ms)
    rec = expect_launch(out, PROGRAM_FILES + r'\Quillmarsh', 'KVUpdate64.exe', True)
    check(rec['product_window'] == '0',
          'the product window was still there when the updater started')


def hung_window_direct():
    """A product window that handles no messages (hung for longer than the
    system's few seconds): WM_CLOSE is still sent to it and waited for (a
    send that gave up on a hung window would return at once), and the
    hand-off goes on by the close step's deadline. (Whether the message is
    handled once the window wakes is up to the system: Wine drops it.)"""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    env = record_env()
    with ProductWindow('hung'):
        # Long enough unresponsive for the system to deem it hung.
        time.sleep(6)
        out = run_probe('ok', env=env)
        check(closes() == [], 'the hung window handled a message')
        # The window stays until the updater has looked for it.
        rec = expect_launch(out, PROGRAM_FILES + r'\Quillmarsh', 'KVUpdate64.exe', True)
    check(20000 <= out.elapsed_ms <= 60000, 'the hand-off took %d ms' % out.elapsed_ms)
    check(rec['product_window'] == '1', 'the hung window was gone')


def temp_folder_missing():
    """The Windows folder's Temp does not exist, so no file can be created
    there: the message box, no launch. The user's own temporary folder, which
    is there, is not used instead."""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    record_env()
    shutil.rmtree(temp_folder())
    out = run_dialog(expect_box=True)
    expect_locate_box(out)
    expect_no_launch(out)
    expect_cleaned()
    _, lines = hand_off_log()
    expect_log_line(lines, r'^install folder "C:\\Program Files\\Quillmarsh", updater ')
    expect_log_line(lines, r'^command document not written')
    check(not temp_folder().exists(), 'the Windows folder\'s Temp came back')
    check(documents_in(user_temp_folder()) == [], 'a document went to the user\'s temporary folder')


def temp_folder_full_direct():
    """The Windows folder's Temp is on a full file system: the file is
    created but the write fails. The message box, no launch."""
    full = temp_folder()
    subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=64k,nr_inodes=64', 'tmpfs', str(full)],
                   check=True)
    try:
        fd = os.open(full / 'filler', os.O_WRONLY | os.O_CREAT)
        try:
            while True:
                os.write(fd, b'\0' * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)
        install_updater(PROGRAM_FILES + r'\Quillmarsh')
        registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
        h.stop_wine()
        out = run_probe('ok', env=record_env(), expect_box=True)
        expect_locate_box(out, in_process=True)
        expect_no_launch(out)
    finally:
        h.stop_wine()
        subprocess.run(['umount', str(full)], check=False)


# Every name GetTempFileNameW can pick with the prefix "KVU": the unique
# number 1 to FFFF in hexadecimal, as Wine writes it (lower case, no padding).
DOCUMENT_NUMBERS = range(1, 0x10000)


def document_name(n):
    return 'KVU%x.tmp' % n


# The free name of the scenario that leaves one. GetTempFileNameW starts at
# a number of its own and counts up by one, so it always meets the names
# just below the free one: the dangling links lie there (and a few
# elsewhere). They are few because Wine looks up a name that does not
# resolve by reading the whole folder.
FREE_NUMBER = 0x8000
DANGLING_NUMBERS = set(range(FREE_NUMBER - 16, FREE_NUMBER)) | {0x1000, 0x3000, 0xa000, 0xe000}


class Plants:
    """A file or a Unix symlink at every candidate name of the document but
    `free` (with none free, Wine's GetTempFileNameW did not return within
    minutes, so one is always left): regular files with bytes of their own,
    links to an existing file outside the folder (whose bytes must stay),
    and dangling links (whose targets must not appear)."""

    def __init__(self, free):
        self.folder = temp_folder()
        self.victim = h.work_dir() / 'victim.txt'
        self.victim.write_bytes(b'not for the tool to write')
        self.dangling = h.work_dir() / 'dangling'
        self.dangling.mkdir()
        self.kinds = {}
        for n in DOCUMENT_NUMBERS:
            path = self.folder / document_name(n)
            if n == free or os.path.lexists(path):
                continue
            if n in DANGLING_NUMBERS:
                path.symlink_to(self.dangling / ('target-%x' % n))
                self.kinds[n] = 'dangling'
            elif n % 2:
                path.write_bytes(b'planted %x' % n)
                self.kinds[n] = 'file'
            else:
                path.symlink_to(self.victim)
                self.kinds[n] = 'link'
        h.log('planted %d names' % len(self.kinds))

    def expect_untouched(self):
        changed = []
        for n, kind in self.kinds.items():
            path = self.folder / document_name(n)
            if kind == 'file':
                ok = not path.is_symlink() and path.read_bytes() == b'planted %x' % n
            elif kind == 'link':
                ok = path.is_symlink() and os.readlink(path) == str(self.victim)
            else:
                target = self.dangling / ('target-%x' % n)
                ok = path.is_symlink() and os.readlink(path) == str(target)
            if not ok:
                changed.append(document_name(n))
        check(not changed, 'planted names changed: %s' % changed[:10])
        check(self.victim.read_bytes() == b'not for the tool to write', 'written through a link')
        check(list(self.dangling.iterdir()) == [], 'a dangling link was followed: %s'
              % list(self.dangling.iterdir()))


def document_names_planted_direct():
    """A file or a Unix symlink at every name the document could get but
    one: none of them is opened, followed or overwritten, and the document
    goes to the one free name."""
    install_updater(PROGRAM_FILES + r'\Quillmarsh')
    registry_script(product_registry(PROGRAM_FILES + r'\Quillmarsh'))
    free = FREE_NUMBER
    plants = Plants(free)
    out = run_probe('ok', env=record_env(), timeout=600)
    rec = expect_launch(out, PROGRAM_FILES + r'\Quillmarsh', 'KVUpdate64.exe', True,
                        sole_document=False)
    name = rec['args'].rpartition('\\')[2]
    check(name == document_name(free), 'document %s, the free name is %s'
          % (name, document_name(free)))
    plants.expect_untouched()


def views_setup():
    """An install in each registry view, each holding both updaters, and
    the clean-up subkeys in both views."""
    folder64, folder32 = r'C:\Install64', r'C:\Install32'
    for folder in (folder64, folder32):
        install_updater(folder, ('KVUpdate64.exe', 'KVUpdate.exe'))
    lines = product_registry(folder64, views=(64,))
    lines += [l.replace(folder64, folder32) for l in product_registry(folder64, views=(32,))]
    registry_script(lines)
    return folder64, folder32


def platform_winxp64():
    """Windows reports 5.2 on AMD64 (PLATFORM_WINXP_X64): KVUpdate64.exe,
    the 64-bit identifier, keys in the 64-bit view only."""
    set_windows_version('winxp64')
    folder64, _ = views_setup()
    record_env()
    out = run_dialog()
    expect_launch(out, folder64, 'KVUpdate64.exe', True)
    log, lines = hand_off_log()
    check(re.match(r'^Windows 5\.2\.\d+ "[^"]*", platform flags 0x008, 64-bit process, WOW64 no$',
                   log.lines[1]) is not None, 'platform line: %r' % log.lines[1])
    expect_log_line(lines, r'^HKLM\\SOFTWARE\\Quillworks\\Quillmarsh\\ApplicationPath in '
                           r'the 64-bit view: "[^"]*", updater found$')
    expect_cleaned(64)
    expect_untouched(32, service_key=False)


def platform_win10():
    """Windows 10 reports 6.2 to a program whose manifest names no supported
    systems: PLATFORM_WIN8_X64, the 64-bit choices."""
    set_windows_version('win10')
    folder64, _ = views_setup()
    out = run_probe('ok', env=record_env())
    check(out.flags == 0x200, 'platform flag 0x%x' % out.flags)
    expect_launch(out, folder64, 'KVUpdate64.exe', True)
    expect_cleaned(64)
    expect_untouched(32, service_key=False)


def platform_other():
    """Windows NT 4.0 (outside the table): PLATFORM_OTHER, so KVUpdate.exe,
    the other identifier, keys opened in the 32-bit view."""
    set_windows_version('nt40')
    _, folder32 = views_setup()
    out = run_probe('ok', env=record_env())
    check(out.flags == 0x001, 'platform flag 0x%x' % out.flags)
    expect_launch(out, folder32, 'KVUpdate.exe', False)
    expect_cleaned(32)
    expect_untouched(64, service_key=False)


def shipping_exe_wow64():
    """The shipping 32-bit .exe in a WOW64 prefix, the product key written
    only to the 64-bit view: it finds it and starts KVUpdate64.exe."""
    exe = h.shipping_exe()
    if exe is None:
        return h.SKIP
    folder = r'C:\Install64'
    install_updater(folder, ('KVUpdate64.exe', 'KVUpdate.exe'))
    registry_script(product_registry(folder, views=(64,)))
    check(not key_exists(PRODUCT_KEY, 32), 'the product key is visible in the 32-bit view')
    record_env()
    # The step list is the dialog scenarios' concern; here only Continue
    # matters.
    out = run_dialog(exe=exe, loader='wine', finish_timeout=600, read_rows=False)
    expect_launch(out, folder, 'KVUpdate64.exe', True)
    expect_cleaned(64)


SCENARIOS = {f.__name__: f for f in (
    application_path, fallback_program_files, long_application_path, application_path_200_direct,
    neither_found, cancel, cancel_direct, stubborn_window, unanswering_window_direct,
    asking_window_direct, hung_window_direct, document_names_planted_direct,
    temp_folder_missing, temp_folder_full_direct, platform_winxp64, platform_win10, platform_other,
    shipping_exe_wow64)}


def main(argv):
    return h.scenario_main(SCENARIOS, argv, failures=(ScenarioFailure,))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
