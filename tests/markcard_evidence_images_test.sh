#!/usr/bin/env bash
# markcard on evidence images made by the tools examiners use, against the
# raw source they were made from:
#   - EWF images made by ewfacquirestream, in one segment and in several,
#     stored and deflated: the same pieces, byte for byte, at the same
#     offsets, as from the raw source; the report names the image, lists
#     its segments and holds the MD5 and SHA-1 the acquisition stored, and
#     validates against the DFXML schema;
#   - a chunk of a stored segment damaged: status 3, the chunk read as
#     zeros and listed as unreadable, fill="0" in the pieces that hold it,
#     every other byte of every piece as in the source;
#   - a segment missing and a segment cut short: status 1, a message that
#     names the segment, and no DIR made;
#   - an EWF image is told by its content: an .E01 that holds raw bytes is
#     carved raw, an EWF image named .img is carved as EWF;
#   - an EWF run stopped part way goes on with --resume;
#   - images split by split -b (NAME.aa) and split -d -a 3
#     --numeric-suffixes=1 (NAME.001) carve as the whole, and the report
#     lists the parts; a part missing from the middle: status 1, named.
# A build without libewf refuses every EWF image with a message that says
# so, and the rest runs all the same.
#   markcard_evidence_images_test.sh MARKCARD DFXML_SCHEMA_FOLDER
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
set -euo pipefail
markcard=$1
schema=$2/dfxml.xsd
read -ra emulator <<< "${CARVE_EMULATOR:-}"

# shellcheck source=tests/require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools "ewf-tools, libxml2-utils, python3, coreutils" ewfacquirestream xmllint python3 \
  split timeout md5sum sha1sum

. "$(dirname "$0")/checks.sh"
in_scratch

reads_ewf=yes
if ! "${emulator[@]}" "$markcard" --version | grep -q '^EWF images: yes'; then reads_ewf=no; fi

# The source: 3 MiB and 40 KiB of noise (whole sectors, and a last chunk
# that is not whole), with JFIF starts every 100 to 200 KiB, one of them
# just before the 32 KiB chunk damaged below.
python3 - << 'EOF'
import random
rng = random.Random(25)
data = bytearray(rng.randbytes(3 * 1024 * 1024 + 40 * 1024))
at = 1000
while at < len(data) - 4:
    data[at:at + 4] = b"\xFF\xD8\xFF\xE0"
    at += rng.randrange(100_000, 200_000)
damaged = 40 * 32768
data[damaged - 100:damaged - 96] = b"\xFF\xD8\xFF\xE0"
open("source.raw", "wb").write(data)
EOF

# Each piece of a run in DIR as "img_offset size fill-runs sha256-of-file",
# in offset order, from the report and the files it names.
pieces() {
  python3 - "$1" << 'EOF'
import hashlib, re, sys
folder = sys.argv[1]
report = open(f"{folder}/report.xml").read()
for record in re.findall(r"<fileobject>(.*?)</fileobject>", report, re.S):
    name = re.search(r"<filename>(.*?)</filename>", record).group(1)
    offset = re.search(r"<markcard:img_offset>(\d+)<", record).group(1)
    runs = re.findall(r'img_offset="(\d+)" len="(\d+)" fill="0"', record)
    fills = ",".join(f"{o}+{n}" for o, n in runs)
    body = open(f"{folder}/{name}", "rb").read()
    print(int(offset), len(body), fills or "-", hashlib.sha256(body).hexdigest())
EOF
}

# carve NAME SOURCE [OPTIONS]: runs markcard into out-NAME, its status in
# status-NAME and its messages in errors-NAME.
carve() {
  local name=$1 source=$2
  shift 2
  local status=0
  timeout 60 "${emulator[@]}" "$markcard" -q --type=jfif "$@" "$source" "out-$name" 2> "errors-$name" || status=$?
  echo "$status" > "status-$name"
}

expect_status() {
  local name=$1 want=$2
  local got
  got=$(cat "status-$name")
  [ "$got" = "$want" ] || fail "$name: status $got, not $want: $(cat "errors-$name")"
}

# expect_same NAME: the pieces of out-NAME are those of the raw source.
expect_same() {
  expect_status "$1" 0
  [ "$(cat "status-$1")" = 0 ] || return 0
  pieces "out-$1" > "pieces-$1"
  cmp -s pieces-raw "pieces-$1" || fail "$1: pieces differ from the raw source's"
  xmllint --noout --schema "$schema" "out-$1/report.xml" 2> /dev/null ||
    fail "$1: report does not validate"
}

carve raw source.raw
expect_status raw 0
pieces out-raw > pieces-raw
[ "$(wc -l < pieces-raw)" -ge 15 ] || fail "raw: only $(wc -l < pieces-raw) pieces"

# Whole sectors of the source are what ewfacquirestream takes.
md5=$(md5sum < source.raw | cut -d' ' -f1)
sha1=$(sha1sum < source.raw | cut -d' ' -f1)
acquire() {
  local target=$1
  shift
  ewfacquirestream -q -d sha1 "$@" -t "$target" < source.raw > /dev/null 2>&1
}
acquire stored -c none
acquire stored-segments -c none -S 1048576
acquire deflated -c deflate:fast
acquire deflated-segments -c deflate:fast -S 1048576
[ -e stored-segments.E04 ] || fail "ewfacquirestream made no fourth segment"

if [ "$reads_ewf" = no ]; then
  carve refused stored.E01
  expect_status refused 1
  grep -q "'stored.E01' is an EWF image, and this build of markcard cannot read EWF images" \
    errors-refused || fail "refused: $(cat errors-refused)"
  [ ! -e out-refused ] || fail "refused: DIR made"
