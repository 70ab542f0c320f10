#!/usr/bin/env bash
# What the tags cost a conversion: `converter convert` of one 60 s 640x480 H.264 + AAC source
# with every common tag set, against the same conversion without tags, in one run, on the
# devices whose tag step moves the media to keep the movie header before it (MPEG-4: the
# muxer's own move, then the tags'; iPod and MOV: the export's move, then the tags'). For each
# it prints the best wall time and its CPU time of both, their ratio, the file's size and its
# top-level boxes, and the load average while it ran.
# Asserts nothing.
#   bench/tags/run.sh [build folder, default build/release] [runs, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
runs="${2:-3}"
bin="$build/bin"

source "$here/scripts/private-env.sh"
bench_env "$bin" converter regsvr pspexport.ax mediaexport.ax encbridge.so qtmlclient.so

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30000/1001:duration=60" \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$work/source.mp4"
tags=(--tag "Title=Sur la plage" --tag "Artist=Zoë Ångström" --tag "Album=Été" --tag "Genre=Jazz"
  --tag "Year=2007" --tag "Track=7" --tag "Comment=$(printf 'x%.0s' {1..255})")

# measure NAME COMMAND...: appends "seconds user sys" to $work/NAME.times
measure() {
  local name="$1"; shift
  /usr/bin/time -f '%e %U %S' -o "$work/$name.one" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  tail -1 "$work/$name.one" >> "$work/$name.times"
}
best() { sort -n "$work/$1.times" | head -1; }
ratio() { echo "$1 / $2" | bc -l; }
boxes() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at, names = 0, []
while at + 8 <= len(data):
    size, kind = struct.unpack('>I4s', data[at:at + 8])
    names.append(kind.decode('latin-1'))
    if size < 8: break
    at += size
print(' '.join(names))
PY
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for device in MPEG-4 iPod MOV; do
  name="${device//[^A-Za-z0-9]/}"
  mkdir -p "$work/$name.plain" "$work/$name.tagged"
  # Alternated, so that neither profits from a quieter moment of the machine.
  for ((i = 0; i < runs; i++)); do
    measure "$name.plain" "$bin/converter" convert --device "$device" --output "$work/$name.plain" \
      --overwrite "$work/source.mp4"
    measure "$name.tagged" "$bin/converter" convert --device "$device" --output "$work/$name.tagged" \
      --overwrite "${tags[@]}" "$work/source.mp4"
  done
  read -r plain_s plain_user plain_sys <<<"$(best "$name.plain")"
  read -r tagged_s tagged_user tagged_sys <<<"$(best "$name.tagged")"
  file="$(ls "$work/$name.tagged"/*)"
  printf '%-7s untagged %5.2f s (cpu %5.2f s)  tagged %5.2f s (cpu %5.2f s)  tagged/untagged wall %.3f cpu %.3f  %s, %s\n' \
    "$device" "$plain_s" "$(echo "$plain_user + $plain_sys" | bc)" "$tagged_s" \
    "$(echo "$tagged_user + $tagged_sys" | bc)" "$(ratio "$tagged_s" "$plain_s")" \
    "$(ratio "($tagged_user + $tagged_sys)" "($plain_user + $plain_sys)")" \
    "$(du -h "$file" | cut -f1)" "$(boxes "$file")"
done
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
