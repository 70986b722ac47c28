# Sourced by the system tests that need tools beyond the build's:
#   require_tools "PACKAGES" TOOL...
# returns when every TOOL is on PATH. Otherwise the test ends: skipped
# (77), naming the packages that bring them, or failed under CI=true, where
# every tool of the test group must be there.
require_tools() {
  local packages=$1
  shift
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "${CI:-}" = true ]; then
    echo "FAILED: ${missing[*]} missing under CI"
    exit 1
  fi
  echo "SKIPPED: ${missing[*]} not installed ($packages)"
  exit 77
}
