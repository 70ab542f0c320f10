#!/usr/bin/env bash
# Conversions at once, as a busy machine meets them: sixteen `converter convert` runs of inputs
# all named clip.mkv into one folder, some with --overwrite, some killed outright midway, while
# the filter module is registered again. Afterwards:
#   - every run that said "converted" names a file of its own (the --overwrite runs share the
#     one name they replace), and every file named decodes completely;
#   - the killed runs' temporary files are hidden, and the next run removes them;
#   - the registry store still reads, and a last conversion still succeeds.
#
#   tests/converter/stress.sh [--quick] [--rounds N] [--seconds S] BIN_FOLDER
#
# --quick (what CI runs): one round of 1 s inputs. The default: 5 rounds of 6 s inputs.
set -euo pipefail

rounds=5
seconds=6
bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) rounds=1; seconds=1 ;;
    --rounds) rounds="$2"; shift ;;
    --seconds) seconds="$2"; shift ;;
    *) bin="$1" ;;
  esac
  shift
done
[ -n "$bin" ] && [ -x "$bin/converter" ] || { echo "usage: $0 [--quick] [--rounds N] [--seconds S] BIN_FOLDER" >&2; exit 2; }
bin="$(cd "$bin" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/converter-stress-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export QUORVANE_REGISTRY="$work/registry.xml"
export XDG_CONFIG_DIRS="$work/xdg" XDG_CONFIG_HOME="$work/home/.config" HOME="$work/home"
mkdir -p "$work/xdg/Quorvane G5" "$work/home/.config" "$work/out"
printf '[ffMpeg]\nEncoder=%s\n' "$bin" >"$work/xdg/Quorvane G5/etc.ini"
"$bin/regsvr" "$bin/pspexport.ax" >/dev/null

jobs=16
for i in $(seq 1 $jobs); do
  mkdir -p "$work/in/$i"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=$((200 + 40 * i)):sample_rate=44100:duration=$seconds" \
    -c:v mpeg4 -q:v 5 -c:a aac "$work/in/$i/clip.mkv" &
done
wait

# The shell's own notices of the runs killed on purpose go nowhere; what fails goes to fd 3.
exec 3>&2 2>/dev/null
failures=0
fail() { echo "stress: $*" >&3; failures=$((failures + 1)); }

# Decodes completely, and lasts as long as its input.
check_file() {
  local file="$1" errors duration
  errors="$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1)" || true
  [ -z "$errors" ] || { fail "$file does not decode cleanly: $errors"; return; }
  duration="$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file")"
  awk -v d="$duration" -v s="$seconds" 'BEGIN { exit !(d > s - 0.2 && d < s + 0.3) }' ||
    fail "$file lasts $duration s, not $seconds"
}

converted=0 killed=0 overwrote=0
for round in $(seq 1 "$rounds"); do
  pids=()
  for i in $(seq 1 $jobs); do
    flags=()
    [ $((i % 4)) -eq 0 ] && flags=(--overwrite)
    "$bin/converter" convert "${flags[@]}" --output "$work/out" "$work/in/$i/clip.mkv" \
      >"$work/run$i.out" 2>"$work/run$i.err" &
    pids[$i]=$!
  done
  # Registered again while they run: activation reads the store the registration rewrites.
  "$bin/regsvr" "$bin/pspexport.ax" >/dev/null || fail "regsvr failed while conversions ran"
  # Three runs killed outright once they write: their temporary files carry their pids.
  for i in 3 8 13; do
    for _ in $(seq 1 500); do
      compgen -G "$work/out/.clip.partial-${pids[$i]}-*" >/dev/null && break
      kill -0 "${pids[$i]}" 2>/dev/null || break
      sleep 0.01
    done
    kill -KILL "${pids[$i]}" 2>/dev/null || true
  done

  declare -A own=() shared=()
  for i in $(seq 1 $jobs); do
    status=0
    { wait "${pids[$i]}"; } 2>/dev/null || status=$?
    if [ $status -eq 137 ]; then
      killed=$((killed + 1))
      continue
    fi
    [ $status -eq 0 ] || { fail "run $i ended with $status: $(cat "$work/run$i.err")"; continue; }
    file="$(sed -n 's/^converted clip\.mkv -> \([^;]*\)\(;.*\)\?$/\1/p' "$work/run$i.out")"
    [ -n "$file" ] && [ -f "$file" ] || { fail "run $i names no file: $(cat "$work/run$i.out")"; continue; }
    converted=$((converted + 1))
    if [ $((i % 4)) -eq 0 ]; then
      # --overwrite runs replace the one name; what stays is the last one's whole file.
      overwrote=$((overwrote + 1))
      shared[$file]=$i
    elif [ -n "${own[$file]:-}" ]; then
      fail "runs ${own[$file]} and $i both say they wrote $file"
    else
      own[$file]=$i
    fi
  done
  for file in "${!own[@]}" "${!shared[@]}"; do check_file "$file"; done
  unset own shared
  case "$(find "$work/out" -maxdepth 1 -name '*.partial*' ! -name '.*' | wc -l)" in
    0) ;;
    *) fail "a temporary file is not hidden" ;;
  esac
done

# The next run removes what the killed ones left, and the registry still serves it.
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$QUORVANE_REGISTRY" ||
  fail "the registry store no longer reads"
"$bin/converter" convert --output "$work/out" "$work/in/1/clip.mkv" >"$work/last.out" 2>&1 ||
  fail "a conversion after the runs failed: $(cat "$work/last.out")"
left="$(find "$work/out" -maxdepth 1 -name '.*partial*' | wc -l)"
[ "$left" -eq 0 ] || fail "$left temporary files of killed runs stay after the next run"

echo "stress: $rounds rounds of $jobs runs: $converted converted ($overwrote with --overwrite)," \
  "$killed killed; $(find "$work/out" -maxdepth 1 -type f | wc -l) files in the folder;" \
  "$failures failures"
[ $failures -eq 0 ]
