#!/usr/bin/env bash
# Makes a FAT32 card image on which the file system itself fragments photos:
# the card is filled with small files, every other one is deleted, and then
# photos are copied in; FAT places each photo in the first free clusters, so
# in the holes. The photos are cut by jpegtran from Debian's sample photos
# (forensics-samples-files): the same camera's tables, real content.
#   bench/make_fragmented_card.sh OUT_DIR [SIZE_MIB] [PHOTOS]
# Leaves OUT_DIR/card.img and the photos copied in, OUT_DIR/photos/*.jpg
# (the ground truth).
set -euo pipefail
out=$1
size_mib=${2:-280}
count=${3:-150}
samples=/usr/share/forensics-samples/original-files
for tool in mkfs.vfat mcopy mdel jpegtran; do
  command -v "$tool" >/dev/null || { echo "make_fragmented_card: $tool not found" >&2; exit 77; }
done
sources=("$samples"/pic1/IMG_20200827_231612.jpg "$samples"/pic2/IMG_20200124_231153.jpg
  "$samples"/pic2/IMG_20200608_111614.jpg "$samples"/pic2/IMG_20191224_234846.jpg)
for source in "${sources[@]}"; do [ -f "$source" ] || { echo "no $source" >&2; exit 77; }; done
mkdir -p "$out/photos"
rm -f "$out"/photos/*.jpg "$out/card.img"
# Crops of 1024 to 3200 pixels wide, from anywhere in the four photos.
RANDOM=24
for ((i = 0; i < count; i++)); do
  source=${sources[$((RANDOM % ${#sources[@]}))]}
  width=$((1024 + RANDOM % 2177)); height=$((768 + RANDOM % 1633))
  x=$(( (RANDOM % (4000 - width + 1)) / 16 * 16 )); y=$(( (RANDOM % (3000 - height + 1)) / 16 * 16 ))
  jpegtran -crop "${width}x${height}+${x}+${y}" -copy none -outfile "$out/photos/p$i.jpg" "$source"
done
truncate -s "${size_mib}M" "$out/card.img"
mkfs.vfat -F 32 -s 8 -S 512 -n CARD "$out/card.img" >/dev/null
export MTOOLS_SKIP_CHECK=1
# Small files of 32 KiB to 1 MiB of noise, until the card is about full.
filler=$(mktemp -d)
trap 'rm -rf "$filler"' EXIT
total=0
n=0
while [ $total -lt $((size_mib * 1024 * 1024 * 92 / 100)) ]; do
  bytes=$(( (32 + RANDOM % 993) * 1024 ))
  head -c "$bytes" /dev/urandom > "$filler/f$n.bin"
  total=$((total + bytes)); n=$((n + 1))
done
mcopy -i "$out/card.img" "$filler"/f*.bin ::/
for ((i = 0; i < n; i += 2)); do echo "::/f$i.bin"; done | xargs mdel -i "$out/card.img"
# As many photos as fit in the holes.
for photo in "$out"/photos/p*.jpg; do
  mcopy -i "$out/card.img" "$photo" ::/ 2>/dev/null || { rm -f "$photo"; }
done
echo "$(ls "$out"/photos | wc -l) photos on $out/card.img"
