#!/usr/bin/env bash
# Batch conversion: eight 30 s 640x480 H.264 + AAC inputs to PSP files, one
# `converter convert --jobs J` run each for J = 1 (one after another) and the default, and for a
# few other counts to show where the default lies. Prints wall time, peak memory (the process's
# largest resident size), CPU time and the ratio of each run's wall time to the one after
# another's; asserts nothing.
#   bench/converter/jobs.sh [build folder, default build/release] [runs, default 2]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
runs="${2:-2}"
bin="$build/bin"

# A registry, shared data folder and user folders of the benchmark's own.
source "$here/scripts/private-env.sh"
bench_env "$bin" converter regsvr pspexport.ax encbridge.so
mkdir -p "$work/in"

inputs=()
for i in 1 2 3 4 5 6 7 8; do
  input="$work/in/clip$i.mp4"
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=640x480:rate=30000/1001:duration=30" \
    -f lavfi -i "sine=frequency=$((220 * i)):sample_rate=44100:duration=30" -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$input"
  inputs+=("$input")
done

default="$("$bin/converter" convert --help | sed -n 's/.*default \([0-9]*\) on this machine.*/\1/p')"
counts=(1 "$default")
for j in 2 4 6 8 12 15; do
  [ "$j" = "$default" ] || counts+=("$j")
done

# measure JOBS: appends "seconds peak_kB user sys" to $work/jJOBS.times
measure() {
  local jobs="$1" out="$work/out$1"
  rm -rf "$out"
  /usr/bin/time -f '%e %M %U %S' -o "$work/j$jobs.one" \
    "$bin/converter" convert --device PSP --output "$out" --jobs "$jobs" "${inputs[@]}" \
    >/dev/null 2>"$work/j$jobs.err" || { echo "--jobs $jobs failed:" >&2; cat "$work/j$jobs.err" >&2; exit 1; }
  [ "$(ls "$out" | wc -l)" = 8 ] || { echo "--jobs $jobs wrote $(ls "$out" | wc -l) files" >&2; exit 1; }
  tail -1 "$work/j$jobs.one" >> "$work/j$jobs.times"
}
# Each count in turn, round after round, so that none profits from a quieter moment.
for ((r = 0; r < runs; r++)); do
  for j in "${counts[@]}"; do measure "$j"; done
done

best() { sort -n "$work/j$1.times" | head -1; }
read -r serial_s serial_kb _ _ < <(best 1)
echo "eight 30 s 640x480 29.97 fps H.264 + AAC inputs to PSP; $(nproc) cores; best of $runs runs each"
echo "default --jobs on this machine: $default"
printf '%-14s %8s %10s %8s %8s %8s\n' "" "wall s" "peak kB" "user s" "sys s" "ratio"
for j in "${counts[@]}"; do
  read -r s kb u sy < <(best "$j")
  label="--jobs $j"
  [ "$j" = 1 ] && label="--jobs 1"
  [ "$j" = "$default" ] && label="--jobs $j (def)"
  printf '%-14s %8.2f %10d %8.2f %8.2f %8.2f\n' "$label" "$s" "$kb" "$u" "$sy" "$(echo "$s / $serial_s" | bc -l)"
done
read -r def_s def_kb _ _ < <(best "$default")
printf 'wall time ratio (default / one after another): %.2f  (target <= 0.25)\n' "$(echo "$def_s / $serial_s" | bc -l)"
printf 'peak memory ratio (default / one after another): %.2f\n' "$(echo "$def_kb / $serial_kb" | bc -l)"
