#!/usr/bin/env bash
# The QuickTime path's pictures against their peers, in one run: `converter convert` for the
# iPod from a 640x480 and from a 1280x720 camera source and for the Apple TV from the 1280x720
# one, against HandBrakeCLI with the same x264 settings (preset medium, the device's profile and
# level, the same size, rate, average bit rate, key frame spacing and video buffer as our file
# states); and for a movie (MOV) from the 1280x720 one against the ffmpeg tool's libx264 medium at
# our bit rate. The two files' x264 option strings must agree but for the thread counts (which it
# prints), or it stops with 1. For each: wall time, processor time (user + system), peak memory,
# best of the runs by wall time, the ratios, and SSIM and PSNR against two references made in
# the output's colour matrix with one scaler for both sides (see references() below); the load
# average before each case and after; where the converter's time goes. Asserts no figure.
# Installs handbrake-cli when it is missing.
#   bench/quicktime/pictures.sh [build folder, default build/release] [runs, default 3]
#                               [seconds of input, default 30]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build/release}"
runs="${2:-3}"
seconds="${3:-30}"
bin="$build/bin"

source "$here/scripts/private-env.sh"
bench_env "$bin" converter regsvr mediaexport.ax qtmlclient.so
if ! command -v HandBrakeCLI >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends handbrake-cli >/dev/null
fi
load() { cut -d' ' -f1-3 /proc/loadavg; }
[[ "$(ffmpeg -hide_banner -filters 2>/dev/null)" == *" zscale "* ]] ||
  { echo "the ffmpeg tool has no zscale filter (libzimg)" >&2; exit 2; }
echo "load average before: $(load) on $(nproc) cores"

# Camera pictures where the shared media are beside the checkout, else a test pattern.
media="$here/../shared/media/avi_mpeg4_mp3.avi"
make_input() {  # NAME WIDTH HEIGHT
  local out="$work/$1.mp4" size="$2x$3" matrix=smpte170m
  [ "$3" -ge 720 ] && matrix=bt709
  if [ -f "$media" ]; then
    ffmpeg -nostdin -v error -y -stream_loop -1 -i "$media" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -map 0:v -map 1:a \
      -t "$seconds" -vf "scale=$size:out_color_matrix=$matrix,setsar=1,fps=30000/1001" \
      -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -colorspace "$matrix" \
      -color_primaries "$matrix" -color_trc "$matrix" -c:a aac -b:a 192k -ac 2 "$out"
  else
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=30000/1001:duration=$seconds" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
      -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -colorspace "$matrix" \
      -color_primaries "$matrix" -color_trc "$matrix" -c:a aac -b:a 192k "$out"
  fi
  echo "$out"
}
sd="$(make_input camera_640x480 640 480)"
hd="$(make_input camera_1280x720 1280 720)"

measure() {  # NAME COMMAND...: appends "wall_s peak_kB user_s sys_s" to $work/NAME.times
  local name="$1"; shift
  /usr/bin/time -f '%e %M %U %S' -o "$work/$name.one" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
  tail -1 "$work/$name.one" >> "$work/$name.times"
}
best() { sort -n "$work/$1.times" | head -1; }

options() {  # FILE: x264's option string, one option a line
  strings -n 20 "$1" | grep -m1 "x264 - core" | sed 's/.* - options: //' | tr ' ' '\n'
}
option() { options "$1" | sed -n "s/^$2=//p"; }
threads='^(threads|lookahead_threads)='
same_settings() {  # OURS PEER: stops with 1 unless the option strings agree but for threads
  if ! diff <(options "$1" | grep -Ev "$threads") <(options "$2" | grep -Ev "$threads") \
      >"$work/options.diff"; then
    echo "x264 settings differ between $1 and $2 (< ours, > peer):" >&2
    cat "$work/options.diff" >&2
    exit 1
  fi
  echo "  x264 settings agree; threads: ours $(options "$1" | grep -E "$threads" | tr '\n' ' ')," \
    "peer $(options "$2" | grep -E "$threads" | tr '\n' ' ')"
}

