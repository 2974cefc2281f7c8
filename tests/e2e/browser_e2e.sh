#!/usr/bin/env bash
# End to end: build/quenzo opened on a generated music folder scans it into the browser; a double
# click on the first row loads that track onto deck A, the Q key plays it, and the virtual sound
# device hears it (its 440 Hz tone on the master). Runs inside a display larger than the window and
# the virtual devices:
#   scripts/virtual-sound scripts/virtual-display --screen 1920x1200x24 tests/e2e/browser_e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/limit.sh   # every outside command waited for has a time limit

fail() { echo "browser_e2e: $*" >&2; exit 1; }

source tests/e2e/needs.sh
require_e2e xdotool jack_lsp jack_rec sox ffmpeg od cmp

source tests/e2e/quenzo_window.sh   # RUN_HOME, QUENZO_PID, cleanup, find_quenzo_window...

start_quenzo_on_a_tone

find_quenzo_window
find_window_position
# Double click in the first row's title area: the track loads onto deck A (both decks are empty).
load_first_row_onto_a
wait_deck_a_loaded
# Deck A plays: its time moves.
limit 5 xdotool key q
wait_deck_a_time_moves 20 "la platine A ne joue pas après la touche Q"

# What reaches the virtual device's first two playback ports, through their monitor ports, for 2 s.
# The tone: loud enough, and most of it between 400 and 480 Hz (a late block's click spreads a
# little). A loaded machine can keep the real-time threads from running long enough to chop the
# tone: a recording that is not clean is taken once more, as the sound tests get one more try.
rms_of() { limit 30 sox "$RUN_HOME/heard.wav" -n "$@" stat 2>&1 | awk -F: '/RMS +amplitude/ { gsub(/ /, "", $2); print $2; exit }'; }
heard=""
for _ in 1 2; do
  limit 15 jack_rec -f "$RUN_HOME/heard.wav" -d 2 system:monitor_1 system:monitor_2 >/dev/null 2>&1 ||
    fail "enregistrement JACK impossible"
  rms="$(rms_of)"
  band="$(rms_of sinc -n 8192 400-480)"
  heard="$heard${heard:+ ; }RMS $rms, dont $band autour de 440 Hz"
  awk -v r="$rms" -v b="$band" 'BEGIN { exit !(r > 0.05 && b > 0.8 * r) }' && break
done
awk -v r="$rms" 'BEGIN { exit !(r > 0.05) }' || fail_with_log "silence sur la sortie ($heard)"
awk -v r="$rms" -v b="$band" 'BEGIN { exit !(b > 0.8 * r) }' || fail "on n'entend pas le la 440 Hz ($heard)"

close_quenzo
echo "browser_e2e: OK (double-clic sur la première ligne, la platine A joue le la 440 Hz, RMS $rms)"
