#!/usr/bin/env bash
# End to end: the self-test as a user runs it. QUENZO_CAPTURE=shot.png build/quenzo FOLDER on a
# folder of three generated 30-second tracks, with a home holding a settings file, an analysis
# memory and a MIDI map. It must end by itself with code 0 and its picture, write its diagnostic
# lines in order with sensible values (its own pace shows in the length of its recording: a busy
# machine may take long to start it), leave a 1600 × 940 picture that is not blank, leave no
# recording behind and leave the settings file, the analysis memory and the MIDI map byte for byte
# as they were. Without music (an empty folder, a folder that does not exist) it must end with a
# failure and say why.
# Runs inside a display and the virtual sound devices:
#   scripts/virtual-sound scripts/virtual-display tests/e2e/self_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "self_test: $*" >&2; exit 1; }

source tests/e2e/needs.sh
require_e2e ffmpeg ffprobe cmp timeout

RUN_HOME="$(mktemp -d)"
trap 'rm -rf "$RUN_HOME"' EXIT
CONFIG="$RUN_HOME/.config/Quenzo"
MUSIC="$RUN_HOME/Musique"
RECORDINGS="$RUN_HOME/Enregistrements"
mkdir -p "$CONFIG" "$MUSIC" "$RECORDINGS"

# Three tracks of 30 s, each a chord with a kick on every beat, so that tempo and key are found.
make_track() {  # name, three chord frequencies in Hz, tempo
  local name="$1" f1="$2" f2="$3" f3="$4" bpm="$5"
  local beat
  beat="$(awk -v b="$bpm" 'BEGIN { printf "%.6f", 60 / b }')"
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "aevalsrc=0.2*sin(2*PI*$f1*t)+0.2*sin(2*PI*$f2*t)+0.2*sin(2*PI*$f3*t)+0.6*sin(2*PI*55*t)*exp(-30*mod(t\,$beat)):s=44100:d=30" \
    -ac 2 -c:a pcm_s16le "$MUSIC/$name.wav"
}
make_track "01 Do majeur" 261.63 329.63 392.00 120 &
make_track "02 La mineur" 220.00 261.63 329.63 124 &
make_track "03 Sol majeur" 196.00 246.94 293.66 128 &
for job in $(jobs -p); do wait "$job" || fail "morceau d'essai non créé"; done

# The user's stored data, which the run must leave untouched.
cat >"$CONFIG/reglages.txt" <<EOF
son_sortie=
son_paire=0
casque=aucun
dossier_enregistrements=$RECORDINGS
enregistrement=mp3
fondu=0
egaliseur_a=1;1.0,2.0,3.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,-1.5
EOF
printf '%s\t1\t120.000000\t0.000000\t\t\t\t\t\n' "$RUN_HOME/ailleurs/morceau.mp3" >"$CONFIG/analyses.tsv"
printf 'Play(0)\t144\t0\t11\t0\nJog(1)\t176\t3\t22\t1\n' >"$CONFIG/midi.tsv"
mkdir -p "$RUN_HOME/avant"
cp -p "$CONFIG/reglages.txt" "$CONFIG/analyses.tsv" "$CONFIG/midi.tsv" "$RUN_HOME/avant/"

# The script's steps run at set times from the start, whenever what they follow came: on a busy
# machine deck A may start playing late, and the fade with it. So each line of standard error is
# noted with the time it came, in milliseconds from the start ("MS LINE" in err.stamped).
SHOT="$RUN_HOME/shot.png"
started_us=${EPOCHREALTIME/[.,]/}
stamp() {
  local line now
  while IFS= read -r line; do
    now=${EPOCHREALTIME/[.,]/}
    printf '%s %s\n' $(((now - started_us) / 1000)) "$line"
  done
}
set +e
HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" QUENZO_CAPTURE="$SHOT" \
  timeout -s KILL 120 build/quenzo "$MUSIC" 2>&1 >"$RUN_HOME/out.log" | stamp >"$RUN_HOME/err.stamped"
