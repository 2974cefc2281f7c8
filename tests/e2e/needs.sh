# What every end-to-end script checks before it starts: a display, the virtual sound devices, the
# built program, and the outside tools it names. Source it after defining `fail`.

# Usage: require_e2e TOOL...
require_e2e() {
  [[ -n "${DISPLAY:-}" ]] || fail "pas d'écran (lancer sous scripts/virtual-display)"
  [[ -n "${JACK_DEFAULT_SERVER:-}" ]] || fail "pas de périphériques son virtuels (lancer sous scripts/virtual-sound)"
  [[ -x build/quenzo ]] || fail "build/quenzo manque (scripts/setup)"
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || fail "$tool manque"; done
}