# The reference in the output's matrix, at the output's size, by one scaler for both sides: the
# issue's (swscale: lanczos, full chroma, accurate rounding; an HD source made SD converted
# BT.709 to BT.601), and one made in floating point and rounded once (zimg: lanczos, chroma
# sited as swscale sites it). Where the matrix changes, swscale converts through 8-bit RGB, so
# its BT.601 reference carries that rounding (57 dB from the exact one on the camera source),
# which only a picture made by the same steps matches; the exact one judges both sides alike.
references() {  # OUTPUT SOURCE: the two filters
  local w h matrix source_h sws zimg
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height \
    -of csv=p=0 "$1" | tr ',' ' ')
  source_h=$(ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 "$2")
  matrix=$(ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of csv=p=0 "$1")
  sws="scale=$w:$h:flags=lanczos+full_chroma_int+accurate_rnd"
  zimg=$(exact "$w" "$h")
  if [ "$source_h" -ge 720 ] && [ "$h" -lt 720 ] && [ "$matrix" != bt709 ]; then
    sws="$sws:in_color_matrix=bt709:out_color_matrix=bt601"
    zimg=$(exact "$w" "$h" smpte170m)
  fi
  echo "$sws"
  echo "$zimg"
}
exact() {  # WIDTH HEIGHT [smpte170m]: the exact reference, BT.709 made BT.601 when asked
  local zimg="zscale=$1:$2:filter=lanczos:chromalin=center:chromal=center:dither=none"
  [ "${3:-}" = smpte170m ] && zimg="$zimg:matrixin=709:matrix=170m"
  echo "$zimg"
}
quality() {  # OUTPUT SOURCE: "SSIM PSNR SSIM PSNR" against the exact reference, then the issue's
  local sws zimg r
  { read -r sws; read -r zimg; } < <(references "$1" "$2")
  for r in "$zimg" "$sws"; do
    ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi \
      "[1:v]$r,format=yuv420p,split[r1][r2];[0:v]format=yuv420p,split[o1][o2];[o1][r1]ssim;[o2][r2]psnr" \
      -f null - 2>&1 | awk '/SSIM /{for(i=1;i<=NF;i++) if ($i ~ /^All:/) {sub("All:","",$i); s=$i}}
        /PSNR /{for(i=1;i<=NF;i++) if ($i ~ /^average:/) {sub("average:","",$i); p=$i}}
        END{printf "%s %s ", s, p}'
  done
  echo
}

matrix() { ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of csv=p=0 "$1"; }

report() {  # TITLE OURS_NAME PEER_NAME OURS_FILE PEER_FILE SOURCE WALL_GOAL FULL_GOALS
  local ours_s ours_kb ours_u ours_y peer_s peer_kb peer_u peer_y os op ps pp osw opw psw ppw
  read -r ours_s ours_kb ours_u ours_y < <(best "$2")
  read -r peer_s peer_kb peer_u peer_y < <(best "$3")
  read -r os op osw opw < <(quality "$4" "$6")
  read -r ps pp psw ppw < <(quality "$5" "$6")
  local ours_cpu peer_cpu
  ours_cpu=$(echo "$ours_u + $ours_y" | bc -l)
  peer_cpu=$(echo "$peer_u + $peer_y" | bc -l)
  echo "$1"
  printf '  %-10s %8s %8s %10s %8s %8s %8s %8s  %s\n' "" "wall s" "cpu s" "peak kB" "SSIM" "PSNR dB" \
    "SSIM" "PSNR dB" "matrix"
  printf '  %-10s %8s %8s %10s %17s %17s\n' "" "" "" "" "(exact reference)" "(swscale's)"
  printf '  %-10s %8.2f %8.2f %10d %8.5f %8.2f %8.5f %8.2f  %s\n' ours "$ours_s" "$ours_cpu" \
    "$ours_kb" "$os" "$op" "$osw" "$opw" "$(matrix "$4")"
  printf '  %-10s %8.2f %8.2f %10d %8.5f %8.2f %8.5f %8.2f  %s\n' peer "$peer_s" "$peer_cpu" \
    "$peer_kb" "$ps" "$pp" "$psw" "$ppw" "$(matrix "$5")"
  local wall cpu mem dssim dpsnr
  wall=$(echo "$ours_s / $peer_s" | bc -l)
  cpu=$(echo "$ours_cpu / $peer_cpu" | bc -l)
  mem=$(echo "$ours_kb / $peer_kb" | bc -l)
  dssim=$(echo "$os - $ps" | bc -l)
  dpsnr=$(echo "$op - $pp" | bc -l)
  printf '  wall %.2f x (goal <= %s), PSNR %+.2f dB (goal within 0.5)' "$wall" "$7" "$dpsnr"
  [ "$8" = full ] && printf ', cpu %.2f x (goal <= 0.95), memory %.2f x (goal <= 1.0), SSIM %+.5f (goal >= -0.0003)' \
    "$cpu" "$mem" "$dssim"
  echo
  printf '  against swscale'"'"'s reference: PSNR %+.2f dB, SSIM %+.5f\n' "$(echo "$opw - $ppw" | bc -l)" \
    "$(echo "$osw - $psw" | bc -l)"
}

