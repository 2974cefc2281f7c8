#!/usr/bin/env bash
# End to end: build/quenzo opens its 1600 × 940 window titled "Quenzo", its engine plays on the
# virtual sound device, it stays up, and SIGTERM closes it through the normal shutdown with exit
# code 0. Runs inside a display and the virtual sound devices:
#   scripts/virtual-sound scripts/virtual-display tests/e2e/window_e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/limit.sh   # every outside command waited for has a time limit

fail() { echo "window_e2e: $*" >&2; exit 1; }

source tests/e2e/needs.sh
require_e2e xdotool jack_lsp

source tests/e2e/quenzo_window.sh   # RUN_HOME, QUENZO_PID, cleanup, find_quenzo_window, await...

HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" build/quenzo >"$RUN_HOME/out.log" 2>&1 &
QUENZO_PID=$!

# The window, by its exact title.
find_quenzo_window
title="$(limit 5 xdotool getwindowname "$window")"
[[ "$title" == "Quenzo" ]] || fail "titre inattendu : $title"
geometry="$(limit 5 xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')"
[[ "$geometry" == "1600x940" ]] || fail "taille de la fenêtre $geometry au lieu de 1600x940"

# The engine's master stream: a client of this process connected to the virtual device's first
# playback port.
engine_connected() {
  limit --quiet 5 jack_lsp -c | awk '/^system:playback_1$/ {on=1; next} /^[^ ]/ {on=0} on' | grep -q "P\.$QUENZO_PID\."
}
await 30 "le moteur ne joue pas sur le périphérique virtuel" engine_connected

# It stays up.
sleep 2
kill -0 "$QUENZO_PID" 2>/dev/null || fail_with_log "Quenzo s'est arrêté tout seul"

# SIGTERM closes the window like its close button; the process ends on its own with code 0.
close_quenzo
[[ ! -e "$RUN_HOME/.config/Quenzo/reglages.txt" ]] || { cat "$RUN_HOME/.config/Quenzo/reglages.txt" >&2; find "$RUN_HOME" >&2; fail "un premier démarrage sur 2 canaux a écrit des réglages"; }
echo "window_e2e: OK (fenêtre $geometry, moteur sur system:playback_1-2, sortie 0)"
