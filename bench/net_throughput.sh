#!/usr/bin/env bash
# Download throughput of the two transports against curl, in one run.
#
#   bash bench/net_throughput.sh [WIN64_BUILD_DIR] [ROUNDS]
#
# Serves a 64 MiB file from nginx on loopback (inside scripts/testenv.sh),
# then fetches it ROUNDS times (default 5) each with curl, the socket client
# and WinINet (net_probe.exe under Wine). Only the transfer is timed: curl's
# own time_total; for the transports the time of the WinInetDownload or
# CWinsockHttp::Get call measured inside the program, so Wine's start-up is
# left out. Prints the best time of each and the throughput ratios against
# curl. Not a test: it asserts nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/win64}" && pwd)"
rounds="${2:-5}"
probe="$build/tests/net/net_probe.exe"
[ -f "$probe" ] || { echo "no $probe: build the win64 preset first" >&2; exit 1; }

if [ -z "${QLM_IN_TESTENV:-}" ]; then
  exec bash "$root/scripts/testenv.sh" -- bash "$0" "$build" "$rounds"
fi

docroot="$QLM_TESTENV_DIR/docroot"
mkdir -p "$docroot"
head -c $((64 * 1024 * 1024)) /dev/urandom > "$docroot/big.bin"
expected="$(md5sum < "$docroot/big.bin" | cut -d' ' -f1)"
bash "$root/tools/servers/content_host.sh" start "$docroot" 80 >/dev/null
trap 'bash "$root/tools/servers/content_host.sh" stop' EXIT

url="http://$QLM_CONTENT_HOST/big.bin"
out="$QLM_TESTENV_DIR/out.bin"
best_curl=""; best_ws=""; best_wi=""
min() { python3 -c "import sys; v=[float(x) for x in sys.argv[1:] if x]; print(min(v))" "$@"; }

"$WINE64" "$probe" winsock /big.bin "Z:$out" >/dev/null   # warm up the prefix
for i in $(seq "$rounds"); do
  t_curl="$(curl -s -o /dev/null -w '%{time_total}' "$url")"
  for mode in winsock wininet; do
    line="$("$WINE64" "$probe" "$mode" /big.bin "Z:$out" | grep '^{')"
    ok="$(python3 -c 'import json,sys; r=json.loads(sys.stdin.read()); print(r["result"], r["size"], r["elapsed_us"])' <<<"$line")"
    read -r result size us <<<"$ok"
    want=$([ "$mode" = winsock ] && echo 0 || echo 1)
    if [ "$result" != "$want" ] || [ "$size" != $((64 * 1024 * 1024)) ] || \
       [ "$(md5sum < "$out" | cut -d' ' -f1)" != "$expected" ]; then
      echo "$mode: wrong download ($ok)" >&2; exit 1
    fi
    secs="$(python3 -c "print($us / 1e6)")"
    if [ "$mode" = winsock ]; then t_ws="$secs"; else t_wi="$secs"; fi
  done
  printf 'round %d: curl %.3f s, socket client %.3f s, WinINet %.3f s\n' "$i" "$t_curl" "$t_ws" "$t_wi"
  best_curl="$(min "$best_curl" "$t_curl")"; best_ws="$(min "$best_ws" "$t_ws")"; best_wi="$(min "$best_wi" "$t_wi")"
done

python3 - "$best_curl" "$best_ws" "$best_wi" <<'PY'
import sys
curl, ws, wi = (float(x) for x in sys.argv[1:])
mib = 64.0
print("best of each: curl %.3f s (%.0f MiB/s), socket client %.3f s (%.0f MiB/s), WinINet %.3f s (%.0f MiB/s)"
      % (curl, mib / curl, ws, mib / ws, wi, mib / wi))
print("throughput ratio vs curl: socket client %.2fx, WinINet %.2fx" % (curl / ws, curl / wi))
PY
