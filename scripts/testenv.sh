#!/usr/bin/env bash
# Runs a command inside a private test environment:
#  - its own network namespace (loopback only), so test servers can take
#    port 80 without colliding with anything else on the machine;
#  - its own mount namespace with a private X socket folder and an /etc/hosts that maps
#    the content host (QLM_CONTENT_HOST, default the build's default) to
#    127.0.0.1. Tests can rewrite "$QLM_HOSTS_FILE" to change that;
#  - an Xvfb display (DISPLAY) and a fresh Wine prefix (WINEPREFIX) laid over
#    a template, both discarded at the end.
#
# Usage: scripts/testenv.sh [--wow64] [--] command args...
# The command's exit code is returned. Needs root (or unprivileged user
# namespaces).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kind=win64
if [ "${1:-}" = "--wow64" ]; then kind=wow64; shift; fi
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: testenv.sh [--wow64] [--] command..." >&2; exit 2; }

if [ "${QLM_TESTENV_STAGE:-}" != inner ]; then
  template="$(bash "$here/wine-templates.sh" "$kind")"
  if [ "$kind" = wow64 ]; then
    # The 32-bit loader runs under qemu-user, which keeps its programs'
    # memory at host address + guest base. Fixing the base lets the UI
    # driver find a 32-bit dialog's memory (tools/ui_driver/ui_driver.cpp).
    export QEMU_GUEST_BASE=0x10000
  fi
  export QLM_WINE_TEMPLATE="$template" QLM_TESTENV_STAGE=inner
  # Keep the caller's working folder and environment. A test environment
  # started inside another one gets namespaces of its own again.
  exec unshare --net --mount --propagation private -- bash "$here/testenv.sh" -- "$@"
fi

# ---- inside the namespaces ----
unset QLM_TESTENV_STAGE
export QLM_IN_TESTENV=1
ip link set lo up

# A work folder of this environment's own, removed at the end.
work="$(mktemp -d /tmp/qlm-testenv.XXXXXX)"
export QLM_TESTENV_DIR="$work"

host="${QLM_CONTENT_HOST:-content.quillworks.com}"
export QLM_CONTENT_HOST="$host"
export QLM_HOSTS_FILE="$work/hosts"
printf '127.0.0.1\tlocalhost\n127.0.0.1\t%s\n::1\tlocalhost\n' "$host" > "$QLM_HOSTS_FILE"
mount --bind "$QLM_HOSTS_FILE" /etc/hosts
# No name server is reachable here; make that fail at once.
printf 'options timeout:1 attempts:1\n' > "$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf 2>/dev/null || true

# Wine prefix: an overlay over the template (instant), else a copy.
export WINEPREFIX="$work/wineprefix"
mkdir -p "$work/overlay/upper" "$work/overlay/work" "$WINEPREFIX"
if ! mount -t overlay overlay \
     -o "lowerdir=$QLM_WINE_TEMPLATE,upperdir=$work/overlay/upper,workdir=$work/overlay/work" \
     "$WINEPREFIX" 2>/dev/null; then
  cp -a "$QLM_WINE_TEMPLATE/." "$WINEPREFIX/"
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINE64=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver

# The X socket folder of this environment's own. Every environment's Xvfb
# takes display :0 (its abstract socket lives in this network namespace),
# but the socket file in a shared /tmp/.X11-unix would be taken over by the
# next environment's server and removed when that one ends: clients of the
# first then hang or find no display, and Wine starts without a driver.
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

# Xvfb picks a free display number itself and reports it on a pipe.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r display_number < "$work/displayfd"
export DISPLAY=":$display_number"

cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  umount "$WINEPREFIX" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

set +e
"$@"
rc=$?
set -e
exit $rc
