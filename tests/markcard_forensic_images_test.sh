#!/usr/bin/env bash
# markcard's default pieces on file system images made elsewhere: Debian's
# forensics-samples images of FAT, exFAT, ext4 and NTFS, each holding the 9
# sample photos of forensics-samples-files (folder pic2 deleted). A photo
# comes back when a piece equals it byte for byte. The counts must be
# exactly these, so that a change in either direction shows; ext4 and NTFS
# store one photo each in two fragments, its rest before its first. A build
# with libjpeg puts those two back together (their records give both runs,
# and the reports still validate against the DFXML schema); --no-reassemble,
# and a build without libjpeg, leave them incomplete.
#   markcard_forensic_images_test.sh MARKCARD SCHEMA
set -euo pipefail
markcard=$(realpath "$1")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
schema=$(realpath "$2")
require_tools "xz-utils python3 libxml2-utils" xz python3 xmllint
samples=/usr/share/forensics-samples
if "${emulator[@]}" "$markcard" --version | grep -q "^fragmented photos: joined"; then
  joined=9
else
  joined=8
fi
# file system:photos whole[:options]
expected="vfat:9 exfat:9 ext4:$joined ntfs:$joined ext4:8:--no-reassemble ntfs:8:--no-reassemble"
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
  IFS=: read -r file_system count options <<< "$entry"
  xz -dc "$samples/fs.$file_system.xz" > fs.img
  rm -rf out
  # shellcheck disable=SC2086 # the options are words
  timeout 120 "${emulator[@]}" "$markcard" -q $options fs.img out ||
    { echo "FAILED: markcard $options on fs.$file_system"; failures=$((failures + 1)); continue; }
  whole=$(python3 - "$samples/original-files" out <<'PY'
import glob, os, sys
originals = [p for p in glob.glob(sys.argv[1] + "/pic*/*") if p.lower().endswith(".jpg")]
pieces = {open(p, "rb").read() for p in glob.glob(sys.argv[2] + "/*/*")
          if os.path.isfile(p) and not p.endswith("/index.html")}
print(sum(open(p, "rb").read() in pieces for p in originals))
PY
)
  echo "fs.$file_system $options: $whole of 9 photos whole (expected $count)"
  [ "$whole" = "$count" ] || failures=$((failures + 1))
  # A reassembled photo's record: both runs, no mark of the broken piece.
  if [ "$count" = 9 ] && { [ "$file_system" = ext4 ] || [ "$file_system" = ntfs ]; }; then
    want=1
  else
    want=0
  fi
  records=$(python3 - out/report.xml <<'PY'
import sys, xml.etree.ElementTree as tree
d = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
m = "{urn:x-jpegcarve:markcard:1}"
joined = [f for f in tree.parse(sys.argv[1]).getroot().iter(d + "fileobject")
          if f.find(m + "reassembled") is not None]
sound = all(len(f.findall(d + "byte_runs/" + d + "byte_run")) == 2 and
            f.find(m + "incomplete") is None for f in joined)
print(len(joined) if sound else "unsound")
PY
)
  [ "$records" = "$want" ] ||
    { echo "FAILED: fs.$file_system $options: reassembled records: $records"; failures=$((failures + 1)); }
  # The report names exactly the photos in DIR, as the manual's XPath
  # example lists them: a piece a join replaced is gone from both.
  reported=$(xmllint --xpath '/*/*[local-name()="fileobject"]/*[local-name()="filename"]/text()' \
    out/report.xml | sort)
  filed=$(cd out && find . -mindepth 2 -maxdepth 2 -type f -not -name index.html | sed 's|^\./||' | sort)
  [ "$reported" = "$filed" ] ||
    { echo "FAILED: fs.$file_system $options: the report names other files than DIR holds"
      diff <(echo "$reported") <(echo "$filed"); failures=$((failures + 1)); }
  xmllint --noout --schema "$schema" out/report.xml 2> xmllint.log ||
    { echo "FAILED: fs.$file_system $options: report invalid"; cat xmllint.log; failures=$((failures + 1)); }
done
# The summary line has the shape the manual's sample gives it, numbers
# aside.
manual=$(dirname "$0")/../man/markcard.1
if [ "$joined" = 9 ] && [ -f "$manual" ]; then
  xz -dc "$samples/fs.ext4.xz" > fs.img
  rm -rf out
  timeout 120 "${emulator[@]}" "$markcard" fs.img out 2> summary.txt ||
    { echo "FAILED: markcard on fs.ext4 for its summary"; failures=$((failures + 1)); }
  shape() { sed -e "s/; report in .*//" -e 's/[0-9][0-9.]*/N/g'; }
  printed=$(tail -n 1 summary.txt | shape)
  sampled=$(grep '^markcard: [0-9]* photos (' "$manual" | head -n 1 | shape)
  [ "$printed" = "$sampled" ] ||
    { echo "FAILED: the summary printed: $printed; the manual's sample: $sampled"
      failures=$((failures + 1)); }
fi
[ "$failures" -eq 0 ] || { echo "FAILED: $failures file systems"; exit 1; }
echo "PASSED"
