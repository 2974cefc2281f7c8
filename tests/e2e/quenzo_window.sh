# Shared by the end-to-end scripts that drive Quenzo's window: a private home removed at exit with
# the Quenzo process still running, the search for the window by its exact title, and what they
# read off the screen (where the window lies, the first row of the track list, deck A loaded, deck
# A's time). A busy machine makes every step slow: each wait judges what the window shows, gives up
# after a bound, and fails naming the step that never came; a gesture whose effect does not show is
# made again. Source it after defining `fail` and sourcing scripts/lib/limit.sh.

# A home of its own: nothing read from or written to the real settings.
RUN_HOME="$(mktemp -d)"
QUENZO_PID=""
cleanup() {
  if [[ -n "$QUENZO_PID" ]] && kill -0 "$QUENZO_PID" 2>/dev/null; then kill -KILL "$QUENZO_PID" 2>/dev/null || true; fi
  rm -rf "$RUN_HOME"
}
trap cleanup EXIT

# Fails with `what`, after Quenzo's own output.
fail_with_log() {
  [[ -f "$RUN_HOME/out.log" ]] && { echo "--- sortie de Quenzo :" >&2; cat "$RUN_HOME/out.log" >&2; }
  fail "$1"
}

# Usage: await SECONDS WHAT COMMAND...
# Runs COMMAND (a command or a shell function) until it succeeds, a fifth of a second apart; fails
# with "WHAT" once SECONDS have passed, or at once when Quenzo has ended.
await() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    kill -0 "$QUENZO_PID" 2>/dev/null || fail_with_log "Quenzo s'est arrêté ($what)"
    ((SECONDS < deadline)) || fail_with_log "$what après $seconds s"
    sleep 0.2
  done
}

# Starts Quenzo in the private home on a music folder holding one 30-second 440 Hz tone, titled by
# its file name, and sets QUENZO_PID and MUSIC.
start_quenzo_on_a_tone() {
  MUSIC="$RUN_HOME/Musique"
  mkdir -p "$MUSIC"
  limit 30 sox -n -r 44100 -c 2 -b 16 "$MUSIC/la 440.wav" synth 30 sine 440 gain -6
  HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" build/quenzo "$MUSIC" >"$RUN_HOME/out.log" 2>&1 &
  QUENZO_PID=$!
}

# True, with `window` set, once the window titled "Quenzo" exists.
quenzo_window_exists() {
  window="$(limit --quiet 5 xdotool search --name '^Quenzo$' | head -n 1 || true)"
  [[ -n "$window" ]]
}

# Sets `window` to the id of the window titled "Quenzo" of QUENZO_PID, waiting up to 40 s (a
# busy machine starts slowly).
find_quenzo_window() {
  window=""
  await 40 "aucune fenêtre « Quenzo »" quenzo_window_exists
}

# Sets `left` and `top_edge` to where `window` lies on the screen; fails when any of it is off the
# screen's top-left corner.
find_window_position() {
  local position
  position="$(limit 5 xdotool getwindowgeometry "$window" | sed -n 's/^ *Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')"
  read -r left top_edge <<<"$position"
  [[ -n "$left" && "$left" -ge 0 && "$top_edge" -ge 0 ]] || fail "fenêtre hors de l'écran ($position) : agrandir l'écran virtuel"
}

# Usage: pixels X Y WIDTH HEIGHT
# Prints the window's pixels in that rectangle (points from its top-left corner), one "R G B" line
# per pixel, row after row, without the mouse pointer; nothing when the screen cannot be read in
# time (the caller's wait goes on). Needs `left` and `top_edge`.
pixels() {
  { limit --quiet 15 ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "$3x$4" \
      -i "$DISPLAY+$((left + $1)),$((top_edge + $2))" -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null </dev/null ||
      true; } |
    od -An -tu1 -v -w3
}

# Usage: picture FILE X Y WIDTH HEIGHT
# Writes the pixels of that rectangle of the window into FILE.
picture() {
  local file=$1
  shift
  pixels "$@" >"$file"
}

# Usage: picture_differs FILE X Y WIDTH HEIGHT
# True when that rectangle of the window now differs from FILE, which then holds the new picture.
# A picture that could not be taken differs from nothing: it is taken again at the next call.
picture_differs() {
  local file=$1
  shift
  pixels "$@" >"$file.now"
  [[ -s "$file.now" ]] || return 1
  if [[ ! -s "$file" ]]; then mv "$file.now" "$file"; return 1; fi
  if cmp -s "$file" "$file.now"; then return 1; fi
  mv "$file.now" "$file"
}

