#!/usr/bin/env python3
"""The run log's files under Wine, through runlog_probe.exe (inside
scripts/testenv.sh):

  - a regular file, a Unix symlink and a dangling symlink planted at the
    log's name and the next ones are left alone, their targets unchanged and
    not created; the log takes the first free name;
  - the oldest logs beyond the newest 10 are deleted; a symlink among them
    never costs its target (Wine shows a Unix symlink to a file as the file
    itself, so there it is left as it is), a planted file that is not a log
    stays, and files of other names are never touched.

    runlog_files_wine.py PROBE_EXE
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / 'e2e'))
import harness as h  # noqa: E402

STAMP = '20261216-030405'


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log_name(stamp, attempt=1):
    return 'QLMForceUpdate-%s%s.log' % (stamp, '' if attempt == 1 else '-%d' % attempt)


def windows_folder(path):
    """A folder of the prefix's C: drive as Windows names it, with the
    trailing backslash."""
    rel = path.relative_to(h.prefix_dir() / 'drive_c')
    return 'C:\\' + '\\'.join(rel.parts) + '\\'


def run_probe(probe, folder, stamp):
    r = h.run_to_files([h.wine64(), probe, windows_folder(folder), stamp.replace('-', '')])
    lines = dict(line.split(' ', 1) for line in r.stdout.splitlines() if ' ' in line)
    h.log('probe exit %d: %s' % (r.returncode, r.stdout.strip()))
    return r.returncode, lines.get('created'), lines.get('deleted')


def planted_names_are_left_alone(probe):
    folder = h.prefix_dir() / 'drive_c' / 'qlm-planted'
    folder.mkdir()
    outside = h.work_dir() / 'outside'
    outside.mkdir()
    target = outside / 'target.txt'
    target.write_bytes(b'the link target\n')
    missing_target = outside / 'never-created.txt'

    planted_file = folder / log_name(STAMP)
    planted_file.write_bytes(b'planted regular file\n')
    os.symlink(target, folder / log_name(STAMP, 2))
    os.symlink(missing_target, folder / log_name(STAMP, 3))

    code, created, deleted = run_probe(probe, folder, STAMP)
    check(code == 0, 'probe exit %d' % code)
    check(created == log_name(STAMP, 4), 'log made as %r' % created)
    check(deleted == '0', 'deleted %r logs of four' % deleted)

    check(planted_file.read_bytes() == b'planted regular file\n', 'the planted file changed')
    check(os.path.islink(folder / log_name(STAMP, 2)), 'the planted link is gone')
    check(target.read_bytes() == b'the link target\n', 'the link target changed')
    check(os.path.islink(folder / log_name(STAMP, 3)), 'the dangling link is gone')
    check(not missing_target.exists(), 'a file was made through the dangling link')
    log = folder / log_name(STAMP, 4)
    check(not os.path.islink(log) and log.read_bytes().startswith(log_head(STAMP)[:39]),
          'the new log holds %r' % log.read_bytes())


def log_head(stamp):
    """The start of a run log made at stamp (YYYYMMDD-HHMMSS)."""
    return ('%s-%s-%s %s:%s:%s.000 QLMForceUpdate 1.0.0, content host "x"\n' % (
        stamp[0:4], stamp[4:6], stamp[6:8], stamp[9:11], stamp[11:13], stamp[13:15])).encode()


def oldest_logs_go(probe):
    folder = h.prefix_dir() / 'drive_c' / 'qlm-retention'
    folder.mkdir()
    outside = h.work_dir() / 'outside-retention'
    outside.mkdir()
    target = outside / 'old-target.txt'
    target.write_bytes(b'not a log, reached through a link\n')

    # Twelve old names, a second apart. The oldest is a symlink to a file
    # outside, the next a planted file that is not a log; the ten after are
    # logs, the first of them a second attempt within its second.
    old = ['2026120%d-10000%d' % (1 + i // 10, i % 10) for i in range(12)]
    names = []
    for i, stamp in enumerate(old):
        name = log_name(stamp, 2 if i == 2 else 1)
        names.append(name)
        if i == 0:
            os.symlink(target, folder / name)
        elif i == 1:
            (folder / name).write_bytes(b'planted, not a log\n')
        else:
            (folder / name).write_bytes(log_head(stamp) + b'old log %d\n' % i)
    others = ['notes.txt', 'QLMForceUpdate-latest.log', 'QLMForceUpdate-20261201-100000-1.log',
              'qlmforceupdate-20200101-000000.log.bak']
    for name in others:
        (folder / name).write_bytes(log_head(old[0]))

    code, created, deleted = run_probe(probe, folder, STAMP)
    h.log('left: %s' % sorted((p.name, p.is_symlink()) for p in folder.iterdir()))
    check(code == 0, 'probe exit %d' % code)
    check(created == log_name(STAMP), 'log made as %r' % created)
    check((folder / created).read_bytes().startswith(log_head(STAMP)[:39]),
          'the new log begins %r' % (folder / created).read_bytes()[:60])
    # Thirteen names with this run's: the three oldest are chosen; only the
    # real log among them goes.
    check(deleted == '1', 'deleted %r' % deleted)
    check(not os.path.lexists(folder / names[2]), '%s is still there' % names[2])
    check(target.read_bytes() == b'not a log, reached through a link\n',
          'the link target was changed or deleted')
    check((folder / names[1]).read_bytes() == b'planted, not a log\n',
          'the planted file was changed or deleted')
    for name in names[3:] + [created] + others:
        check((folder / name).exists(), '%s was deleted' % name)

    # The next run: thirteen names again, and of the three oldest the one
    # real log goes.
    code, created2, deleted2 = run_probe(probe, folder, '20261216-030406')
    check(code == 0 and deleted2 == '1', 'second run: exit %d, deleted %r' % (code, deleted2))
    check(not os.path.lexists(folder / names[3]), '%s is still there' % names[3])
    for name in names[4:] + [created, created2]:
        check((folder / name).exists(), '%s was deleted' % name)
    check(target.exists(), 'the link target is gone')


def main(argv):
    if len(argv) != 2:
        print('usage: runlog_files_wine.py PROBE_EXE', file=sys.stderr)
        return 2
    h.require_testenv()
    probe = argv[1]
    try:
        h.boot_session()
        planted_names_are_left_alone(probe)
        oldest_logs_go(probe)
    except (Failure, h.HarnessError) as e:
        print('FAILED: %s' % e, file=sys.stderr)
        return 1
    finally:
        h.cleanup()
    print('PASSED')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
