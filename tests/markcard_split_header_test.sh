#!/usr/bin/env bash
# A photo whose header is split across clusters, on cards that mkfs.vfat
# made and mcopy filled: an Exif photo with a large thumbnail (exiftool's
# ThumbnailImage, 20-40 KB, so that its APP1 segment spans many clusters)
# is written into a hole that a deleted file left near the data area's
# start, with another file after the hole: its first fragment ends inside
# its Exif segment, and the rest of its header and all its coded data lie
# after the other file. On 512-byte and 1 KiB clusters, with holes of two
# and of three clusters; and Debian's sample phone photos as they are
# (Exif segments of 10 to 26 KB, thumbnails included) on 4 KiB clusters,
# with holes of one and of two: each photo must come back byte for byte,
# and every join must be it or its thumbnail.
#   markcard_split_header_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "dosfstools mtools libjpeg-turbo-progs libimage-exiftool-perl python3" \
  mkfs.vfat mcopy mdel djpeg cjpeg exiftool python3
require_sample_photos
require_joins "$markcard"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export MTOOLS_SKIP_CHECK=1
sample="$samples/pic2/IMG_20200608_111614.jpg"
djpeg -scale 1/4 "$sample" | cjpeg -quality 85 > photo.jpg
djpeg -scale 1/8 "$sample" | cjpeg -quality 50 > thumb.jpg
exiftool -q -overwrite_original -Make=Carve "-ThumbnailImage<=thumb.jpg" photo.jpg
head -c 3000 /dev/urandom > other.bin

failures=0
cases=()
for cluster in 512 1024; do
  for hole in 2 3; do cases+=("$cluster $hole photo.jpg thumb.jpg"); done
done
for sample in pic1/IMG_20200827_231612 pic2/IMG_20200124_231153 pic2/IMG_20200608_111614 \
  pic2/IMG_20191224_234846; do
  name=$(basename "$sample")
  cp "$samples/$sample.jpg" "$name.jpg"
  exiftool -q -b -ThumbnailImage "$name.jpg" > "$name.thumb.jpg"
  for hole in 1 2; do cases+=("4096 $hole $name.jpg $name.thumb.jpg"); done
done
for case in "${cases[@]}"; do
  read -r cluster hole photo thumb <<< "$case"
  what="$photo on $cluster-byte clusters, a hole of $hole"
  rm -f card.img
  truncate -s 16M card.img
  mkfs.vfat -s $((cluster / 512)) -S 512 card.img > /dev/null
  head -c $((hole * cluster)) /dev/urandom > hole.bin
  mcopy -i card.img hole.bin ::hole.bin
  mcopy -i card.img other.bin ::other.bin
  mdel -i card.img ::hole.bin
  mcopy -i card.img "$photo" ::photo.jpg
  rm -rf out
  timeout 120 "${emulator[@]}" "$markcard" -q card.img out ||
    { echo "FAILED: markcard on $what"; failures=$((failures + 1)); continue; }
  if ! told=$(python3 - card.img out "$photo" "$thumb" "$cluster" <<'PY'
import glob, sys, xml.etree.ElementTree as tree
card, out = sys.argv[1], sys.argv[2]
photo, thumb = open(sys.argv[3], "rb").read(), open(sys.argv[4], "rb").read()
cluster = int(sys.argv[5])
def fail(why):
  print(why)
  sys.exit(1)
source = open(card, "rb").read()
start = source.find(photo[:cluster])
if start < 0 or source[start:start + len(photo)] == photo:
  fail("the photo is not fragmented on the card")
# The first fragment (the hole) ends inside the Exif segment.
at = 2
while photo[at + 1] != 0xE1:
  at += 2 + photo[at + 2] * 256 + photo[at + 3]
exif_end = at + 2 + photo[at + 2] * 256 + photo[at + 3]
first = next(k for k in range(0, len(photo), cluster)
           if source[start + k:start + k + cluster] != photo[k:k + cluster])
if not at < first < exif_end:
  fail("the first fragment (%d bytes) ends outside the Exif segment" % first)
if photo not in [open(p, "rb").read() for p in glob.glob(out + "/*/*.jpg")]:
  fail("the photo is not back whole")
# Every join is the photo, or its thumbnail (a whole image inside it).
d = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
m = "{urn:x-jpegcarve:markcard:1}"
root = tree.parse(out + "/report.xml").getroot()
for record in root.iter(d + "fileobject"):
  if record.find(m + "reassembled") is None:
      continue
  joined = open(out + "/" + record.find(d + "filename").text, "rb").read()
  if joined not in (photo, thumb):
      fail("a join of %d bytes is neither the photo nor its thumbnail" % len(joined))
PY
  ); then
    echo "FAILED: $what: $told"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "PASSED"
