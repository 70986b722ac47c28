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

# The sample photos of forensics-samples-files, in $samples.
require_sample_photos() {
  samples=/usr/share/forensics-samples/original-files
  [ -d "$samples" ] || lacking "no $samples (forensics-samples-files)"
}

# Ends the test skipped where MARKCARD (run under $CARVE_EMULATOR) joins no
# fragments: a build without libjpeg, as the cross builds are, under CI too.
require_joins() {
  local emulator
  read -ra emulator <<< "${CARVE_EMULATOR:-}"
  "${emulator[@]}" "$1" --version | grep -q "^fragmented photos: joined" && return 0
  echo "SKIPPED: this build joins no fragments (no libjpeg)"
  exit 77
}
