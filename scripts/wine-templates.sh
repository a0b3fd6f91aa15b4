#!/usr/bin/env bash
# Creates, once per machine, the Wine prefixes that test runs copy from:
#   win64  a 64-bit prefix made without the 32-bit half (seconds to make);
#   wow64  a prefix with the 32-bit half, for the shipping i686 .exe (slow:
#          the 32-bit loader runs under qemu-user).
# Usage: wine-templates.sh win64|wow64   -> prints the template's path.
set -euo pipefail

kind="${1:?usage: wine-templates.sh win64|wow64}"
root="${QLM_WINE_TEMPLATES:-/var/cache/qlm-wine}"
wine_version="$(wine --version 2>/dev/null || echo unknown)"
dir="$root/$kind"
mkdir -p "$root"

exec 9>"$root/.lock"
flock 9

if [ -f "$dir/.ready" ] && [ "$(cat "$dir/.ready")" = "$wine_version" ]; then
  echo "$dir"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir"
binfmt=/proc/sys/fs/binfmt_misc/qemu-i386
export WINEPREFIX="$dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

make_prefix() {
  # No display needed: wineboot makes no window we care about.
  env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
}

if [ "$kind" = win64 ]; then
  # With the 32-bit loader reachable, wineboot also builds the 32-bit half
  # under emulation, which takes minutes. Switch the handler off meanwhile.
  was_on=0
  if [ -e "$binfmt" ] && grep -q enabled "$binfmt"; then
    was_on=1
    echo 0 > "$binfmt"
  fi
  trap '[ "$was_on" = 1 ] && echo 1 > "'"$binfmt"'"' EXIT
  make_prefix
  [ "$was_on" = 1 ] && echo 1 > "$binfmt"
  trap - EXIT
else
  if [ ! -e "$binfmt" ] || ! grep -q enabled "$binfmt"; then
    echo "wine-templates: qemu-i386 is not registered with binfmt_misc; run scripts/setup.sh as root" >&2
    exit 1
  fi
  make_prefix
fi

[ -d "$dir/drive_c/windows" ] || { echo "wine-templates: prefix creation failed in $dir" >&2; exit 1; }
echo "$wine_version" > "$dir/.ready"
echo "$dir"
