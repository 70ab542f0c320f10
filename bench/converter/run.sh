#!/usr/bin/env bash
# `converter convert` against the ffmpeg tool making the same file with its default threads, in
# one run, from 60 s 29.97 fps H.264 + AAC sources of two kinds: testsrc2 (synthetic) and a
# camera clip from ../shared/media looped to a minute (natural content), each at 640x480 and
# 1280x720. PSP (MPEG-4 640 kbit/s 320x240, AAC 48 kHz stereo 128 kbit/s, psp muxer; 1280x720
# is scaled to 320x180 and letterboxed into 320x240, given to the ffmpeg tool alike) from every
# source, and the MPEG-4 device (640x360 at 1.2 Mbit/s, AAC 144 kbit/s) from the 1280x720 ones.
# An HD source made SD changes its matrix BT.709 -> BT.601 on both sides (the ffmpeg tool is told
# so), and both sides' SSIM is read against one reference: the source scaled in the output's
# matrix by one scaler (lanczos, full chroma, accurate rounding), and also against one made in
# floating point and rounded once (zimg, chroma sited as swscale sites it): swscale changes the
# matrix through 8-bit RGB, whose rounding and clipping only a picture made by the same steps
# matches (ours changes it after scaling in 16 bits). The ffmpeg tool is given the
# rate cap ours takes from the MPEG-4 level (a maximum rate of 1.5 x the bit rate, its buffer and
# the buffer half full at the start) and states the colour ours states (none), and the settings
# it ran with are printed with both files' colour tags.
# For each it prints the wall time, processor time (user + system) and peak memory of both and
# the ratios of each; the load average while it ran (a busy machine flatters the side with
# fewer threads: the figures that count are taken on a quiet one); the floor the AAC encoder
# sets on one thread (the ffmpeg tool encoding the source's sound alone from PCM); the SSIM of
# each picture against both references; and how well each file interleaves.
# Asserts nothing.
#   bench/converter/run.sh [build folder, default build/release] [runs, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
runs="${2:-3}"
bin="$build/bin"

# A registry, shared data folder and user folders of the benchmark's own.
source "$here/scripts/private-env.sh"
bench_env "$bin" converter regsvr pspexport.ax encbridge.so
mkdir -p "$work/ours" "$work/peer"
ffmpeg -hide_banner -filters 2>/dev/null | grep ' zscale ' >/dev/null ||
  { echo "the ffmpeg tool has no zscale filter (libzimg)" >&2; exit 2; }

camera="$here/../shared/media/mp4_phone_rot180_yuvj420p.mp4"
[ -f "$camera" ] || camera="/work/shared/media/mp4_phone_rot180_yuvj420p.mp4"

# NAME SIZE KIND: the 60 s source (KIND testsrc2, or camera: the phone clip looped) and its
# sound as 48 kHz stereo PCM (the AAC encoder's input).
make_source() {
  # Made once for each kind and size, then linked under each case's name (the converter names
  # its file after the source).
  local made="$work/source_$3_$2" picture
  if [ ! -f "$made.pcm" ]; then
    if [ "$3" = camera ]; then
      picture=(-stream_loop -1 -i "$camera")
    else
      picture=(-f lavfi -i "testsrc2=size=$2:rate=30000/1001")
    fi
    ffmpeg -nostdin -v error -y "${picture[@]}" \
      -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 -t 60 \
      -map 0:v -map 1:a -vf "scale=$2,setsar=1" -r 30000/1001 \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$made.mp4"
    ffmpeg -nostdin -v error -y -i "$made.mp4" -vn -ar 48000 -ac 2 -f s16le "$made.pcm"
  fi
  ln -f "$made.mp4" "$work/$1.mp4"
  ln -f "$made.pcm" "$work/$1.pcm"
}

# The 1-minute load average after each measured command, one a line.
loads="$work/loads"
: > "$loads"

# measure NAME COMMAND...: appends "seconds peak_kB user sys" to $work/NAME.times
measure() {
  local name="$1"; shift
  /usr/bin/time -f '%e %M %U %S' -o "$work/$name.one" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  tail -1 "$work/$name.one" >> "$work/$name.times"
  cut -d' ' -f1 /proc/loadavg >> "$loads"
}

# Best wall time of the runs; peak memory and CPU of the same run.
best() { sort -n "$work/$1.times" | head -1; }
ratio() { echo "$1 / $2" | bc -l; }

