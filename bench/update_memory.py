#!/usr/bin/env python3
"""Peak memory of one whole update, read from the tool's own run log.

    python3 bench/update_memory.py [WIN64_BUILD_DIR]

Runs inside scripts/testenv.sh (it starts one itself when needed): publishes
a package whose two items decode to 32 MiB each (PROCESSLIST.BIN random
bytes, so the package is about as big as that item; PROCESSLISTRELATED.DB
text-like records), serves it from nginx on loopback and runs the x86_64
QLMForceUpdate.exe under Wine until the update has finished. The run log
gives the working set just before the first download (the baseline) and the
process's PeakWorkingSetSize after the package download, after decoding and
at the end (and after the version document). Reports peak minus baseline
against the goal

    package size + decoded sizes + 1 MiB

and, phase by phase, how much of the growth each phase's own data explains:
the version document's download (a few hundred bytes of body) shows what
WinINet itself takes; the excess of the package download over the package
size is WinINet's buffers or a second copy of the body; that of the decode
phase over the decoded sizes is the decoder's own memory. Not a test: it asserts nothing beyond a
correct run (the rows and the written files).
"""
import os
import random
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'tests' / 'e2e'))
import harness as h  # noqa: E402

MIB = 1024 * 1024
ITEM_SIZE = 32 * MIB


def items():
    rng = random.Random(11)
    processes = rng.randbytes(ITEM_SIZE)
    records = []
    size = 0
    n = 0
    while size < ITEM_SIZE:
        line = b'%08d;PROCESS-%05d.EXE;%s;%d\n' % (n, rng.randrange(30000),
                                                   rng.randbytes(8).hex().encode(), rng.randrange(4))
        records.append(line)
        size += len(line)
        n += 1
    related = b''.join(records)[:ITEM_SIZE]
    return {'PROCESSLIST.BIN': processes, 'PROCESSLISTRELATED.DB': related}


def memory(log, when):
    m = log.find(r'^memory %s: working set (\d+) bytes, peak working set (\d+) bytes'
                 % when.replace('(', r'\(').replace(')', r'\)'))
    if m is None:
        raise h.HarnessError('no memory line "%s" in the run log:\n%s' % (when, log.text))
    return int(m.group(1)), int(m.group(2))


def mib(n):
    return '%.2f MiB' % (n / MIB)


def main(argv):
    if len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    if len(argv) == 2:
        os.environ['QLM_E2E_BUILD_DIR'] = str(Path(argv[1]).resolve())
    if os.environ.get('QLM_IN_TESTENV') != '1':
        return subprocess.call(['bash', str(ROOT / 'scripts' / 'testenv.sh'), '--',
                                sys.executable, str(Path(__file__).resolve())])
    try:
        h.prepare_prefix()
        files = items()
        docroot = h.work_dir() / 'docroot'
        h.log('packing two items of %s each' % mib(ITEM_SIZE))
        pkg = h.publish(docroot, files=files)
        doc = (docroot / h.VERSION_PATH).read_bytes()
        h.ContentHost(docroot).start()
        tool = h.Tool().start()
        state = tool.wait_finished(timeout=600)
        rows = [r[:2] for r in state.rows]
        if rows[-1] != ('******** Definition update complete', 'Success'):
            raise h.HarnessError('the update failed:\n' + state.text())
        for name, data in files.items():
            if (h.data_folder() / name).read_bytes() != data:
                raise h.HarnessError('%s differs from the published item' % name)
        log = h.read_run_log()
        tool.kill()

        baseline, _ = memory(log, 'baseline, before the first download')
        _, peak_document = memory(log, 'after the version document')
        _, peak_download = memory(log, 'after the package download')
        _, peak_decode = memory(log, 'after decoding the items')
        end_ws, peak = memory(log, 'at the end of the update')
        decoded = sum(len(d) for d in files.values())
        goal = pkg.size + decoded + MIB
        growth = peak - baseline

        print('package %d bytes (%s), decoded items %d bytes (%s)'
              % (pkg.size, mib(pkg.size), decoded, mib(decoded)))
        print('baseline working set %s; peak working set %s; working set at the end %s'
              % (mib(baseline), mib(peak), mib(end_ws)))
        print('peak - baseline = %d bytes (%s); goal package + decoded + 1 MiB = %d bytes (%s): '
              '%s by %d KiB'
              % (growth, mib(growth), goal, mib(goal),
                 'within the goal' if growth <= goal else 'over the goal',
                 abs(goal - growth) // 1024))
        phases = (
            ('version document (%d bytes)' % len(doc), peak_document - baseline, len(doc),
             'WinINet\'s own buffers and state, or a text copy of the document'),
            ('package download', peak_download - peak_document, pkg.size,
             'WinINet\'s buffers or a second copy of the body'),
            ('decode (package held, both items decoded)', peak_decode - peak_download, decoded,
             'the decoder\'s own memory'),
            ('save and the rest', peak - peak_decode, 0, 'the saves'),
        )
        for name, rise, own, excess_is in phases:
            print('  %-42s peak rose %10s; its own data %10s; excess %+9.2f MiB (%s)'
                  % (name, mib(rise), mib(own), (rise - own) / MIB, excess_is))
    finally:
        h.cleanup()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