# Our file first: the peer is given what it states.
ours() {  # NAME DEVICE INPUT
  mkdir -p "$work/$1"
  measure "$1" "$bin/converter" convert --device "$2" --quality high --output "$work/$1" \
    --overwrite "$3"
}
ours_file() { echo "$work/$1/$(basename "${2%.*}")$3"; }

handbrake() {  # NAME INPUT OURS_FILE PROFILE LEVEL
  local kbps maxrate bufsize keyint keymin w h extra=""
  kbps=$(option "$3" bitrate); maxrate=$(option "$3" vbv_maxrate); bufsize=$(option "$3" vbv_bufsize)
  keyint=$(option "$3" keyint); keymin=$(option "$3" keyint_min)
  [ "$(option "$3" b_pyramid)" = 0 ] && extra="$extra:b-pyramid=none"
  [ "$(option "$3" weightp)" = 0 ] && extra="$extra:weightp=0"
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height \
    -of csv=p=0 "$3" | tr ',' ' ')
  measure "$1" HandBrakeCLI -i "$2" -o "$work/$1.m4v" -f av_mp4 -e x264 --encoder-preset medium \
    --encoder-profile "$4" --encoder-level "$5" -b "$kbps" -w "$w" -l "$h" --crop 0:0:0:0 \
    --non-anamorphic -r 29.97 --cfr -E av_aac -B 160 -6 stereo -R 48 \
    -x "vbv-maxrate=$maxrate:vbv-bufsize=$bufsize:keyint=$keyint:keyint-min=$keymin$extra"
}

ffmpeg_peer() {  # NAME INPUT OURS_FILE
  local kbps maxrate bufsize keyint keymin vbv=()
  kbps=$(option "$3" bitrate); maxrate=$(option "$3" vbv_maxrate); bufsize=$(option "$3" vbv_bufsize)
  keyint=$(option "$3" keyint); keymin=$(option "$3" keyint_min)
  [ -n "$maxrate" ] && [ "$maxrate" != 0 ] && vbv=(-maxrate "${maxrate}k" -bufsize "${bufsize}k")
  measure "$1" ffmpeg -nostdin -v error -y -i "$2" -c:v libx264 -preset medium -profile:v high \
    -b:v "${kbps}k" "${vbv[@]}" -g "$keyint" -keyint_min "$keymin" -pix_fmt yuv420p \
    -c:a aac -b:a 160k -ac 2 "$work/$1.mov"
}

