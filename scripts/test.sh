#!/usr/bin/env bash
# The one test command: sets up the machine, builds every preset and runs
# every test (native, sanitizers, valgrind, fuzz smoke, Wine unit and
# end-to-end tests, the shipping 32-bit .exe). Exits non-zero on any failure.
#
# Knobs (environment): QLM_FUZZ_SECONDS (per fuzz target, default 60 in CI,
# 10 otherwise), QLM_SKIP_WOW64=1 skips the slow 32-bit .exe runs,
# QLM_SKIP_VALGRIND=1 skips the valgrind pass.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
log_dir="$root/build/test-logs"

bash scripts/setup.sh || { echo "setup failed"; exit 1; }
mkdir -p "$log_dir"

werror=OFF
[ "${CI:-}" = true ] && werror=ON
jobs="$(nproc)"

total_passed=0
total_failed=0
failed_stages=()

stage() { echo; echo "==== $* ===="; }

# Records a ctest run's counts from its summary line.
count_ctest() {
  local out="$1" line passed_pct failed total
  line="$(grep -E 'tests? passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1)"
  if [ -z "$line" ]; then
    return 1
  fi
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
  total_passed=$((total_passed + total - failed))
  total_failed=$((total_failed + failed))
}

build_preset() {
  local preset="$1"
  cmake --preset "$preset" -DQLM_WARNINGS_AS_ERRORS=$werror >"$log_dir/configure-$preset.log" 2>&1 \
    && cmake --build --preset "$preset" -j "$jobs" >"$log_dir/build-$preset.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then
    tail -n 50 "$log_dir/configure-$preset.log" "$log_dir/build-$preset.log"
    failed_stages+=("build $preset")
  fi
  return $rc
}

run_ctest() {
  local name="$1"; shift
  local out="$log_dir/ctest-$name.log"
  "$@" 2>&1 | tee "$out" | grep -E '^\s*[0-9]+/[0-9]+ Test|tests passed|tests failed|\*\*\*' || true
  local rc=${PIPESTATUS[0]}
  count_ctest "$out" || { failed_stages+=("ctest $name: no summary"); return 1; }
  [ "$rc" -eq 0 ] || failed_stages+=("ctest $name")
}

stage "native build and tests"
if build_preset native; then
  run_ctest native ctest --preset native -j "$jobs"
fi

stage "native tests under AddressSanitizer + UBSan"
if build_preset native-asan; then
  ASAN_OPTIONS=detect_leaks=1 run_ctest native-asan ctest --preset native-asan -j "$jobs"
fi

if [ "${QLM_SKIP_VALGRIND:-}" != 1 ]; then
  stage "native tests under valgrind"
  vg_fail=0
  for exe in $(find build/native/tests -type f -executable -name 'test_*' 2>/dev/null | sort); do
    if valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
         --quiet "$exe" --gtest_brief=1 >"$log_dir/valgrind-$(basename "$exe").log" 2>&1; then
      echo "valgrind clean: $exe"
      total_passed=$((total_passed + 1))
    else
      echo "valgrind FAILED: $exe (see $log_dir/valgrind-$(basename "$exe").log)"
      total_failed=$((total_failed + 1)); vg_fail=1
    fi
  done
  [ $vg_fail -eq 0 ] || failed_stages+=("valgrind")
fi

stage "fuzz smoke"
fuzz_seconds="${QLM_FUZZ_SECONDS:-10}"
[ "${CI:-}" = true ] && fuzz_seconds="${QLM_FUZZ_SECONDS:-60}"
if build_preset native-fuzz; then
  bash scripts/fuzz.sh --seconds "$fuzz_seconds" --all >"$log_dir/fuzz.log" 2>&1
  rc=$?
  grep -E '^fuzz' "$log_dir/fuzz.log" || true
  if [ $rc -eq 0 ]; then total_passed=$((total_passed + 1)); else
    total_failed=$((total_failed + 1)); failed_stages+=("fuzz smoke"); tail -n 40 "$log_dir/fuzz.log"; fi
fi

stage "shipping build (i686)"
build_preset win32
export QLM_WIN32_BUILD_DIR="$root/build/win32"

stage "Windows build (x86_64) and tests under Wine"
if build_preset win64; then
  run_ctest win64 bash scripts/testenv.sh ctest --preset win64 -j "$jobs" --timeout 1500
fi

# Reproducible build and release: scripts of their own that end with
# "<name>: N passed, N failed".
run_script_stage() {
  local name="$1"; shift
  local out="$log_dir/$name.log" line
  "$@" 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  line="$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed$" "$out" | tail -1)"
  if [ -z "$line" ]; then failed_stages+=("$name: no summary"); return 1; fi
  total_passed=$((total_passed + $(sed -E 's/.* ([0-9]+) passed.*/\1/' <<<"$line")))
  total_failed=$((total_failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")))
  [ "$rc" -eq 0 ] || failed_stages+=("$name")
}

stage "reproducible build: the win32 preset again, from another folder"
run_script_stage repro-check env QLM_WARNINGS_AS_ERRORS=$werror bash scripts/repro-check.sh "$root/build/win32"

stage "release: scripts/release.sh with a test signature, checked"
run_script_stage release-check bash scripts/release-check.sh

echo
if [ ${#failed_stages[@]} -gt 0 ]; then
  echo "failed stages: ${failed_stages[*]}"
fi
echo "tests: $total_passed passed, $total_failed failed"
[ ${#failed_stages[@]} -eq 0 ] && [ "$total_failed" -eq 0 ]
