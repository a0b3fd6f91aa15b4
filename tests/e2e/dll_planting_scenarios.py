#!/usr/bin/env python3
"""DLL planting scenarios: DLLs named like the system DLLs the tool uses lie
beside a copy of the tool's .exe and in the folder it is started in, with
the load order Windows uses for DLLs that are not KnownDLLs (native first).
Each planted DLL leaves a marker when any process loads it
(tests/e2e/planted_dll). The tool must load none of them and still give the
usual seven rows.

    dll_planting_scenarios.py NAME     run one scenario (inside scripts/testenv.sh)
    dll_planting_scenarios.py --list   the scenario names

Before the tool runs, each scenario proves that the planting works in this
test environment: a program that imports wininet, wsock32 and comctl32
through the loader, started the same way, does load the planted copies.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness as h  # noqa: E402
import update_scenarios as u  # noqa: E402

PLANTED = ('wininet', 'wsock32', 'comctl32', 'mpr', 'iphlpapi', 'crypt32', 'psapi')

# The tool's test switch: skip SetDefaultDllDirectories, as on a system
# without it, so that loading by full path is what keeps the DLLs out.
SKIP_RESTRICTION = 'QLM_TEST_SKIP_SET_DEFAULT_DLL_DIRECTORIES'


def planted_dll_dir():
    return h.win64_build_dir() / 'planted_dlls'


def plant(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in PLANTED:
        src = planted_dll_dir() / (name + '.dll')
        if not src.exists():
            raise h.HarnessError('%s not built' % src)
        shutil.copyfile(src, folder / src.name)
    return folder


def markers(*folders):
    """{marker file: the process lines it holds} in the given folders."""
    found = {}
    for folder in folders:
        for p in sorted(Path(folder).glob('*.loaded')):
            found[str(p)] = p.read_text(errors='replace').strip()
    return found


def native_first_env(extra=None):
    """The environment with the planted names loaded native first, joined to
    the test environment's own overrides."""
    env = dict(os.environ)
    own = env.get('WINEDLLOVERRIDES', '')
    env['WINEDLLOVERRIDES'] = (own + ';' if own else '') + ','.join(PLANTED) + '=n,b'
    env.update(extra or {})
    return env


def prove_planting_works():
    """A program with static imports of wininet, wsock32 and comctl32, copied
    among planted DLLs and started native first, loads the planted copies."""
    folder = plant(h.unique_dir('control'))
    probe = h.win64_build_dir() / 'tests' / 'net' / 'net_probe.exe'
    if not probe.exists():
        raise h.HarnessError('%s not built' % probe)
    shutil.copyfile(probe, folder / probe.name)
    h.run_to_files([h.wine64(), str(folder / probe.name)], env=native_first_env(), timeout=120)
    found = markers(folder)
    # The marker takes the name's case from the importer (WININET.dll).
    loaded = {Path(p).name.lower() for p in found}
    want = {name + '.dll.loaded' for name in ('wininet', 'wsock32', 'comctl32')}
    u.check(want <= loaded, 'the control program did not load the planted DLLs '
            '(the scenario would prove nothing): markers %s' % found)
    h.log('control: planted DLLs loaded into the control program: %s' % sorted(found))


