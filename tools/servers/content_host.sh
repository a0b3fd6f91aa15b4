#!/usr/bin/env bash
# A content host for tests: Debian's nginx serving one folder on loopback.
#
#   content_host.sh start DOCROOT [PORT]   start serving DOCROOT on 127.0.0.1:PORT (default 80)
#   content_host.sh stop                   stop it (waits until it has exited)
#   content_host.sh status                 exit 0 when it is running
#
# Its configuration, pid file, logs and temporary folders live in one state
# folder: $QLM_CONTENT_HOST_DIR, else $QLM_TESTENV_DIR/content_host inside
# scripts/testenv.sh, else ${TMPDIR:-/tmp}/qlm-content-host-$UID. Use one
# state folder per running instance.
#
# access.log has one line per request:
#   "GET /path HTTP/1.0" status body_bytes range="bytes=0-" agent="..."
set -euo pipefail

state="${QLM_CONTENT_HOST_DIR:-}"
if [ -z "$state" ]; then
  if [ -n "${QLM_TESTENV_DIR:-}" ]; then state="$QLM_TESTENV_DIR/content_host"
  else state="${TMPDIR:-/tmp}/qlm-content-host-$(id -u)"; fi
fi
pidfile="$state/nginx.pid"
nginx_bin="${QLM_NGINX:-/usr/sbin/nginx}"

usage() { echo "usage: content_host.sh start DOCROOT [PORT] | stop | status" >&2; exit 2; }

running() {
  [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

# True once something accepts connections on 127.0.0.1:$1.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

cmd="${1:-}"; shift || true
case "$cmd" in
  start)
    [ $# -ge 1 ] || usage
    docroot="$(cd "$1" && pwd)" || { echo "content_host: no folder $1" >&2; exit 1; }
    port="${2:-80}"
    case "$port" in ''|*[!0-9]*) echo "content_host: bad port $port" >&2; exit 2;; esac
    if running; then echo "content_host: already running (pid $(cat "$pidfile"), state $state)" >&2; exit 1; fi
    if port_open "$port"; then echo "content_host: port $port is already taken" >&2; exit 1; fi
    mkdir -p "$state/tmp"
    rm -f "$pidfile"
    # Workers run as the caller, so they can read a private (0700) docroot.
    user_line=""
    [ "$(id -u)" = 0 ] && user_line="user root root;"
    cat > "$state/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon on;
pid $pidfile;
error_log $state/error.log warn;
events { worker_connections 256; }
http {
    default_type application/octet-stream;
    types { }
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 15;
    client_body_temp_path $state/tmp/body;
    proxy_temp_path $state/tmp/proxy;
    fastcgi_temp_path $state/tmp/fastcgi;
    uwsgi_temp_path $state/tmp/uwsgi;
    scgi_temp_path $state/tmp/scgi;
    log_format qlm '"\$request" \$status \$body_bytes_sent range="\$http_range" agent="\$http_user_agent"';
    access_log $state/access.log qlm;
    server {
        listen 127.0.0.1:$port;
        server_name _;
        root $docroot;
        location / { }
    }
}
CONF
    "$nginx_bin" -p "$state" -c "$state/nginx.conf" -e "$state/error.log" \
      || { echo "content_host: nginx did not start; see $state/error.log" >&2; exit 1; }
    for _ in $(seq 100); do
      port_open "$port" && { echo "content_host: serving $docroot on 127.0.0.1:$port (state $state)"; exit 0; }
      sleep 0.05
    done
    echo "content_host: nginx does not answer on port $port; see $state/error.log" >&2
    exit 1
    ;;
  stop)
    if ! running; then rm -f "$pidfile"; exit 0; fi
    pid="$(cat "$pidfile")"
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || { rm -f "$pidfile"; exit 0; }
      sleep 0.05
    done
    kill -TERM "$pid" 2>/dev/null || true
    sleep 0.2
    rm -f "$pidfile"
    ;;
  status)
    running
    ;;
  *) usage ;;
esac
