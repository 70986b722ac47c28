#!/usr/bin/env bash
# Makes a card image whose file system holds many small photos in folders,
# as a camera's card: FILES photos of about 1 KiB (one picture made by
# cjpeg, each with its own number in a comment segment, so that no two are
# the same photo), 1,000 to a folder, under a camera's names
# (DCIM/100CANON/IMG_0001.JPG). Short names: mcopy takes a time that grows
# with the square of a folder's names for long names that start alike.
#   bench/make_many_files_card.sh KIND OUT_IMAGE [FILES]
# KIND is fat32 (mkfs.vfat, 4 KiB clusters, filled by mcopy), ext4
# (mkfs.ext4 -d) or ntfs (mkntfs, filled through a mount by ntfs-3g, which
# takes /dev/fuse). Exits 77 where a tool is missing.
set -euo pipefail
kind=$1
image=$2
files=${3:-100000}
per_folder=1000
needed=(python3 cjpeg)
case $kind in
  fat32) needed+=(mkfs.vfat mcopy) ;;
  ext4) needed+=(mkfs.ext4) ;;
  ntfs) needed+=(mkntfs ntfs-3g fusermount) ;;
  *) echo "make_many_files_card: no kind $kind (fat32, ext4 or ntfs)" >&2; exit 2 ;;
esac
for tool in "${needed[@]}"; do
  command -v "$tool" > /dev/null || { echo "make_many_files_card: $tool not found" >&2; exit 77; }
done
tree=$(mktemp -d)
made=no
# An image half made is no image.
clean_up() {
  if mountpoint -q "$tree/mount" 2> /dev/null; then fusermount -u "$tree/mount"; fi
  rm -rf "$tree"
  if [ "$made" != yes ]; then rm -f "$image"; fi
}
trap clean_up EXIT
# A 16 x 16 picture of noise: a little under 1 KiB as a JPEG image.
python3 -c 'import random, sys
random.seed(7)
sys.stdout.buffer.write(b"P6\n16 16\n255\n" + bytes(random.randrange(256) for _ in range(768)))' \
  > "$tree/picture.ppm"
cjpeg -quality 95 -outfile "$tree/picture.jpg" "$tree/picture.ppm"
python3 - "$tree/picture.jpg" "$tree/card/DCIM" "$files" "$per_folder" <<'PYTHON'
import os, sys
picture = open(sys.argv[1], "rb").read()
root, files, per_folder = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
for n in range(files):
    folder = os.path.join(root, "%03dCANON" % (100 + n // per_folder))
    if n % per_folder == 0:
        os.makedirs(folder)
    text = b"photo %d" % n
    comment = b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text
    with open(os.path.join(folder, "IMG_%04d.JPG" % (n % 9999 + 1)), "wb") as out:
        out.write(picture[:2] + comment + picture[2:])
PYTHON
rm -f "$image"
data_kib=$(du -sk --apparent-size "$tree/card" | cut -f1)
case $kind in
  fat32)
    # Each file takes a cluster of 4 KiB and 32 bytes of its folder; a
    # fifth more for the FATs and room, and at least the 65,525 clusters of
    # a FAT32.
    kib=$(((files * 4 + files * 32 / 1024) * 6 / 5))
    truncate -s $((kib > 300 * 1024 ? kib : 300 * 1024))K "$image"
    mkfs.vfat -F 32 -s 8 -S 512 -n CARD "$image" > /dev/null
    MTOOLS_SKIP_CHECK=1 mcopy -s -i "$image" "$tree/card/DCIM" ::/
    ;;
  ext4)
    truncate -s $(((files * 4 + data_kib) * 3 / 2 + 65536))K "$image"
    mkfs.ext4 -q -b 4096 -N $((files + files / per_folder + 1024)) -d "$tree/card" "$image"
    ;;
  ntfs)
    # A record of 1 KiB in the MFT and a cluster of 4 KiB for each file (a
    # photo of 1 KiB is too long to be kept inside its record), a fifth more
    # for the log and room. mkntfs tells on standard error what it cannot
    # learn from a file; only its failure is shown.
    truncate -s $((files * 6 + 65536))K "$image"
    mkntfs -q -F -f -L CARD "$image" 2> "$tree/mkntfs.txt" || { cat "$tree/mkntfs.txt" >&2; exit 1; }
    mkdir "$tree/mount"
    ntfs-3g "$image" "$tree/mount"
    cp -r "$tree/card/DCIM" "$tree/mount/"
    fusermount -u "$tree/mount"
    ;;
esac
made=yes
echo "$files photos in $((files / per_folder)) folders on $image ($kind, $(du -k --apparent-size "$image" | cut -f1) KiB)"
