#!/usr/bin/env bash
# The window's memory over a day's work: four rounds of the same list of 200 short files (2 s
# 320x240 H.264 + AAC) to PSP, in one window left open, at the default number at once. Each
# round's wall and processor time and the window's resident memory once the round has ended and
# it idles, for the window as the C library leaves it (an arena for each thread that allocates,
# up to eight a core, nothing given back) and as it is (the library's arenas, what they hold free
# given back after each list), and for a few other arena counts. Prints the load average while
# each ran: a busy machine stretches the times. Asserts nothing.
#   bench/converter/window-memory.sh [build folder, default build/release] [rounds, default 4]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
rounds="${2:-4}"
bin="$build/bin"

source "$here/scripts/private-env.sh"
bench_env "$bin" plondermemory regsvr pspexport.ax encbridge.so
mkdir -p "$work/in"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=320x240:rate=30000/1001:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/in/clip.mp4"
files=()
for i in $(seq 1 200); do
  cp "$work/in/clip.mp4" "$work/in/clip$i.mp4"
  files+=("$work/in/clip$i.mp4")
done
rm "$work/in/clip.mp4"

export QT_QPA_PLATFORM=offscreen
# run LABEL ARENAS TRIM
run() {
  rm -rf "$HOME"/out* "$XDG_CONFIG_HOME/Quorvane G5"
  echo "$1 (load $(cut -d' ' -f1 /proc/loadavg) before):"
  "$bin/plondermemory" "$rounds" "$2" "$3" "${files[@]}" 2>/dev/null | sed 's/^/  /'
  echo "  load $(cut -d' ' -f1 /proc/loadavg) after"
}
# Each in turn, twice, so that none profits from a quieter moment.
for pass in 1 2; do
  run "the C library's arenas, nothing given back" 0 0
  run "the C library's arenas, given back after each list" 0 1
  for other in 4 8 16; do
    run "$other arenas, given back after each list" "$other" 1
  done
done
