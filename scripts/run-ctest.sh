#!/usr/bin/env bash
# Runs the tests of one build folder, as many at once as the jobs allow, and fails when any
# test fails:
#   scripts/run-ctest.sh [--no-rerun] DIR [ctest options, such as -L threaded]
# A failure is then diagnosed: each failed test runs again alone, and is named as failing
# alone too or only among the others (under load: a race or a timing assumption, to be
# mended). The diagnosis never turns a failure into a pass. --no-rerun leaves it out (the
# thread sanitizer's run, whose report is the finding).
set -uo pipefail
rerun=1
if [ "${1:-}" = "--no-rerun" ]; then
  rerun=0
  shift
fi
dir="${1:?usage: run-ctest.sh [--no-rerun] DIR [ctest options]}"
shift
jobs="${QUORVANE_JOBS:-$(nproc)}"
failed="$dir/Testing/Temporary/LastTestsFailed.log"

# ctest leaves the last list in place when every test passes: an old one must not be read.
rm -f "$failed"
if (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@"); then exit 0; fi
if [ "$rerun" = 0 ] || [ ! -s "$failed" ]; then
  echo "== FAILED: tests of $dir (see above)"
  exit 1
fi

mapfile -t names < <(sed -n 's/^[0-9]*://p' "$failed")
alone=() loaded=()
echo "== diagnosis: the ${#names[@]} failed tests of $dir, again, one at a time"
for name in "${names[@]}"; do
  pattern="^$(printf '%s' "$name" | sed 's/[][\\.*^$+?(){}|]/\\&/g')\$"
  if output="$(cd "$dir" && ctest --output-on-failure -j 1 -R "$pattern" "$@" 2>&1)"; then
    loaded+=("$name")
  else
    alone+=("$name")
    printf '%s\n' "$output"
  fi
done
echo "== FAILED: ${#names[@]} tests of $dir"
for name in "${alone[@]}"; do echo "   fails alone too:            $name"; done
for name in "${loaded[@]}"; do
  echo "   fails only among the others: $name (a race or a timing assumption, to be mended)"
done
exit 1
