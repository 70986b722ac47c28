#!/usr/bin/env bash
# Fragmented photos on cards that the file systems' own tools laid out, put
# back together by markcard:
#   - ext2 with 1 KiB blocks and ext3 with 4 KiB blocks, made by mkfs and
#     filled by debugfs's write (no mount): every file past 12 blocks has
#     its indirect block among its data (past 268 KiB of 1 KiB blocks, the
#     double indirect one and another after it), and some photos are
#     deleted again, so that markcard carves them;
#   - FAT32 made by mkfs.vfat, filled by mcopy, whose allocation goes on
#     from the last cluster it gave: a file is deleted near the data area's
#     start, the card is filled but for some 50 KB at its end, and the next
#     photo written there wraps round to the freed clusters, so that its
#     first fragment is cut by the source's end.
# The photos are Debian's sample photos coded again by cjpeg, at a quarter
# and a half of their size. Every photo must come back byte for byte, no
# piece may stay incomplete, and every joined piece must be one of them.
#   markcard_tool_fragments_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "e2fsprogs dosfstools mtools libjpeg-turbo-progs python3" \
  mkfs.ext2 mkfs.ext3 debugfs mkfs.vfat mcopy mdel minfo djpeg cjpeg python3
require_sample_photos
require_joins "$markcard"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export MTOOLS_SKIP_CHECK=1
mkdir photos
for photo in "$samples"/pic*/*.[jJ][pP][gG]; do
  name=$(basename "${photo%.*}")
  djpeg -scale 1/4 "$photo" | cjpeg -quality 85 > "photos/$name.jpg"
done
# Past the double indirect block's place (268 KiB of 1 KiB blocks).
djpeg -scale 1/2 "$samples/pic2/IMG_20200608_111614.jpg" | cjpeg -quality 90 > photos/half.jpg

failures=0
# Runs markcard on card.img; every photo named must come back whole.
check() {
  local what=$1
  shift
  rm -rf out
  timeout 120 "${emulator[@]}" "$markcard" -q card.img out ||
    { echo "FAILED: markcard on $what"; failures=$((failures + 1)); return; }
  local told
  told=$(python3 - out "$@" <<'PY'
import glob, sys, xml.etree.ElementTree as tree
d = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
m = "{urn:x-jpegcarve:markcard:1}"
out, photos = sys.argv[1], sys.argv[2:]
originals = {open(p, "rb").read(): p for p in photos}
pieces = {p: open(p, "rb").read() for p in glob.glob(out + "/*/*.jpg")}
missing = [p for p in photos if open(p, "rb").read() not in pieces.values()]
root = tree.parse(out + "/report.xml").getroot()
# A joined piece's record names the incomplete one it replaces.
records = [f for f in root.iter(d + "fileobject") if f.find(d + "filename") is not None]
replaced = {f.find(m + "reassembled").get("replaces") for f in records
            if f.find(m + "reassembled") is not None}
incomplete = [f.find(d + "filename").text for f in records
              if f.find(m + "incomplete") is not None and
              f.find(d + "filename").text not in replaced]
wrong, joined = [], 0
for f in records:
    if f.find(m + "reassembled") is not None:
        joined += 1
        name = f.find(d + "filename").text
        if pieces.get(out + "/" + name) not in originals:
            wrong.append(name)
print("missing=%s incomplete=%s wrong=%s joined=%d" % (missing, incomplete, wrong, joined))
PY
)
  echo "$what: $told"
  case $told in
    "missing=[] incomplete=[] wrong=[] joined="[1-9]*) ;;
    *) echo "FAILED: $what"; failures=$((failures + 1)) ;;
  esac
}

# ext2, 1 KiB blocks; ext3, 4 KiB blocks.
for entry in ext2:1024:16 ext3:4096:32; do
  IFS=: read -r kind block megabytes <<< "$entry"
  rm -f card.img
  truncate -s "${megabytes}M" card.img
  "mkfs.$kind" -q -F -b "$block" card.img
  for photo in photos/*.jpg; do
    debugfs -w -R "write $photo $(basename "$photo")" card.img > /dev/null 2>&1
  done
  for deleted in IMG_20191224_234846.jpg d-debian.jpg IMG_1054.jpg; do
    debugfs -w -R "rm $deleted" card.img > /dev/null 2>&1
  done
  check "$kind with $block-byte blocks" photos/*.jpg
done

# FAT32 whose allocation wraps round.
rm -f card.img
mkfs.vfat -F 32 -s 1 -S 512 -C card.img $((34 * 1024)) > /dev/null
head -c 4000000 /dev/urandom > first.bin
mcopy -i card.img first.bin ::first.bin
free=$(minfo -i card.img :: | sed -n 's/.*free clusters=\([0-9]*\).*/\1/p')
head -c $(((free - 100) * 512)) /dev/urandom > filler.bin
mcopy -i card.img filler.bin ::filler.bin
mdel -i card.img ::first.bin
wrapped=photos/IMG_20191224_234846.jpg
mcopy -i card.img "$wrapped" ::wrapped.jpg
# The layout is the one meant: the photo's first bytes in the card's last
# clusters, its rest near the data area's start.
python3 - card.img "$wrapped" <<'PY' || { echo "FAILED: mcopy did not wrap the photo round"; exit 1; }
import sys
card, photo = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
head = card.find(photo[:512])
tail = len(card) - head
rest = card.find(photo[tail:tail + 512])
sys.exit(0 if 0 < tail < len(photo) and 0 < rest < head and card[head:] == photo[:tail] else 1)
PY
check "FAT32 wrapped round" "$wrapped"
# The pass cut its first piece at the source's end; the finished report of
# the run that joined it names only the joined photo.
rm -rf out
timeout 120 "${emulator[@]}" "$markcard" -q --no-reassemble card.img out
grep -q 'reason="source-end"' out/report.xml ||
  { echo "FAILED: the wrapped photo's first piece was not cut by the source's end"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "FAILED: $failures cards"; exit 1; }
echo "PASSED"
