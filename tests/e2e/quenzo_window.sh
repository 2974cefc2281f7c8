# Shared by the end-to-end scripts that drive Quenzo's window: a private home removed at exit with
# the Quenzo process still running, the search for the window by its exact title, and what they
# read off the screen (where the window lies, the first row of the track list, deck A loaded).
# Source it after defining `fail` and sourcing scripts/lib/limit.sh.

# A home of its own: nothing read from or written to the real settings.
RUN_HOME="$(mktemp -d)"
QUENZO_PID=""
cleanup() {
  if [[ -n "$QUENZO_PID" ]] && kill -0 "$QUENZO_PID" 2>/dev/null; then kill -KILL "$QUENZO_PID" 2>/dev/null || true; fi
  rm -rf "$RUN_HOME"
}
trap cleanup EXIT

# Starts Quenzo in the private home on a music folder holding one 30-second 440 Hz tone, titled by
# its file name, and sets QUENZO_PID and MUSIC.
start_quenzo_on_a_tone() {
  MUSIC="$RUN_HOME/Musique"
  mkdir -p "$MUSIC"
  limit 30 sox -n -r 44100 -c 2 -b 16 "$MUSIC/la 440.wav" synth 30 sine 440 gain -6
  HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" build/quenzo "$MUSIC" >"$RUN_HOME/out.log" 2>&1 &
  QUENZO_PID=$!
}

# Sets `window` to the id of the window titled "Quenzo" of QUENZO_PID, waiting up to 10 s; fails
# when the process ends first or no window comes.
find_quenzo_window() {
  window=""
  for _ in $(seq 1 100); do
    kill -0 "$QUENZO_PID" 2>/dev/null || { cat "$RUN_HOME/out.log" >&2; fail "Quenzo s'est arrêté au démarrage"; }
    window="$(limit --quiet 5 xdotool search --name '^Quenzo$' | head -n 1 || true)"
    [[ -n "$window" ]] && return 0
    sleep 0.1
  done
  fail "aucune fenêtre « Quenzo » après 10 s"
}

# Sets `left` and `top_edge` to where `window` lies on the screen; fails when any of it is off the
# screen's top-left corner.
find_window_position() {
  local position
  position="$(limit 5 xdotool getwindowgeometry "$window" | sed -n 's/^ *Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')"
  read -r left top_edge <<<"$position"
  [[ -n "$left" && "$left" -ge 0 && "$top_edge" -ge 0 ]] || fail "fenêtre hors de l'écran ($position) : agrandir l'écran virtuel"
}

# Prints the top of the track list's first row, in points from the window's top edge: the
# placeholder of its cover is the first 30-point-high run of #080606 in the column 16 points from
# the window's left edge, left of the placeholder's rings (the search field above has the same fill
# but is not as tall). Prints nothing while the list is empty. Needs `left` and `top_edge`.
first_row_top() {
  limit --quiet 10 ffmpeg -loglevel error -f x11grab -video_size 32x940 -i "$DISPLAY+$left,$top_edge" -frames:v 1 \
      -vf "crop=1:940:16:0" -f rawvideo -pix_fmt rgb24 - 2>/dev/null |
    od -An -tu1 -v -w3 |
    awk '{ dark = ($1 == 8 && $2 == 6 && $3 == 6) }
         dark { if (!run) { run = 1; start = NR - 1 } next }
         run { run = 0; height = NR - 1 - start; if (height >= 26 && height <= 34) { print start; exit } }'
}

# Waits up to 10 s for the first row of the track list and double-clicks in its title area, which
# loads its track onto deck A while both decks are empty. Needs `left` and `top_edge`.
load_first_row_onto_a() {
  local top=""
  for _ in $(seq 1 100); do
    top="$(first_row_top || true)"
    [[ -n "$top" ]] && break
    sleep 0.1
  done
  [[ -n "$top" ]] || { cat "$RUN_HOME/out.log" >&2; fail "aucune ligne dans la liste des morceaux après 10 s"; }
  limit 5 xdotool mousemove --sync $((left + 160)) $((top_edge + top + 8))
  limit 5 xdotool click --repeat 2 --delay 60 1
}

# True when deck A has its track: its column shows the bright red of a waveform and a tempo (a
# column of pixels 400 points from the window's left edge, across deck A's header, overview and
# tempo). Needs `left` and `top_edge`.
deck_a_loaded() {
  limit --quiet 10 ffmpeg -loglevel error -f x11grab -video_size 1x300 -i "$DISPLAY+$((left + 400)),$((top_edge + 60))" -frames:v 1 \
      -f rawvideo -pix_fmt rgb24 - 2>/dev/null |
    od -An -tu1 -v -w3 |
    awk '$1 > 150 && $2 < 60 && $3 < 60 { found = 1 } END { exit !found }'
}

# Waits up to 30 s for deck A to have its track; fails otherwise.
wait_deck_a_loaded() {
  for _ in $(seq 1 60); do
    deck_a_loaded && return 0
    sleep 0.5
  done
  cat "$RUN_HOME/out.log" >&2
  fail "la platine A n'a pas chargé le morceau après le double-clic"
}

# Sends SIGTERM, which closes the window like its close button, and fails unless the process ends
# on its own within 10 s with code 0.
close_quenzo() {
  kill -TERM "$QUENZO_PID"
  for _ in $(seq 1 100); do
    kill -0 "$QUENZO_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$QUENZO_PID" 2>/dev/null && fail "Quenzo ne s'est pas arrêté 10 s après SIGTERM"
  local status=0
  wait "$QUENZO_PID" || status=$?
  QUENZO_PID=""
  [[ "$status" -eq 0 ]] || { cat "$RUN_HOME/out.log" >&2; fail "code de sortie $status après SIGTERM"; }
}
