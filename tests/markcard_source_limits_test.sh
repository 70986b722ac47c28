#!/usr/bin/env bash
# markcard on sources and writes it cannot take to their end: an endless
# character device, a source that shrinks during the run, a piece past the
# limit on file sizes, and a source name full of terminal escapes.
#   markcard_source_limits_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
read -ra emulator <<< "${CARVE_EMULATOR:-}"
# shellcheck source=require_tools.sh
. "$here/require_tools.sh"
require_tools "coreutils" timeout truncate

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
run() { timeout 60 "${emulator[@]}" "$markcard" --no-hash --type=jfif "$@"; }

# Endless character devices are refused at once, and nothing is made.
for device in /dev/zero /dev/urandom; do
  status=0
  run "$device" "$scratch/endless" 2> "$scratch/errors" || status=$?
  [ $status = 1 ] || fail "$device: status $status"
  grep -q "'$device' is a character device, which may never end" "$scratch/errors" ||
    fail "$device: $(cat "$scratch/errors")"
  [ ! -e "$scratch/endless" ] || fail "$device: DIR was made"
done

# A source of 8 GiB (sparse) cut to 3 MiB while it is read: no finished run.
truncate -s 8G "$scratch/shrinking.img"
status=0
run "$scratch/shrinking.img" "$scratch/shrunk" 2> "$scratch/errors" &
pid=$!
sleep 0.3
truncate -s 3M "$scratch/shrinking.img"
wait $pid || status=$?
[ $status = 1 ] || fail "a shrinking source: status $status: $(cat "$scratch/errors")"
grep -q "ended after .* of its 8589934592 bytes (it shrank" "$scratch/errors" ||
  fail "a shrinking source: $(cat "$scratch/errors")"
grep -q "finished" "$scratch/shrunk/report.xml" && fail "a shrinking source: reported as finished"

# One piece of 2 MiB against a limit of 1 MiB on file sizes: its own
# message, with FAT32's limit.
head -c $((2 * 1024 * 1024)) /dev/zero > "$scratch/one.img"
printf '\xff\xd8\xff\xe0' | dd of="$scratch/one.img" bs=1 seek=100 conv=notrunc status=none
status=0
(ulimit -f 1024 && run "$scratch/one.img" "$scratch/limited") 2> "$scratch/errors" || status=$?
[ $status = 1 ] || fail "ulimit -f: status $status"
grep -q "File too large (.*ulimit -f.*FAT32 holds no file of 4 GiB or more" "$scratch/errors" ||
  fail "ulimit -f: $(cat "$scratch/errors")"

# A source name with escapes: stored in the report, shown escaped when a
# resume names it.
hostile=$scratch/$'card\e]0;owned\a\e[2J.img'
cp "$scratch/one.img" "$hostile"
run "$hostile" "$scratch/named" 2> /dev/null || fail "the hostile name: the first run failed"
kept=$(grep -b -o '<rusage>' "$scratch/named/report.xml" | cut -d: -f1)
truncate -s $((kept - 2)) "$scratch/named/report.xml"
# Another source of the same size: one byte differs where a run samples.
printf '\x01' | dd of="$scratch/one.img" bs=1 seek=0 conv=notrunc status=none
status=0
run --resume "$scratch/one.img" "$scratch/named" 2> "$scratch/errors" || status=$?
[ $status = 1 ] || fail "the hostile name: status $status"
# Known by its sampled bytes where the build makes digests, else by its name.
if "${emulator[@]}" "$markcard" --version | grep -q 'SHA-256 digests: yes'; then
  refusal='is not the source of the run in'
else
  refusal='holds the run of another source'
fi
grep -q "$refusal" "$scratch/errors" || fail "the hostile name: $(cat "$scratch/errors")"
if grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$scratch/errors"; then
  fail "the hostile name reached the terminal raw: $(od -c "$scratch/errors" | head -5)"
fi
grep -qF 'card\x1B]0;owned\x07\x1B[2J.img' "$scratch/errors" || fail "the hostile name: not shown escaped"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every limit told"
