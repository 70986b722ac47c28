#!/usr/bin/env bash
# markcard's progress line on a real terminal (script(1) gives it one), for
# a source of known size that is served slowly through FUSE, so that many
# redraws show: each matches the line's layout, the percentage never goes
# back, the last says 100.0%, and the summary follows.
#   markcard_progress_test.sh MARKCARD
set -euo pipefail
markcard=$(realpath "$1")
# A cross build runs markcard under its emulator, inside script(1) too.
read -ra emulator <<< "${CARVE_EMULATOR:-}"
run_markcard=$(printf '%q ' "${emulator[@]}" "$markcard" --type=jfif)

# shellcheck source=tests/require_tools.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"

command -v script > /dev/null || lacking "script(1) missing (Debian package bsdutils)"
command -v timeout > /dev/null || lacking "timeout(1) missing (coreutils)"
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
[ -n "$python" ] || lacking "python3 missing"
"$python" -c 'import fusepy' 2> /dev/null || lacking "fusepy missing (Debian package python3-fusepy)"
[ -c /dev/fuse ] || lacking "no /dev/fuse"

scratch=$(mktemp -d)
fuse_pid=
cleanup() {
  if mountpoint -q "$scratch/slow" 2> /dev/null; then
    fusermount3 -u "$scratch/slow" 2> /dev/null || umount -l "$scratch/slow" 2> /dev/null || true
  fi
  if [ -n "$fuse_pid" ]; then
    kill "$fuse_pid" 2> /dev/null || true
    wait "$fuse_pid" 2> /dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# One file of 40 MiB: zeros with a start signature every 3 MiB from 100,
# each read held back a little.
cat > "$scratch/slow_source.py" << 'EOF'
import errno, stat, sys, time
from fusepy import FUSE, FuseOSError, Operations

SIZE = 40 * 1024 * 1024
EVERY = 3 * 1024 * 1024
SIGNATURE = b"\xff\xd8\xff\xe0"


class SlowSource(Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == "/card.img":
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=SIZE)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "card.img"]

    def read(self, path, size, offset, fh):
        time.sleep(0.004)
        end = min(SIZE, offset + size)
        data = bytearray(max(0, end - offset))
        start = 100
        while start < end:
            for n, byte in enumerate(SIGNATURE):
                if offset <= start + n < end:
                    data[start + n - offset] = byte
            start += EVERY
        return bytes(data)


FUSE(SlowSource(), sys.argv[1], foreground=True, ro=True, direct_io=True)
EOF
mkdir "$scratch/slow"
"$python" "$scratch/slow_source.py" "$scratch/slow" 2> "$scratch/fuse.log" &
fuse_pid=$!
for _ in $(seq 100); do
  [ -f "$scratch/slow/card.img" ] && break
  sleep 0.05
done
[ -f "$scratch/slow/card.img" ] || {
  cat "$scratch/fuse.log"
  lacking "cannot mount a FUSE file system here"
}

failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

cd "$scratch"
status=0
timeout 120 script -qfec "$run_markcard slow/card.img out" /dev/null > tty.log || status=$?
[ "$status" -eq 0 ] || fail "markcard on a terminal ended with status $status"

# Every redraw, every line, and what the terminal showed in between.
"$python" - tty.log << 'EOF' || failures=$((failures + 1))
import re, sys

text = open(sys.argv[1], "rb").read().decode()
# The terminal turns each newline into CR LF.
text = text.replace("\r\n", "\n")
body, _, summary = text.rpartition("\n")
if summary == "":
    body, _, summary = body.rpartition("\n")
# Run as root without sudo, a last line says how to give DIR away.
if summary.startswith("markcard: 'out' and everything in it belong to root; "):
    body, _, summary = body.rpartition("\n")
units = r"([0-9]+ B|[0-9]+\.[0-9] [kMGTPE]B)"
line = re.compile(
    r" *([0-9]+\.[0-9])%  " + units + " of 41\.9 MB  (" + units + r"|--) ?B?/s  "
    r"ETA ([0-9]+:[0-9]{2}:[0-9]{2}|--:--:--)  ([0-9]+) pieces?\x1b\[K$")
redraws = body.split("\r")
problems = []
if redraws[0] != "":
    problems.append("output before the first redraw: %r" % redraws[0])
redraws = redraws[1:]
percents = []
pieces = []
for redraw in redraws:
    match = line.match(redraw)
    if not match:
        problems.append("not a progress line: %r" % redraw)
        continue
    percents.append(float(match.group(1)))
    pieces.append(int(match.group(match.lastindex)))
