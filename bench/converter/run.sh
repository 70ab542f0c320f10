#!/usr/bin/env bash
# `converter convert --device PSP` against the ffmpeg tool making the same PSP file (MPEG-4
# 768 kbit/s 320x240 29.97 fps, AAC 48 kHz stereo 128 kbit/s, psp muxer, -threads 1) from a
# 60 s 640x480 H.264 + AAC source, in one run. Prints wall time and peak memory of each and
# the ratios converter / ffmpeg; asserts nothing.
#   bench/converter/run.sh [build folder, default build/release] [runs, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
runs="${2:-3}"
bin="$build/bin"
for f in converter regsvr pspexport.ax encbridge.so; do
  [ -e "$bin/$f" ] || { echo "build first: bash scripts/build.sh release ($bin/$f missing)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing: bash scripts/setup.sh" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A registry, shared data folder and user folders of the benchmark's own.
export QUORVANE_REGISTRY="$work/registry.xml"
export XDG_CONFIG_DIRS="$work/xdg"
export XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$work/xdg/Quorvane G5" "$XDG_CONFIG_HOME" "$work/ours" "$work/peer"
printf '[ffMpeg]\nEncoder=%s\n' "$bin" > "$work/xdg/Quorvane G5/etc.ini"
"$bin/regsvr" "$bin/pspexport.ax" >/dev/null

input="$work/bench_640x480_60s.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=30000/1001:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$input"

# measure NAME COMMAND...: appends "seconds peak_kB user sys" to $work/NAME.times
measure() {
  local name="$1"; shift
  /usr/bin/time -f '%e %M %U %S' -o "$work/$name.one" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  tail -1 "$work/$name.one" >> "$work/$name.times"
}
ours() {
  measure converter "$bin/converter" convert --device PSP --output "$work/ours" --overwrite "$input"
}
peer() {
  measure ffmpeg ffmpeg -nostdin -v error -y -threads 1 -i "$input" -threads 1 \
    -c:v mpeg4 -b:v 768k -s 320x240 -r 30000/1001 \
    -c:a aac -ar 48000 -ac 2 -b:a 128k -f psp "$work/peer/bench_640x480_60s.mp4"
}
# Alternate the two so that neither profits from a quieter moment of the machine.
for ((i = 0; i < runs; i++)); do
  peer
  ours
done

# Best wall time of the runs; peak memory of the same run.
best() { sort -n "$work/$1.times" | head -1; }
read -r ours_s ours_kb ours_user ours_sys < <(best converter)
read -r peer_s peer_kb peer_user peer_sys < <(best ffmpeg)

describe() {
  ffprobe -v error -show_entries format=duration,bit_rate:stream=codec_name,width,height,r_frame_rate,sample_rate,channels,bit_rate \
    -of compact=nk=0:p=0 "$1" | tr '\n' ' '
}
echo "input: 60 s 640x480 29.97 fps H.264 + AAC 44.1 kHz stereo; best of $runs runs each"
echo "converter output: $(describe "$work/ours/bench_640x480_60s.mp4")"
echo "ffmpeg output:    $(describe "$work/peer/bench_640x480_60s.mp4")"
printf '%-28s %8s %10s %8s %8s\n' "" "wall s" "peak kB" "user s" "sys s"
printf '%-28s %8.2f %10d %8.2f %8.2f\n' "converter convert" "$ours_s" "$ours_kb" "$ours_user" "$ours_sys"
printf '%-28s %8.2f %10d %8.2f %8.2f\n' "ffmpeg -threads 1" "$peer_s" "$peer_kb" "$peer_user" "$peer_sys"
printf 'wall time ratio (converter / ffmpeg):   %.2f  (target <= 0.90)\n' "$(echo "$ours_s / $peer_s" | bc -l)"
printf 'peak memory ratio (converter / ffmpeg): %.2f  (target <= 1.50)\n' "$(echo "$ours_kb / $peer_kb" | bc -l)"
