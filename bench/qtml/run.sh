#!/usr/bin/env bash
# The iPod movie export component against the ffmpeg tool: both encode the same 60 s of raw
# 640x480 BGRA pictures at 29.97 frames per second and 48 kHz stereo PCM with libx264
# Baseline at level 3.0, the same bit rate and buffer, preset, key frame spacing and thread
# count, and AAC-LC at 128 kbit/s. Prints the wall time ratio (best of three runs each, taken
# in turn), the peak memory of each, the SSIM of each against the pictures, and, when perf is
# there, where the component's time goes. Asserts nothing.
#   bench/qtml/run.sh [build folder, default build/release]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
[ -x "$build/bin/qtml_export_bench" ] || build="$here/build/test"
bench="$build/bin/qtml_export_bench"
[ -x "$bench" ] || { echo "build first: scripts/build.sh release ($bench missing)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
width=640 height=480 fps=30000/1001 rate=48000 seconds=60
# The component's own choices for this picture, which the peer is given too.
threads=$(getconf _NPROCESSORS_ONLN); [ "$threads" -gt 16 ] && threads=16
bitrate=1425000 maxrate=1500000 keyint=150

# Camera pictures, looped to a minute, and a tone: raw, as the exporter hands them over.
media="$here/../shared/media/avi_mpeg4_mp3.avi"
pictures="$work/pictures.bgra" sound="$work/sound.s16le"
if [ -f "$media" ]; then
  ffmpeg -nostdin -v error -stream_loop -1 -i "$media" -t $seconds \
    -vf "scale=$width:$height,fps=$fps" -pix_fmt bgra -f rawvideo "$pictures"
else
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x$height:rate=$fps" -t $seconds \
    -pix_fmt bgra -f rawvideo "$pictures"
fi
ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:r=$rate:d=$seconds" -ac 2 -f s16le "$sound"

ours_out="$work/ours.m4v" peer_out="$work/peer.m4v"
ours() {
  /usr/bin/time -f '%U %S' -o "$work/ours.cpu" \
    "$bench" "M4V " "$pictures" $width $height 29.97 "$sound" $rate 2 "$ours_out"
  cut -d' ' -f1 /proc/loadavg >> "$work/loads"
}
peer() {
  /usr/bin/time -f '%U %S %M' -o "$work/peer.time" ffmpeg -nostdin -v error -y \
    -f rawvideo -pix_fmt bgra -s ${width}x$height -r $fps -i "$pictures" \
    -f s16le -ar $rate -ac 2 -i "$sound" \
    -c:v libx264 -pix_fmt yuv420p -preset medium -profile:v baseline -level 3.0 -threads $threads \
    -b:v $bitrate -maxrate $maxrate -bufsize $maxrate -rc_init_occupancy $((maxrate / 2)) \
    -g $keyint -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m \
    -c:a aac -b:a 128k -movflags +faststart -brand "M4V " -f ipod "$peer_out"
  cut -d' ' -f1 /proc/loadavg >> "$work/loads"
}
seconds_of() { sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' | head -1; }

ours_best="" peer_best="" ours_line="" peer_kb="" ours_cpu="" peer_cpu=""
: > "$work/loads"
for run in 1 2 3; do
  start=$(date +%s.%N)
  peer
  t=$(echo "$(date +%s.%N) - $start" | bc -l)
  if [ -z "$peer_best" ] || [ "$(echo "$t < $peer_best" | bc -l)" = 1 ]; then
    peer_best=$t
    read -r pu ps peer_kb < "$work/peer.time"
    peer_cpu=$(echo "$pu + $ps" | bc -l)
  fi
  line=$(ours)
  t=$(echo "$line" | seconds_of)
  if [ -z "$ours_best" ] || [ "$(echo "$t < $ours_best" | bc -l)" = 1 ]; then
    ours_best=$t ours_line=$line ours_cpu=$(awk '{print $1 + $2}' "$work/ours.cpu")
  fi
done
ours_kb=$(echo "$ours_line" | sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p')
source_s=$(echo "$ours_line" | sed -n 's/.*source_seconds=\([0-9.]*\).*/\1/p')

ssim() {
  ffmpeg -nostdin -v info -i "$1" -f rawvideo -pix_fmt bgra -s ${width}x$height -r $fps \
    -i "$pictures" -lavfi "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*SSIM.* All:\([0-9.]*\).*/\1/p' | tail -1
}
ours_ssim=$(ssim "$ours_out") peer_ssim=$(ssim "$peer_out")
probe() {
  ffprobe -v error -select_streams v:0 -show_entries stream=profile,level,nb_frames,bit_rate \
    -of csv=p=0 "$1"
}

echo "input: $seconds s of ${width}x$height BGRA at 29.97 fps + 48 kHz stereo PCM; $threads threads"
echo "component: $(probe "$ours_out")  ffmpeg: $(probe "$peer_out")"
printf 'ffmpeg tool:   %.3f s  peak %s kB  SSIM %s\n' "$peer_best" "$peer_kb" "$peer_ssim"
printf 'component:     %.3f s  peak %s kB  SSIM %s  (sources %.3f s of it)\n' \
  "$ours_best" "$ours_kb" "$ours_ssim" "$source_s"
printf 'wall time ratio (component / ffmpeg tool): %.3f   (goal: at most 1.1)\n' \
  "$(echo "$ours_best / $peer_best" | bc -l)"
printf 'SSIM difference (component - ffmpeg tool): %+.5f   (goal: within 0.001)\n' \
  "$(echo "$ours_ssim - $peer_ssim" | bc -l)"
printf 'peak memory ratio (component / ffmpeg tool): %.2f\n' "$(echo "$ours_kb / $peer_kb" | bc -l)"
printf 'processor time ratio (component / ffmpeg tool): %.2f  (%.2f s against %.2f s)\n' \
  "$(echo "$ours_cpu / $peer_cpu" | bc -l)" "$ours_cpu" "$peer_cpu"
printf 'load average (1 min) while it ran: %s to %s on %s cores\n' \
  "$(sort -n "$work/loads" | head -1)" "$(sort -n "$work/loads" | tail -1)" "$(nproc)"

if command -v perf >/dev/null && [ "${BENCH_PROFILE:-1}" = 1 ]; then
  echo "where the component's time goes (share of samples by library):"
  perf record -q -F 499 -o "$work/perf.data" -- \
    "$bench" "M4V " "$pictures" $width $height 29.97 "$sound" $rate 2 "$ours_out" >/dev/null 2>&1 &&
    perf report -q -i "$work/perf.data" --sort dso --stdio 2>/dev/null | head -8
fi
