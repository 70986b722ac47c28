#!/usr/bin/env bash
# markcard on a source with bad ranges, read through a FUSE file system that
# fails those reads with a real EIO from the kernel: the run goes through
# with status 3, the unreadable 4 KiB units count as zeros in the pieces
# (every offset stays true), each piece's byte runs mark them fill="0", the
# report's tail lists them, the summary line counts them, and the source is
# read once, each failing unit tried once. Then markscan on the same served
# file: the failed read ends its scan with the general failure (162), and
# out.txt keeps exactly the offsets before the first bad range.
#   markcard_unreadable_test.sh MARKCARD MARKSCAN [SCHEMA_DIR]
# SCHEMA_DIR holds dfxml.xsd, which the report must validate against (with
# xmllint, a tool the test needs). CARVE_EMULATOR, when set, is the command that runs the
# programs of a cross build.
# Exits 77 where no FUSE file system can be mounted (fails under CI=true).
set -euo pipefail
markcard=$(realpath "$1")
markscan=$(realpath "$2")
read -ra emulator <<< "${CARVE_EMULATOR:-}"
# shellcheck source=tests/markcard_digests.sh
source "$(dirname "${BASH_SOURCE[0]}")/markcard_digests.sh"
markcard_digests "$markcard"
schema=${3:-}/dfxml.xsd
fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fuse/with_unreadable_source.sh

# shellcheck source=tests/require_tools.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
require_tools "libxml2-utils" xmllint
[ -f "$schema" ] || { echo "FAILED: no DFXML schema at '$schema'"; exit 1; }
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
[ -n "$python" ] || lacking "python3 missing"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

mib=$((1024 * 1024))
# No multiple of 4 KiB, so that the last unit is a short one.
source_size=$((6 * mib + 333))

# markcard reads blocks of 512 KiB; a read that fails is narrowed to 4 KiB
# units aligned to source offsets. Through the fixture a block read that
# reaches a bad range returns the good bytes before it (a short read), and
# the next read, which starts on the bad range's first byte, fails: the
# narrowing starts there, goes unit by unit, each read of a unit that starts
# inside the range failing whole, and stops after the first good unit. So
# the zeros run from a range's first byte to the end of the unit that holds
# its last byte (the partial unit at the start is the failing read's start,
# the one place a zero run need not begin on a unit's edge).
#   [1 MiB - 3000, 1 MiB + 2000): across the edge of the second and third
#     blocks (up to here every read is whole, so blocks lie on 512 KiB edges),
#     inside the piece from 900000.
#   [1234567, +5000): inside the piece from 1100000.
#   [3999000, 4001000): over the start at 4000000, which is lost, so that
#     the piece from 3000000 runs on to 4500000.
bad_ranges=(
  "$((mib - 3000))-$((mib + 2000))"
  "1234567-$((1234567 + 5000))"
  "3999000-4001000"
)
# The first signature's offset, and every piece running from one start to
# the next, lie far enough apart (1024 bytes and more) that each start
# begins a piece. 524286 runs across the first block edge.
starts=(1000 4096 300000 524286 900000 1100000 1500000 2000000 2621438 3000000
  4000000 4500000 $((5 * mib)) 6000000 $((source_size - 1500)))
lost_start=4000000

unreadable_args=()
for range in "${bad_ranges[@]}"; do unreadable_args+=(--unreadable "$range"); done

# JFIF-like pieces: a start, then random bytes with no FF, so that no other
# start turns up.
head -c "$source_size" /dev/urandom | tr '\377' '\376' > source.img
for offset in "${starts[@]}"; do
  printf '\377\330\377\340' | dd of=source.img bs=1 seek="$offset" conv=notrunc status=none
done

run_markcard() {
  local emulator status=0
  read -ra emulator <<< "${CARVE_EMULATOR:-}"
  # Bounded on its own: a reader that never gives up would outlive the
  # fixture's timeout, which stops only its own child.
  timeout -k 5 50 "${emulator[@]}" "$markcard" --type=jfif "$UNREADABLE_SOURCE" card 2> card_stderr.txt ||
    status=$?
  echo "$status" > card_status.txt
}
export -f run_markcard
export markcard
fixture_status=0
UNREADABLE_COMMAND_TIMEOUT=60 "$fixture" source.img "${unreadable_args[@]}" \
  --stats card_stats.txt -- bash -c run_markcard || fixture_status=$?
