#!/usr/bin/env bash
# Photos on the second of two partitions whose file systems cluster
# differently: sfdisk lays an MBR, mkfs.vfat makes FAT32 of 512-byte
# clusters in the first partition and FAT16 of 8 KiB clusters in the
# second, and mcopy fills the second as a camera does: each of two photos
# has its first cluster in a hole a deleted file left and its rest after the
# file beside it. The first photo stays: markcard puts it together from the
# runs its FAT chain maps, and tells the second file system's clusters as
# the join's. The second is deleted: its chain is gone, and only a search
# that steps by the second file system's clusters, across its data area,
# finds its rest. Before the search stepped by every file system's clusters
# it took the first partition's alone, whose data area ends where the
# second partition starts.
#   markcard_partitions_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "fdisk dosfstools mtools python3" sfdisk mkfs.vfat mcopy mdel python3
require_sample_photos
require_joins "$markcard"
"${emulator[@]}" "$markcard" --version | grep -q "^original names: yes" ||
  { echo "SKIPPED: this build reads no file system (no libtsk)"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export MTOOLS_SKIP_CHECK=1
cp "$samples/pic2/IMG_20200608_111614.jpg" live.jpg
cp "$samples/pic1/IMG_20200827_231612.jpg" deleted.jpg
cp "$samples/pic1/IMG_1054.JPG" first.jpg
head -c 8192 /dev/urandom > hole1.bin
head -c 8192 /dev/urandom > hole2.bin
head -c 8192 /dev/urandom > between.bin
head -c 3000 /dev/urandom > other1.bin
head -c 3000 /dev/urandom > other2.bin

truncate -s 96M card.img
printf 'label: dos\n2048,48M,c\n,,6\n' | sfdisk -q card.img
second=$(sfdisk -d card.img | sed -n 's/.*img2 : start= *\([0-9]*\).*/\1/p')
truncate -s 48M first.img
mkfs.vfat -F 32 -s 1 -S 512 first.img > /dev/null 2>&1
mcopy -i first.img first.jpg ::first.jpg
truncate -s $((96 * 1024 * 1024 - second * 512)) second.img
mkfs.vfat -F 16 -s 16 -S 512 second.img > /dev/null
mcopy -i second.img hole1.bin ::hole1.bin
mcopy -i second.img other1.bin ::other1.bin
mdel -i second.img ::hole1.bin
mcopy -i second.img live.jpg ::live.jpg
# libtsk takes a deleted FAT file to go on in the free clusters after its
# first: a file deleted with the photo, between its fragments, makes that
# guess wrong, and the search alone finds the rest.
mcopy -i second.img hole2.bin ::hole2.bin
mcopy -i second.img between.bin ::between.bin
mcopy -i second.img other2.bin ::other2.bin
mdel -i second.img ::hole2.bin
mcopy -i second.img deleted.jpg ::deleted.jpg
mdel -i second.img ::deleted.jpg ::between.bin
dd if=first.img of=card.img bs=512 seek=2048 conv=notrunc status=none
dd if=second.img of=card.img bs=512 seek="$second" conv=notrunc status=none

timeout 300 "${emulator[@]}" "$markcard" -q card.img out || { echo "FAILED: markcard"; exit 1; }
python3 - card.img out <<'PY'
import glob, sys, xml.etree.ElementTree as tree
card, out = sys.argv[1], sys.argv[2]
source = open(card, "rb").read()
d = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
m = "{urn:x-jpegcarve:markcard:1}"
failed = False
def fail(why):
    global failed
    print("FAILED: " + why)
    failed = True
joins = {}
for record in tree.parse(out + "/report.xml").getroot().iter(d + "fileobject"):
    reassembled = record.find(m + "reassembled")
    if reassembled is not None:
        joined = open(out + "/" + record.find(d + "filename").text, "rb").read()
        joins[joined] = reassembled.attrib
for name, told in (("live.jpg", "file-system-record"), ("deleted.jpg", None)):
    photo = open(name, "rb").read()
    start = source.find(photo[:8192])
    if start < 0 or source[start:start + len(photo)] == photo:
        fail("%s is not fragmented on the card" % name)
    elif photo not in joins:
        fail("%s is not back whole from its fragments" % name)
    else:
        attributes = joins[photo]
        if attributes.get("cluster_size") != "8192" or attributes.get("cluster_size_from") != "FAT":
            fail("%s joined on %s clusters from %s, not the second file system's 8192" %
                 (name, attributes.get("cluster_size"), attributes.get("cluster_size_from")))
        if attributes.get("from") != told:
            fail("%s joined from %s, not %s" % (name, attributes.get("from"), told))
sys.exit(1 if failed else 0)
PY
echo "PASSED"
