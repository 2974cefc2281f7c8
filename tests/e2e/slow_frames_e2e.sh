#!/usr/bin/env bash
# End to end: keys typed while a frame lasts are all taken, in order, however slow the frame. Quenzo
# is stopped (SIGSTOP) while xdotool types, so that everything typed reaches it between two frames,
# as on a loaded machine whose frames are slow; then it goes on (SIGCONT). Typed into the search
# field: "zzzzz", which leaves the track list empty; then five taps of BackSpace, which must empty
# the field and bring the track back. Then, deck A loaded and stopped, a click into the field and
# "pq" typed while Quenzo is stopped: the letters go to the field, and Q, which plays deck A when no
# field has the keyboard, plays nothing; typed once the field has let the keyboard go, it does.
# Runs inside a display larger than the window and the virtual devices:
#   scripts/virtual-sound scripts/virtual-display --screen 1920x1200x24 tests/e2e/slow_frames_e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/limit.sh   # every outside command waited for has a time limit

fail() { echo "slow_frames_e2e: $*" >&2; exit 1; }

source tests/e2e/needs.sh
require_e2e xdotool sox ffmpeg od cmp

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

# Deck A's time, under its overview strip (see wait_deck_a_time_moves).
DECK_A_TIME=(340 328 140 34)
# Fails with `what` unless deck A's time reads the same now and 4 s later: deck A does not play.
deck_a_stays_stopped() {
  picture "$RUN_HOME/stopped" "${DECK_A_TIME[@]}"
  sleep 4
  pixels "${DECK_A_TIME[@]}" >"$RUN_HOME/stopped.later"
  [[ -s "$RUN_HOME/stopped" && -s "$RUN_HOME/stopped.later" ]] || fail "le temps de la platine A ne se lit pas à l'écran"
  cmp -s "$RUN_HOME/stopped" "$RUN_HOME/stopped.later" || fail_with_log "$1"
}

load_first_row_onto_a
wait_deck_a_loaded
limit 5 xdotool mousemove --sync $((left + 160)) $((top_edge + search_middle))
while_stopped limit 10 xdotool click 1 type --delay 20 pq
await 30 "« pq » tapé après un clic dans la recherche, Quenzo arrêté, n'est pas arrivé dans le champ" list_is_empty
deck_a_stays_stopped "« pq » tapé après un clic dans la recherche, Quenzo arrêté, fait jouer la platine A"
# Escape gives the keyboard back (and the field its text from before); then Q plays deck A.
limit 5 xdotool key Escape
await 30 "Échap ne rend pas la liste" list_shows_a_row
limit 5 xdotool key q
wait_deck_a_time_moves 20 "Q tapé hors du champ ne fait pas jouer la platine A"

close_quenzo
echo "slow_frames_e2e: OK (« zzzzz » puis cinq retours arrière pendant une même image : la recherche est vide ; un clic dans la recherche puis « pq », Quenzo arrêté : les lettres vont au champ, la platine A ne joue pas)"
