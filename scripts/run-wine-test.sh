#!/usr/bin/env bash
# Runs one Windows test program under wine64 with its output in a file, then
# prints that file. Wine's helper processes (wineserver, services) inherit
# the standard handles of the program that started them and can outlive it;
# a file keeps them from holding CTest's pipe open.
# Usage: run-wine-test.sh PROGRAM.exe [ARGS...]
set -u
wine64="${WINE64:-/usr/lib/wine/wine64}"
log="$(mktemp)"
"$wine64" "$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
rm -f "$log"
exit $rc