status=${PIPESTATUS[0]}
set -e
elapsed_ms=$(((${EPOCHREALTIME/[.,]/} - started_us) / 1000))
cut -d' ' -f2- "$RUN_HOME/err.stamped" >"$RUN_HOME/err.log"
show() { echo "--- sortie d'erreur (ms depuis le départ, ligne) :" >&2; cat "$RUN_HOME/err.stamped" >&2; }
[[ "$status" -eq 0 ]] || { show; fail "code de sortie $status (137 : arrêté au bout de 120 s)"; }
# Success means the picture is there, and said so.
[[ -s "$SHOT" ]] || { show; fail "code de sortie 0 sans capture d'écran"; }
grep -qxF "capture : $SHOT" "$RUN_HOME/err.log" || { show; fail "pas de ligne « capture : $SHOT »"; }

# The script's lines, in order, with their values. The screenshot line comes after the request
# (step 4) whenever the picture arrives, so it is checked apart.
LINES='(lecture simple : |pendant le fondu : |routage : |tonalités : |après le fondu : |Some\(|None$|relu : )'
mapfile -t lines < <(grep -E "^$LINES" "$RUN_HOME/err.log" || true)
mapfile -t came < <(grep -E "^[0-9]+ $LINES" "$RUN_HOME/err.stamped" | cut -d' ' -f1 || true)
(( ${#lines[@]} == 7 )) || { show; fail "${#lines[@]} lignes de diagnostic au lieu de 7"; }
# From the seek of step 1 (line 1), deck A plays 1.5 s before the fade begins, then 3 s of fade
# before its track ends: neither can come sooner after line 1 (the device plays no faster than in
# real time), though both can come later. A line that came soon enough after line 1 is held to
# what must hold by then; past twice that time the fade must have begun.
fade_began_ms=3000
a_still_plays=$(( came[1] - came[0] < 4000 ))
QUOTED='"([^"\\]|\\.)*"'
DURING='^pendant le fondu : morceau Some\([01]\), platine Some\([01]\), crossfader [01]\.[0-9][0-9], A joue true, B joue (true|false) \(02 La mineur\)$'
((a_still_plays)) || DURING=${DURING/A joue true/A joue (true|false)}
AFTER='^après le fondu : morceau Some\(1\), platine Some\(1\), crossfader [01]\.[0-9][0-9], A joue (true|false), B joue true, A précharge (01 Do majeur|03 Sol majeur)$'
NOT_YET='^après le fondu : morceau Some\(0\), platine Some\(0\), crossfader 0\.00, A joue true, B joue false, A précharge 01 Do majeur$'
(( came[4] - came[0] >= fade_began_ms )) || AFTER="($AFTER)|($NOT_YET)"
expected=(
  '^lecture simple : 3 morceaux, A = 01 Do majeur$'
  "$DURING"
  '^routage : .+$'
  '^tonalités : A Some\("[0-9]{1,2}[AB]"\), B Some\("[0-9]{1,2}[AB]"\)$'
  "$AFTER"
  "^Some\\(\\(\"Enregistré : [^\"]+\\.wav\", Some\\($QUOTED\\)\\)\\)$"
  '^relu : 48000 Hz, [0-9]+\.[0-9][0-9] s$'
)
for i in "${!expected[@]}"; do
  [[ "${lines[$i]}" =~ ${expected[$i]} ]] || { show; fail "ligne $((i + 1)) inattendue : ${lines[$i]}"; }
done
capture_line=$(grep -nxF "capture : $SHOT" "$RUN_HOME/err.log" | cut -d: -f1)
fade_line=$(grep -n '^après le fondu : ' "$RUN_HOME/err.log" | cut -d: -f1)
(( capture_line > fade_line )) || { show; fail "la capture arrive avant la demande"; }

# The fade moves the crossfader towards deck B, never back. Where it stands on each line depends on
# how fast deck A's first track loaded; the fade lasts 3 s from 1.5 s after step 1. It cannot have
# ended by a line 2 that came soon after line 1; it moved between the lines when line 5 came well
# after the fade began (twice its time from line 1, with a fifth of a second from line 2).
during=$(grep -o 'crossfader [0-9.]*' <<<"${lines[1]}" | cut -d' ' -f2)
after=$(grep -o 'crossfader [0-9.]*' <<<"${lines[4]}" | cut -d' ' -f2)
moved=$(( came[4] - came[0] >= fade_began_ms + 500 && came[4] - came[1] >= 200 ))
awk -v a="$during" -v b="$after" -v ended="$((!a_still_plays))" -v moved="$moved" \
  'BEGIN { exit !((a < 1.0 || ended) && b >= a && b <= 1.0 && (b > a || a >= 1.0 || !moved)) }' ||
  { show; fail "le crossfader n'a pas avancé vers B ($during puis $after)"; }
# About 7.5 s recorded (steps 0 to 5), more when slow frames delay the steps, read back at 48 kHz:
# never longer than the run.
seconds=$(grep -o '[0-9.]* s$' <<<"${lines[6]}" | cut -d' ' -f1)
awk -v s="$seconds" -v run="$elapsed_ms" 'BEGIN { exit !(s > 3.0 && s * 1000 < run) }' ||
  fail "enregistrement relu de $seconds s pour un test de $elapsed_ms ms"

# The picture: a PNG of the window's size that is not of one colour.
[[ "$(head -c 8 "$SHOT" | od -An -tx1 | tr -d ' \n')" == "89504e470d0a1a0a" ]] || fail "la capture n'est pas un PNG"
size="$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$SHOT")"
[[ "$size" == "1600x940" ]] || fail "capture de $size au lieu de 1600x940"
range="$(ffprobe -v error -f lavfi -i "movie=$SHOT,signalstats" -show_entries frame_tags=lavfi.signalstats.YMIN,lavfi.signalstats.YMAX -of csv=p=0)"
IFS=, read -r ymin ymax <<<"$range"
(( ymax - ymin > 64 )) || fail "capture presque unie (luminance de $ymin à $ymax)"

# Nothing left behind, nothing written.
leftover="$(find "$RECORDINGS" "$RUN_HOME/Music" "$RUN_HOME/Musique" -newer "$RUN_HOME/avant/midi.tsv" -iname '*.wav' 2>/dev/null || true)"
[[ -z "$leftover" ]] || fail "enregistrement resté : $leftover"
for file in reglages.txt analyses.tsv midi.tsv; do
  cmp -s "$RUN_HOME/avant/$file" "$CONFIG/$file" || fail "$file a changé"
done

# Without music the script cannot run through: it gives up within its patience, with a line saying
# why and a failure code, for an empty folder and for a folder that does not exist. One after the
# other: on a busy machine two start-ups at once take each other's time.
mkdir -p "$RUN_HOME/Vide"
without_music() {  # folder, file of its standard error
  local failed=0
  HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" QUENZO_CAPTURE="$RUN_HOME/vide.png" \
    timeout -s KILL 90 build/quenzo "$1" >/dev/null 2>"$2" || failed=$?
  (( failed != 0 && failed != 137 )) || { cat "$2" >&2; fail "$1 : code de sortie $failed (137 : arrêté au bout de 90 s)"; }
  grep -q '^test automatique interrompu : ' "$2" || { cat "$2" >&2; fail "$1 : pas de ligne disant pourquoi"; }
}
without_music "$RUN_HOME/Vide" "$RUN_HOME/vide.log"
without_music "$RUN_HOME/Nulle part" "$RUN_HOME/nulle-part.log"

echo "self_test: OK ($elapsed_ms ms, capture $size)"
