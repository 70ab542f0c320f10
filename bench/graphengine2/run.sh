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

best() { sort -n | head -1; }
peer_times=() ; ours_times=()
for run in 1 2 3; do
  start=$(date +%s.%N)
  ffmpeg -nostdin -v error -threads 1 -i "$input" -f null - 2>/dev/null
  peer_times+=("$(echo "$(date +%s.%N) - $start" | bc -l)")
  ours_times+=("$("$bench" "$input" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
done
peer=$(printf '%s\n' "${peer_times[@]}" | best)
ours=$(printf '%s\n' "${ours_times[@]}" | best)
line="$("$bench" "$input")"
peak_kb=$(echo "$line" | sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p')
peer_kb=$( { /usr/bin/time -f '%M' ffmpeg -nostdin -v error -threads 1 -i "$input" -f null - ; } 2>&1 | tail -1)
echo "input: 60 s 640x480 H.264 + AAC stereo"
echo "source:  $line"
printf 'ffmpeg -threads 1 -f null: %.3f s, peak %s kB\n' "$peer" "$peer_kb"
printf 'source:                    %.3f s, peak %s kB\n' "$ours" "$peak_kb"
printf 'throughput ratio (source / ffmpeg -threads 1): %.2f\n' "$(echo "$peer / $ours" | bc -l)"
printf 'peak memory ratio (source / ffmpeg -threads 1): %.2f\n' "$(echo "$peak_kb / $peer_kb" | bc -l)"
