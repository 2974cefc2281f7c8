#!/usr/bin/env bash
# End to end: a click on deck A's play button, and no input after it, sets the window moving:
# deck A's time keeps changing on the screen while nobody touches the mouse or the keyboard. Runs
# inside a display larger than the window and the virtual devices:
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
# The load is only the set-up: its double click may be made again. When it was, the track may be
# loading onto deck B too: that load ends first, so that nothing else keeps the window drawing.
load_first_row_onto_a
wait_deck_a_loaded

# The pointer goes to deck A's play button, (431, 400) in the window; one click; and no input after
# it. The window takes the pointer's move in the click's frames or in frames of its own: either
# way, once the click's own frames are drawn only the playing deck can ask for more.
limit 5 xdotool mousemove --sync $((left + 431)) $((top_edge + 400))
limit 5 xdotool click 1
wait_deck_a_time_moves 20 "la fenêtre reste figée après un clic sur lecture, sans autre geste"

close_quenzo
echo "play_click_e2e: OK (un clic sur lecture, puis le temps de la platine A avance sans autre geste)"
