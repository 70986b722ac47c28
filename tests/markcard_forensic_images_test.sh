#!/usr/bin/env bash
# markcard's default pieces on file system images made elsewhere: Debian's
# forensics-samples images of FAT, exFAT, ext4 and NTFS, each holding the 9
# sample photos of forensics-samples-files (folder pic2 deleted). A photo
# comes back when a piece equals it byte for byte. The counts must be
# exactly these, so that a change in either direction shows; ext4 and NTFS
# store one photo each in fragments.
#   markcard_forensic_images_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "xz-utils python3" xz python3
samples=/usr/share/forensics-samples
expected="vfat:9 exfat:9 ext4:8 ntfs:8"
for entry in $expected; do
  if [ ! -f "$samples/fs.${entry%%:*}.xz" ]; then
    if [ "${CI:-}" = true ]; then
      echo "FAILED: $samples/fs.${entry%%:*}.xz missing under CI (forensics-samples-all)"
      exit 1
    fi
    echo "SKIPPED: no $samples/fs.${entry%%:*}.xz (forensics-samples-all)"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
failures=0
for entry in $expected; do
  file_system=${entry%%:*}
  xz -dc "$samples/fs.$file_system.xz" > fs.img
  rm -rf out
  timeout 120 "${emulator[@]}" "$markcard" -q fs.img out ||
    { echo "FAILED: markcard on fs.$file_system"; failures=$((failures + 1)); continue; }
  whole=$(python3 - "$samples/original-files" out <<'PY'
import glob, os, sys
originals = [p for p in glob.glob(sys.argv[1] + "/pic*/*") if p.lower().endswith(".jpg")]
pieces = {open(p, "rb").read() for p in glob.glob(sys.argv[2] + "/*/*.jpg")}
print(sum(open(p, "rb").read() in pieces for p in originals))
PY
)
  echo "fs.$file_system: $whole of 9 photos whole (expected ${entry#*:})"
  [ "$whole" = "${entry#*:}" ] || failures=$((failures + 1))
done
[ "$failures" -eq 0 ] || { echo "FAILED: $failures file systems"; exit 1; }
echo "PASSED"