# 77: this machine mounts no FUSE file system.
[ "$fixture_status" -eq 0 ] || exit "$fixture_status"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

status=$(cat card_status.txt)
[ "$status" = 3 ] || fail "markcard ended with status $status, not 3 ($(cat card_stderr.txt))"

# Every piece, its fill runs and the tail's list against the zeros worked
# out above; every piece file against the source with those zeros.
if ! "$python" - source.img card "$source_size" "$lost_start" "${bad_ranges[*]}" \
  "${starts[*]}" << 'EOF'; then
import hashlib, os, sys
import xml.etree.ElementTree as ET

source_path, card, size, lost = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
bad = [tuple(int(x) for x in r.split("-")) for r in sys.argv[5].split()]
starts = sorted(int(s) for s in sys.argv[6].split() if int(s) != lost)
UNIT = 4096

def unit_end(offset):
    return min(-(-offset // UNIT) * UNIT, size)

zeros = [(s, unit_end(e)) for s, e in bad]
source = bytearray(open(source_path, "rb").read())
for s, e in zeros:
    source[s:e] = bytes(e - s)

problems = []
def problem(text):
    problems.append(text)

ns = {"d": "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML",
      "m": "urn:x-jpegcarve:markcard:1"}
root = ET.parse(os.path.join(card, "report.xml")).getroot()

expected_pieces = [(s, (starts[i + 1] if i + 1 < len(starts) else size) - s)
                   for i, s in enumerate(starts)]
pieces = []
for obj in root.findall("d:fileobject", ns):
    name = obj.findtext("d:filename", namespaces=ns)
    offset = int(obj.findtext("m:img_offset", namespaces=ns))
    filesize = int(obj.findtext("d:filesize", namespaces=ns))
    pieces.append((offset, filesize))
    data = open(os.path.join(card, name), "rb").read()
    if len(data) != filesize:
        problem(f"{name}: {len(data)} bytes, the report says {filesize}")
    if data != bytes(source[offset:offset + filesize]):
        problem(f"{name}: not the source's bytes from {offset} with the unreadable units zeroed")
    digest = obj.findtext("d:hashdigest[@type='sha256']", namespaces=ns)
    # A build without a digest library reports none.
    expected_digest = (hashlib.sha256(data).hexdigest()
                       if os.environ.get("MARKCARD_DIGESTS", "yes") == "yes" else None)
    if digest != expected_digest:
        problem(f"{name}: the digest {digest} is not the file's")
    # The runs, in order, cover the piece; the fill runs are exactly the
    # zeroed units inside it.
    want = []
    at, end = offset, offset + filesize
    for s, e in zeros:
        s, e = max(s, offset), min(e, end)
        if s >= e:
            continue
        if at < s:
            want.append((at - offset, at, s - at, False))
        want.append((s - offset, s, e - s, True))
        at = e
    if at < end:
        want.append((at - offset, at, end - at, False))
    runs = [(int(r.get("file_offset")), int(r.get("img_offset")), int(r.get("len")),
             r.get("fill") == "0") for r in obj.findall("d:byte_runs/d:byte_run", ns)]
    if runs != want:
        problem(f"{name}: byte runs {runs}, expected {want}")
if pieces != expected_pieces:
    problem(f"pieces {pieces}, expected {expected_pieces}")

listed = [(int(u.get("offset")), int(u.get("length"))) for u in root.findall("m:unreadable", ns)]
want_listed = [(s, e - s) for s, e in zeros]
if listed != want_listed:
    problem(f"unreadable ranges listed {listed}, expected {want_listed}")
for s, length in listed:
    if (s + length) % UNIT and s + length != size:
        problem(f"the listed range at {s} ends off a unit's edge")
for s, e in bad:
    if not any(o <= s and e <= o + n for o, n in listed):
        problem(f"the bad range [{s}, {e}) is not covered by a listed range")
if root.findtext("m:run_end", namespaces=ns) != "finished":
    problem("the run does not end as finished")

# The summary's figure, as the program writes it.
total = sum(e - s for s, e in zeros)
figure = f"{total} B"
if total >= 1000:
    value, units = float(total), ["B", "kB", "MB"]
    unit = 0
    while value >= 1000:
        value /= 1000
        unit += 1
    figure = f"{value:.1f} {units[unit]}"
print(figure, file=open("expected_figure.txt", "w"))
# Each unit is tried once: the read that fails on a range's first byte, then
# one read of each unit that the range touches.
failed_reads = sum(1 + (unit_end(e) - s // UNIT * UNIT) // UNIT for s, e in bad)
print(failed_reads, file=open("expected_failed_reads.txt", "w"))
for text in problems:
    print("FAILED:", text)
sys.exit(1 if problems else 0)
EOF
  failures=$((failures + 1))
fi

figure=$(cat expected_figure.txt 2> /dev/null || echo "?")
grep -qF "; $figure could not be read and count as zeros; report in" card_stderr.txt ||
  fail "the summary does not say \"$figure could not be read and count as zeros\":" \
    "$(cat card_stderr.txt)"

xmllint --noout --nonet --schema "$schema" card/report.xml 2> lint.log ||
  fail "the report does not validate against the DFXML schema: $(cat lint.log)"

# The source read once: a few blocks more at most, for the narrowing.
delivered=$(awk '$1 == "delivered_bytes" { print $2 }' card_stats.txt)
if [ -z "$delivered" ] || [ "$delivered" -gt $((source_size + 2 * mib)) ]; then
  fail "the server delivered ${delivered:-no count of} bytes for a source of $source_size"
fi

failed=$(awk '$1 == "failed_requests" { print $2 }' card_stats.txt)
expected_failed=$(cat expected_failed_reads.txt 2> /dev/null || echo 0)
if [ -z "$failed" ] || [ "$failed" -gt "$expected_failed" ]; then
  fail "the server failed ${failed:-an unknown number of} reads, more than the $expected_failed" \
    "of trying each unit once"
fi

# markscan on the same served file: it lists what lies before the first bad
# range and then stops with 162.
first_bad=$((mib - 3000))
mkdir scan
: > scan/expected.txt
for offset in "${starts[@]}"; do
  [ $((offset + 4)) -le "$first_bad" ] && printf '%s\r\n' "$offset" >> scan/expected.txt
done
printf 'Runtime error 162 at 0001:00C4.\r\n' > scan/expected_stdout.txt
run_markscan() {
  local emulator status=0
  read -ra emulator <<< "${CARVE_EMULATOR:-}"
  ln -s "$UNREADABLE_SOURCE" scan/test.db
  cd scan
  timeout -k 5 50 "${emulator[@]}" "$markscan" > stdout.txt || status=$?
  echo "$status" > status.txt
}
export -f run_markscan
export markscan
fixture_status=0
UNREADABLE_COMMAND_TIMEOUT=60 "$fixture" source.img "${unreadable_args[@]}" \
  -- bash -c run_markscan || fixture_status=$?
[ "$fixture_status" -eq 0 ] || exit "$fixture_status"
status=$(cat scan/status.txt)
[ "$status" = 162 ] || fail "markscan ended with status $status, not 162"
cmp -s scan/expected_stdout.txt scan/stdout.txt ||
  fail "markscan's report line: $(od -c scan/stdout.txt | head -3)"
cmp -s scan/expected.txt scan/out.txt ||
  fail "markscan's out.txt: $(tr '\r\n' ' ' < scan/out.txt)," \
    "expected $(tr '\r\n' ' ' < scan/expected.txt)"

if [ "$failures" -gt 0 ]; then
  echo "FAILED: $failures checks (markcard said: $(cat card_stderr.txt))"
  exit 1
fi
echo "PASSED: status 3, the zeroed units in the pieces, their fill runs and the listed ranges" \
  "($figure), $delivered bytes read for $source_size, $failed failed reads;" \
  "markscan 162 with the offsets before the first bad range"