if percents != sorted(percents):
    problems.append("the percentage went back: %r" % percents)
if pieces != sorted(pieces):
    problems.append("the piece count went back: %r" % pieces)
if not percents or percents[-1] != 100.0 or pieces[-1] != 14:
    problems.append("the last redraw is not 100.0%% with 14 pieces: %r" % redraws[-1:])
# Decided from what was drawn, not from how often: the share moved on
# between redraws, whatever the machine's load.
if len(set(percents)) < 3:
    problems.append("fewer than 3 different percentages: %r" % percents)
shown = re.fullmatch(r"markcard: 14 pieces, [0-9.]+ [kMG]?B of images in 41\.9 MB of pieces "
                     r"\(14 with no image end\); 41\.9 MB read in ([0-9]+\.[0-9]) s \([0-9.]+ [kMG]?B/s\); "
                     r"report in 'out/report\.xml'", summary)
if not shown:
    problems.append("not the summary: %r" % summary)
# At most ten redraws a second, and the last one, forced at the end.
elif len(redraws) > 10 * (float(shown.group(1)) + 0.1) + 2:
    problems.append("%d redraws in %s s" % (len(redraws), shown.group(1)))
for problem in problems:
    print("FAILED: " + problem)
sys.exit(1 if problems else 0)
EOF

# Without a terminal only the summary shows; with --quiet, on a terminal
# too, nothing.
status=0
timeout 120 "${emulator[@]}" "$markcard" --type=jfif slow/card.img piped 2> piped.log || status=$?
[ "$status" -eq 0 ] || fail "markcard into a pipe ended with status $status"
grep -qE "^markcard: 14 pieces, 0 B of images in 41\.9 MB of pieces \(14 with no image end\); 41\.9 MB read in [0-9]+\.[0-9] s \([0-9.]+ [kMG]?B/s\); report in 'piped/report\.xml'$" piped.log ||
  fail "into a pipe, not the summary alone: $(od -c piped.log | head -5)"
[ "$(wc -l < piped.log)" -eq 1 ] || fail "into a pipe, more than the summary line"
! grep -q $'\r' piped.log || fail "a carriage return went into a pipe"

# A terminal of 50 columns: every redraw keeps within 49, so that none
# wraps, the rate and the total dropped first.
status=0
timeout 120 script -qfec "stty cols 50; $run_markcard slow/card.img narrow" /dev/null \
  > narrow.log || status=$?
[ "$status" -eq 0 ] || fail "markcard on a narrow terminal ended with status $status"
"$python" - narrow.log << 'EOF' || failures=$((failures + 1))
import re, sys

text = open(sys.argv[1], "rb").read().decode().replace("\r\n", "\n")
# Run as root without sudo, a last line says how to give DIR away.
text = re.sub(r"markcard: 'narrow' and everything in it belong to root; [^\n]*\n$", "", text)
redraws = [r for r in text.rpartition("\n")[0].rpartition("\n")[0].split("\r") if r]
visible = [r.replace("\x1b[K", "") for r in redraws]
problems = ["wider than 49 columns: %r" % v for v in visible if len(v) > 49]
line = re.compile(r" *[0-9]+\.[0-9]%  [0-9.]+ [kMG]?B( of 41\.9 MB)?  ETA [0-9:-]+  [0-9]+ pieces?$")
problems += ["not the narrow line: %r" % v for v in visible if not line.match(v)]
if not visible:
    problems.append("no progress line")
for problem in problems[:5]:
    print("FAILED: " + problem)
sys.exit(1 if problems else 0)
EOF

status=0
timeout 120 script -qfec "$run_markcard --quiet slow/card.img quiet" /dev/null > quiet.log || status=$?
[ "$status" -eq 0 ] || fail "markcard --quiet on a terminal ended with status $status"
[ ! -s quiet.log ] || fail "--quiet on a terminal showed: $(od -c quiet.log | head -5)"

for dir in out narrow piped quiet; do
  [ "$(find "$dir" -name '*.jpg' 2> /dev/null | wc -l)" -eq 14 ] || fail "$dir does not hold 14 pieces"
done
if [ "$failures" -ne 0 ]; then
  cat -A tty.log | head -c 4000
  exit 1
fi
echo "progress redrawn in place on a terminal; summary only into a pipe; nothing with --quiet"