# Reads, from one picture of the window's top-left part (385 × 400 points from (16, 0)), what the
# scripts wait for before deck A plays, and sets:
# - `first_row`: the top of the track list's first row, in points from the window's top edge,
#   empty while the list is empty. The placeholder of its cover is the first 30-point-high run of
#   #080606 in the column 16 points from the window's left edge, left of the placeholder's rings
#   (the search field above has the same fill but is not as tall).
# - `badges`: how many deck badges (0, 1 or 2) the first row wears, side by side from 40 points
#   right of the row's left edge (the row starts 10 points from the window's), 16 points wide, 20
#   apart, filled #E31E24; read 1 point below their top edge (the cover's top + 8), clear of their
#   letters. The first badge is deck A's in these scripts: a double click loads deck A first while
#   it is empty, and the row wears it from the frame after, while the track loads.
# - `deck_a_loaded`: 1 when deck A has its track, else 0: the column of pixels 400 points from the
#   window's left edge shows the bright red of a waveform and a tempo between 60 and 360 points
#   from its top edge, across deck A's header, overview and tempo.
# Needs `left` and `top_edge`. Reading a picture takes seconds on a busy machine: one serves all.
read_window_state() {
  local state
  state="$(pixels 16 0 385 400 |
    awk -v width=385 '
      { x = (NR - 1) % width + 16; y = int((NR - 1) / width); red = ($1 > 190 && $2 < 60 && $3 < 70) }
      x == 16 && !done {
        if ($1 == 8 && $2 == 6 && $3 == 6) { if (!run) { run = 1; start = y } }
        else if (run) { run = 0; if (y - start >= 26 && y - start <= 34) { row = start; done = 1 } }
      }
      red && x >= 45 && x < 70 { slot_a[y] = 1 }
      red && x >= 70 && x < 95 { slot_b[y] = 1 }
      x == 400 && y >= 60 && y < 360 && $1 > 150 && $2 < 60 && $3 < 60 { loaded = 1 }
      END {
        if (done) print row, slot_a[row + 8] + slot_b[row + 8], loaded + 0
        else print "-", 0, loaded + 0
      }')"
  read -r first_row badges deck_a_loaded <<<"$state"
  [[ "$first_row" == - ]] && first_row=""
  return 0
}

# True once two pictures in a row show the first row at the same place: the panel settles its
# layout (the scan's progress, then its summary above the list) after the list has a row.
listed_at=""
first_row_settled() {
  read_window_state
  [[ -n "$first_row" && "$first_row" == "$listed_at" ]] && return 0
  listed_at="$first_row"
  return 1
}
deck_a_has_its_track() { read_window_state; ((deck_a_loaded)); }
# Deck B has its track: as deck A's test, in deck B's column, 994 points from the window's left.
deck_b_loaded() { pixels 994 60 1 300 | awk '$1 > 150 && $2 < 60 && $3 < 60 { found = 1 } END { exit !found }'; }

# Double-clicks in the first row's title area, which loads its track onto deck A while both decks
# are empty, and waits until the row wears deck A's badge: the load has begun. A double click the
# window did not take as one is made again, its clicks further apart each time, where the row then
# lies; `double_clicks` counts them. Needs `left` and `top_edge`.
load_first_row_onto_a() {
  await 40 "aucune ligne dans la liste des morceaux" first_row_settled
  local gap give_up_at pointer_at=""
  double_clicks=0
  for gap in 60 120 200 60 120 200; do
    double_clicks=$((double_clicks + 1))
    if [[ "$pointer_at" != "$first_row" ]]; then
      limit 5 xdotool mousemove --sync $((left + 160)) $((top_edge + first_row + 8))
      pointer_at="$first_row"
    fi
    limit 5 xdotool click --repeat 2 --delay "$gap" 1
    give_up_at=$((SECONDS + 6))
    while ((SECONDS < give_up_at)); do
      read_window_state
      [[ -n "$first_row" ]] || first_row="$pointer_at"
      ((badges >= 1 || deck_a_loaded)) && return 0
      kill -0 "$QUENZO_PID" 2>/dev/null || fail_with_log "Quenzo s'est arrêté (double-clic sur la première ligne)"
      sleep 0.2
    done
  done
  fail_with_log "le double-clic sur la première ligne ne charge pas la platine A ($double_clicks essais)"
}

# Waits up to 60 s for deck A to have its track; then, when a double click was made again after
# the first one had begun a load unseen, for deck B to have the same track: no load runs any more.
wait_deck_a_loaded() {
  await 60 "la platine A n'a pas fini de charger le morceau de la première ligne" deck_a_has_its_track
  ((double_clicks > 1 && badges == 2)) || return 0
  await 60 "la platine B n'a pas fini de charger" deck_b_loaded
}

# Usage: wait_deck_a_time_moves SECONDS WHAT
# Waits for deck A's time ("0:00 -0:30" under its overview strip: 140 × 34 points from (340, 328)
# of the 1600 × 940 window with the browser at its default width) to change twice, each within
# SECONDS, from the picture taken now: deck A plays and the window keeps drawing it (the first
# change can come while the window still settles on the command that started it, the second, a
# second of playing later, cannot). Fails with WHAT.
wait_deck_a_time_moves() {
  local time=(340 328 140 34)
  picture "$RUN_HOME/time" "${time[@]}"
  await "$1" "$2 (le temps ne change pas)" picture_differs "$RUN_HOME/time" "${time[@]}"
  await "$1" "$2 (le temps change une fois, puis plus)" picture_differs "$RUN_HOME/time" "${time[@]}"
}

# Sends SIGTERM, which closes the window like its close button, and fails unless the process ends
# on its own within 20 s with code 0.
close_quenzo() {
  kill -TERM "$QUENZO_PID"
  local deadline=$((SECONDS + 20))
  while kill -0 "$QUENZO_PID" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  kill -0 "$QUENZO_PID" 2>/dev/null && fail "Quenzo ne s'est pas arrêté 20 s après SIGTERM"
  local status=0
  wait "$QUENZO_PID" || status=$?
  QUENZO_PID=""
  [[ "$status" -eq 0 ]] || fail_with_log "code de sortie $status après SIGTERM"
}
