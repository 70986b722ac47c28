#!/usr/bin/env bash
# --layout=folders: each photo that a file system record names comes back in
# that record's folder under DIR. A FAT32 card made by mkfs.vfat and mtools,
# photos in DCIM/100CANON, in a folder of long names and two folders below
# it, some deleted, one in the root folder: each photo lies at its record's path (a deleted short
# name as fls shows it), the root's in a numbered folder, and the contact
# sheet's links and thumbnails all lead to files in DIR. The run cut short
# after two records, as a kill leaves it, with the photos after them already
# in their folders and a user's file beside them, goes on with --resume to the
# same files, no copies, the user's file left and told; it refuses another
# --layout, and stops at a folder that became a link, following none. A card
# of many photos, the run killed with SIGKILL again and again and resumed,
# ends with the photos of a run never stopped. Folder
# names no host could take, on an ext4 image made by mkfs.ext4 -d, come back
# made safe, never markcard's own names, nothing outside DIR. A disk of two
# FAT partitions keeps each one's folders under p1 and p2.
#   markcard_original_folders_test.sh MARKCARD SCHEMA FIXTURES CHECKER
set -euo pipefail
markcard=$(realpath "$1")
schema=$(realpath "$2")
fixtures=$(realpath "$3")
checker=$(realpath "$4")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "python3 libxml2-utils dosfstools mtools e2fsprogs" python3 xmllint mkfs.vfat mcopy \
  mdel mkfs.ext4
"${emulator[@]}" "$markcard" --version | grep -q "^original names: yes" ||
  { echo "SKIPPED: this build reads no file systems"; exit 77; }

. "$(dirname "$0")/checks.sh"
in_scratch

run() { timeout 120 "${emulator[@]}" "$markcard" -q --layout=folders "$@"; }

# What the checker and the schema say of the run in DIR; EXPECTED optional.
check_run() {
  local dir=$1 what=$2
  xmllint --noout --nonet --schema "$schema" "$dir/report.xml" 2> lint.log ||
    { fail "$what: the report does not validate"; cat lint.log; }
  python3 "$checker" "$dir/report.xml" "$dir" ${3:+"$3"} > check
  [ "$(cat check)" = ok ] || { fail "$what"; cat check; }
}

# Cuts the report in DIR after its first COUNT records, as a kill leaves it.
cut_report() {
  python3 - "$1/report.xml" "$2" <<'PY'
import sys
text = open(sys.argv[1]).read()
end, cut = "\n  </fileobject>\n", 0
for _ in range(int(sys.argv[2])):
    cut = text.index(end, cut) + len(end)
open(sys.argv[1], "w").write(text[:cut])
PY
}

# 1. A camera's card.
export MTOOLS_SKIP_CHECK=1
mkfs.vfat -F 32 -n CARD -C card.img $((40 * 1024)) > /dev/null
mmd -i card.img ::DCIM ::DCIM/100CANON ::Holiday ::Holiday/2020 ::Holiday/2020/Spain
photos=(baseline_photo exif_thumbnail progressive exif_taken baseline restart_rows optimized_444)
number=1000
for photo in "${photos[@]:0:4}"; do
  number=$((number + 1))
  mcopy -i card.img "$fixtures/$photo.jpg" "::DCIM/100CANON/IMG_$number.JPG"
done
mcopy -i card.img "$fixtures/baseline.jpg" "::Holiday/Beach day one.jpg"
mcopy -i card.img "$fixtures/restart_rows.jpg" "::Holiday/Beach day two.jpg"
mcopy -i card.img "$fixtures/restart_blocks.jpg" "::Holiday/2020/Spain/Beach day three.jpg"
mcopy -i card.img "$fixtures/optimized_444.jpg" "::ROOT.JPG"
mdel -i card.img ::DCIM/100CANON/IMG_1002.JPG ::DCIM/100CANON/IMG_1004.JPG
mdel -i card.img "::Holiday/Beach day two.jpg"
run card.img out || fail "markcard on the card"
check_run out "the card"
grep -q 'markcard:layout="folders"' out/report.xml || fail "the report does not record the layout"
for path in DCIM/100CANON/IMG_1001.JPG DCIM/100CANON/_MG_1002.JPG DCIM/100CANON/IMG_1003.JPG \
  DCIM/100CANON/_MG_1004.JPG "Holiday/Beach day one.jpg" "Holiday/2020/Spain/Beach day three.jpg"; do
  [ -f "out/$path" ] || fail "$path did not come back"
