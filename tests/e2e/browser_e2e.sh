#!/usr/bin/env bash
# End to end: build/quenzo opened on a generated music folder scans it into the browser; a double
# click on the first row loads that track onto deck A, the Q key plays it, and the virtual sound
# device hears it (its 440 Hz tone on the master). Runs inside a display larger than the window and
# the virtual devices:
#   scripts/virtual-sound xvfb-run -a -s "-screen 0 1920x1200x24" tests/e2e/browser_e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/limit.sh   # every outside command waited for has a time limit

fail() { echo "browser_e2e: $*" >&2; exit 1; }

[[ -n "${DISPLAY:-}" ]] || fail "pas d'écran (lancer sous xvfb-run)"
[[ -n "${JACK_DEFAULT_SERVER:-}" ]] || fail "pas de périphériques son virtuels (lancer sous scripts/virtual-sound)"
[[ -x build/quenzo ]] || fail "build/quenzo manque (scripts/setup)"
for tool in xdotool jack_lsp jack_rec sox ffmpeg od; do command -v "$tool" >/dev/null || fail "$tool manque"; done

source tests/e2e/quenzo_window.sh   # RUN_HOME, QUENZO_PID, cleanup, find_quenzo_window

# The music: one 30-second 440 Hz tone, titled by its file name.
MUSIC="$RUN_HOME/Musique"
mkdir -p "$MUSIC"
limit 30 sox -n -r 44100 -c 2 -b 16 "$MUSIC/la 440.wav" synth 30 sine 440 gain -6

HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" build/quenzo "$MUSIC" >"$RUN_HOME/out.log" 2>&1 &
QUENZO_PID=$!

find_quenzo_window
# Where the window lies on the screen.
position="$(limit 5 xdotool getwindowgeometry "$window" | sed -n 's/^ *Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')"
read -r left top_edge <<<"$position"
[[ -n "$left" && "$left" -ge 0 && "$top_edge" -ge 0 ]] || fail "fenêtre hors de l'écran ($position) : agrandir l'écran virtuel"

# The first row of the track list, found on screen: the placeholder of its cover is the first
# 30-point-high run of #080606 in the column 16 points from the window's left edge, left of the
# placeholder's rings (the search field above has the same fill but is not as tall).
first_row_top() {
  limit --quiet 10 ffmpeg -loglevel error -f x11grab -video_size 32x940 -i "$DISPLAY+$left,$top_edge" -frames:v 1 \
      -vf "crop=1:940:16:0" -f rawvideo -pix_fmt rgb24 - 2>/dev/null |
    od -An -tu1 -v -w3 |
    awk '{ dark = ($1 == 8 && $2 == 6 && $3 == 6) }
         dark { if (!run) { run = 1; start = NR - 1 } next }
         run { run = 0; height = NR - 1 - start; if (height >= 26 && height <= 34) { print start; exit } }'
}
top=""
for _ in $(seq 1 100); do
  top="$(first_row_top || true)"
  [[ -n "$top" ]] && break
  sleep 0.1
done
[[ -n "$top" ]] || { cat "$RUN_HOME/out.log" >&2; fail "aucune ligne dans la liste des morceaux après 10 s"; }

# Double click in the row's title area: the track loads onto deck A (both decks are empty).
limit 5 xdotool mousemove --sync $((left + 160)) $((top_edge + top + 8))
limit 5 xdotool click --repeat 2 --delay 60 1

# Deck A has its track once its column shows the bright red of a waveform and a tempo: a column of
# pixels 400 points from the window's left edge, across deck A's header, overview and tempo.
deck_a_loaded() {
  limit --quiet 10 ffmpeg -loglevel error -f x11grab -video_size 1x300 -i "$DISPLAY+$((left + 400)),$((top_edge + 60))" -frames:v 1 \
      -f rawvideo -pix_fmt rgb24 - 2>/dev/null |
    od -An -tu1 -v -w3 |
    awk '$1 > 150 && $2 < 60 && $3 < 60 { found = 1 } END { exit !found }'
}
loaded=""
for _ in $(seq 1 60); do
  if deck_a_loaded; then loaded=yes; break; fi
  sleep 0.5
done
[[ -n "$loaded" ]] || { cat "$RUN_HOME/out.log" >&2; fail "la platine A n'a pas chargé le morceau après le double-clic"; }
# Deck A plays.
limit 5 xdotool key q

# What reaches the virtual device's first two playback ports, through their monitor ports.
sleep 0.5
limit 15 jack_rec -f "$RUN_HOME/heard.wav" -d 2 system:monitor_1 system:monitor_2 >/dev/null 2>&1 ||
  fail "enregistrement JACK impossible"
rms_of() { limit 30 sox "$RUN_HOME/heard.wav" -n "$@" stat 2>&1 | awk -F: '/RMS +amplitude/ { gsub(/ /, "", $2); print $2; exit }'; }
rms="$(rms_of)"
# The tone: most of what is heard lies between 400 and 480 Hz (a late block's click spreads a little).
band="$(rms_of sinc -n 8192 400-480)"
awk -v r="$rms" 'BEGIN { exit !(r > 0.05) }' || { cat "$RUN_HOME/out.log" >&2; fail "silence sur la sortie (RMS $rms)"; }
awk -v r="$rms" -v b="$band" 'BEGIN { exit !(b > 0.8 * r) }' || fail "on n'entend pas le la 440 Hz (RMS $rms, dont $band autour de 440 Hz)"

kill -TERM "$QUENZO_PID"
for _ in $(seq 1 100); do
  kill -0 "$QUENZO_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$QUENZO_PID" 2>/dev/null && fail "Quenzo ne s'est pas arrêté 10 s après SIGTERM"
status=0
wait "$QUENZO_PID" || status=$?
QUENZO_PID=""
[[ "$status" -eq 0 ]] || fail "code de sortie $status après SIGTERM"
echo "browser_e2e: OK (double-clic sur la première ligne, la platine A joue le la 440 Hz, RMS $rms)"
