#!/usr/bin/env bash
# Broken photos that a file system record still maps, put back together
# from the record's runs, on cards the file systems' own tools laid out:
#   - FAT32 made by mkfs.vfat and filled by mcopy to the last cluster; two
#     files deleted, the next photo written takes the first one's hole and
#     goes on in the second's: a progressive photo, which no search for
#     continuations joins, and a baseline one, each must come back byte for
#     byte, reported reassembled, from the record;
#   - the baseline card again with its photo's second run overwritten by
#     other bytes: the record's runs prove nothing, and no join is taken;
#   - NTFS made by mkntfs and filled through an ntfs-3g mount: a progressive
#     photo in two runs, deleted, comes back from its MFT record; ext4 made
#     by mkfs.ext4 and filled through a loop mount: a live one, from its
#     extents. Where an image cannot be mounted here, that part ends the
#     test skipped;
#   - Debian's fs.ext2: its live photos, whose block maps run on in holes
#     past their ends; and its deleted ones, whose inodes are cleared but
#     whose indirect blocks still list their blocks, in five to nine runs
#     out of order: each comes back whole along those lists;
#   - ext2 of 1 KiB blocks made by mkfs.ext2 and filled through a loop
#     mount, every other file deleted to leave holes, then a progressive
#     and a baseline photo written into them and deleted: both come back
#     whole along their block lists.
#   markcard_record_rebuild_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
. "$(dirname "$0")/checks.sh"
require_tools "dosfstools mtools libjpeg-turbo-progs sleuthkit python3 libimage-exiftool-perl xz-utils" \
  mkfs.vfat mcopy mdel minfo cjpeg istat fls python3 exiftool xz
require_joins "$markcard"
if ! "${emulator[@]}" "$markcard" --version | grep -q "^original names: yes"; then
  echo "SKIPPED: this build reads no file systems (no libtsk)"
  exit 77
fi
in_scratch
export MTOOLS_SKIP_CHECK=1

