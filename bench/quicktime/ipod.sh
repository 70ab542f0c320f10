#!/usr/bin/env bash
# `converter convert --device iPod` against HandBrakeCLI making the same iPod file from a 60 s
# 1280x720 H.264 + AAC source, in one run: x264 Constrained Baseline at level 3.0 with the
# medium preset, the same picture size and frame rate, the same average video bit rate (the
# one our file came out at), AAC-LC 160 kbit/s. Prints wall time, peak memory and the SSIM of
# the picture against the source for each, the ratios, and where the converter's time goes.
# Asserts nothing. Installs handbrake-cli when it is missing.
#   bench/quicktime/ipod.sh [build folder, default build/release] [runs, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
runs="${2:-3}"
bin="$build/bin"

# A registry, shared data folder and user folders of the benchmark's own.
source "$here/scripts/private-env.sh"
bench_env "$bin" converter regsvr mediaexport.ax qtmlclient.so
if ! command -v HandBrakeCLI >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends handbrake-cli >/dev/null
fi
mkdir -p "$work/ours" "$work/peer"

# Camera pictures where the shared media are beside the checkout, else a test pattern.
input="$work/bench_1280x720_60s.mp4"
media="$here/../shared/media/avi_mpeg4_mp3.avi"
if [ -f "$media" ]; then
  ffmpeg -nostdin -v error -y -stream_loop -1 -i "$media" \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -map 0:v -map 1:a -t 60 \
    -vf "scale=1280:720,setsar=1,fps=30000/1001" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -c:a aac -b:a 192k -ac 2 "$input"
else
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30000/1001:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$input"
fi

measure() {  # NAME COMMAND...: appends "seconds peak_kB user sys" to $work/NAME.times
  local name="$1"; shift
  /usr/bin/time -f '%e %M %U %S' -o "$work/$name.one" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  tail -1 "$work/$name.one" >> "$work/$name.times"
  cut -d' ' -f1 /proc/loadavg >> "$work/loads"
}
ours_out="$work/ours/bench_1280x720_60s.m4v"
ours() {
  measure converter "$bin/converter" convert --device iPod --quality high --output "$work/ours" \
    --overwrite "$input"
}
# The peer is given what our file came out at, so that both spend the same bits.
peer() {
  measure handbrake HandBrakeCLI -i "$input" -o "$work/peer/out.m4v" -f av_mp4 \
    -e x264 --encoder-preset medium --encoder-profile baseline --encoder-level 3.0 \
    -b "$video_kbps" -w "$width" -l "$height" --crop 0:0:0:0 --non-anamorphic \
    -r "$rate" --cfr -E av_aac -B 160 -6 stereo -R 48
}
ours
read -r width height rate < <(ffprobe -v error -select_streams v:0 \
  -show_entries stream=width,height,r_frame_rate -of csv=p=0 "$ours_out" | tr ',' ' ')
rate_num=${rate%/*} rate_den=${rate#*/}
rate=$(echo "scale=3; $rate_num / $rate_den" | bc)
video_kbps=$(( $(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$ours_out") / 1000 ))
for ((i = 0; i < runs; i++)); do
  peer
  ours
done

best() { sort -n "$work/$1.times" | head -1; }
read -r ours_s ours_kb ours_user ours_sys < <(best converter)
read -r peer_s peer_kb peer_user peer_sys < <(best handbrake)
ssim() {  # the picture against the source, scaled alike
  ffmpeg -nostdin -v info -i "$1" -i "$input" -lavfi \
    "[1:v]scale=$width:$height:flags=bicubic[ref];[0:v]scale=$width:$height[out];[out][ref]ssim" \
    -f null - 2>&1 |
    sed -n 's/.* All:\([0-9.]*\).*/\1/p' | tail -1
}
ours_ssim=$(ssim "$ours_out")
peer_ssim=$(ssim "$work/peer/out.m4v")
describe() {
  ffprobe -v error -show_entries stream=codec_name,profile,level,width,height,r_frame_rate,bit_rate,sample_rate,channels \
    -of compact=nk=0:p=0 "$1" | tr '\n' ' '
}
echo "input: 60 s 1280x720 29.97 fps H.264 + AAC 48 kHz stereo; best of $runs runs each"
echo "converter:   $(describe "$ours_out")"
echo "HandBrake:   $(describe "$work/peer/out.m4v")"
printf '%-24s %8s %10s %8s %8s %8s\n' "" "wall s" "peak kB" "user s" "sys s" "SSIM"
printf '%-24s %8.2f %10d %8.2f %8.2f %8s\n' "converter --device iPod" "$ours_s" "$ours_kb" "$ours_user" "$ours_sys" "$ours_ssim"
printf '%-24s %8.2f %10d %8.2f %8.2f %8s\n' "HandBrakeCLI" "$peer_s" "$peer_kb" "$peer_user" "$peer_sys" "$peer_ssim"
printf 'wall time ratio (converter / HandBrake):   %.2f  (target <= 1.00)\n' "$(echo "$ours_s / $peer_s" | bc -l)"
printf 'processor time ratio (converter / HandBrake): %.2f\n' \
  "$(echo "($ours_user + $ours_sys) / ($peer_user + $peer_sys)" | bc -l)"
printf 'peak memory ratio (converter / HandBrake): %.2f  (target <= 1.00)\n' "$(echo "$ours_kb / $peer_kb" | bc -l)"
printf 'SSIM difference (converter - HandBrake):   %+.4f  (target >= -0.001)\n' "$(echo "$ours_ssim - $peer_ssim" | bc -l)"
printf 'load average (1 min) while it ran: %s to %s on %s cores\n' \
  "$(sort -n "$work/loads" | head -1)" "$(sort -n "$work/loads" | tail -1)" "$(nproc)"

# Where the converter's time goes: its threads' CPU time by library, when perf works.
if command -v perf >/dev/null && perf record -q -o "$work/perf.data" -- \
    "$bin/converter" convert --device iPod --quality high --output "$work/ours" --overwrite \
    "$input" >/dev/null 2>&1; then
  echo "where the converter's time goes (share of its CPU samples, by library):"
  perf report -q -i "$work/perf.data" --no-children --sort dso --stdio 2>/dev/null |
    grep -v '^#' | grep . | head -6 | awk '{printf "  %-8s %s\n", $1, $2}'
fi
