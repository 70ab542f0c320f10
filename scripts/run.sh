#!/usr/bin/env bash
# The main job: installs what is missing, builds the release flavour, registers the filter
# modules into a registry of this checkout's own, points the FFmpeg export filters at the
# bridge through an "etc.ini" of its own, and converts files into PSP files.
#   scripts/run.sh [FILE...]      (default: a sample from ../shared/media, or a generated one)
# Output goes to out/ in the checkout.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" release

build="$here/build/release"
bin="$build/bin"
out="$here/out"
mkdir -p "$out" "$build/xdg/Quorvane G5"

# The checkout's own registry and shared data folder, so nothing of the user's is touched.
export QUORVANE_REGISTRY="$build/registry.xml"
export XDG_CONFIG_DIRS="$build/xdg"
printf '[ffMpeg]\nEncoder=%s\n' "$bin" > "$build/xdg/Quorvane G5/etc.ini"

for module in pspexport.ax mediaexport.ax; do
  if [ -f "$bin/$module" ]; then "$bin/regsvr" "$bin/$module"; fi
done

inputs=("$@")
if [ ${#inputs[@]} -eq 0 ]; then
  sample="$here/../shared/media/mp4_h264_aac.mp4"
  if [ ! -f "$sample" ]; then
    sample="$out/sample.mkv"
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=5 \
      -f lavfi -i sine=f=440:r=44100:d=5 -c:v libx264 -c:a aac -shortest "$sample"
  fi
  inputs=("$sample")
fi

"$bin/converter" convert --device PSP --output "$out" --overwrite --tag Title="Converted by Plonder" "${inputs[@]}"

for input in "${inputs[@]}"; do
  name="$(basename "${input%.*}")"
  result="$out/$name.mp4"
  [ -f "$result" ] || continue
  echo "== $result"
  ffprobe -v error -show_entries format=format_name,duration:stream=codec_name,width,height,r_frame_rate,sample_rate,channels \
    -of default=nw=1 "$result"
done
