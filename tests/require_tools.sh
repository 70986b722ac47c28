# Sourced by the system tests that need what the build does not:
#   require_tools "PACKAGES" TOOL...
# returns when every TOOL is on PATH;
#   lacking "WHAT IS MISSING"
# ends the test for any other lack (a mount refused, a device missing).
# Either way the test ends skipped (77), saying what is missing, or failed
# under CI=true, where everything the test group needs must be there.
lacking() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $1, under CI"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}

require_tools() {
  local packages=$1
  shift
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  lacking "${missing[*]} not installed ($packages)"
}
