#!/usr/bin/env bash
# Batch conversion: lists of eight and of thirty-two 30 s 640x480 H.264 + AAC inputs to PSP
# files, one `converter convert --jobs J` run each for J = 1 (one after another), the default,
# and a few other counts (for eight) to show where the default lies. Prints wall time, peak
# memory (the process's largest resident size), processor time, the ratio of each run's wall
# time to the one after another's, its ratio to the physical limit (the run's own processor
# seconds divided by the cores: no run can be faster), and the load average while it ran (a
# busy machine makes every count look far from the limit). Asserts nothing.
#   bench/converter/jobs.sh [build folder, default build/release] [runs, default 2]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
runs="${2:-2}"
bin="$build/bin"
cores="$(nproc)"

# A registry, shared data folder and user folders of the benchmark's own.
source "$here/scripts/private-env.sh"
bench_env "$bin" converter regsvr pspexport.ax encbridge.so
mkdir -p "$work/in"

inputs=()
for i in $(seq 1 32); do
  input="$work/in/clip$i.mp4"
  if [ "$i" -le 8 ]; then
    ffmpeg -nostdin -v error -y \
      -f lavfi -i "testsrc2=size=640x480:rate=30000/1001:duration=30" \
      -f lavfi -i "sine=frequency=$((220 * i)):sample_rate=44100:duration=30" -ac 2 \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$input"
  else
    cp "$work/in/clip$(((i - 1) % 8 + 1)).mp4" "$input"
  fi
  inputs+=("$input")
done

default="$("$bin/converter" convert --help | sed -n 's/.*default \([0-9]*\) on this machine.*/\1/p')"

# measure FILES JOBS: appends "seconds peak_kB user sys load" to $work/FILES.jJOBS.times
measure() {
  local files="$1" jobs="$2" out="$work/out$1.$2"
  rm -rf "$out"
  /usr/bin/time -f '%e %M %U %S' -o "$work/one" \
    "$bin/converter" convert --device PSP --output "$out" --jobs "$jobs" "${inputs[@]:0:$files}" \
    >/dev/null 2>"$work/err" || { echo "--jobs $jobs failed:" >&2; cat "$work/err" >&2; exit 1; }
  [ "$(ls "$out" | wc -l)" = "$files" ] ||
    { echo "--jobs $jobs wrote $(ls "$out" | wc -l) of $files files" >&2; exit 1; }
  echo "$(tail -1 "$work/one") $(cut -d' ' -f1 /proc/loadavg)" >> "$work/$files.j$jobs.times"
}

best() { sort -n "$work/$1.j$2.times" | head -1; }

# list FILES COUNTS...
list() {
  local files="$1"
  shift
  local counts=("$@") r j
  # Each count in turn, round after round, so that none profits from a quieter moment.
  for ((r = 0; r < runs; r++)); do
    for j in "${counts[@]}"; do measure "$files" "$j"; done
  done
  local serial_s serial_kb
  read -r serial_s serial_kb _ _ _ < <(best "$files" 1)
  echo "== $files 30 s 640x480 29.97 fps H.264 + AAC inputs to PSP; $cores cores; best of $runs runs each"
  echo "default --jobs on this machine: $default"
  printf '%-16s %8s %10s %8s %8s %8s %8s %6s\n' "" "wall s" "peak kB" "user s" "sys s" "ratio" "/limit" "load"
  for j in "${counts[@]}"; do
    read -r s kb u sy load < <(best "$files" "$j")
    local label="--jobs $j"
    [ "$j" = "$default" ] && label="--jobs $j (def)"
    printf '%-16s %8.2f %10d %8.2f %8.2f %8.2f %8.2f %6s\n' "$label" "$s" "$kb" "$u" "$sy" \
      "$(echo "$s / $serial_s" | bc -l)" "$(echo "$s * $cores / ($u + $sy)" | bc -l)" "$load"
  done
  local def_s def_kb def_u def_sy
  read -r def_s def_kb def_u def_sy _ < <(best "$files" "$default")
  printf 'wall time ratio (default / one after another):  %.2f\n' "$(echo "$def_s / $serial_s" | bc -l)"
  printf 'wall time / physical limit at the default:       %.2f  (target <= %s)\n' \
    "$(echo "$def_s * $cores / ($def_u + $def_sy)" | bc -l)" "$([ "$files" = 8 ] && echo 1.15 || echo 1.20)"
  printf 'peak memory at the default: %d kB (%.2f x one after another)\n' "$def_kb" \
    "$(echo "$def_kb / $serial_kb" | bc -l)"
  printf 'load average (1 min) after each run: %s to %s\n' \
    "$(cat "$work/$files".j*.times | cut -d' ' -f5 | sort -n | head -1)" \
    "$(cat "$work/$files".j*.times | cut -d' ' -f5 | sort -n | tail -1)"
}

counts=(1 "$default")
for j in 4 8 12 15; do
  [ "$j" = "$default" ] || counts+=("$j")
done
list 8 "${counts[@]}"
counts=(1 "$default")
[ "$default" = 15 ] || counts+=(15)
list 32 "${counts[@]}"
