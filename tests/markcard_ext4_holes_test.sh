#!/usr/bin/env bash
# A photo that ext4 laid in three extents, the second before the first: the
# kernel's allocator (a loop mount) fills a hole earlier on the disk when the
# file grows past a block another file took. markcard must join it byte for
# byte, its middle fragment found before its first:
#   - a card of 16 MiB of noise (the free blocks hold no zeros, through
#     which a photo's decode would run on), made ext4 with 4 KiB blocks;
#   - noise files f1, B, f2; the photo's first 10 blocks; a noise file C
#     right after them; B deleted, and the photo's next 12 blocks appended
#     (they go to B's hole, before the first); its rest appended later;
#   - filefrag shows the extents out of order; the photo is deleted (ext4
#     clears its extents), and markcard carves the card.
# The photo is one of Debian's sample photos coded again by cjpeg, at a
# quarter of its size; its cuts (10 and 12 blocks) are ones whose seams the
# proof accepts in any order.
#   markcard_ext4_holes_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "e2fsprogs libjpeg-turbo-progs python3 util-linux" \
  mkfs.ext4 filefrag djpeg cjpeg python3 mount umount
require_sample_photos
require_joins "$markcard"

scratch=$(mktemp -d)
mnt=$scratch/mnt
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" || umount -l "$mnt"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"
mkdir "$mnt"
djpeg -scale 1/4 "$samples/pic2/IMG_20200608_111614.jpg" | cjpeg -quality 85 > photo.jpg

head -c 16M /dev/urandom > card.img
mkfs.ext4 -q -F -b 4096 -E nodiscard card.img
# A loop device that another test is setting up at the same moment is busy:
# the mount is tried again a few times.
mounted=no
for try in 1 2 3 4 5; do
  timeout 20 mount -o loop card.img "$mnt" 2> mount.log && { mounted=yes; break; }
  sleep 1
done
[ "$mounted" = yes ] || lacking "no loop mount here: $(cat mount.log)"
noise() { head -c "$2" /dev/urandom > "$mnt/$1"; sync; }
noise f1 100000
noise B 49152
noise f2 100000
head -c 40960 photo.jpg > "$mnt/photo.jpg"
sync
noise C 100000
rm "$mnt/B"
sync
dd if=photo.jpg bs=4096 skip=10 count=12 status=none >> "$mnt/photo.jpg"
sync
noise D 100000
rm "$mnt/f1"
sync
tail -c +90113 photo.jpg >> "$mnt/photo.jpg"
sync
# The layout is the one meant: three extents, the second before the first.
extents=$(filefrag -v "$mnt/photo.jpg" | awk '$1 ~ /^[0-9]+:$/ { sub(/\.\..*/, "", $4); print $4 }')
extents=$(echo $extents)
read -r first second third <<< "$extents"
if [ -z "${third:-}" ] || [ "$second" -ge "$first" ]; then
  echo "FAILED: ext4 did not put the photo's second extent before its first: $extents"
  exit 1
fi
cmp -s photo.jpg "$mnt/photo.jpg" || { echo "FAILED: the photo written is not the photo"; exit 1; }
rm "$mnt/photo.jpg"
sync
umount "$mnt"

timeout 120 "${emulator[@]}" "$markcard" -q card.img out ||
  { echo "FAILED: markcard on the ext4 card"; exit 1; }
joined=$(python3 - out photo.jpg <<'PY'
import glob, sys
photo = open(sys.argv[2], "rb").read()
print(sum(open(p, "rb").read() == photo for p in glob.glob(sys.argv[1] + "/*/*.jpg")))
PY
)
if [ "$joined" != 1 ]; then
  echo "FAILED: the photo in extents at blocks $extents did not come back whole"
  grep -o '<markcard:not_joined[^>]*>' out/report.xml || true
  exit 1
fi
echo "PASSED"