done
[ "$(find out/Holiday -maxdepth 1 -type f | wc -l)" = 2 ] ||
  { fail "Holiday: not both photos, the deleted one too"; ls -la out/Holiday; }
[ "$(find out -maxdepth 2 -path 'out/0*' -type f -name 'ROOT.JPG' | wc -l)" = 1 ] ||
  fail "the root folder's photo is not in a numbered folder"

# 2. Cut short after two records, photos after them named in their folders.
cp -a out stopped
cut_report stopped 2
echo "my notes" > stopped/DCIM/100CANON/notes.txt
status=0
run --resume card.img stopped 2> errors || status=$?
[ $status = 0 ] || fail "--resume: status $status: $(cat errors)"
[ "$(cat stopped/DCIM/100CANON/notes.txt 2> /dev/null)" = "my notes" ] || fail "--resume: notes.txt removed"
[ "$(grep -c "is not a name markcard makes" errors)" = 1 ] &&
  grep -q "DCIM/100CANON/notes.txt' is not a name markcard makes" errors ||
  fail "--resume: notes.txt not told alone: $(cat errors)"
rm -f stopped/DCIM/100CANON/notes.txt
check_run stopped "resumed"
[ "$(cd out && find . | sort)" = "$(cd stopped && find . | sort)" ] ||
  { fail "resumed: other files"; diff <(cd out && find . | sort) <(cd stopped && find . | sort); }

# 3. Another layout is refused; a folder turned into a link is never followed.
cp -a out again
cut_report again 1
status=0
timeout 60 "${emulator[@]}" "$markcard" -q --resume --layout=numbered card.img again 2> errors ||
  status=$?
[ $status = 1 ] && grep -q "cannot go on with --layout=numbered" errors ||
  fail "--resume --layout=numbered: status $status: $(cat errors)"
mkdir victims
echo "keep" > victims/keep
for folder in Holiday DCIM; do
  rm -rf linked
  cp -a out linked
  cut_report linked 1
  rm -rf "linked/$folder"
  ln -s ../victims "linked/$folder"
  status=0
  run --resume card.img linked 2> errors || status=$?
  [ $status = 1 ] && grep -q "is not a folder of this run" errors ||
    fail "$folder a link before resume: status $status: $(cat errors)"
  [ "$(ls victims)" = keep ] && [ "$(cat victims/keep)" = keep ] ||
    fail "$folder a link before resume: written through it: $(ls victims)"
done

