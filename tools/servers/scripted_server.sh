#!/usr/bin/env bash
# Starts and stops scripted_http.py in the background.
#
#   scripted_server.sh start SCRIPT.json [PORT]   start it on 127.0.0.1:PORT (default 80)
#   scripted_server.sh stop                       stop it
#
# State folder: $QLM_SCRIPTED_DIR, else $QLM_TESTENV_DIR/scripted inside
# scripts/testenv.sh, else ${TMPDIR:-/tmp}/qlm-scripted-$UID. It holds the pid
# file, server.log and the recorded requests in requests/ (NNN.req and
# requests.log; see README.md).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
state="${QLM_SCRIPTED_DIR:-}"
if [ -z "$state" ]; then
  if [ -n "${QLM_TESTENV_DIR:-}" ]; then state="$QLM_TESTENV_DIR/scripted"
  else state="${TMPDIR:-/tmp}/qlm-scripted-$(id -u)"; fi
fi
pidfile="$state/server.pid"
python="${QLM_PYTHON:-python3}"

running() { [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

cmd="${1:-}"; shift || true
case "$cmd" in
  start)
    [ $# -ge 1 ] || { echo "usage: scripted_server.sh start SCRIPT.json [PORT]" >&2; exit 2; }
    if running; then echo "scripted_server: already running (state $state)" >&2; exit 1; fi
    mkdir -p "$state"
    rm -rf "$state/requests" "$state/ready" "$pidfile"
    "$python" "$here/scripted_http.py" --script "$1" --port "${2:-80}" \
      --record-dir "$state/requests" --ready-file "$state/ready" --pid-file "$pidfile" \
      >"$state/server.log" 2>&1 &
    pid=$!
    for _ in $(seq 200); do
      [ -e "$state/ready" ] && { echo "scripted_server: running (pid $pid, state $state)"; exit 0; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    echo "scripted_server: did not start; see $state/server.log" >&2
    cat "$state/server.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
    ;;
  stop)
    if running; then
      pid="$(cat "$pidfile")"
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    fi
    rm -f "$pidfile" "$state/ready"
    ;;
  *) echo "usage: scripted_server.sh start SCRIPT.json [PORT] | stop" >&2; exit 2 ;;
esac