else
  for image in stored stored-segments deflated deflated-segments; do
    carve "$image" "$image.E01"
    expect_same "$image"
    grep -q "markcard:image_format=\"ewf\" markcard:acquired_md5=\"$md5\" markcard:acquired_sha1=\"$sha1\"" \
      "out-$image/report.xml" || fail "$image: no acquisition hashes in the source section"
  done
  for segment in stored-segments.E01 stored-segments.E02 stored-segments.E03 stored-segments.E04; do
    grep -q "<image_filename>$segment</image_filename>" out-stored-segments/report.xml ||
      fail "stored-segments: $segment not listed"
  done

  # Chunk 40 (of 32 KiB): one byte of its stored bytes changed, so that
  # its checksum fails.
  python3 - << 'EOF'
image = bytearray(open("stored.E01", "rb").read())
source = open("source.raw", "rb").read()
chunk = 40 * 32768
at = image.find(source[chunk:chunk + 4096])
assert at > 0
image[at + 5000] ^= 0x5A
open("damaged.E01", "wb").write(image)
expected = bytearray(source[:len(source) // 512 * 512])
expected[chunk:chunk + 32768] = bytes(32768)
open("damaged.expected", "wb").write(expected)
EOF
  carve damaged damaged.E01
  expect_status damaged 3
  grep -q '<markcard:unreadable offset="1310720" length="32768"/>' out-damaged/report.xml ||
    fail "damaged: the chunk is not listed as unreadable"
  # Every piece holds the source's bytes with the chunk's as zeros; the
  # one that holds the chunk says so in a run of its own.
  python3 - out-damaged damaged.expected << 'EOF' || fail "damaged: pieces differ"
import re, sys
folder, expected = sys.argv[1], open(sys.argv[2], "rb").read()
report = open(f"{folder}/report.xml").read()
filled = 0
for record in re.findall(r"<fileobject>(.*?)</fileobject>", report, re.S):
    name = re.search(r"<filename>(.*?)</filename>", record).group(1)
    offset = int(re.search(r"<markcard:img_offset>(\d+)<", record).group(1))
    body = open(f"{folder}/{name}", "rb").read()
    assert body == expected[offset:offset + len(body)], name
    if 'fill="0"' in record:
        filled += 1
        assert offset == 1310620, offset
        assert 'file_offset="100" img_offset="1310720" len="32768" fill="0"' in record, record
assert filled == 1, filled
EOF

  # A segment missing, and one cut short: each named, and DIR never made.
  mkdir missing cut
  cp stored-segments.E0* missing/
  cp stored-segments.E0* cut/
  rm missing/stored-segments.E03
  truncate -s 600000 cut/stored-segments.E02
  carve missing missing/stored-segments.E01
  expect_status missing 1
  grep -q "'missing/stored-segments.E03', a segment of the EWF image 'missing/stored-segments.E01', is missing" \
    errors-missing || fail "missing: $(cat errors-missing)"
  carve cut cut/stored-segments.E01
  expect_status cut 1
  grep -q "'cut/stored-segments.E02', a segment of the EWF image 'cut/stored-segments.E01', is cut short" \
    errors-cut || fail "cut: $(cat errors-cut)"
  [ ! -e out-missing ] && [ ! -e out-cut ] || fail "a refused image left its DIR"
  mkdir out-missing-empty
  timeout 60 "${emulator[@]}" "$markcard" -q --type=jfif missing/stored-segments.E01 out-missing-empty 2> /dev/null &&
    fail "missing: carved into an empty DIR"
  [ -z "$(ls -A out-missing-empty)" ] || fail "missing: left files in an empty DIR"

  # Told by content, not by name.
  cp deflated.E01 evidence.img
  carve named-img evidence.img
  expect_same named-img
  grep -q 'markcard:image_format="ewf"' out-named-img/report.xml || fail "named-img: not read as EWF"

  # A run killed part way leaves a report cut anywhere: here after the
  # fifth piece's record, and the pieces after it still in their folders.
  cp -r out-deflated-segments out-resumed
  python3 - out-resumed/report.xml << 'EOF'
import sys
text = open(sys.argv[1]).read()
at = 0
for _ in range(5):
    at = text.index("</fileobject>\n", at) + len("</fileobject>\n")
open(sys.argv[1], "w").write(text[:at + 40])
EOF
  timeout 60 "${emulator[@]}" "$markcard" -q --resume deflated-segments.E01 out-resumed 2> errors-resumed &&
    status=0 || status=$?
  [ "$status" = 0 ] || fail "resumed: status $status: $(cat errors-resumed)"
  pieces out-resumed | cmp -s pieces-raw - || fail "resumed: pieces differ"
fi

# Raw bytes named .E01 are carved raw.
cp source.raw raw.E01
carve named-e01 raw.E01
expect_same named-e01

# Split images, and a part missing from the middle.
split -b 1000000 source.raw letters.
split -d -a 3 --numeric-suffixes=1 -b 700000 source.raw digits.
[ -e letters.ad ] && [ -e digits.005 ] || fail "split made too few parts"
carve letters letters.aa
expect_same letters
carve digits digits.001
expect_same digits
for part in digits.001 digits.002 digits.003 digits.004 digits.005; do
  grep -q "<image_filename>$part</image_filename>" out-digits/report.xml || fail "digits: $part not listed"
done
rm digits.003
carve gap digits.001
expect_status gap 1
grep -q "'digits.003', a part of the split image 'digits.001', is missing" errors-gap ||
  fail "gap: $(cat errors-gap)"
[ ! -e out-gap ] || fail "gap: DIR made"

end_checks "evidence images carved as their raw source"