# 3b. A card of many photos in two folders, the run killed with SIGKILL at
# moments all through it and resumed each time, then to its end: the same
# photos at the same paths as a run never stopped, no copies, nothing else.
mkdir -p many/DCIM/100CANON many/DCIM/101CANON
many_photos=("${photos[@]}" seam_band_420 seam_band_422 seam_band_444 comment_first grayscale_progressive)
for n in $(seq 100 159); do
  photo=${many_photos[$((n % ${#many_photos[@]}))]}
  cp "$fixtures/$photo.jpg" "many/DCIM/10$((n % 2))CANON/IMG_$n.JPG"
done
mkfs.vfat -F 32 -n MANY -C many.img $((48 * 1024)) > /dev/null
mcopy -s -i many.img many/DCIM ::
mdel -i many.img ::DCIM/100CANON/IMG_110.JPG ::DCIM/101CANON/IMG_131.JPG
run many.img whole || fail "markcard on the card of many photos"
kills=0
for delay in 0 0.005 0.01 0.015 0.02 0.03 0.04 0.05 0.06 0.07 0.08 0.1 0.12 0.15; do
  resume=()
  if [ -f killed/report.xml ]; then resume=(--resume); else rm -rf killed; fi
  "${emulator[@]}" "$markcard" -q --layout=folders "${resume[@]}" many.img killed 2> /dev/null &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2> /dev/null && kills=$((kills + 1))
  wait "$pid" 2> /dev/null || true
done
resume=()
if [ -f killed/report.xml ]; then resume=(--resume); else rm -rf killed; fi
run "${resume[@]}" many.img killed 2> errors || fail "the killed run resumed: $(cat errors)"
echo "the card of many photos: $kills kills"
check_run killed "killed and resumed"
photo_digests() {
  (cd "$1" && find . -type f -not -path '*/thumbs/*' -not -name index.html -not -name report.xml \
    -exec sha256sum {} + | sort -k2)
}
[ "$(photo_digests whole)" = "$(photo_digests killed)" ] ||
  { fail "killed and resumed: other photos"; diff <(photo_digests whole) <(photo_digests killed); }

# 4. Folder names no host could take, and markcard's own.
tab=$'\t'
cases=(
  "CON${tab}baseline.jpg${tab}_CON"
  "...${tab}baseline_other.jpg${tab}___"
  $'.hidden\tprogressive.jpg\t_hidden'
  $'ctl\x01\x1b\trestart_rows.jpg\tctl__'
  $'bad\xff\xfe\trestart_rows_other.jpg\tbad__'
  $'wild:*?\trestart_blocks.jpg\twild___'
  $'back\\slash\toptimized_444.jpg\tback_slash'
  "thumbs${tab}grayscale_progressive.jpg${tab}_thumbs"
  "DCIM/Thumbs${tab}exif_taken.jpg${tab}DCIM/_Thumbs"
  "0001${tab}seam_band_420.jpg${tab}_0001"
  "index.html${tab}seam_band_422.jpg${tab}_index.html"
  "report.xml${tab}seam_band_444.jpg${tab}_report.xml"
  "trailing. ${tab}comment_first.jpg${tab}trailing__"
)
: > expected
for entry in "${cases[@]}"; do
  IFS=$'\t' read -r folder photo safe <<< "$entry"
  mkdir -p "files/$folder"
  cp "$fixtures/$photo" "files/$folder/photo.jpg"
  printf '%s/photo.jpg\t%s/photo.jpg\n' "$folder" "$safe" >> expected
done
mkfs.ext4 -q -b 4096 -d files -L CARD hostile.img 8M
touch marker
sleep 1
run hostile.img hostile || fail "markcard on the hostile card"
# The report holds the recorded path as markcard writes bytes that are no
# UTF-8: the checker reads both through Python's own decoding.
check_run hostile "hostile folders" expected
for entry in "${cases[@]}"; do
  IFS=$'\t' read -r folder photo safe <<< "$entry"
  cmp -s "$fixtures/$photo" "hostile/$safe/photo.jpg" ||
    fail "$(printf '%q' "$folder") did not come back as $(printf '%q' "$safe")"
done
outside=$(find . -newer marker -not -path . -not -path './hostile' -not -path './hostile/*' \
  -not -name lint.log -not -name check)
[ -z "$outside" ] || fail "written outside DIR: $outside"

# 5. Two file systems: each one's folders under p and its partition.
if command -v sfdisk > /dev/null || [ "${CI:-}" = true ]; then
  require_tools fdisk sfdisk
  head -c $((72 * 1024 * 1024)) /dev/zero > two.img
  printf 'label: dos\nstart=2048, size=69632, type=c\nstart=73728, size=69632, type=c\n' |
    sfdisk -q two.img
  mkfs.vfat -F 32 --offset 2048 two.img $((34 * 1024)) > /dev/null 2>&1
  mkfs.vfat -F 32 --offset 73728 two.img $((34 * 1024)) > /dev/null 2>&1
  mmd -i two.img@@1M ::DCIM
  mmd -i two.img@@36M ::DCIM
  mcopy -i two.img@@1M "$fixtures/baseline.jpg" ::DCIM/IMG_0001.JPG
  mcopy -i two.img@@36M "$fixtures/progressive.jpg" ::DCIM/IMG_0001.JPG
  run two.img two || fail "markcard on the disk of two partitions"
  cmp -s "$fixtures/baseline.jpg" two/p1/DCIM/IMG_0001.JPG &&
    cmp -s "$fixtures/progressive.jpg" two/p2/DCIM/IMG_0001.JPG ||
    { fail "two partitions: the photos not under p1 and p2"; find two; }
else
  echo "SKIPPED: the disk of two partitions (no sfdisk: fdisk)"
fi

end_checks "every named photo came back in its original folder, made safe, inside DIR"
