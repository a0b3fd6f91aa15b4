#!/usr/bin/env bash
# The tool's main job on this machine, in one command: set up, build the
# x86_64 Windows build (the same sources as the shipping i686 .exe; Wine runs
# it at full speed here), publish a sample package to nginx on loopback under
# the build's content host name, start the tool under Wine and show the
# dialog.
#
#   scripts/run.sh               wait for the definition update, print the
#                                rows, then press Continue when you press Enter
#   scripts/run.sh --headless    the same, pressing Continue by itself
#
# It runs inside scripts/testenv.sh: a private loopback where the content host
# name resolves to 127.0.0.1, and an Xvfb display of its own. The dialog is
# shown as build/run/dialog.png, refreshed every second while the tool runs.
# QLM_RUN_BUILD_DIR chooses another build folder (default build/win64).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
headless=()
case "${1:-}" in
  --headless) headless=(--headless);;
  "") ;;
  *) echo "usage: scripts/run.sh [--headless]" >&2; exit 2;;
esac

build="${QLM_RUN_BUILD_DIR:-$root/build/win64}"
out="$root/build/run"

echo "== setting up"
bash scripts/setup.sh >/dev/null
echo "== building (win64 preset, $build)"
cmake --preset win64 -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# The content host name the build was made with.
host="$(sed -n 's/^QLM_CONTENT_HOST:STRING=//p' "$build/CMakeCache.txt")"
export QLM_CONTENT_HOST="${host:-content.quillworks.com}"
export QLM_E2E_BUILD_DIR="$build"

echo "== running the tool (screenshots in $out)"
rm -rf "$out"
bash scripts/testenv.sh -- python3 tests/e2e/demo.py "${headless[@]}" "$out"
