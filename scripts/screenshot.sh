#!/usr/bin/env bash
# Takes a PNG picture of a program's window on a virtual X display (Xvfb).
#   scripts/screenshot.sh [--title TITLE] [--size WxH] [--settle SECONDS] OUTPUT.png COMMAND [ARG...]
# Runs COMMAND on a display of its own, waits for its window (the one named TITLE, or the
# first large top-level window) to be shown, lets it settle, writes the picture and ends
# COMMAND. The grabber comes from the test build (built when missing), or from QUORVANE_BIN.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

title=""
size="1280x800"
settle="1"
while [ $# -gt 0 ]; do
  case "$1" in
    --title) title="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --settle) settle="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "screenshot: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  echo "usage: scripts/screenshot.sh [--title TITLE] [--size WxH] [--settle SECONDS] OUTPUT.png COMMAND [ARG...]" >&2
  exit 2
fi
output="$1"
shift

bin="${QUORVANE_BIN:-$here/build/test/bin}"
if [ ! -x "$bin/windowgrab" ]; then bash "$here/scripts/build.sh" test >/dev/null; fi

if [ -z "${QUORVANE_SCREENSHOT_DISPLAY:-}" ]; then
  # Again, inside a private X server; -a takes a free display number.
  exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" \
    env QUORVANE_SCREENSHOT_DISPLAY=1 QUORVANE_BIN="$bin" \
    bash "$0" --title "$title" --size "$size" --settle "$settle" "$output" "$@"
fi

unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$@" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# The window: by name, or the first viewable top-level window of at least 100 × 100.
find_window() {
  if [ -n "$title" ]; then
    xwininfo -name "$title" 2>/dev/null | awk '/Window id:/ { print $4; exit }'
  else
    xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ && $2 != "(has" {
      for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, s, /[x+]/); if (s[1] >= 100 && s[2] >= 100) { print $1; exit } }
    }'
  fi
}
window=""
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then echo "screenshot: the program ended before showing a window" >&2; exit 1; fi
  candidate="$(find_window || true)"
  if [ -n "$candidate" ] && xwininfo -id "$candidate" | grep -q 'Map State: IsViewable'; then
    window="$candidate"
    break
  fi
  sleep 0.1
done
if [ -z "$window" ]; then echo "screenshot: no window appeared" >&2; exit 1; fi
sleep "$settle"
"$QUORVANE_BIN/windowgrab" "$window" "$output"
echo "screenshot: $output ($(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'))"
