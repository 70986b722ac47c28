#!/usr/bin/env bash
# markscan on a source with a bad range, read through a FUSE file system that
# fails those reads with a real EIO from the kernel: the failed read ends the
# scan with the general failure (162) at the end-of-run check, and out.txt
# keeps exactly the offsets of the bytes read before the bad range.
#   markscan_unreadable_test.sh MARKSCAN
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
# Exits 77 where no FUSE file system can be mounted (fails under CI=true).
set -euo pipefail
markscan=$1
read -ra emulator <<< "${CARVE_EMULATOR:-}"
fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fuse/with_unreadable_source.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# A size that is no multiple of 512, so that the last read is a short one.
source_size=$((5 * 1024 * 1024 + 777))
bad_start=$((2 * 1024 * 1024 + 600 * 1024))
bad_end=$((bad_start + 4096))

# markscan reads 1 MiB blocks; the third, [2 MiB, 3 MiB), holds the bad
# range. With direct I/O the kernel sends that read() to the server as
# requests of 128 KiB, one after the other: four deliver [2 MiB, 2.5 MiB),
# the fifth starts before the bad range and delivers the 88 KiB up to it, and
# the kernel returns the 600 KiB up to bad_start as a short read(). (Were the
# requests of another size, the request that reaches bad_start would still
# either deliver the bytes up to it or start on it and fail, and read()
# would return the same.) markscan lists what those bytes hold; its next
# read() starts at bad_start and fails with EIO, which ends the scan, and
# with the failure pending the size line is not written. So the list holds
# every signature whose four bytes all lie before bad_start, among them one
# that ends on it and one that runs across the block boundary at 2 MiB.
listed_offsets=(
  0
  4096
  $((1024 * 1024 - 2))     # runs from the first block into the second
  2000000
  $((2 * 1024 * 1024 - 2)) # runs from the second block into the failing one
  2500000
  $((bad_start - 4))       # its last byte is the last good one
)
# Readable, but after the failed read: never reached.
unreached_offsets=(
  "$bad_end"           # the first byte after the bad range
  3000000              # in the failing block, after the bad range
  4194304
  $((source_size - 4)) # ends with the source
)

head -c "$source_size" /dev/urandom | tr '\377' '\376' > source.img
for offset in "${listed_offsets[@]}" "${unreached_offsets[@]}"; do
  printf '\377\330\377\340' | dd of=source.img bs=1 seek="$offset" conv=notrunc status=none
done
crlf_lines() { printf '%s\r\n' "$@"; }

# The source as laid out, read from a plain file: every signature and the
# size line. Were this list wrong, the run below would prove nothing.
mkdir plain
ln -s ../source.img plain/test.db
(cd plain && "${emulator[@]}" "$markscan" > stdout.txt)
crlf_lines "${listed_offsets[@]}" "${unreached_offsets[@]}" "$source_size" > plain/expected.txt
cmp plain/expected.txt plain/out.txt
cmp /dev/null plain/stdout.txt

mkdir run
crlf_lines "${listed_offsets[@]}" > run/expected.txt
printf 'Runtime error 162 at 0001:00C4.\r\n' > run/expected_stdout.txt
run_markscan() {
  local emulator
  read -ra emulator <<< "${CARVE_EMULATOR:-}"
  ln -s "$UNREADABLE_SOURCE" run/test.db
  cd run
  status=0
  "${emulator[@]}" "$markscan" > stdout.txt || status=$?
  echo "$status" > status.txt
}
export -f run_markscan
export markscan
fixture_status=0
"$fixture" source.img --unreadable "$bad_start-$bad_end" --stats stats.txt \
  -- bash -c run_markscan || fixture_status=$?
# 77: this machine mounts no FUSE file system.
[ "$fixture_status" -eq 0 ] || exit "$fixture_status"

status=$(cat run/status.txt)
if [ "$status" != 162 ]; then
  echo "FAILED: markscan ended with status $status, not 162"
  exit 1
fi
cmp run/expected_stdout.txt run/stdout.txt
cmp run/expected.txt run/out.txt

# The source read once, not again: the server delivered every good byte
# before the bad range, and no more than the source and a block or two
# besides.
delivered=$(awk '$1 == "delivered_bytes" { print $2 }' stats.txt)
if [ -z "$delivered" ] || [ "$delivered" -lt "$bad_start" ] ||
  [ "$delivered" -gt $((source_size + 2 * 1024 * 1024)) ]; then
  echo "FAILED: the server delivered ${delivered:-no count of} bytes for a source of $source_size"
  exit 1
fi
echo "PASSED: status 162, the report line, the offsets before the bad range; $delivered bytes read"
