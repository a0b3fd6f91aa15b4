#!/usr/bin/env python3
"""Fails when QLMForceUpdate.exe imports a DLL through the loader that is
not on the allow-list below.

    check_static_imports.py EXE

Checks EXE (the x86_64 build) with x86_64-w64-mingw32-objdump -p and, when
QLM_WIN32_BUILD_DIR names an i686 build, that build's .exe with
i686-w64-mingw32-objdump -p.

Windows maps a KnownDLL from the system folder whatever lies beside the .exe
or in the current folder; any other DLL it looks for in the .exe's folder
first. The tool runs elevated, often from a Downloads folder, so every DLL
it imports through the loader must be a KnownDLL; all others are loaded from
the system folder by the start-up code (src/common/system_dll_table.h).
"""
import os
import re
import subprocess
import sys
from pathlib import Path

# Exactly what the .exe needs, each a KnownDLL:
#   kernel32  the process, files, memory, the DLL loading itself
#   user32    the dialog, message boxes, the product window
#   advapi32  the registry, CryptoAPI's context, hashing and verification
#   shell32   the data folder's path, starting the updater
#   shlwapi   path joining
#   msvcrt    the C runtime the static MinGW runtime sits on
ALLOWED = {'kernel32.dll', 'user32.dll', 'advapi32.dll', 'shell32.dll', 'shlwapi.dll',
           'msvcrt.dll'}


def imported_dlls(objdump, exe):
    out = subprocess.run([objdump, '-p', str(exe)], check=True, stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    return sorted({m.group(1).lower() for m in re.finditer(r'DLL Name:\s*(\S+)', out)})


def check(objdump, exe):
    dlls = imported_dlls(objdump, exe)
    if not dlls:
        print('%s: objdump -p lists no imports at all' % exe)
        return False
    outside = [d for d in dlls if d not in ALLOWED]
    print('%s imports %s' % (exe, ', '.join(dlls)))
    if outside:
        print('%s: not on the allow-list of KnownDLLs: %s' % (exe, ', '.join(outside)))
        return False
    return True


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    targets = [('x86_64-w64-mingw32-objdump', Path(argv[1]))]
    win32 = os.environ.get('QLM_WIN32_BUILD_DIR')
    if win32:
        exe32 = Path(win32) / 'src' / 'app' / 'QLMForceUpdate.exe'
        if not exe32.exists():
            print('%s: not built (QLM_WIN32_BUILD_DIR)' % exe32)
            return 1
        targets.append(('i686-w64-mingw32-objdump', exe32))
    ok = True
    for objdump, exe in targets:
        ok = check(objdump, exe) and ok
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
