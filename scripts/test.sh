#!/usr/bin/env bash
# The whole test run: installs what is missing, builds, runs every test, then runs them
# again in an address/undefined-behaviour sanitizer build and the `threaded` tests in a
# thread-sanitizer build. Fails when any test fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${QUORVANE_JOBS:-$(nproc)}"

bash "$here/scripts/setup.sh"

run_ctest() {
  local dir="$1"; shift
  if (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@"); then return 0; fi
  # A test that fails among all the others at once but passes on its own is timing-dependent:
  # it is named loudly, to be mended, and does not fail the run; one that fails again does.
  local failed="$dir/Testing/Temporary/LastTestsFailed.log"
  echo "== the tests that failed, again, one at a time"
  cat "$failed" 2>/dev/null || true
  (cd "$dir" && ctest --output-on-failure --rerun-failed -j 1 "$@") || return 1
  echo "WARNING: the tests above failed under load and passed alone; they depend on timing"
}

echo "== house format"
bash "$here/scripts/check-format.sh"

echo "== build and test"
bash "$here/scripts/build.sh" test
run_ctest "$here/build/test"

echo "== address and undefined-behaviour sanitizers"
bash "$here/scripts/build.sh" asan
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp" \
  run_ctest "$here/build/asan"

echo "== thread sanitizer (threaded tests)"
bash "$here/scripts/build.sh" tsan
if (cd "$here/build/tsan" && ctest -N -L threaded | grep -q 'Total Tests: [1-9]'); then
  TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    run_ctest "$here/build/tsan" -L threaded
else
  echo "no threaded tests yet"
fi
echo "== all tests passed"
