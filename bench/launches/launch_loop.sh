#!/usr/bin/env bash
# Launches Quenzo over and over, as a DJ would on a busy machine, and sorts how each launch ended.
# Too slow for CI (a few seconds a launch); run it by hand inside a display and the virtual devices:
#
#   scripts/virtual-sound xvfb-run -a bench/launches/launch_loop.sh [options]
#
# Options:
#   --launches N    how many launches (200)
#   --build DIR     the build folder whose `quenzo` runs (build); an ASan or TSan build works too
#   --load N        runs `stress-ng --cpu N` beside the launches, stopped with the loop (none)
#   --out DIR       where the launches' folders go (a new folder under /tmp)
#   --seconds S     the longest a launch runs once its display is open (4); each runs 0 s to S
#   --four-channels the default output has four channels (four_channel_default.conf), so that each
#                   first start also routes the headphones to channels 3-4
#
# Each launch has a fresh home and configuration folder, a music folder of three short tracks
# (made once), core dumps on and its own working folder (where the core lands). Once the window
# shell has taken SIGTERM over (as soon as its display opens) it runs for a random time, then gets
# SIGTERM, which closes the window through the normal shutdown; a process
# still there 30 s later is a hang: its threads' stacks are saved, then it is killed (one that ends
# with 0 meanwhile was only slow to exit, and is counted apart).
# A launch is "propre" when it ended with 0 and its output holds no sanitizer report. A crash
# keeps its folder with the core, the output and every thread's stack (gdb); a clean launch's
# folder is removed. A window that SDL could not create is counted apart ("fenêtre").
# Prints one line per launch that was not clean and a summary at the end; exits 1 when any launch
# was not clean (window failures aside).
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source scripts/lib/limit.sh

launches=200
build=build
load=0
out=""
seconds=4
while (($#)); do
  case $1 in
    --launches) launches=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --four-channels) export ALSA_CONFIG_PATH="${ALSA_CONFIG_PATH:-/usr/share/alsa/alsa.conf}:$ROOT/bench/launches/four_channel_default.conf"; shift ;;
    *) echo "launch_loop: option inconnue : $1" >&2; exit 2 ;;
  esac
done

fail() { echo "launch_loop: $*" >&2; exit 2; }
[[ -n "${DISPLAY:-}" ]] || fail "pas d'écran (lancer sous xvfb-run)"
[[ -n "${JACK_DEFAULT_SERVER:-}" ]] || fail "pas de périphériques son virtuels (lancer sous scripts/virtual-sound)"
BIN="$ROOT/$build/quenzo"
[[ -x "$BIN" ]] || fail "$BIN manque"
command -v gdb >/dev/null || fail "gdb manque"
[[ -n "$out" ]] || out="$(mktemp -d /tmp/quenzo-launches.XXXXXX)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

