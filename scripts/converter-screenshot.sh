#!/usr/bin/env bash
# The converter's main window for docs/, in two pictures taken on a private X display
# (scripts/screenshot.sh) with inputs made by the ffmpeg tool and a registry and settings of
# the script's own:
#   OUTPUT.png        three files in the list: the first converted, the second converting and
#                     selected (its panels, its picture), the third waiting;
#   OUTPUT-list.png   a list of twelve converting three at once: each converting row's progress
#                     bar, the whole list's in the status bar.
#   scripts/converter-screenshot.sh [OUTPUT.png]     (default docs/images/converter.png)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="${1:-$here/docs/images/converter.png}"
list_output="${output%.png}-list.png"
bin="$here/build/test/bin"
for f in plonderdemo regsvr pspexport.ax encbridge.so windowgrab; do
  [ -e "$bin/$f" ] || { bash "$here/scripts/build.sh" test >/dev/null; break; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$here/scripts/private-env.sh"
private_env "$work" "$bin"
list="$XDG_CONFIG_HOME/Quorvane G5/Plonder/Plonder.xml"
mkdir -p "$(dirname "$list")" "$work/Videos" "$work/PSP"

make_input() {  # NAME SECONDS
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30000/1001:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" -ac 2 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/Videos/$1"
}
make_input "Holiday at the lake.mp4" 20
make_input "Interview.mov" 900
make_input "Concert.mkv" 40
cp "$work/Videos/Holiday at the lake.mp4" "$work/PSP/Holiday at the lake.mp4"

# One conversion at a time, so the second converts while the third waits.
cat > "$list" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Plonder version="1">
  <Settings device="PSP" quality="normal" folder="$work/PSP" sync="none" jobs="1"/>
  <Window width="1000" height="720"/>
  <Items>
    <Item input="$work/Videos/Holiday at the lake.mp4" state="completed" output="$work/PSP/Holiday at the lake.mp4" device="PSP" quality="normal" folder="$work/PSP"/>
    <Item input="$work/Videos/Interview.mov" state="waiting"/>
    <Item input="$work/Videos/Concert.mkv" state="waiting"/>
  </Items>
</Plonder>
XML
mkdir -p "$(dirname "$output")"
bash "$here/scripts/screenshot.sh" --title Plonder --size 1100x800 --settle 4 "$output" \
  "$bin/plonderdemo"

# Twelve talks of one conference, three at once, none selected.
names=(Keynote "Opening remarks" "Panel discussion" Workshop "Lightning talks" "Fireside chat"
  "Closing remarks" "Poster session" "Q and A" Demo Tutorial "Round table")
items=""
for i in "${!names[@]}"; do
  cp "$work/Videos/Interview.mov" "$work/Videos/${names[$i]}.mov"
  items+="    <Item input=\"$work/Videos/${names[$i]}.mov\" state=\"waiting\"/>"$'\n'
done
rm -rf "$work/PSP"/*
cat > "$list" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Plonder version="1">
  <Settings device="PSP" quality="normal" folder="$work/PSP" sync="none" jobs="3"/>
  <Window width="1000" height="720"/>
  <Items>
$items  </Items>
</Plonder>
XML
bash "$here/scripts/screenshot.sh" --title Plonder --size 1100x800 --settle 5 "$list_output" \
  "$bin/plonderdemo" --select 0
