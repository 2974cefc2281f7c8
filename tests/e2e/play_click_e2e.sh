#!/usr/bin/env bash
# End to end: a click on deck A's play button, and no input after it, sets the window moving: two
# pictures of deck A's time, taken a second apart while nobody touches the mouse or the keyboard,
# differ. Runs inside a display larger than the window and the virtual devices:
#   scripts/virtual-sound scripts/virtual-display --screen 1920x1200x24 tests/e2e/play_click_e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/limit.sh   # every outside command waited for has a time limit

fail() { echo "play_click_e2e: $*" >&2; exit 1; }

source tests/e2e/needs.sh
require_e2e xdotool sox ffmpeg od cmp

source tests/e2e/quenzo_window.sh   # RUN_HOME, QUENZO_PID, cleanup, find_quenzo_window...

start_quenzo_on_a_tone

find_quenzo_window
find_window_position
load_first_row_onto_a
wait_deck_a_loaded

# Deck A's time ("0:00 -0:30" under its overview strip), as raw pixels in file $1: 140 × 34 points
# from (340, 328) of the 1600 × 940 window with the browser at its default width.
time_picture() {
  limit 10 ffmpeg -loglevel error -f x11grab -video_size 140x34 -i "$DISPLAY+$((left + 340)),$((top_edge + 328))" -frames:v 1 \
      -f rawvideo -pix_fmt rgb24 -y "$1" </dev/null
}

# The pointer goes to deck A's play button, (431, 400) in the window, and rests there until the
# window has settled; then one click, and no input after it.
limit 5 xdotool mousemove --sync $((left + 431)) $((top_edge + 400))
sleep 0.5
limit 5 xdotool click 1
sleep 0.5
time_picture "$RUN_HOME/first.rgb"
sleep 1
time_picture "$RUN_HOME/second.rgb"

cmp -s "$RUN_HOME/first.rgb" "$RUN_HOME/second.rgb" &&
  fail "la fenêtre reste figée pendant la lecture : même temps de la platine A à une seconde d'écart"

close_quenzo
echo "play_click_e2e: OK (un clic sur lecture, puis le temps de la platine A avance sans autre geste)"
