#!/usr/bin/env python3
"""The demo behind scripts/run.sh: runs inside scripts/testenv.sh.

Publishes a sample package to nginx on loopback (the content host name maps
to 127.0.0.1 in the test environment), installs a stand-in of the product's
updater, starts the tool under Wine on the environment's Xvfb and shows the
dialog as screenshots in OUTDIR.

    demo.py OUTDIR             wait for the worker, print the rows, then
                               press Continue when Enter is pressed
    demo.py --headless OUTDIR  the same without waiting for Enter
"""
import os
import shutil
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness as h  # noqa: E402

INSTALL_FOLDER = r'C:\Program Files\Quillmarsh'
PRODUCT_KEY = r'HKLM\SOFTWARE\Quillworks\Quillmarsh'


def install_standin_product(outdir):
    """The product's updater as a stand-in that records its command line and
    the command document it gets. False when it is not built."""
    updater = h.win64_build_dir() / 'tools' / 'standins' / 'KVUpdate64.exe'
    if not updater.exists():
        return False
    folder = h.windows_path_in_prefix('Program Files', 'Quillmarsh')
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(updater, folder / 'KVUpdate64.exe')
    h.reg_add(PRODUCT_KEY, 'ApplicationPath', INSTALL_FOLDER)
    records = outdir / 'updater'
    records.mkdir(parents=True, exist_ok=True)
    os.environ['QLM_STANDIN_RECORD_DIR'] = 'Z:' + str(records).replace('/', '\\')
    return True


def refresh_screenshots(path, stop):
    """Keeps OUTDIR/dialog.png current while the tool runs."""
    while not stop.is_set():
        try:
            h.screenshot(path)
        except h.HarnessError:
            pass
        stop.wait(1.0)


def main(argv):
    headless = '--headless' in argv
    args = [a for a in argv[1:] if a != '--headless']
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    h.require_testenv()
    outdir = Path(args[0]).resolve()
    outdir.mkdir(parents=True, exist_ok=True)
    shot = outdir / 'dialog.png'

    h.prepare_prefix()
    docroot = h.work_dir() / 'docroot'
    pkg = h.publish(docroot)
    h.ContentHost(docroot).start()
    print('content host: %s -> 127.0.0.1, nginx serving %s and /appdata/qlm/public/20000002.XML'
          % (os.environ.get('QLM_CONTENT_HOST'), pkg.file_name))
    standin = install_standin_product(outdir)
    if not standin:
        print('the stand-in updater is not built: Continue will show the hand-off\'s message box')

    tool = h.Tool().start()
    stop = threading.Event()
    watcher = threading.Thread(target=refresh_screenshots, args=(shot, stop), daemon=True)
    watcher.start()
    print('the dialog is drawn on this run\'s own Xvfb; %s shows it (refreshed every second)' % shot)
    try:
        state = tool.wait_finished(timeout=180)
        print()
        print(state.text())
        print()
        stop.set()
        watcher.join()
        h.screenshot(shot)
        print('screenshot of the finished dialog: %s' % shot)
        files = [(n, (h.data_folder() / n).stat().st_size) for n in h.DEFINITION_FILES
                 if (h.data_folder() / n).exists()]
        listing = ', '.join('%s (%d bytes)' % f for f in files)
        print('C:\\ProgramData\\Quillworks\\Quillmarsh: %s' % (listing or 'no files'))
        if not headless:
            input('Press Enter to press Continue (the hand-off to the updater follows) ')
        tool.press('continue')
        try:
            code = tool.wait_exit(timeout=120)
            print('the tool ended with exit code %d' % code)
        except Exception:   # the hand-off's message box keeps it open
            h.screenshot(outdir / 'after-continue.png')
            print('the tool is still open; see %s' % (outdir / 'after-continue.png'))
            tool.kill()
        if standin:
            docs = sorted((outdir / 'updater').glob('updater-*.document'))
            if docs:
                print('the stand-in updater was started with this command document (%s):'
                      % docs[-1])
                print(docs[-1].read_bytes().decode('latin-1'))
        return 0
    except h.HarnessError as e:
        print('demo failed: %s' % e, file=sys.stderr)
        return 1
    finally:
        stop.set()
        h.cleanup()


if __name__ == '__main__':
    sys.exit(main(sys.argv))