# Pictures with detail, so that their coded data is long and varied.
python3 - <<'PY'
import random
random.seed(20270101)
def picture(name, width, height):
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            level = (x * 3 + y * 5) & 255
            rows += bytes(((level + random.randrange(60)) & 255, (x ^ y) & 255,
                           (level // 2 + random.randrange(90)) & 255))
    with open(name, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height) + rows)
picture("small.ppm", 400, 300)
picture("large.ppm", 640, 480)
PY
cjpeg -quality 90 small.ppm > before.jpg
cjpeg -quality 80 small.ppm > after.jpg
cjpeg -progressive -quality 92 large.ppm > progressive.jpg
cjpeg -quality 92 large.ppm > baseline.jpg
head -c 200000 /dev/urandom > gap.bin

# The number of runs istat gives the file NAME on IMAGE.
runs_of() {
  local image=$1 name=$2 inode
  inode=$(fls -r "$image" | sed -n "s/^[^0-9]*\([0-9]*\)[^:]*:[[:space:]]*$name\$/\1/p" | head -1)
  istat -r "$image" "$inode" | grep -c "Starting address"
}

# A FAT32 card in CARD whose file PHOTO.JPG holds PHOTO in two runs: the
# hole of BEFORE.JPG's neighbour and the gap file's.
fat_card() {
  local card=$1 photo=$2
  rm -f "$card"
  mkfs.vfat -F 32 -s 1 -C "$card" $((40 * 1024)) > /dev/null
  mcopy -i "$card" before.jpg ::BEFORE.JPG
  mcopy -i "$card" after.jpg ::HOLE.JPG
  mcopy -i "$card" before.jpg ::AFTER.JPG
  mcopy -i "$card" gap.bin ::GAP.BIN
  local free
  free=$(minfo -i "$card" :: | sed -n 's/.*free clusters=\([0-9]*\).*/\1/p')
  head -c $((free * 512)) /dev/urandom > filler.bin
  mcopy -i "$card" filler.bin ::FILLER.BIN
  mdel -i "$card" ::HOLE.JPG ::GAP.BIN
  mcopy -i "$card" "$photo" ::PHOTO.JPG
}

# Runs markcard on CARD into OUT, its messages in OUT.err.
carve() {
  local card=$1 out=$2
  rm -rf "$out" "$out.err"
  timeout 120 "${emulator[@]}" "$markcard" "$card" "$out" 2> "$out.err" ||
    fail "markcard on $card: $(cat "$out.err")"
}

# What OUT holds of PHOTO: whether a piece is PHOTO byte for byte, whether
# that piece is reported reassembled, and the reassembled pieces that are
# not PHOTO.
told() {
  python3 - "$1" "$2" <<'PY'
import glob, sys, xml.etree.ElementTree as tree
d = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
m = "{urn:x-jpegcarve:markcard:1}"
out, photo = sys.argv[1], open(sys.argv[2], "rb").read()
root = tree.parse(out + "/report.xml").getroot()
whole, reassembled, wrong = "no", "no", 0
for record in root.iter(d + "fileobject"):
    name = record.find(d + "filename")
    if name is None:
        continue
    try:
        piece = open(out + "/" + name.text, "rb").read()
    except OSError:
        continue
    join = record.find(m + "reassembled")
    joined = join is not None
    if piece == photo:
        whole = "yes"
        # Joined from the record, as the report says, not by the search.
        reassembled = "no"
        if joined:
            reassembled = {"file-system-record": "yes",
                           "block-lists": "along-lists"}.get(join.get("from"), "by the search")
    elif joined:
        wrong += 1
print("whole=%s reassembled=%s wrong=%d" % (whole, reassembled, wrong))
PY
}

from_record="put together from the runs their file system records map"
from_lists="put together from the block lists their deleted files left"

# Each of the PHOTOS (their files), deleted on the card that CARD names,
# is whole in OUT, joined along its block lists, and the run says so of
# them all.
along_lists() {
  local card=$1 out=$2 photo result
  shift 2
  for photo in "$@"; do
    result=$(told "$out" "$photo")
    echo "$card, deleted ${photo##*/}: ${result% wrong=*}"
    [ "${result% wrong=*}" = "whole=yes reassembled=along-lists" ] ||
      fail "$card: the deleted ${photo##*/} did not come back whole along its block lists"
  done
  grep -q "$# broken photos $from_lists" "$out.err" ||
    fail "$card: the deleted photos were not put together from their block lists"
}

for coding in progressive baseline; do
  fat_card "$coding.img" "$coding.jpg"
  [ "$(runs_of "$coding.img" PHOTO.JPG)" -gt 1 ] || fail "mcopy laid the $coding photo in one run"
  carve "$coding.img" "$coding.out"
  result=$(told "$coding.out" "$coding.jpg")
  echo "FAT32, $coding photo in two runs: $result"
  [ "$result" = "whole=yes reassembled=yes wrong=0" ] ||
    fail "the $coding photo did not come back whole from its record"
  grep -q "1 broken photo $from_record" "$coding.out.err" ||
    fail "the $coding photo was not put together from its record"
done

# The baseline photo's second run overwritten, after the card was made.
cp baseline.img overwritten.img
python3 - overwritten.img baseline.jpg <<'PY'
import random, sys
card = bytearray(open(sys.argv[1], "rb").read())
photo = open(sys.argv[2], "rb").read()
head = card.find(photo[:4096])
# The first run is the hole of a 512-byte-cluster file: it ends where the
# photo's bytes stop following on.
length = 0
while card[head + length:head + length + 512] == photo[length:length + 512]:
    length += 512
rest = card.find(photo[length:length + 512])
assert head >= 0 and 0 < length < len(photo) and rest > head + length
random.seed(7)
card[rest:rest + len(photo) - length] = random.randbytes(len(photo) - length)
open(sys.argv[1], "wb").write(card)
PY
carve overwritten.img overwritten.out
result=$(told overwritten.out baseline.jpg)
echo "FAT32, second run overwritten: $result"
[ "$result" = "whole=no reassembled=no wrong=0" ] ||
  fail "a record whose runs hold other bytes gave a join"
! grep -q "$from_record" overwritten.out.err ||
  fail "the overwritten photo was said to be put together from its record"
grep -q "<markcard:incomplete" overwritten.out/report.xml ||
  fail "the overwritten photo's first piece is not reported incomplete"

# A card in IMAGE, mounted at "mounted" by MOUNT, holding a progressive
# photo in the blocks that a file cut short gave back and the free ones
# left at the end. Cut short rather than deleted: the hole starts no record
# of its own, which would stand beside the photo's at its first byte.
# Returns 77, saying why, where the image cannot be mounted here.
mounted_card() {
  local image=$1 block=$2
  shift 2
  mkdir -p mounted
  # A loop device that another test is setting up at the same moment is
  # busy: the mount is tried again a few times.
  local try mounted_now=no
  for try in 1 2 3 4 5; do
    timeout 30 "$@" "$image" mounted 2> mount.err && { mounted_now=yes; break; }
    sleep 1
  done
  [ "$mounted_now" = yes ] || { echo "$1 cannot mount here: $(head -1 mount.err)"; return 77; }
  cp before.jpg mounted/BEFORE.JPG
  head -c 65536 /dev/urandom > mounted/HOLE.BIN
  cp before.jpg mounted/AFTER.JPG
  sync
  local free
  free=$(df -B1 --output=avail mounted | tail -1)
  head -c $((free - 40 * block)) /dev/urandom > mounted/FILLER.BIN
  truncate -s "$block" mounted/HOLE.BIN
  cp progressive.jpg mounted/PHOTO.JPG
  sync
  timeout 30 umount mounted
}
# A card left mounted by a failed check is let go before its folder goes.
trap 'ended=$?; ! mountpoint -q mounted || umount mounted; rm -rf "$scratch"; exit $ended' EXIT

# NTFS by mkntfs and ntfs-3g; the photo deleted after: its MFT record
# keeps its runs.
ntfs_card() {
  command -v mkntfs > /dev/null && command -v ntfs-3g > /dev/null ||
    { echo "mkntfs or ntfs-3g not installed (ntfs-3g)"; return 77; }
  truncate -s 16M ntfs.img
  mkntfs -F -q -f -c 4096 ntfs.img > /dev/null 2>&1
  mounted_card ntfs.img 4096 ntfs-3g || return $?
  timeout 30 ntfs-3g ntfs.img mounted
  rm mounted/PHOTO.JPG
  timeout 30 umount mounted
}

# ext4 of 1 KiB blocks by mkfs.ext4, through a loop mount: its extents.
ext4_card() {
  truncate -s 16M ext4.img
  mkfs.ext4 -q -F -b 1024 ext4.img
  mounted_card ext4.img 1024 mount -o loop
}

# Debian's fs.ext2, of 1 KiB blocks: each live photo in pic1 lies in many
# runs between its indirect blocks, and its block map reaches on past its
# end in holes; each comes back whole from its record.
ext2_image=/usr/share/forensics-samples/fs.ext2.xz
if [ -f "$ext2_image" ]; then
  xz -dc "$ext2_image" > ext2.img
  carve ext2.img ext2.out
  # Each has a record of its own here: "wrong" counts the other photos'
  # joins, which must each be one of the image's photos or the thumbnail
  # inside one.
  for photo in IMG-20191006-WA0002.jpg IMG_1054.JPG IMG_20200827_231612.jpg; do
    result=$(told ext2.out "/usr/share/forensics-samples/original-files/pic1/$photo")
    echo "fs.ext2, live $photo: ${result% wrong=*}"
    [ "${result% wrong=*}" = "whole=yes reassembled=yes" ] ||
      fail "fs.ext2: $photo did not come back whole from its record"
  done
  mkdir -p ext2.thumbnails
  for photo in /usr/share/forensics-samples/original-files/pic*/*; do
    exiftool -q -b -ThumbnailImage "$photo" > "ext2.thumbnails/$(basename "$photo")" || true
  done
  python3 - ext2.out /usr/share/forensics-samples/original-files ext2.thumbnails \
    > ext2.joins <<'PY'
import glob, os, sys, xml.etree.ElementTree as tree
d = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
m = "{urn:x-jpegcarve:markcard:1}"
photos = {open(p, "rb").read()
          for p in glob.glob(sys.argv[2] + "/*/*") + glob.glob(sys.argv[3] + "/*")
          if os.path.isfile(p)}
for record in tree.parse(sys.argv[1] + "/report.xml").getroot().iter(d + "fileobject"):
    if record.find(m + "reassembled") is not None:
        name = record.findtext(d + "filename")
        if open(os.path.join(sys.argv[1], name), "rb").read() not in photos:
            print("a wrong join:", name)
PY
  [ ! -s ext2.joins ] || { fail "fs.ext2"; cat ext2.joins; }
  pic2=/usr/share/forensics-samples/original-files/pic2
  along_lists fs.ext2 ext2.out "$pic2/IMG_20191224_234846.jpg" "$pic2/IMG_20200124_231153.jpg" \
    "$pic2/IMG_20200608_111614.jpg" "$pic2/d-debian.jpg"
elif [ "${CI:-}" = true ]; then
  fail "no $ext2_image under CI (forensics-samples-all)"
fi

skipped=()
for entry in "ntfs:deleted:NTFS" "ext4:live:ext4"; do
  IFS=: read -r kind state what <<< "$entry"
  status=0
  why=$("${kind}_card") || status=$?
  if [ "$status" -eq 77 ]; then
    skipped+=("$what not tried: $why")
    continue
  fi
  [ "$status" -eq 0 ] || { fail "the $what card could not be made: $why"; continue; }
  [ "$(runs_of "$kind.img" PHOTO.JPG)" -gt 1 ] || fail "the $what photo lies in one run"
  if [ "$state" = deleted ]; then
    fls -r "$kind.img" | grep -q "/r \\* [0-9][^:]*:[[:space:]]*PHOTO.JPG\$" ||
      fail "the $what photo is not deleted"
  fi
  carve "$kind.img" "$kind.out"
  result=$(told "$kind.out" progressive.jpg)
  echo "$what, $state progressive photo in more than one run: $result"
  [ "$result" = "whole=yes reassembled=yes wrong=0" ] ||
    fail "the $state $what photo did not come back whole from its record"
  grep -q "1 broken photo $from_record" "$kind.out.err" ||
    fail "the $what photo was not put together from its record"
done
# Mounts IMAGE at FOLDER through a loop device, trying again a few times: a
# loop device that another test is setting up at the same moment is busy.
loop_mount() {
  local try
  for try in 1 2 3 4 5; do
    timeout 30 mount -o loop "$1" "$2" 2> mount.err && return 0
    sleep 1
  done
  return 1
}

# ext2 of 1 KiB blocks through a loop mount: holes of 40 blocks left by
# deleting every other file of a full card, the photos written into them,
# then deleted.
ext2_card() {
  truncate -s 24M ext2made.img
  mkfs.ext2 -q -F -b 1024 ext2made.img
  mkdir -p mounted
  loop_mount ext2made.img mounted ||
    { echo "mount -o loop cannot mount here: $(head -1 mount.err)"; return 77; }
  # Filled to the last block first, so that the small holes mkfs leaves
  # are taken, and each hole left is one file's 40 blocks and its list:
  # a photo's 12 direct blocks lie in line (a head broken among them is
  # not read along lists).
  local files=0
  while head -c 40960 /dev/urandom > "mounted/f$files" 2> /dev/null; do
    files=$((files + 1))
  done
  rm -f "mounted/f$files"
  sync
  for i in $(seq 1 2 "$files"); do rm -f "mounted/f$i"; done
  sync
  cp progressive.jpg mounted/PHOTO.JPG
  cp baseline.jpg mounted/BASE.JPG
  timeout 30 umount mounted
}
status=0
why=$(ext2_card) || status=$?
if [ "$status" -eq 77 ]; then
  skipped+=("ext2 not tried: $why")
elif [ "$status" -ne 0 ]; then
  fail "the ext2 card could not be made: $why"
else
  for name in PHOTO.JPG BASE.JPG; do
    [ "$(runs_of ext2made.img "$name")" -gt 2 ] || fail "the ext2 photo $name lies in too few runs"
  done
  loop_mount ext2made.img mounted || fail "the ext2 card cannot be mounted again: $(head -1 mount.err)"
  rm mounted/PHOTO.JPG mounted/BASE.JPG
  timeout 30 umount mounted
  carve ext2made.img ext2made.out
  along_lists "ext2 in holes" ext2made.out progressive.jpg baseline.jpg
fi
if [ ${#skipped[@]} -ne 0 ] && [ "$failures" -eq 0 ]; then
  lacking "the other cards passed; ${skipped[*]}"
fi

end_checks "PASSED"
