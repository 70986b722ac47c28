#!/usr/bin/env bash
# The users' case: JPEG images on a FAT file system, one of them deleted,
# carved from the raw image of the file system. Every image must decode from
# its recovered piece to exactly the pixels of its original, and the piece
# files must be exactly those that the offset list implies.
#   disk_image_test.sh IMAGES_DIR MARKSCAN MARKCUT
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
set -euo pipefail
images=$1
markscan=$2
markcut=$3
read -ra emulator <<< "${CARVE_EMULATOR:-}"

# shellcheck source=tests/require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools "dosfstools, mtools, libjpeg-turbo-progs" mkfs.vfat mcopy mdel cjpeg djpeg sha256sum

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir originals carve

# Images of different sizes, re-encoded from the bundled sample.
n=0
for source in "$images"/*.jpg; do
  djpeg "$source" > picture.ppm
  djpeg -scale 2/1 "$source" > large.ppm
  for variant in "cjpeg -quality 40 picture.ppm" "cjpeg -quality 97 picture.ppm" \
                 "cjpeg -quality 80 large.ppm" "cjpeg -quality 90 -progressive large.ppm"; do
    $variant > candidate.jpg
    # Pieces are at least 1024 bytes; smaller images would share one.
    if [ "$(stat -c %s candidate.jpg)" -ge 1100 ]; then
      n=$((n + 1))
      mv candidate.jpg "originals/photo$n.jpg"
    fi
  done
done
rm -f picture.ppm large.ppm candidate.jpg

# Files of other kinds between them.
head -c 30000 /dev/urandom | tr '\377' '\376' > other-random.bin
printf 'not an image\n%.0s' $(seq 1 500) > other-notes.txt
djpeg "$images/image1.jpg" > other-picture.ppm

mkfs.vfat -C -n CARVE disk.img 8192 > /dev/null
export MTOOLS_SKIP_CHECK=1
for file in originals/*.jpg; do
  mcopy -i disk.img "$file" ::/
  case $(basename "$file") in
    photo3.jpg) mcopy -i disk.img other-random.bin ::/ ;;
    photo7.jpg) mcopy -i disk.img other-notes.txt ::/ ;;
    photo11.jpg) mcopy -i disk.img other-picture.ppm ::/ ;;
  esac
done
# What a recovery is for: a deleted image.
mdel -i disk.img ::/photo5.jpg

cp disk.img carve/test.db
(cd carve && "${emulator[@]}" "$markscan" && "${emulator[@]}" "$markcut")

# The pieces the list implies: from each offset to the first later one at
# least 1024 bytes past it; a piece that the list leaves short is not cut.
awk '{ sub(/\r$/, ""); v[n++] = $0 } END {
  b = v[0]; k = 1
  while (k < n) {
    e = v[k++]
    while (e - b < 1024) { if (k >= n) exit; e = v[k++] }
    print b, e; b = e
  }
}' carve/out.txt > implied.txt
while read -r from to; do
  dd if=carve/test.db bs=64K iflag=skip_bytes,count_bytes skip="$from" count=$((to - from)) \
     status=none | sha256sum | cut -d' ' -f1
done < implied.txt | sort > implied.sha
(cd carve && for piece in *.jpg; do sha256sum < "$piece" | cut -d' ' -f1; done) | sort > pieces.sha
if ! cmp -s implied.sha pieces.sha; then
  echo "FAILED: the piece files are not those the list implies"
  diff implied.sha pieces.sha || true
  exit 1
fi

# Every image, the deleted one too, decodes from its piece to its pixels.
recovered=0
for original in originals/*.jpg; do
  size=$(stat -c %s "$original")
  found=
  for piece in carve/*.jpg; do
    if cmp -s -n "$size" "$original" "$piece"; then found=$piece; break; fi
  done
  if [ -z "$found" ]; then
    echo "FAILED: no piece begins with $(basename "$original")"
    exit 1
  fi
  if ! cmp -s <(djpeg "$original") <(djpeg "$found" 2> /dev/null); then
    echo "FAILED: $(basename "$original") does not decode to its pixels from $found"
    exit 1
  fi
  recovered=$((recovered + 1))
done
echo "recovered $recovered of $n images from a FAT image, the deleted one included; $(wc -l < implied.txt) pieces as the list implies"
