#!/usr/bin/env bash
# Runs the libFuzzer targets of the native-fuzz build.
#   fuzz.sh --seconds N --all            every target for N seconds each
#   fuzz.sh --seconds N --runs R NAME    one target (fuzz_NAME or NAME)
# Seed corpora live in tests/<subsystem>/corpus/<target>/ (made at test time
# where a generator exists: tests/<subsystem>/corpus/make_<target>.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/native-fuzz"
seconds=10; runs=""; all=0; names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2;;
    --runs) runs="$2"; shift 2;;
    --all) all=1; shift;;
    *) names+=("$1"); shift;;
  esac
done
if [ $all = 1 ]; then
  mapfile -t targets < <(find "$build/tests" -type f -executable -name 'fuzz_*' 2>/dev/null | sort)
else
  targets=()
  for n in "${names[@]}"; do
    t="$(find "$build/tests" -type f -executable \( -name "$n" -o -name "fuzz_$n" \) | head -1)"
    [ -n "$t" ] || { echo "fuzz: no target $n" >&2; exit 2; }
    targets+=("$t")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets built"; exit 0; }
rc=0
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  work="$(mktemp -d)"
  for seeds in "$root"/tests/*/corpus/"$name"; do
    [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
  done
  for gen in "$root"/tests/*/corpus/make_"$name".sh; do
    [ -f "$gen" ] && bash "$gen" "$work" "$root"
  done
  args=(-max_total_time="$seconds" -print_final_stats=1)
  [ -n "$runs" ] && args=(-runs="$runs" -print_final_stats=1)
  if "$t" "${args[@]}" "$work" >"$work.log" 2>&1; then
    echo "fuzz $name: ok, $(grep -E 'stat::number_of_executed_units' "$work.log" | awk '{print $2}') executions"
  else
    echo "fuzz $name: FAILED"; tail -60 "$work.log"; rc=1
  fi
  rm -rf "$work" "$work.log"
done
exit $rc
