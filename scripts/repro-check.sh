#!/usr/bin/env bash
# Reproducible build check: builds the win32 preset a second time, from a copy
# of the source tree in another folder into another build folder, and
# compares every program and library byte for byte with a first build.
#
# Usage: scripts/repro-check.sh [FIRST_BUILD_DIR]   (default build/win32)
# Environment: QLM_WARNINGS_AS_ERRORS (ON/OFF, as the first build),
# QLM_CONTENT_HOST (as the first build).
# Ends with "repro-check: N passed, N failed"; exits non-zero on any
# difference.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
first="$(cd "${1:-$root/build/win32}" 2>/dev/null && pwd)" || {
  echo "repro-check: no first build at ${1:-$root/build/win32}"; echo "repro-check: 0 passed, 1 failed"; exit 1; }

passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
finish() {
  echo "repro-check: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

work="$(mktemp -d /tmp/qlm-repro.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The tracked and untracked-but-not-ignored files as they are now, in a
# folder of another name and depth than the first build's source.
mkdir -p "$work/elsewhere/src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard \
   | xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh \
   | tar --null -T - -cf -) | tar -xf - -C "$work/elsewhere/src" || {
  fail "copying the source tree"; finish; }

args=(-DQLM_WARNINGS_AS_ERRORS="${QLM_WARNINGS_AS_ERRORS:-OFF}")
[ -n "${QLM_CONTENT_HOST:-}" ] && args+=(-DQLM_CONTENT_HOST="$QLM_CONTENT_HOST")
second="$work/elsewhere/out-2"
if (cd "$work/elsewhere/src" && cmake --preset win32 -B "$second" "${args[@]}" \
      && cmake --build "$second" -j "$(nproc)") >"$work/build.log" 2>&1; then
  pass "second build in $second"
else
  tail -n 40 "$work/build.log"
  fail "second build"
  finish
fi

# Every .exe and .a of the first build has a byte-identical twin.
count=0
while IFS= read -r -d '' f; do
  rel="${f#"$first"/}"
  count=$((count + 1))
  if [ ! -f "$second/$rel" ]; then
    fail "$rel: missing in the second build"
  elif cmp -s "$f" "$second/$rel"; then
    pass "$rel identical ($(stat -c %s "$f") bytes)"
  else
    fail "$rel differs: $(cmp -l "$f" "$second/$rel" | wc -l) bytes; first offsets: $(cmp -l "$f" "$second/$rel" | head -5 | awk '{print $1}' | tr '\n' ' ')"
  fi
done < <(find "$first" -path "$first/CMakeFiles" -prune -o \( -name '*.exe' -o -name '*.a' \) -type f -print0 | sort -z)
[ "$count" -gt 0 ] || fail "no .exe or .a in $first"
finish
