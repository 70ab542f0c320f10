#!/usr/bin/env bash
# Conversions at once in one process, as a batch runs them: the wall time of one conversion
# alone and of the slowest of two and of four running together (1080p H.264 made 320x240
# MPEG-4, the QuickTime MP4 export filter), best of three rounds, with the processor time of
# each and the ratio per file, and the load average. Asserts nothing.
#   bench/quicktime/run.sh [build folder, default build/release]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
[ -x "$build/bin/quicktime_two_at_once" ] || build="$here/build/test"
bench="$build/bin/quicktime_two_at_once"
[ -x "$bench" ] || { echo "build first: scripts/build.sh test ($bench missing)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/in.mp4"
for count in 2 4; do
  "$bench" "$work/in.mp4" "$work" "$count" 3
  echo "load average (1 min) after it: $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
done