describe() {
  ffprobe -v error -show_entries format=duration:stream=codec_name,width,height,r_frame_rate,sample_rate,bit_rate,nb_frames \
    -of compact=nk=0:p=0 "$1" | tr '\n' ' '
}

colour() {
  ffprobe -v error -select_streams v:0 -show_entries stream=color_space,color_primaries,color_transfer,color_range \
    -of compact=nk=0:p=0 "$1" | tr '\n' ' '
}

# ssim OUTPUT SOURCE PICTURE CROP: the SSIM of the output's picture (cropped to CROP, the
# picture without bars) against the source made into the same picture.
ssim() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi \
    "[1:v]$3,crop=$4[ref];[0:v]crop=$4[out];[out][ref]ssim" -f null - 2>&1 |
    sed -n 's/.*SSIM .* All:\([0-9.]*\).*/\1/p' | tail -1
}

# The largest lead, in seconds of media, of one stream over the other along the file's bytes:
# how far a player reading it in order must look ahead.
lead() {
  ffprobe -v error -show_entries packet=stream_index,pts_time,pos -of csv=p=0 "$1" |
    sort -t, -k3 -n |
    awk -F, '{ t[$1] = $2; d = t[0] - t[1]; if (d < 0) d = -d; if (d > m) m = d } END { printf "%.2f", m }'
}

# bench NAME SIZE KIND DEVICE SCALE PAD CROP PEER...: the picture scaled to SCALE (W:H) then
# padded by PAD (a filter, or empty); PEER are the ffmpeg tool's output options.
bench() {
  local name="$1" size="$2" kind="$3" device="$4" scale="$5" pad="$6" crop="$7"
  shift 7
  # Every output here is SD: from an HD source its matrix changes.
  local matrix=""
  [ "$size" = 1280x720 ] && matrix=":in_color_matrix=bt709:out_color_matrix=bt601"
  local picture="scale=$scale$matrix${pad:+,$pad}"
  # Our MPEG-4 files state no colour; the ffmpeg tool would pass the source's BT.709 on to its
  # BT.601 picture.
  local tags=()
  [ -n "$matrix" ] && tags=(-colorspace unknown -color_primaries unknown -color_trc unknown)
  local reference="scale=$scale:flags=lanczos+full_chroma_int+accurate_rnd$matrix${pad:+,$pad}"
  local exact="zscale=$scale:filter=lanczos:chromalin=center:chromal=center:dither=none"
  [ -n "$matrix" ] && exact="$exact:matrixin=709:matrix=170m"
  exact="$exact${pad:+,$pad}"
  make_source "$name" "$size" "$kind"
  local input="$work/$name.mp4"
  : > "$loads"
  # Alternate the three so that none profits from a quieter moment of the machine.
  for ((i = 0; i < runs; i++)); do
    measure "$name.ffmpeg" ffmpeg -nostdin -v error -y -i "$input" -vf "$picture" "${tags[@]}" "$@" \
      "$work/peer/$name.mp4"
    measure "$name.converter" "$bin/converter" convert --device "$device" --output "$work/ours" \
      --overwrite "$input"
    measure "$name.aac" ffmpeg -nostdin -v error -y -f s16le -ar 48000 -ac 2 -i "$work/$name.pcm" \
      -c:a aac -b:a 128k -f null -
  done
  local ours_s ours_kb ours_user ours_sys peer_s peer_kb peer_user peer_sys aac_s aac_kb aac_user aac_sys
  read -r ours_s ours_kb ours_user ours_sys < <(best "$name.converter")
  read -r peer_s peer_kb peer_user peer_sys < <(best "$name.ffmpeg")
  read -r aac_s aac_kb aac_user aac_sys < <(best "$name.aac")
  local ours_ssim peer_ssim
  ours_ssim="$(ssim "$work/ours/$name.mp4" "$input" "$reference" "$crop")"
  peer_ssim="$(ssim "$work/peer/$name.mp4" "$input" "$reference" "$crop")"
  local ours_exact peer_exact
  ours_exact="$(ssim "$work/ours/$name.mp4" "$input" "$exact" "$crop")"
  peer_exact="$(ssim "$work/peer/$name.mp4" "$input" "$exact" "$crop")"
  local wall_target=0.30
  [ "$size" = 1280x720 ] && wall_target=0.35
  [ "$device" = MPEG-4 ] && wall_target=0.40

  echo "== $device from the $size $kind source, 60 s 29.97 fps H.264 + AAC 44.1 kHz stereo; best of $runs runs each"
  echo "converter output: $(describe "$work/ours/$name.mp4")"
  echo "ffmpeg output:    $(describe "$work/peer/$name.mp4")"
  echo "ffmpeg settings:  -vf $picture ${tags[*]} $*"
  echo "SSIM references:  $reference; $exact"
  echo "colour tags:      converter $(colour "$work/ours/$name.mp4"); ffmpeg $(colour "$work/peer/$name.mp4")"
  printf '%-34s %8s %10s %8s %8s\n' "" "wall s" "peak kB" "user s" "sys s"
  printf '%-34s %8.2f %10d %8.2f %8.2f\n' "converter convert" "$ours_s" "$ours_kb" "$ours_user" "$ours_sys"
  printf '%-34s %8.2f %10d %8.2f %8.2f\n' "ffmpeg, default threads" "$peer_s" "$peer_kb" "$peer_user" "$peer_sys"
  printf '%-34s %8.2f %10d %8.2f %8.2f\n' "AAC alone from PCM (one thread)" "$aac_s" "$aac_kb" "$aac_user" "$aac_sys"
  printf 'wall time ratio (converter / ffmpeg):      %.2f  (target <= %s)\n' "$(ratio "$ours_s" "$peer_s")" "$wall_target"
  printf 'processor time ratio (converter / ffmpeg): %.2f  (target <= 0.80)\n' \
    "$(ratio "($ours_user + $ours_sys)" "($peer_user + $peer_sys)")"
  printf 'AAC floor (AAC alone / ffmpeg):            %.2f\n' "$(ratio "$aac_s" "$peer_s")"
  printf 'peak memory ratio (converter / ffmpeg):    %.2f  (target <= 1.00)\n' "$(ratio "$ours_kb" "$peer_kb")"
  printf 'SSIM against swscale'"'"'s reference: converter %s, ffmpeg %s, difference %+.4f  (target >= -0.0010)\n' \
    "$ours_ssim" "$peer_ssim" "$(echo "$ours_ssim - $peer_ssim" | bc -l)"
  printf 'SSIM against the exact conversion: converter %s, ffmpeg %s, difference %+.4f\n' \
    "$ours_exact" "$peer_exact" "$(echo "$ours_exact - $peer_exact" | bc -l)"
  printf 'interleave, largest lead of a stream along the file: converter %s s, ffmpeg %s s\n' \
    "$(lead "$work/ours/$name.mp4")" "$(lead "$work/peer/$name.mp4")"
  printf 'load average (1 min) while it ran: %s to %s on %s cores\n' \
    "$(sort -n "$loads" | head -1)" "$(sort -n "$loads" | tail -1)" "$(nproc)"
}

