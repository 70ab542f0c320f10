#!/usr/bin/env bash
# The README's recipe for a library larger than one computer, run as written on this machine:
# the same command with the library and output folders of a work folder and two job slots here
# (`--sshlogin 2/:`) for the hosts. A tree of inputs, some of the same name in different
# folders, all into one output folder. Afterwards every input was converted exactly once (the
# job log names each once, with success), the folder holds one file per input and no hidden
# temporary file, and the files are the inputs (each lasts as long as one input does, one each).
#
#   tests/converter/parallel-recipe.sh BIN_FOLDER
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${1:-}"
[ -n "$bin" ] && [ -x "$bin/converter" ] || { echo "usage: $0 BIN_FOLDER" >&2; exit 2; }
bin="$(cd "$bin" && pwd)"
command -v parallel >/dev/null || { echo "parallel-recipe: GNU parallel missing (scripts/setup.sh)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/converter-parallel-XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$here/scripts/private-env.sh"
private_env "$work" "$bin"
export PATH="$bin:$PATH"
library="$work/library" converted="$work/converted"
mkdir -p "$converted"

# Six inputs, each of its own length (1.0 s, 1.2 s, ...), three of them named clip.mp4.
lengths=()
for i in 0 1 2 3 4 5; do
  length="$(echo "1 + $i * 0.2" | bc -l | sed 's/0*$//')"
  lengths+=("$length")
  case $i in
    0 | 1 | 2) file="$library/folder$i/clip.mp4" ;;
    3) file="$library/other.mkv" ;;
    *) file="$library/deep/er/take$i.mov" ;;
  esac
  mkdir -p "$(dirname "$file")"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=160x120:rate=25:duration=$length" \
    -f lavfi -i "sine=frequency=$((300 + 50 * i)):sample_rate=44100:duration=$length" \
    -c:v mpeg4 -q:v 5 -c:a aac "$file"
done
printf 'not a video\n' > "$library/notes.txt"

# The recipe, from the README, with this machine's folders and slots.
recipe="$(sed -n '/<!-- recipe: parallel -->/,/<!-- end of recipe -->/p' "$here/README.md" |
  sed '1d;$d' | sed 's/^    //')"
[ -n "$recipe" ] || { echo "parallel-recipe: no recipe in the README" >&2; exit 1; }
recipe="${recipe//\/library/$library}"
recipe="${recipe//\/converted/$converted}"
recipe="${recipe//--sshlogin 8\/host1,8\/host2,:/--sshlogin 2/:}"
case "$recipe" in *host1*) echo "parallel-recipe: the recipe's hosts were not replaced" >&2; exit 1 ;; esac
bash -c "$recipe" > "$work/parallel.out" 2>&1 ||
  { echo "parallel-recipe: the recipe failed:" >&2; cat "$work/parallel.out" >&2; exit 1; }

failures=0
fail() { echo "parallel-recipe: $*" >&2; failures=$((failures + 1)); }

# Each input once in the job log, each run a success (exit value 0).
log="$converted/.joblog"
runs="$(tail -n +2 "$log" | wc -l)"
[ "$runs" = 6 ] || fail "the job log has $runs runs, not 6"
[ "$(tail -n +2 "$log" | awk -F'\t' '$7 != 0' | wc -l)" = 0 ] || fail "a run failed: $(cat "$log")"
[ "$(tail -n +2 "$log" | awk -F'\t' '{ print $NF }' | sort | uniq -d | wc -l)" = 0 ] ||
  fail "an input ran twice"

# One file per input, nothing hidden left, and each input's length once among them.
files="$(find "$converted" -type f ! -name .joblog | sort)"
[ "$(echo "$files" | grep -c .)" = 6 ] || fail "the folder holds $(echo "$files" | grep -c .) files, not 6: $files"
[ "$(find "$converted" -name '.*' ! -name .joblog | wc -l)" = 0 ] || fail "hidden files left: $(ls -A "$converted")"
found=()
while IFS= read -r file; do
  duration="$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file")"
  errors="$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1)" || true
  [ -z "$errors" ] || fail "$file does not decode cleanly: $errors"
  found+=("$(printf '%.1f' "$duration")")
done <<< "$files"
expected="$(printf '%.1f\n' "${lengths[@]}" | sort)"
[ "$(printf '%s\n' "${found[@]}" | sort)" = "$expected" ] ||
  fail "the files last $(printf '%s ' "${found[@]}"), the inputs $(echo $expected)"

[ "$failures" = 0 ] || exit 1
echo "parallel-recipe: 6 inputs, each converted once into one folder by two workers"
