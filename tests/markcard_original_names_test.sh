#!/usr/bin/env bash
# The photos' original names from the file systems' records, on cards made
# by real tools; each photo's file in DIR takes its original's name and
# modification time. Debian's forensics-samples images: every photo markcard
# brings back whole names the file fls lists for it, deleted ones in pic2
# too on FAT, exFAT and NTFS, the live ones on ext4, with fls's size and
# modification time, and its bytes are that file's. A FAT32 card made with
# mkfs.vfat and mtools, photos in DCIM/100CANON and most of them deleted:
# each comes back with its name; one whose entry lost its first cluster's
# high 16 bits too, unless another cluster could be its start. The same
# card with its boot sectors
# zeroed, and the photos with no file system around them, name nothing and
# carve the same photos. The vfat image split into parts names the same,
# and so does a run of it stopped and resumed.
# A build without libtsk names nothing.
#   markcard_original_names_test.sh MARKCARD SCHEMA CHECKER
set -euo pipefail
markcard=$(realpath "$1")
schema=$(realpath "$2")
checker=$(realpath "$3")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "xz-utils python3 libxml2-utils dosfstools mtools libimage-exiftool-perl" xz python3 \
  xmllint mkfs.vfat mcopy mdel exiftool
samples=/usr/share/forensics-samples
[ -d "$samples/original-files/pic1" ] || lacking "no $samples (forensics-samples-all)"
if "${emulator[@]}" "$markcard" --version | grep -q "^original names: yes"; then
  names=yes
  require_tools sleuthkit fls
else
  names=no
fi
if "${emulator[@]}" "$markcard" --version | grep -q "^fragmented photos: joined"; then
  ntfs_named=9
else
  ntfs_named=8
fi

. "$(dirname "$0")/checks.sh"
in_scratch

# The number of photos named in DIR's report, after the report validates.
named_in() {
  xmllint --noout --schema "$schema" "$1/report.xml" 2> xmllint.log ||
    { fail "$1: report invalid"; cat xmllint.log; }
  grep -c "<markcard:original " "$1/report.xml" || true
}

# The digests of the photos in DIR, sorted: what a run carved.
photos_in() {
  (cd "$1" && find . -mindepth 2 -maxdepth 2 -type f -not -name index.html -exec sha256sum {} + |
    cut -d' ' -f1 | sort)
}

# file system:photos named
for entry in vfat:9 exfat:9 ntfs:$ntfs_named ext4:5; do
  IFS=: read -r file_system count <<< "$entry"
  xz -dc "$samples/fs.$file_system.xz" > fs.img
  rm -rf out
  timeout 120 "${emulator[@]}" "$markcard" -q fs.img out ||
    { fail "markcard on fs.$file_system"; continue; }
  if [ "$names" = no ]; then
    [ "$(named_in out)" = 0 ] || fail "fs.$file_system: a build without libtsk named photos"
    continue
  fi
  fls -o 2048 -rp -m / fs.img > body
  python3 "$checker" out/report.xml out body "$samples/original-files" > check
  echo "fs.$file_system: $(head -1 check) photos named (expected $count)"
  [ "$(head -1 check)" = "$count" ] || fail "fs.$file_system: $(head -1 check) named"
  [ "$(tail -1 check)" = ok ] || { fail "fs.$file_system"; cat check; }
  named_in out > /dev/null
  # The same image split into parts reaches libtsk as the carve reads it.
  if [ "$file_system" = vfat ]; then
    split -b 20M --numeric-suffixes=1 -a 3 fs.img part.
    rm -rf split
    timeout 120 "${emulator[@]}" "$markcard" -q part.001 split || fail "markcard on the split image"
    python3 "$checker" split/report.xml split body "$samples/original-files" > split.check
    [ "$(head -1 split.check)" = "$count" ] && [ "$(tail -1 split.check)" = ok ] ||
      { fail "split fs.vfat"; cat split.check; }
    rm -f part.*
    # A run stopped after two named photos goes on with --resume, reading
    # their names back from its report, and ends with the same names.
    cp -a out stopped
    python3 - stopped/report.xml <<'PY'
import sys
text = open(sys.argv[1]).read()
end = "\n  </fileobject>\n"
cut = text.index(end, text.index(end) + 1) + len(end)
open(sys.argv[1], "w").write(text[:cut])
PY
    timeout 120 "${emulator[@]}" "$markcard" -q --resume fs.img stopped || fail "markcard --resume"
    python3 "$checker" stopped/report.xml stopped body "$samples/original-files" > resumed.check
    cmp -s check resumed.check || { fail "resumed fs.vfat"; diff check resumed.check; }
    # The named photos that the cut report no longer tells of were the
    # run's own: they went, and came back under the same names, no copies.
    [ "$(cd out && find . -type f | sort)" = "$(cd stopped && find . -type f | sort)" ] ||
      { fail "resumed fs.vfat: other files"; diff <(cd out && find . | sort) <(cd stopped && find . | sort); }
  fi
