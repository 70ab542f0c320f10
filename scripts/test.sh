#!/usr/bin/env bash
# The whole test run: installs what is missing, builds, runs every test, then runs them
# again in an address/undefined-behaviour sanitizer build and the `threaded` tests in a
# thread-sanitizer build. Fails when any test fails, once or always, under load or alone
# (scripts/run-ctest.sh says which).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${QUORVANE_JOBS:-$(nproc)}"

bash "$here/scripts/setup.sh"

# Every stage runs, whatever an earlier one's tests gave; the run fails when any test failed.
failed_stages=()
run_ctest() {
  local stage="$1"
  shift
  QUORVANE_JOBS="$jobs" bash "$here/scripts/run-ctest.sh" "$@" || failed_stages+=("$stage")
}

echo "== house format"
bash "$here/scripts/check-format.sh"

echo "== build and test"
bash "$here/scripts/build.sh" test
run_ctest "tests" "$here/build/test"

echo "== address and undefined-behaviour sanitizers"
bash "$here/scripts/build.sh" asan
# intercept_tls_get_addr=0: this compiler's runtime takes a library's thread-local block
# that happens to start 16 bytes into a page for one with an old C library's header, reads
# a size from before it, and its leak check at exit then crashes (about one test in several
# thousand). The blocks stay reachable through the thread's own records, which it scans.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=0:intercept_tls_get_addr=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp" \
  run_ctest "address and undefined-behaviour sanitizers" "$here/build/asan"

echo "== thread sanitizer (threaded tests)"
bash "$here/scripts/build.sh" tsan
if (cd "$here/build/tsan" && ctest -N -L threaded | grep -q 'Total Tests: [1-9]'); then
  TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    run_ctest "thread sanitizer" --no-rerun "$here/build/tsan" -L threaded
else
  echo "no threaded tests yet"
fi
if [ "${#failed_stages[@]}" -gt 0 ]; then
  printf '== FAILED: %s\n' "${failed_stages[@]}"
  exit 1
fi
echo "== all tests passed"
