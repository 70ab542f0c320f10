#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh [release|test|asan|tsan]    (default: test)
# Each flavour has its own folder under build/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavour="${1:-test}"
jobs="${QUORVANE_JOBS:-$(nproc)}"

case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF) ;;
  test)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=address) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=thread) ;;
  *) echo "build: unknown flavour '$flavour' (release, test, asan, tsan)" >&2; exit 2 ;;
esac

dir="$here/build/$flavour"
cmake -S "$here" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
