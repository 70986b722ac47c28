#!/usr/bin/env bash
# Builds the Debian package and holds it to lintian: no error and no warning.
# Notes and informational tags (hardening hints) are printed, not counted.
#   lintian_test.sh BUILD_DIR
set -euo pipefail
build=$1

# shellcheck source=tests/require_tools.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
require_tools "lintian" lintian

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" > /dev/null)
deb=$(ls "$scratch"/package/*.deb)

# lintian warns on stderr that it runs as root; its findings go to stdout.
status=0
lintian --display-info --fail-on error,warning "$deb" > "$scratch/findings" 2> "$scratch/notes" \
  || status=$?
cat "$scratch/findings"
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' "$scratch/findings"; then
  echo "FAILED: lintian exits with $status on $(basename "$deb")"
  grep -v 'root privileges' "$scratch/notes" || true
  exit 1
fi
echo "lintian: 0 errors, 0 warnings on $(basename "$deb")"