STRESS_PID=""
QUENZO_PID=""
stop_all() {
  [[ -n "$QUENZO_PID" ]] && kill -KILL "$QUENZO_PID" 2>/dev/null
  if [[ -n "$STRESS_PID" ]]; then
    kill -TERM "$STRESS_PID" 2>/dev/null
    wait "$STRESS_PID" 2>/dev/null
  fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Three tracks of a few seconds with tags, in the formats a DJ's folder holds.
MUSIC="$out/Musique"
if [[ ! -d "$MUSIC" ]]; then
  mkdir -p "$MUSIC"
  limit 30 sox -n -r 44100 -c 2 -b 16 "$MUSIC/la 440.wav" synth 8 sine 440 gain -6 || fail "sox"
  limit 30 ffmpeg -loglevel error -f lavfi -i "sine=frequency=330:duration=8" -ac 2 \
    -metadata title="Mi grave" -metadata artist="Essai" "$MUSIC/mi.mp3" || fail "ffmpeg"
  limit 30 ffmpeg -loglevel error -f lavfi -i "anoisesrc=duration=8:amplitude=0.2" -ac 2 \
    -metadata title="Bruit" -metadata artist="Essai" "$MUSIC/bruit.flac" || fail "ffmpeg"
fi

if ((load > 0)); then
  # Bounded even if this script is killed outright.
  timeout 7200 stress-ng --cpu "$load" --quiet &
  STRESS_PID=$!
fi

# TSan's and ASan's reports go to the launch's output; a report does not stop the program, so
# every report of a launch is kept.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1}"

clean=0
crashed=0
hung=0
slow=0
failed=0
reported=0
window=0

stacks() {  # stacks PID|CORE FILE
  local target=(-p "$1")
  [[ -f $1 ]] && target=(-c "$1")
  limit --quiet 120 gdb -batch -nx -ex 'set pagination off' -ex 'info sharedlibrary' \
    -ex 'thread apply all bt' "$BIN" "${target[@]}" >"$2" 2>&1
}

for ((n = 1; n <= launches; ++n)); do
  dir="$out/$n"
  mkdir -p "$dir/home"
  # From the moment the window shell takes SIGTERM over, between 0 s and the longest time, so
  # that the end falls anywhere in the start-up.
  wait_ms=$((RANDOM * 32768 + RANDOM))
  wait_ms=$((wait_ms % (seconds * 1000 + 1)))
  (
    cd "$dir" || exit 1
    ulimit -c unlimited
    exec env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" "$BIN" "$MUSIC" >"$dir/out.log" 2>&1
  ) &
  QUENZO_PID=$!
  for _ in $(seq 1 600); do
    kill -0 "$QUENZO_PID" 2>/dev/null || break
    # The shell that starts the program catches SIGTERM too: only the program's own handler counts.
    if [[ "$(cat "/proc/$QUENZO_PID/comm" 2>/dev/null)" == quenzo ]]; then
      caught="$(sed -n 's/^SigCgt:\t//p' "/proc/$QUENZO_PID/status" 2>/dev/null)"
      [[ -n "$caught" ]] && (((16#$caught >> 14) & 1)) && break
    fi
    sleep 0.1
  done
  sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
  kill -TERM "$QUENZO_PID" 2>/dev/null
  verdict=""
  for _ in $(seq 1 300); do
    kill -0 "$QUENZO_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$QUENZO_PID" 2>/dev/null; then
    target="$(pgrep -P "$QUENZO_PID" -x quenzo || echo "$QUENZO_PID")"
    stacks "$target" "$dir/stacks.txt"
    kill -KILL "$QUENZO_PID" 2>/dev/null
    verdict=hang
  fi
  status=0
  wait "$QUENZO_PID" || status=$?
  QUENZO_PID=""
  # Ended with 0 meanwhile: it was exiting, slowly (a sanitizer's process takes long to tear down on
  # a loaded machine, and cannot be attached to by then).
  [[ $verdict == hang && $status -eq 0 ]] && verdict=slow
  if [[ -z "$verdict" ]]; then
    if grep -qE 'ERROR: AddressSanitizer|WARNING: ThreadSanitizer|ERROR: ThreadSanitizer|runtime error:|ERROR: LeakSanitizer' "$dir/out.log"; then
      verdict=report
    elif ((status > 128)); then
      verdict=crash
    elif grep -q "la fenêtre ne peut pas être créée" "$dir/out.log"; then
      verdict=window
    elif ((status != 0)); then
      verdict=failure
    else
      verdict=clean
    fi
  fi
  core="$(ls "$dir"/core* 2>/dev/null | head -n 1)"
  [[ -n "$core" ]] && stacks "$core" "$dir/stacks.txt"
  case $verdict in
    clean) ((++clean)); rm -rf "$dir" ;;
    crash) ((++crashed)) ;;
    hang) ((++hung)) ;;
    slow) ((++slow)); rm -rf "$dir/home" ;;
    window) ((++window)); rm -rf "$dir/home" ;;
    report) ((++reported)) ;;
    failure) ((++failed)) ;;
  esac
  if [[ $verdict != clean ]]; then
    echo "lancement $n ($wait_ms ms) : $verdict, code $status, dans $dir"
  fi
done

echo "launch_loop: $launches lancements de $BIN : $clean propres, $crashed plantages, $hung blocages," \
  "$slow sorties lentes (code 0 après plus de 30 s), $reported rapports de sanitizer, $failed autres échecs," \
  "$window fenêtres non créées ;" \
  "dossiers dans $out"
((crashed + hung + reported + failed == 0))