class PlantedTool(h.Tool):
    """The tool's .exe copied among planted DLLs and started in a folder of
    planted DLLs, with the native-first load order for them alone."""

    def __init__(self, exe_dir, current_dir, extra_env=None):
        super().__init__(exe=exe_dir / 'QLMForceUpdate.exe')
        shutil.copyfile(h.tool_exe(), self.exe)
        self.current_dir = current_dir
        self.env = native_first_env(extra_env)

    def start(self):
        h.boot_session()
        self.log = open(self.log_path, 'wb')
        self.proc = subprocess.Popen([self.loader, str(self.exe)], cwd=str(self.current_dir),
                                     env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        return self


def run_planted(extra_env):
    h.prepare_prefix()
    prove_planting_works()
    u.put_old_files()
    pkg, host = u.serve(h.work_dir() / 'docroot')
    exe_dir = plant(h.unique_dir('tool'))
    current_dir = plant(h.unique_dir('current'))
    tool = PlantedTool(exe_dir, current_dir, extra_env).start()
    try:
        state = tool.wait_finished(timeout=120)
    except h.HarnessError as e:
        # A planted DLL that lacks the functions the tool needs stops it
        # before the dialog: name the DLL rather than the missing dialog.
        u.check(not markers(exe_dir, current_dir), 'planted DLLs loaded: %s; then %s'
                % (markers(exe_dir, current_dir), e))
        raise
    h.log('rows:\n' + state.text())
    u.check(not markers(exe_dir, current_dir),
            'planted DLLs loaded: %s' % markers(exe_dir, current_dir))
    u.expect_rows(state, [u.RESOLVED, u.WININET_OK, u.VERSION, u.DOWNLOADED, u.VERIFIED,
                          u.SAVED, u.COMPLETE])
    u.expect_new_files(pkg)
    u.check([t for t, _ in u.transports(host)] == ['wininet', 'wininet'],
            'requests: %s' % host.access_log())
    # Whatever the rest of the run would load, it has loaded by now.
    h.stop_wine()
    u.check(not markers(exe_dir, current_dir),
            'planted DLLs loaded: %s' % markers(exe_dir, current_dir))


def planted_dlls_search_restricted():
    """SetDefaultDllDirectories at start-up, each DLL by name from the
    system folder."""
    run_planted({})


def planted_dlls_full_path():
    """Without SetDefaultDllDirectories (the test switch): each DLL by its
    full system-folder path with LOAD_WITH_ALTERED_SEARCH_PATH."""
    run_planted({SKIP_RESTRICTION: '1'})


def system_dll_missing():
    """A system DLL of the tool's list that cannot be loaded (disabled in
    Wine): one message box that names it, exit code 1, no dialog and no
    request."""
    h.prepare_prefix()
    u.put_old_files()
    _, host = u.serve(h.work_dir() / 'docroot')
    reader_exe = h.win64_build_dir() / 'tools' / 'standins' / 'message_box_reader.exe'
    # The same start as the planting scenarios, without planted DLLs.
    tool = PlantedTool(h.unique_dir('tool'), h.unique_dir('current'),
                       {'WINEDLLOVERRIDES': os.environ.get('WINEDLLOVERRIDES', '') + ';wininet=d'})
    tool.start()
    box_path = h.work_dir() / 'box.txt'
    with open(box_path, 'wb') as box_out:
        reader = subprocess.Popen([h.wine64(), str(reader_exe), '90'], stdout=box_out,
                                  stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            u.check(reader.wait(timeout=150) == 0, 'no message box appeared')
        finally:
            if reader.poll() is None:
                reader.kill()
    box = dict(line.partition('=')[::2] for line in box_path.read_text().splitlines())
    h.log('message box: %r' % box)
    u.check(box.get('box_text') == 'The update tool cannot start: wininet.dll (function '
            'HttpOpenRequestA) could not be loaded from the Windows system folder.',
            'message text %r' % box.get('box_text'))
    u.check(box.get('box_caption') == 'Quillworks', 'caption %r' % box.get('box_caption'))
    u.check(box.get('box_ok_only') == '1', 'the box has buttons other than OK')
    u.check(box.get('box_owner') == '0', 'the box has an owner window')
    exit_code = tool.wait_exit(timeout=60)
    u.check(exit_code == 1, 'exit code %s' % exit_code)
    u.check(host.access_log() == [], 'requests: %s' % host.access_log())
    u.expect_old_files()


SCENARIOS = {f.__name__: f for f in (planted_dlls_search_restricted, planted_dlls_full_path,
                                     system_dll_missing)}


def main(argv):
    return h.scenario_main(SCENARIOS, argv, failures=(u.ScenarioFailure,))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
