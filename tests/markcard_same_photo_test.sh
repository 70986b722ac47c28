#!/usr/bin/env bash
# A photo found twice, on a FAT card made by mkfs.vfat and mcopy: one photo
# copied under two names (its file and a backup of it) beside another
# photo. markcard's report names the two pieces that hold it in one
# markcard:same_photo line of its tail, and validates; each piece's caption
# on the sheet names the other; both files stay. Without digests
# (--no-hash, or a build without them) nothing is told.
#   markcard_same_photo_test.sh MARKCARD SCHEMA FIXTURES
set -euo pipefail
markcard=$(realpath "$1")
schema=$(realpath "$2")
fixtures=$(realpath "$3")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "libxml2-utils dosfstools mtools python3" xmllint mkfs.vfat mcopy mmd sha256sum python3
if "${emulator[@]}" "$markcard" --version | grep -q "^SHA-256 digests: yes"; then
  digests=yes
else
  digests=no
fi

. "$(dirname "$0")/checks.sh"
in_scratch

mkfs.vfat -n CARD -C card.img 8192 > /dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i card.img ::DCIM ::BACKUP
mcopy -i card.img "$fixtures/restart_rows.jpg" ::DCIM/IMG_0001.JPG
mcopy -i card.img "$fixtures/baseline_other.jpg" ::DCIM/IMG_0002.JPG
mcopy -i card.img "$fixtures/restart_rows.jpg" ::BACKUP/IMG_0001.JPG

# The pieces in DIR whose bytes are the copied photo's, sorted as the
# report sorts them.
copies_in() {
  local want
  want=$(sha256sum < "$fixtures/restart_rows.jpg" | cut -d' ' -f1)
  (cd "$1" && find . -mindepth 2 -maxdepth 2 -type f -not -name index.html -exec sha256sum {} + |
    sed -n "s|^$want  \./||p" | LC_ALL=C sort)
}

same_photo_lines() { grep -c "<markcard:same_photo" "$1/report.xml" || true; }
# A piece's name as the sheet's links spell it.
href_of() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/-._~"))' "$1"; }

timeout 60 "${emulator[@]}" "$markcard" -q card.img out || fail "markcard on the card"
xmllint --noout --nonet --schema "$schema" out/report.xml 2> lint.log ||
  { fail "the report does not validate"; cat lint.log; }
mapfile -t copies < <(copies_in out)
[ "${#copies[@]}" = 2 ] || fail "expected the photo twice in out, found ${#copies[@]}"
[ "$(find out -mindepth 2 -maxdepth 2 -type f -not -name index.html | wc -l)" = 3 ] || fail "three photos carved"
if [ "$digests" = yes ] && [ "${#copies[@]}" = 2 ]; then
  echo "the photo found twice: ${copies[*]}"
  [ "$(same_photo_lines out)" = 1 ] || fail "one same_photo line expected"
  piece() { echo "<markcard:piece>$1</markcard:piece>"; }
  grep -qxF "  <markcard:same_photo>$(piece "${copies[0]}")$(piece "${copies[1]}")</markcard:same_photo>" \
    out/report.xml ||
    { fail "the tail names the two pieces"; grep same_photo out/report.xml; }
  # Folder 0001's pieces stand on the first page, each a link from there.
  for at in 0 1; do
    other=${copies[$((1 - at))]}
    grep -A12 "<div class=\"name\"><a href=\"$(href_of "${copies[$at]}")\">" out/index.html |
      grep -qF "<div class=\"same-photo\">the same photo as <a href=\"$(href_of "$other")\">$other</a></div>" ||
      fail "${copies[$at]}'s caption does not name $other"
  done
  [ "$(grep -c 'class="same-photo"' out/index.html)" = 2 ] || fail "two captions name a copy"
else
  [ "$(same_photo_lines out)" = 0 ] || fail "a build without digests told a photo found twice"
fi

timeout 60 "${emulator[@]}" "$markcard" -q --no-hash card.img plain || fail "markcard --no-hash"
[ "$(copies_in plain | wc -l)" = 2 ] || fail "--no-hash: the photo twice in plain"
[ "$(same_photo_lines plain)" = 0 ] || fail "--no-hash told a photo found twice"
if grep -q 'same photo' plain/index.html; then fail "--no-hash: the sheet names a copy"; fi

end_checks "the photo found twice is told, and only with digests"
