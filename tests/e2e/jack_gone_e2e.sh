#!/usr/bin/env bash
# End to end: Quenzo plays on the virtual sound device, its JACK server is killed, and SIGTERM then
# closes Quenzo through the normal shutdown: it ends within 5 s with code 0, never in an abort.
# Runs inside a display and the virtual sound devices, whose server it kills:
#   scripts/virtual-sound scripts/virtual-display tests/e2e/jack_gone_e2e.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/limit.sh   # every outside command waited for has a time limit

fail() { echo "jack_gone_e2e: $*" >&2; exit 1; }

source tests/e2e/needs.sh
require_e2e xdotool jack_lsp pgrep

source tests/e2e/quenzo_window.sh   # RUN_HOME, QUENZO_PID, cleanup, find_quenzo_window, await...

# The server scripts/virtual-sound started for this run.
jackd_pid="$(pgrep -x jackd -a | awk -v name="$JACK_DEFAULT_SERVER" '{ for (i = 2; i < NF; ++i) if ($i == "--name" && $(i + 1) == name) print $1 }' | head -n 1)"
[[ -n "$jackd_pid" ]] || fail "aucun serveur JACK « $JACK_DEFAULT_SERVER »"

HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" build/quenzo >"$RUN_HOME/out.log" 2>&1 &
QUENZO_PID=$!
find_quenzo_window

# The engine's master stream: a client of this process connected to the first playback port.
engine_connected() {
  limit --quiet 5 jack_lsp -c | awk '/^system:playback_1$/ {on=1; next} /^[^ ]/ {on=0} on' | grep -q "P\.$QUENZO_PID\."
}
await 30 "le moteur ne joue pas sur le périphérique virtuel" engine_connected

# The server goes as a crash takes it; Quenzo plays on into nothing for a second.
kill -KILL "$jackd_pid"
sleep 1
kill -0 "$QUENZO_PID" 2>/dev/null || fail_with_log "Quenzo s'est arrêté avec le serveur"

kill -TERM "$QUENZO_PID"
start_ms=$(($(date +%s%N) / 1000000))
while kill -0 "$QUENZO_PID" 2>/dev/null && (($(date +%s%N) / 1000000 - start_ms < 30000)); do sleep 0.05; done
kill -0 "$QUENZO_PID" 2>/dev/null && fail_with_log "Quenzo ne s'est pas arrêté 30 s après SIGTERM"
status=0
wait "$QUENZO_PID" || status=$?
QUENZO_PID=""
took_ms=$(($(date +%s%N) / 1000000 - start_ms))
[[ "$status" -eq 0 ]] || fail_with_log "code de sortie $status après SIGTERM, $took_ms ms après"
((took_ms <= 5000)) || fail_with_log "arrêt en $took_ms ms après SIGTERM"
echo "jack_gone_e2e: OK (serveur JACK tué, SIGTERM, sortie 0 en $took_ms ms)"
