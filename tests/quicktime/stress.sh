#!/usr/bin/env bash
# The QuickTime stop stress test at length: hundreds of runs in the address and the thread
# sanitizer builds (CI runs a quick form in every build).
#   tests/quicktime/stress.sh [runs]    (default 400)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-400}"
for flavour in asan tsan; do
  QUORVANE_JOBS="${QUORVANE_JOBS:-5}" bash "$here/scripts/build.sh" "$flavour"
  echo "== $flavour: $runs runs"
  ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=0:intercept_tls_get_addr=0" \
  LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp" \
  TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
  QUORVANE_QT_STRESS_RUNS="$runs" "$here/build/$flavour/bin/quicktime_stress_test"
done