# Ours' rate settings: the bit rate the device aims at (the PSP's 640 kbit/s, under the player's
# 768), its tolerance, and the rate cap of the MPEG-4 level ours declares (level 4 for both
# pictures): a maximum rate of 1.5 x the bit rate, a buffer of 2 x the bit rate less it, half full
# at the start. With the tool's own tolerance its files come out 5-8 % above the rate asked.
psp=(-r 30000/1001 -c:v mpeg4 -b:v 640k -bt 1000 -maxrate 960000 -bufsize 320000
  -rc_init_occupancy 160000
  -c:a aac -ar 48000 -ac 2 -b:a 128k -f psp)
mpeg4=(-c:v mpeg4 -b:v 1200k -bt 1000 -maxrate 1800000 -bufsize 600000 -rc_init_occupancy 300000
  -c:a aac -ar 48000 -ac 2 -b:a 144k -f mp4)
bars="pad=320:240:0:30"
bench testsrc2_640x480 640x480 testsrc2 PSP 320:240 "" "320:240:0:0" "${psp[@]}"
bench camera_640x480 640x480 camera PSP 320:240 "" "320:240:0:0" "${psp[@]}"
bench testsrc2_1280x720 1280x720 testsrc2 PSP 320:180 "$bars" "320:180:0:30" "${psp[@]}"
bench camera_1280x720 1280x720 camera PSP 320:180 "$bars" "320:180:0:30" "${psp[@]}"
bench mpeg4_testsrc2_1280x720 1280x720 testsrc2 MPEG-4 640:360 "" "640:360:0:0" "${mpeg4[@]}"
bench mpeg4_camera_1280x720 1280x720 camera MPEG-4 640:360 "" "640:360:0:0" "${mpeg4[@]}"
