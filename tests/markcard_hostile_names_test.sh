#!/usr/bin/env bash
# Names on the medium that no host could take as they stand, on an ext4
# image made by mkfs.ext4 -d: a Windows device name, a leading dot, control
# characters, bytes that are not UTF-8, separators and wildcards, a trailing
# dot and space, a name of 250 bytes, the names of the contact sheet's own
# files, markup, and two photos of one name in two folders. Each photo comes
# back in its piece folder under its name made safe, byte for byte, with its
# original's modification time; nothing is written outside DIR, and the
# report validates.
#   markcard_hostile_names_test.sh MARKCARD SCHEMA FIXTURES
set -euo pipefail
markcard=$(realpath "$1")
schema=$(realpath "$2")
fixtures=$(realpath "$3")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
. "$(dirname "$0")/require_tools.sh"
require_tools "e2fsprogs libxml2-utils" mkfs.ext4 xmllint
"${emulator[@]}" "$markcard" --version | grep -q "^original names: yes" ||
  { echo "SKIPPED: this build reads no file systems"; exit 77; }

. "$(dirname "$0")/checks.sh"
in_scratch

long=$(printf 'a%.0s' $(seq 246)).jpg
# The name on the medium, the photo, and the name it must take in DIR.
tab=$'\t'
cases=(
  "CON.JPG${tab}baseline.jpg${tab}_CON.JPG"
  "..jpg${tab}baseline_other.jpg${tab}_.jpg"
  $'ctl\x01\x1b.jpg\tprogressive.jpg\tctl__.jpg'
  $'bad\xff\xfe.jpg\trestart_rows.jpg\tbad__.jpg'
  $'wild:*?<>|".jpg\trestart_rows_other.jpg\twild_______.jpg'
  $'back\\slash.jpg\trestart_blocks.jpg\tback_slash.jpg'
  "trailing. ${tab}optimized_444.jpg${tab}trailing__"
  "$long${tab}grayscale_progressive.jpg${tab}$(printf 'a%.0s' $(seq 196)).jpg"
  "index.html${tab}exif_taken.jpg${tab}index (2).html"
  "thumbs${tab}seam_band_420.jpg${tab}thumbs (2)"
  "Tom & Jerry <1>.jpg${tab}seam_band_422.jpg${tab}Tom & Jerry _1_.jpg"
  "one/same.jpg${tab}seam_band_444.jpg${tab}same.jpg"
  "two/same.jpg${tab}comment_first.jpg${tab}same (2).jpg"
)
mkdir -p files/one files/two
for entry in "${cases[@]}"; do
  IFS=$'\t' read -r name photo _ <<< "$entry"
  cp "$fixtures/$photo" "files/$name"
  touch -d "2020-08-27 23:16:12 UTC" "files/$name"
done
mkfs.ext4 -q -b 4096 -d files -L CARD card.img 8M

touch marker
sleep 1
timeout 60 "${emulator[@]}" "$markcard" -q card.img out || fail "markcard on the card"
xmllint --noout --nonet --schema "$schema" out/report.xml 2> lint.log ||
  { fail "the report does not validate"; cat lint.log; }
want_time=$(date -d "2020-08-27 23:16:12 UTC" +%s)
for entry in "${cases[@]}"; do
  IFS=$'\t' read -r name photo safe <<< "$entry"
  if [ ! -f "out/0001/$safe" ]; then
    fail "$(printf '%q' "$name") did not come back as $(printf '%q' "$safe")"
    continue
  fi
  # Two photos share a name: either may take the copy number.
  if ! cmp -s "$fixtures/$photo" "out/0001/$safe"; then
    case $safe in
      same*) ;;
      *) fail "$(printf '%q' "$safe") holds other bytes than $photo" ;;
    esac
  fi
  [ "$(stat -c %Y "out/0001/$safe")" = "$want_time" ] ||
    fail "$(printf '%q' "$safe") has another modification time"
done
cmp -s <(cat "$fixtures/seam_band_444.jpg" "$fixtures/comment_first.jpg" | sha256sum) \
  <(cat out/0001/same.jpg "out/0001/same (2).jpg" | sha256sum) ||
  cmp -s <(cat "$fixtures/comment_first.jpg" "$fixtures/seam_band_444.jpg" | sha256sum) \
    <(cat out/0001/same.jpg "out/0001/same (2).jpg" | sha256sum) ||
  fail "the two photos named same.jpg are not both there"
[ "$(find out/0001 -maxdepth 1 -type f | wc -l)" = $((${#cases[@]} + 1)) ] ||
  { fail "other files in the piece folder"; ls -la out/0001; }
outside=$(find . -newer marker -not -path . -not -path './out' -not -path './out/*' -not -name lint.log)
[ -z "$outside" ] || fail "written outside DIR: $outside"

end_checks "every hostile name came back made safe, inside DIR"
