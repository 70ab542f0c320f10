#!/usr/bin/env bash
# Decoding throughput of the media file source against the ffmpeg tool decoding the same file
# on one thread, and the source's peak memory. Prints ratios; asserts nothing.
#   bench/graphengine2/run.sh [build folder, default build/release]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
[ -x "$build/bin/graphengine2_bench" ] || build="$here/build/test"
bench="$build/bin/graphengine2_bench"
[ -x "$bench" ] || { echo "build first: scripts/build.sh release ($bench missing)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
input="$work/bench_640x480_60s.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=60 \
  -f lavfi -i sine=f=440:r=48000:d=60 -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$input"

# timed COMMAND...: "wall user sys peak_kB" of one run, the command's output dropped.
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/one" "$@" >/dev/null 2>&1
  cut -d' ' -f1 /proc/loadavg >> "$work/loads"
  cat "$work/one"
}
: > "$work/peer.times"
: > "$work/ours.times"
for run in 1 2 3; do
  timed ffmpeg -nostdin -v error -threads 1 -i "$input" -f null - >> "$work/peer.times"
  timed "$bench" "$input" >> "$work/ours.times"
done
read -r peer peer_user peer_sys peer_kb < <(sort -n "$work/peer.times" | head -1)
read -r ours ours_user ours_sys peak_kb < <(sort -n "$work/ours.times" | head -1)
line="$("$bench" "$input")"
echo "input: 60 s 640x480 H.264 + AAC stereo"
echo "source:  $line"
printf 'ffmpeg -threads 1 -f null: %.3f s wall, %.2f s processor, peak %s kB\n' "$peer" \
  "$(echo "$peer_user + $peer_sys" | bc -l)" "$peer_kb"
printf 'source:                    %.3f s wall, %.2f s processor, peak %s kB\n' "$ours" \
  "$(echo "$ours_user + $ours_sys" | bc -l)" "$peak_kb"
printf 'throughput ratio (source / ffmpeg -threads 1): %.2f\n' "$(echo "$peer / $ours" | bc -l)"
printf 'processor time ratio (source / ffmpeg -threads 1): %.2f\n' \
  "$(echo "($ours_user + $ours_sys) / ($peer_user + $peer_sys)" | bc -l)"
printf 'peak memory ratio (source / ffmpeg -threads 1): %.2f\n' "$(echo "$peak_kb / $peer_kb" | bc -l)"
printf 'load average (1 min) while it ran: %s to %s on %s cores\n' \
  "$(sort -n "$work/loads" | head -1)" "$(sort -n "$work/loads" | tail -1)" "$(nproc)"
