#!/usr/bin/env bash
# Seed corpus for fuzz_archive: small packages made by the publisher.
#   make_fuzz_archive.sh OUTDIR REPO_ROOT
# Uses $ZELPUBLISH, or the publisher of the native-fuzz or native build.
set -euo pipefail
out="$1"; root="${2:-$(cd "$(dirname "$0")/../../.." && pwd)}"
pub="${ZELPUBLISH:-}"
if [ -z "$pub" ]; then
  for cand in "$root"/build/native-fuzz/tools/publisher/zelpublish "$root"/build/native/tools/publisher/zelpublish; do
    [ -x "$cand" ] && { pub="$cand"; break; }
  done
fi
[ -n "$pub" ] && [ -x "$pub" ] || { echo "make_fuzz_archive: zelpublish not built" >&2; exit 1; }
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
printf 'process list\n' > "$tmp/small"
for i in $(seq 1 40); do printf 'entry %d:%d\n' "$i" $((i * i)); done > "$tmp/text"
head -c 300 /dev/zero > "$tmp/zeros"
printf 'x' > "$tmp/one"
"$pub" pack -o "$out/seed_two.zel" PROCESSLIST.BIN="$tmp/text" PROCESSLISTRELATED.DB="$tmp/small"
"$pub" pack -o "$out/seed_nomarker.zel" --no-end-marker PROCESSLIST.BIN="$tmp/text"
"$pub" pack -o "$out/seed_extra.zel" --extra-subrecords A="$tmp/zeros" B="$tmp/one"
"$pub" pack -o "$out/seed_both.zel" --no-end-marker --extra-subrecords PROCESSLISTRELATED.DB="$tmp/small"
"$pub" pack -o "$out/seed_dup.zel" X="$tmp/one" x="$tmp/one" X="$tmp/small"
