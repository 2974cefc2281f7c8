#!/usr/bin/env bash
# End to end: keys typed while a frame lasts are all taken, in order, however slow the frame. Quenzo
# is stopped (SIGSTOP) while xdotool types, so that everything typed reaches it between two frames,
# as on a loaded machine whose frames are slow; then it goes on (SIGCONT). Typed into the search
# field: "zzzzz", which leaves the track list empty; then five taps of BackSpace, which must empty
# the field and bring the track back. Runs inside a display larger than the window and the virtual
# devices:
#   scripts/virtual-sound scripts/virtual-display --screen 1920x1200x24 tests/e2e/slow_frames_e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/limit.sh   # every outside command waited for has a time limit

fail() { echo "slow_frames_e2e: $*" >&2; exit 1; }

source tests/e2e/needs.sh
require_e2e xdotool sox ffmpeg od

source tests/e2e/quenzo_window.sh   # RUN_HOME, QUENZO_PID, cleanup, find_quenzo_window...

# Sets `search_middle` to the middle of the search field, in points from the window's top edge: the
# last run of #080606 from 14 to 25 points high in the column 16 points from the window's left edge,
# above the track list's first row (the field has the list's fill, the rows' covers are taller).
find_search_field() {
  search_middle="$(pixels 16 0 1 "$first_row" |
    awk '{ dark = ($1 == 8 && $2 == 6 && $3 == 6); y = NR - 1 }
         dark && !run { run = 1; start = y }
         !dark && run { run = 0; if (y - start >= 14 && y - start <= 25) middle = int((start + y) / 2) }
         END { print middle }')"
  [[ -n "$search_middle" ]]
}

# Types with Quenzo stopped: everything xdotool sends waits in the display's queue until Quenzo
# goes on, and reaches it between two of its frames.
while_stopped() {
  kill -STOP "$QUENZO_PID"
  local status=0
  "$@" || status=$?
  kill -CONT "$QUENZO_PID"
  return "$status"
}

list_is_empty() { read_window_state; [[ -z "$first_row" ]]; }
list_shows_a_row() { read_window_state; [[ -n "$first_row" ]]; }

start_quenzo_on_a_tone

find_quenzo_window
find_window_position
await 40 "aucune ligne dans la liste des morceaux" first_row_settled
await 20 "pas de champ de recherche au-dessus de la liste" find_search_field

# The field takes the focus; the list still shows its track.
limit 5 xdotool mousemove --sync $((left + 160)) $((top_edge + search_middle)) click 1
while_stopped limit 10 xdotool type --delay 20 zzzzz
await 30 "la recherche « zzzzz » laisse la liste pleine (le texte tapé n'est pas arrivé)" list_is_empty
while_stopped limit 10 xdotool key --delay 20 BackSpace BackSpace BackSpace BackSpace BackSpace
await 30 "cinq retours arrière tapés pendant une image n'ont pas tous effacé la recherche" list_shows_a_row

close_quenzo
echo "slow_frames_e2e: OK (« zzzzz » puis cinq retours arrière tapés pendant une même image : la recherche est vide)"