done

# A camera's card: FAT32 with no partition table, the photos in
# DCIM/100CANON, most of them deleted, and then a copy of the first, whose
# entry takes the deleted original's place in the folder: the original's
# photo, still whole, has no record left and no name. A deleted short name
# has lost its first letter, as fls shows it.
photos=()
for photo in "$samples"/original-files/pic*/*.jpg "$samples"/original-files/pic*/*.JPG; do
  photos+=("$photo")
done
mkfs.vfat -F 32 -n CARD -C card.img $((96 * 1024)) > /dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i card.img ::DCIM ::DCIM/100CANON
number=1000
for photo in "${photos[@]}"; do
  number=$((number + 1))
  mcopy -i card.img "$photo" "::DCIM/100CANON/IMG_$number.JPG"
done
deleted="1001 1002 1003 1005 1006 1008"
for each in $deleted; do mdel -i card.img "::DCIM/100CANON/IMG_$each.JPG"; done
mcopy -i card.img "${photos[0]}" "::DCIM/100CANON/IMG_2000.JPG"
timeout 120 "${emulator[@]}" "$markcard" -q card.img card || fail "markcard on the made card"
if [ "$names" = yes ]; then
  fls -rp -m / card.img > body
  python3 "$checker" card/report.xml card body > check
  expected=${#photos[@]}
  echo "made card: $(head -1 check) photos named (expected $expected)"
  [ "$(head -1 check)" = "$expected" ] || { fail "made card"; cat check; }
  [ "$(tail -1 check)" = ok ] || { fail "made card"; cat check; }
  for each in $deleted; do
    [ "$each" = 1001 ] && continue
    grep -qx "DCIM/100CANON/_MG_$each.JPG" check || fail "made card: IMG_$each.JPG not named"
  done
  grep -q "_MG_1001.JPG" check && fail "made card: a name from a reused entry"
  [ "$(grep -c "^  <fileobject>" card/report.xml)" = $((${#photos[@]} + 1)) ] ||
    fail "made card: not every photo carved"
else
  [ "$(named_in card)" = 0 ] || fail "made card: a build without libtsk named photos"
fi
named_in card > /dev/null

# A disk with a GUID partition table made by sfdisk, its one partition a
# FAT32 file system at 1 MiB made by mkfs.vfat and mtools: the photos in
# it, the deleted one too, are named from partition 1.
if command -v sfdisk > /dev/null || [ "${CI:-}" = true ]; then
  require_tools fdisk sfdisk
  head -c $((48 * 1024 * 1024)) /dev/zero > gpt.img
  printf 'label: gpt\nstart=2048, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' |
    sfdisk -q gpt.img
  # (It warns that the disk is larger than the partition it was told.)
  mkfs.vfat -F 32 --offset 2048 gpt.img $((40 * 1024)) > /dev/null 2>&1
  mmd -i gpt.img@@1M ::DCIM
  mcopy -i gpt.img@@1M "${photos[0]}" ::DCIM/IMG_0001.JPG
  mcopy -i gpt.img@@1M "${photos[1]}" ::DCIM/IMG_0002.JPG
  mdel -i gpt.img@@1M ::DCIM/IMG_0002.JPG
  timeout 120 "${emulator[@]}" "$markcard" -q gpt.img gpt || fail "markcard on the GPT disk"
  if [ "$names" = yes ]; then
    fls -o 2048 -rp -m / gpt.img > body
    python3 "$checker" gpt/report.xml gpt body > check
    [ "$(head -1 check)" = 2 ] && [ "$(tail -1 check)" = ok ] || { fail "GPT disk"; cat check; }
    [ "$(grep -c '<partition>1</partition>' gpt/report.xml)" = 2 ] ||
      fail "GPT disk: the photos not named from partition 1"
  fi
else
  echo "SKIPPED: the GPT disk (no sfdisk: fdisk)"
fi

# A FAT32 card of more clusters than 16 bits count, a photo past cluster
# 65536 deleted and its entry's high 16 bits cleared, as some systems do:
# the photo is named, from the one cluster with those low bits where an
# image starts; once a second such cluster starts one, it is not.
head -c $((40 * 1024 * 1024)) /dev/zero > filler.bin
mkfs.vfat -F 32 -s 1 -C high.img $((64 * 1024)) > /dev/null
mcopy -i high.img filler.bin ::FILLER.BIN
mcopy -i high.img "${photos[0]}" ::IMG_0001.JPG
mdel -i high.img ::IMG_0001.JPG
for variant in cleared rival; do
  python3 - high.img "$variant" > /dev/null <<'PY'
import struct, sys
card = bytearray(open(sys.argv[1], "rb").read())
sector, per_cluster, reserved, fats = struct.unpack_from("<HBHB", card, 11)
data = (reserved + fats * struct.unpack_from("<I", card, 36)[0]) * sector
entry = card.find(b"\xe5MG_0001JPG")
high, low = struct.unpack_from("<H", card, entry + 20)[0], struct.unpack_from("<H", card, entry + 26)[0]
assert high > 0
struct.pack_into("<H", card, entry + 20, 0)
if sys.argv[2] == "rival":
    rival = data + (low - 2) * sector * per_cluster
    card[rival:rival + 4] = b"\xff\xd8\xff\xe0"
open(sys.argv[1] + "." + sys.argv[2], "wb").write(card)
PY
  rm -rf high
  timeout 120 "${emulator[@]}" "$markcard" -q "high.img.$variant" high || fail "markcard on the $variant card"
  named=$(named_in high)
  if [ "$names" = no ]; then
    [ "$named" = 0 ] || fail "$variant card: a build without libtsk named photos"
  elif [ "$variant" = cleared ]; then
    [ "$named" = 1 ] && grep -q 'record="deleted" file_system="fat32" file_system_offset="0" first_cluster="low_16_bits"' high/report.xml &&
      grep -q "<filename>_MG_0001.JPG</filename>" high/report.xml ||
      fail "cleared high bits: the photo not named from its low bits"
  else
    [ "$named" = 0 ] || fail "cleared high bits and a rival cluster: a photo named"
  fi
done

# The same card with the fields of both boot sectors zeroed, their
# signatures left: a damaged file system, the same photos, and a word of it.
cp card.img damaged.img
for sector in 0 6; do
  dd if=/dev/zero of=damaged.img bs=1 seek=$((sector * 512 + 3)) count=87 conv=notrunc status=none
done
timeout 120 "${emulator[@]}" "$markcard" damaged.img damaged 2> damaged.err ||
  fail "markcard on the damaged card"
[ "$(named_in damaged)" = 0 ] || fail "damaged card: photos named"
[ "$(photos_in damaged)" = "$(photos_in card)" ] || fail "damaged card: other photos carved"
if [ "$names" = yes ]; then
  [ "$(grep -c "no file system that can be read" damaged.err)" = 1 ] ||
    { fail "damaged card: no single note of the missing file system"; cat damaged.err; }
fi

# The photos alone, one after another on 4 KiB boundaries.
for photo in "${photos[@]}"; do
  cat "$photo"
  head -c $((4096 - $(stat -c %s "$photo") % 4096)) /dev/zero
done > bare.img
timeout 120 "${emulator[@]}" "$markcard" bare.img bare 2> bare.err || fail "markcard on the bare photos"
! grep -q "file system" bare.err || fail "bare photos: a word of a file system"
[ "$(named_in bare)" = 0 ] || fail "bare photos: named"
[ "$(photos_in bare | wc -l)" = "${#photos[@]}" ] || fail "bare photos: not all carved"
# With no record, a photo with an Exif date takes the name and time of when
# it was taken and the camera's model, as exiftool reads them (the clock's
# own time, taken as this machine's zone); one without keeps a number.
if "${emulator[@]}" "$markcard" --version | grep -q "^Exif names: yes"; then
  for photo in "${photos[@]}"; do
    taken=$(exiftool -s3 -d '%Y-%m-%d_%H-%M-%S' -DateTimeOriginal "$photo")
    found=$(cd bare/0001 && for f in *; do
      if [ -f "$f" ] && cmp -s "$f" "$photo"; then echo "$f"; fi
    done)
    if [ -z "$taken" ]; then
      [[ $found =~ ^[0-9]+\.jpg$ ]] || fail "bare photos: $(basename "$photo") named $found"
      continue
    fi
    model=$(exiftool -s3 -Model "$photo" | tr -s ' _' '_' | tr -cd 'A-Za-z0-9._-')
    [ "$found" = "${taken}_$model.jpg" ] ||
      fail "bare photos: $(basename "$photo") named $found, not ${taken}_$model.jpg"
    grep -qF "<markcard:exif_name>${taken}_$model</markcard:exif_name>" bare/report.xml ||
      fail "bare photos: the report does not say $found's name came from its Exif data"
    [ "$(stat -c %Y "bare/0001/$found")" = "$(date -d "${taken:0:10} ${taken:11:2}:${taken:14:2}:${taken:17:2}" +%s)" ] ||
      fail "bare photos: $found's time is not its Exif date"
  done
fi

end_checks "every named photo carries its record's name, folder and time"
