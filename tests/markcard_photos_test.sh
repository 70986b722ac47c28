#!/usr/bin/env bash
# markcard's default pieces on a FAT32 card laid out by mkfs.vfat and mcopy
# from photos that no one here wrote: Debian's sample photos
# (forensics-samples-files: five Exif photos from phones, a camera's JFIF
# photo with an Exif thumbnail, three others), the other sample files beside
# them, and the fixtures of tests/fixtures/jpeg (Exif with a thumbnail, bare,
# Adobe APP14, comment first). Some of them are deleted again, as a user
# deletes photos. Every photo, deleted or not, must come back as a piece
# that equals it byte for byte and that djpeg decodes to the same pixels;
# no piece may be incomplete. The same card with --type=jfif must still
# finish, with only pieces that start FF D8 FF E0.
#   markcard_photos_test.sh MARKCARD FIXTURE_DIR
set -euo pipefail
markcard=$(realpath "$1")
fixtures=$(realpath "$2")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "dosfstools mtools libjpeg-turbo-progs python3" mkfs.vfat mcopy mdel djpeg python3
samples=/usr/share/forensics-samples/original-files
if [ ! -d "$samples" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $samples missing under CI (forensics-samples-files)"
    exit 1
  fi
  echo "SKIPPED: no $samples (forensics-samples-files)"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir photos
cp "$samples"/pic1/* "$samples"/pic2/* photos/
cp "$fixtures"/*.jpg photos/
# 512-byte clusters: the smallest FAT32 that mkfs.vfat makes is some 33 MB.
mkfs.vfat -F 32 -s 1 -S 512 -C card.img $((64 * 1024)) > /dev/null
for file in photos/*; do mcopy -i card.img "$file" "::$(basename "$file")"; done
for deleted in IMG_20200124_231153.jpg debian_logo.jpg bare.jpg d-debian.xcf; do
  mdel -i card.img "::$deleted"
done

timeout 120 "${emulator[@]}" "$markcard" card.img out 2> summary.log ||
  { cat summary.log; echo "FAILED: markcard on the card"; exit 1; }
timeout 120 "${emulator[@]}" "$markcard" --type=jfif -q card.img jfif ||
  { echo "FAILED: markcard --type=jfif on the card"; exit 1; }
cat summary.log

python3 - <<'PY'
import glob, os, re, subprocess, sys
failures = []
pieces = {}
for path in [p for p in glob.glob("out/*/*") if os.path.isfile(p) and not p.endswith("/index.html")]:
    pieces.setdefault(open(path, "rb").read(), path)
report = open("out/report.xml").read()
if "markcard:incomplete" in report:
    failures.append("a piece is incomplete: " + re.findall(r'<markcard:incomplete[^>]*>', report)[0])
def pixels(path):
    return subprocess.run(["djpeg", "-ppm", path], capture_output=True, check=True).stdout
photos = sorted(p for p in glob.glob("photos/*") if p.lower().endswith((".jpg", ".jpeg")))
for photo in photos:
    data = open(photo, "rb").read()
    if data not in pieces:
        failures.append(f"{photo}: no piece equals it")
        continue
    if pixels(photo) != pixels(pieces[data]):
        failures.append(f"{photo}: its piece decodes to other pixels")
for path in glob.glob("jfif/*/*.jpg"):
    if open(path, "rb").read(4) != b"\xff\xd8\xff\xe0":
        failures.append(f"--type=jfif: {path} does not start FF D8 FF E0")
if not glob.glob("jfif/*/*.jpg"):
    failures.append("--type=jfif made no piece")
for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print(f"PASSED: {len(photos)} photos back whole, {len(pieces)} pieces")
PY
