#!/usr/bin/env bash
# Start-up under load: launches build/quenzo again and again, each time as a first run (a home of
# its own) on a music folder, all on the one display it is given, and counts the launches whose
# window never came. Each launch waits for its window, then closes it with SIGTERM. Meanwhile
# short-lived X clients come and go on the display (build/quenzo_x_churn), as the end-to-end
# scripts' xdotool calls do, only faster.
# On a server that resets when its last client leaves (Xvfb as `xvfb-run` starts it), every one of
# them that leaves alone makes the server drop the connections that reach it during the reset: the
# window must open all the same. Prints one line per refused launch with what the program said, then
#   window_launches: {refused} refusées sur {n} lancements
# and ends with status 1 when any launch was refused.
#
#   xvfb-run -a bench/window_launches.sh [N]                      # 100 launches by default
#   timeout 900 stress-ng --cpu 16 --quiet & xvfb-run -a bench/window_launches.sh 100
#
# Not part of scripts/test: 100 launches take minutes on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/limit.sh

fail() { echo "window_launches: $*" >&2; exit 2; }
[[ -n "${DISPLAY:-}" ]] || fail "pas d'écran (lancer sous xvfb-run)"
[[ -x build/quenzo && -x build/quenzo_x_churn ]] || fail "build/quenzo ou build/quenzo_x_churn manque (ninja -C build)"
command -v xdotool >/dev/null || fail "xdotool manque"

launches="${1:-100}"
WORK="$(mktemp -d)"
QUENZO_PID=""
CHURN_PID=""
cleanup() {
  if [[ -n "$QUENZO_PID" ]] && kill -0 "$QUENZO_PID" 2>/dev/null; then kill -KILL "$QUENZO_PID" 2>/dev/null || true; fi
  if [[ -n "$CHURN_PID" ]]; then kill "$CHURN_PID" 2>/dev/null || true; wait "$CHURN_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

MUSIC="$WORK/Musique"
mkdir -p "$MUSIC"
limit 30 sox -n -r 44100 -c 2 -b 16 "$MUSIC/la 440.wav" synth 5 sine 440 gain -6

# Waits up to 60 s for the window titled "Quenzo" of QUENZO_PID. Returns 1 when the process ended
# first, 2 when no window came.
wait_for_window() {
  for _ in $(seq 1 600); do
    kill -0 "$QUENZO_PID" 2>/dev/null || return 1
    [[ -n "$(limit --quiet 5 xdotool search --pid "$QUENZO_PID" --name '^Quenzo$' 2>/dev/null | head -n 1 || true)" ]] && return 0
    sleep 0.1
  done
  return 2
}

# The clients that come and go.
build/quenzo_x_churn &
CHURN_PID=$!

refused=0
for ((i = 1; i <= launches; i++)); do
  home="$WORK/home-$i"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" build/quenzo "$MUSIC" >"$home/out.log" 2>&1 &
  QUENZO_PID=$!
  outcome=0
  wait_for_window || outcome=$?
  if ((outcome != 0)); then
    refused=$((refused + 1))
    ((outcome == 1)) && why="s'est arrêté" || why="aucune fenêtre après 60 s"
    echo "lancement $i : $why : $(tr '\n' ' ' <"$home/out.log")"
  fi
  if kill -0 "$QUENZO_PID" 2>/dev/null; then
    kill -TERM "$QUENZO_PID"
    for _ in $(seq 1 2000); do kill -0 "$QUENZO_PID" 2>/dev/null || break; sleep 0.01; done
    kill -KILL "$QUENZO_PID" 2>/dev/null || true
  fi
  wait "$QUENZO_PID" 2>/dev/null || true
  QUENZO_PID=""
  rm -rf "$home"
done
echo "window_launches: $refused refusées sur $launches lancements"
((refused == 0))
