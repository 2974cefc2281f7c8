# Time limits for the test scripts, so that a stuck command fails the run in seconds instead of
# holding CI. Source it, then run every outside command the script waits for through `limit`:
#
#   source scripts/lib/limit.sh
#   limit 5 jack_lsp -c                  # 5 s to finish
#   limit --quiet 5 xdotool search ...   # the same, the command's own stderr discarded
#
# Past its time the command and every process it started get SIGTERM, then SIGKILL 5 s later;
# `limit` then says which command it stopped and returns 124 (137 after SIGKILL). Otherwise it
# returns the command's own status. A SIGINT or SIGTERM to the script reaches the command too.
# Only real commands can be limited, not shell functions.
limit() {
  local quiet=0
  if [[ $1 == --quiet ]]; then quiet=1; shift; fi
  local seconds=$1
  shift
  # timeout leads a process group of its own (to stop the command's children with it), out of
  # reach of signals sent to the script's group: the trap passes them on.
  if ((quiet)); then
    timeout --kill-after=5 "$seconds" "$@" 2>/dev/null &
  else
    timeout --kill-after=5 "$seconds" "$@" &
  fi
  local pid=$!
  trap "kill -TERM $pid 2>/dev/null" INT TERM
  local status=0
  wait "$pid" || status=$?
  # A trapped signal ends `wait` early: wait again until the command is really gone.
  while kill -0 "$pid" 2>/dev/null; do
    status=0
    wait "$pid" || status=$?
  done
  trap - INT TERM
  if ((status == 124 || status == 137)); then
    echo "limite de temps : « $* » arrêté après $seconds s" >&2
  fi
  return "$status"
}