# Where the two files aim at different matrices (ours BT.601 for an HD source made SD, the peer
# keeping BT.709), they encode different pictures: the luma of a picture moved to BT.601 carries
# a term of the chroma, and x264 spends more of the same rate on it (at the Apple TV's rate
# from the camera source, 2.7 dB of PSNR). So x264 with our options also encodes the exact
# picture in each matrix, and each file is judged by what it loses against that one too.
ideal() {  # OURS_FILE SOURCE MATRIX PROFILE LEVEL: x264 on the exact picture in MATRIX
  local w h f="$work/ideal.$3.mp4" x filter
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height \
    -of csv=p=0 "$1" | tr ',' ' ')
  x="bitrate=$(option "$1" bitrate):ratetol=$(option "$1" ratetol)"
  x="$x:vbv-maxrate=$(option "$1" vbv_maxrate):vbv-bufsize=$(option "$1" vbv_bufsize)"
  x="$x:keyint=$(option "$1" keyint):min-keyint=$(option "$1" keyint_min)"
  [ "$(option "$1" b_pyramid)" = 0 ] && x="$x:b-pyramid=none"
  [ "$(option "$1" weightp)" = 0 ] && x="$x:weightp=0"
  filter=$(exact "$w" "$h" "$3")
  ffmpeg -nostdin -v error -y -i "$2" -vf "$filter,format=yuv420p" -an -c:v libx264 \
    -preset medium -profile:v "$4" -level "$5" -colorspace "$3" -color_primaries "$3" \
    -color_trc "$3" -x264-params "$x" "$f"
  same_settings "$1" "$f" >/dev/null
  echo "$f"
}
like_for_like() {  # OURS_FILE PEER_FILE SOURCE PROFILE LEVEL
  local om pm oi pi os op ps pp ois oip pis pip rest
  om=$(matrix "$1"); pm=$(matrix "$2")
  [ "$om" != "$pm" ] || return 0
  oi=$(ideal "$1" "$3" "$om" "$4" "$5"); pi=$(ideal "$1" "$3" "$pm" "$4" "$5")
  read -r os op rest < <(quality "$1" "$3")
  read -r ps pp rest < <(quality "$2" "$3")
  read -r ois oip rest < <(quality "$oi" "$3")
  read -r pis pip rest < <(quality "$pi" "$3")
  printf '  x264 on the exact picture, our options: %s %.5f %.2f dB, %s %.5f %.2f dB\n' \
    "$om" "$ois" "$oip" "$pm" "$pis" "$pip"
  printf '  like for like (each less x264 on the exact picture in its matrix): PSNR %+.2f dB, SSIM %+.5f\n' \
    "$(echo "($op - $oip) - ($pp - $pip)" | bc -l)" "$(echo "($os - $ois) - ($ps - $pis)" | bc -l)"
}

one_case() {  # NAME DEVICE INPUT EXTENSION PEER(handbrake PROFILE LEVEL | ffmpeg)
  local name="$1" device="$2" input="$3" ext="$4" peer="$5"
  shift 5
  echo "load average: $(load)"
  ours "$name" "$device" "$input"
  local file
  file=$(ours_file "$name" "$input" "$ext")
  for ((i = 0; i < runs; i++)); do
    if [ "$peer" = handbrake ]; then handbrake "$name.peer" "$input" "$file" "$@"; else ffmpeg_peer "$name.peer" "$input" "$file"; fi
    ours "$name" "$device" "$input"
  done
  local peer_file="$work/$name.peer.m4v"
  [ "$peer" = handbrake ] || peer_file="$work/$name.peer.mov"
  same_settings "$file" "$peer_file"
  if [ "$peer" = handbrake ]; then
    report "$device from $(basename "$input") ($seconds s), against HandBrakeCLI:" "$name" "$name.peer" "$file" "$peer_file" "$input" 0.80 full
    like_for_like "$file" "$peer_file" "$input" "$@"
  else
    report "$device from $(basename "$input") ($seconds s), against ffmpeg's libx264:" "$name" "$name.peer" "$file" "$peer_file" "$input" 1.0 wall
  fi
}

echo "best of $runs runs each, by wall time"
one_case ipod_sd iPod "$sd" .m4v handbrake baseline 3.0
one_case ipod_hd iPod "$hd" .m4v handbrake baseline 3.0
one_case appletv_hd "Apple TV" "$hd" .m4v handbrake main 3.1
one_case mov_hd MOV "$hd" .mov ffmpeg
echo "load average after: $(load)"

# Where the converter's time goes: its CPU samples by library, for the iPod from 640x480 and
# the Apple TV from 1280x720.
profile() {  # TITLE DEVICE INPUT
  if perf record -q -o "$work/perf.data" -- "$bin/converter" convert --device "$2" --quality high \
      --output "$work/perf" --overwrite "$3" >/dev/null 2>&1; then
    echo "where the converter's time goes ($1, share of its CPU samples by library):"
    perf report -q -i "$work/perf.data" --no-children --sort dso --stdio 2>/dev/null |
      grep -v '^#' | grep . | head -8 | awk '{printf "  %-8s %s\n", $1, $2}'
  fi
}
mkdir -p "$work/perf"
profile "iPod from 640x480" iPod "$sd"
profile "Apple TV from 1280x720" "Apple TV" "$hd"
