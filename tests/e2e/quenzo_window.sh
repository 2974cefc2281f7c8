# Shared by the end-to-end scripts that drive Quenzo's window: a private home removed at exit with
# the Quenzo process still running, and the search for the window by its exact title.
# Source it after defining `fail` and sourcing scripts/lib/limit.sh.

# A home of its own: nothing read from or written to the real settings.
RUN_HOME="$(mktemp -d)"
QUENZO_PID=""
cleanup() {
  if [[ -n "$QUENZO_PID" ]] && kill -0 "$QUENZO_PID" 2>/dev/null; then kill -KILL "$QUENZO_PID" 2>/dev/null || true; fi
  rm -rf "$RUN_HOME"
}
trap cleanup EXIT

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
