#!/usr/bin/env bash
# Checks that every C++ source and header of the tree is in the house format (.clang-format),
# with Debian 12's clang-format. With --fix, formats them in place instead.
#   scripts/check-format.sh [--fix]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tool="${CLANG_FORMAT:-clang-format}"
if ! command -v "$tool" >/dev/null; then
  echo "check-format: $tool is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
case "$("$tool" --version)" in
  *"version 14."*) ;;
  *) echo "check-format: $tool is not version 14, the one the house format is checked with" >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ "${1:-}" = "--fix" ]; then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi
if "$tool" --dry-run --Werror --style=file "${files[@]}" 2>/tmp/check-format.$$; then
  rm -f /tmp/check-format.$$
  echo "check-format: ${#files[@]} files in the house format"
  exit 0
fi
grep -oE '^[^:]+\.(cpp|h)' /tmp/check-format.$$ | sort -u | sed 's/^/check-format: not in the house format: /' >&2
rm -f /tmp/check-format.$$
echo "check-format: run 'bash scripts/check-format.sh --fix' to format them" >&2
exit 1
