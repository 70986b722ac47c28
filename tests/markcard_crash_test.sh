#!/usr/bin/env bash
# markcard stopped the hard way and resumed, on a source of some 600 pieces
# (two piece folders): the end result must be that of a run never stopped,
# but for the piece names.
#   markcard_crash_test.sh MARKCARD kills [SCHEMA_DIR]
#     The source is served slowly through FUSE; markcard is killed with
#     SIGKILL at random moments, 25 times and more, the first run and the
#     resumes alike, then resumed to the end.
#   markcard_crash_test.sh MARKCARD full-disk [SCHEMA_DIR]
#     DIR is a small tmpfs, in a mount namespace of the test's own: the run
#     ends with status 1 on the full disk; the tmpfs is made larger and the
#     run resumed, until it finishes.
# SCHEMA_DIR holds dfxml.xsd, which each finished report must validate
# against (with xmllint, a tool the test needs). CARVE_EMULATOR, when set, is the command that runs the
# programs of a cross build.
# Exits 77 where the machine cannot mount what the mode needs (fails under
# CI=true).
set -euo pipefail
markcard=$(realpath "$1")
mode=$2
schema_dir=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
read -ra emulator <<< "${CARVE_EMULATOR:-}"
# shellcheck source=tests/markcard_digests.sh
source "$(dirname "${BASH_SOURCE[0]}")/markcard_digests.sh"
markcard_digests "$markcard"

# shellcheck source=tests/require_tools.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
require_tools "libxml2-utils" xmllint
[ -f "$schema_dir/dfxml.xsd" ] || { echo "FAILED: no DFXML schema at '$schema_dir'"; exit 1; }
case $mode in
  kills | full-disk) ;;
  *)
    echo "usage: $0 MARKCARD kills|full-disk [SCHEMA_DIR]" >&2
    exit 2
    ;;
esac

# The tmpfs goes into a mount namespace of this script's own, so that it
# is gone with the script however the script ends.
if [ "$mode" = full-disk ] && [ -z "${MARKCARD_CRASH_TEST_NAMESPACE:-}" ]; then
  command -v unshare > /dev/null || lacking "unshare(1) missing (util-linux)"
  unshare -m --propagation private true 2> /dev/null ||
    lacking "no mount namespace can be made here (unshare -m refused)"
  MARKCARD_CRASH_TEST_NAMESPACE=1 exec unshare -m --propagation private -- \
    bash "${BASH_SOURCE[0]}" "$@"
fi

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
[ -n "$python" ] || lacking "python3 missing"

scratch=$(mktemp -d)
cleanup() {
  local status=$?
  if [ -n "${disk:-}" ] && mountpoint -q "$disk"; then umount "$disk" || umount -l "$disk"; fi
  rm -rf "$scratch"
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -n "${seed:-}" ]; then
    echo "FAILED with seed $seed: MARKCARD_CRASH_SEED=$seed replays its source and schedule"
  fi
}
trap cleanup EXIT
cd "$scratch"

# 600 pieces of 20 to 60 KiB, each a start and random bytes with no FF, so
# that no other start turns up; some bytes before the first start.
# One seed draws the whole schedule: the source, and then from $RANDOM,
# seeded with it, the kill times or the disk's growth. No draw happens in a
# subshell, which would seed its own. The kills still land where the run
# has got to at that moment, which the machine's load moves.
seed=${MARKCARD_CRASH_SEED:-$RANDOM}
RANDOM=$seed
echo "seed $seed (MARKCARD_CRASH_SEED=$seed repeats the source and the schedule)"
"$python" - source.img "$seed" << 'EOF'
import random, sys
rng = random.Random(int(sys.argv[2]))
with open(sys.argv[1], "wb") as out:
    out.write(rng.randbytes(3000).replace(b"\xff", b"\xfe"))
    for _ in range(600):
        body = rng.randbytes(rng.randint(20 * 1024, 60 * 1024) - 4)
        out.write(b"\xff\xd8\xff\xe0" + body.replace(b"\xff", b"\xfe"))
EOF
source_size=$(stat -c %s source.img)

# The run never stopped, from the plain file.
timeout -k 5 60 "${emulator[@]}" "$markcard" --type=jfif -q source.img ref

# DIR against ref: only the report, the contact sheet and the piece folders
# with their pieces and one page each; every piece named once; the pieces,
# their sizes, digests and folders those of ref; every file's digest its
# own; the run finished, nothing unreadable.
check_against_ref() {
  local dir=$1
  "$python" - ref "$dir" << 'EOF' || return 1
import hashlib, os, sys
import xml.etree.ElementTree as ET

ns = {"d": "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML",
      "m": "urn:x-jpegcarve:markcard:1"}
problems = []
digests = os.environ.get("MARKCARD_DIGESTS", "yes") == "yes"

def pieces_of(dir):
    root = ET.parse(os.path.join(dir, "report.xml")).getroot()
    if root.findtext("m:run_end", namespaces=ns) != "finished":
        problems.append(f"{dir}: the run is not reported as finished")
    if root.findall("m:unreadable", ns):
        problems.append(f"{dir}: unreadable ranges reported")
    pieces = []
    for obj in root.findall("d:fileobject", ns):
        name = obj.findtext("d:filename", namespaces=ns)
        reported = obj.findtext("d:hashdigest[@type='sha256']", namespaces=ns)
        # A build without a digest library reports none: the pieces are then
        # told apart by the digests of their files alone.
        path = os.path.join(dir, name)
        if reported is None and not digests and os.path.isfile(path):
            reported = hashlib.sha256(open(path, "rb").read()).hexdigest()
        pieces.append((int(obj.findtext("m:img_offset", namespaces=ns)), reported,
                       int(obj.findtext("d:filesize", namespaces=ns)), name))
    return pieces

ref, out = sys.argv[1], sys.argv[2]
ref_pieces, out_pieces = pieces_of(ref), pieces_of(out)

names = [p[3] for p in out_pieces]
for name in sorted(set(n for n in names if names.count(n) > 1)):
    problems.append(f"{name} named {names.count(name)} times")
expected_files = {"report.xml", "index.html"} | set(names)
folders = {n.split("/")[0] for n in names}
expected_files |= {f + "/index.html" for f in folders}
found = set()
for top, dirs, files in os.walk(out):
    for f in files:
        found.add(os.path.relpath(os.path.join(top, f), out))
for extra in sorted(found - expected_files):
    problems.append(f"{extra} is in {out} but should not be")
for missing in sorted(expected_files - found):
    problems.append(f"{missing} is missing from {out}")

for offset, digest, size, name in out_pieces:
    path = os.path.join(out, name)
    if not os.path.isfile(path):
        continue
    data = open(path, "rb").read()
    if len(data) != size or hashlib.sha256(data).hexdigest() != digest:
        problems.append(f"{name}: {len(data)} bytes of digest "
                        f"{hashlib.sha256(data).hexdigest()}; the report says {size}, {digest}")

def comparable(pieces):
    return sorted((o, d, s, n.split("/")[0]) for o, d, s, n in pieces)
want, got = comparable(ref_pieces), comparable(out_pieces)
if want != got:
    missing = [p for p in want if p not in got][:5]
    extra = [p for p in got if p not in want][:5]
    problems.append(f"{len(got)} pieces where ref has {len(want)}; "
                    f"ref's not in {out} (first 5): {missing}; not in ref: {extra}")
if len(folders) < 2:
    problems.append(f"only the folders {sorted(folders)}: the test wants two")
for text in problems:
    print("FAILED:", text)
sys.exit(1 if problems else 0)
EOF
  if ! xmllint --noout --nonet --schema "$schema_dir/dfxml.xsd" "$dir/report.xml" 2> lint.log; then
    cat lint.log
    echo "FAILED: $dir/report.xml does not validate against the DFXML schema"
    return 1
  fi
}

pieces_reported() { grep -c '<fileobject>' "$1/report.xml" || true; }
pieces_on_disk() { find "$1" -mindepth 2 -name '*.jpg' | wc -l; }

# --- kills -------------------------------------------------------------------
# Where the reported pieces end, from the report as it stands.
reported_end() {
  awk -F'[<>]' '/<filesize>/ { size = $3 } /<markcard:img_offset>/ { end = $3 + size }
    END { print end + 0 }' "$1/report.xml"
}

# How long to let a run go before the kill, in milliseconds, into delay_ms.
# A few runs are killed at once, in their first moments: before the report
# exists (most often for a fresh run), or while a resume reads the report
# and clears up. The rest at a random moment whose mean spreads the source left over the
# kills left, after the time a run takes to report its first piece (the
# report follows the reads by a block); and before the time that reading
# what is left takes at the server's rate. So the kills fall all over the
# run, and every one lands before its end.
kill_delay_ms() {
  local kills_left=$1 left_bytes=$2 fresh=$3
  if [ $((RANDOM % (fresh ? 3 : 6))) -lt $((fresh ? 2 : 1)) ]; then
    delay_ms=$((RANDOM % 4))
    return
  fi
  local lead_ms=$((2 * 524288 * 1000 / rate + 60)) left_ms=$((left_bytes * 1000 / rate))
  local mean_ms=$((lead_ms + left_ms / (kills_left + 1)))
  delay_ms=$(((RANDOM * 32768 + RANDOM) % (2 * mean_ms)))
  # The server holds the rate, so no run can end before this.
  [ "$delay_ms" -le $((left_ms * 85 / 100)) ] || delay_ms=$((left_ms * 85 / 100))
}

# After each kill DIR tells how to go on: no report, and DIR is missing or
# empty (start afresh); a report (--resume).
kill_and_resume() {
  local source=$UNREADABLE_SOURCE want_kills=25 kills=0 attempts=0 status pid delay_ms
  local before_report=0 in_head=0 with_pieces=0 unreported_left=0 counts=() resume
  # A shell of its own, under the fixture: the schedule starts from the seed.
  RANDOM=$seed
  : > runs.log
  while [ "$kills" -lt "$want_kills" ] && [ "$attempts" -lt 200 ]; do
    attempts=$((attempts + 1))
    resume=()
    local left=$source_size
    if [ -e out/report.xml ]; then
      resume=(--resume)
      left=$((source_size - $(reported_end out)))
    elif [ -d out ] && [ -n "$(ls -A out)" ]; then
      echo "FAILED: killed before the report, markcard left $(ls -A out | tr '\n' ' ')in out/"
      return 1
    fi
    kill_delay_ms $((want_kills - kills)) "$left" $((${#resume[@]} == 0))
    "${emulator[@]}" "$markcard" --type=jfif -q "${resume[@]}" "$source" out 2>> runs.log &
    pid=$!
    [ "$delay_ms" -gt 0 ] && sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL "$pid" 2> /dev/null || true
    status=0
    wait "$pid" 2> /dev/null || status=$?
    if [ "$status" -eq 0 ]; then
      echo "NOTE: the run finished after $kills kills"
      break
    fi
    if [ "$status" -ne 137 ]; then
      echo "FAILED: markcard ${resume[*]} ended with status $status, not by the kill:"
      cat runs.log
      return 1
    fi
    kills=$((kills + 1))
    if [ ! -e out/report.xml ]; then
      before_report=$((before_report + 1))
      if [ -d out ] && [ -n "$(ls -A out)" ]; then
        echo "FAILED: killed before the report, markcard left $(ls -A out | tr '\n' ' ')in out/"
        return 1
      fi
    elif ! grep -q '</source>' out/report.xml; then
      in_head=$((in_head + 1))
    else
      local reported on_disk
      reported=$(pieces_reported out)
      on_disk=$(pieces_on_disk out)
      with_pieces=$((with_pieces + 1))
      counts+=("$reported")
      [ "$on_disk" -gt "$reported" ] && unreported_left=$((unreported_left + 1))
    fi
  done
  echo "$kills kills: $before_report before the report existed, $in_head within its head," \
    "$with_pieces with the report naming k pieces, k = ${counts[*]:-none};" \
    "$unreported_left left piece files that the report did not name yet"
  if [ "$kills" -lt "$want_kills" ]; then
    echo "FAILED: only $kills kills landed before the run finished"
    return 1
  fi
  resume=()
  [ -e out/report.xml ] && resume=(--resume)
  status=0
  timeout -k 5 120 "${emulator[@]}" "$markcard" --type=jfif -q "${resume[@]}" "$source" out \
    2>> runs.log || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED: the last markcard ${resume[*]} ended with status $status:"
    cat runs.log
    return 1
  fi
}

if [ "$mode" = kills ]; then
  # The whole source in about 8 s at this rate, so that kills can fall
  # within a run's reads and the test stays short.
  rate=$((source_size / 8))
  export -f kill_and_resume kill_delay_ms reported_end pieces_reported pieces_on_disk
  export markcard rate source_size seed CARVE_EMULATOR="${CARVE_EMULATOR:-}"
  fixture_status=0
  UNREADABLE_COMMAND_TIMEOUT=150 "$here/fuse/with_unreadable_source.sh" source.img \
    --rate "$rate" -- bash -c 'read -ra emulator <<< "$CARVE_EMULATOR"; kill_and_resume' ||
    fixture_status=$?
  # 77: this machine mounts no FUSE file system.
  [ "$fixture_status" -eq 77 ] && exit 77
  [ "$fixture_status" -eq 0 ] || exit 1
  check_against_ref out
  echo "PASSED: killed and resumed, the end result equals an uninterrupted run's"
  exit 0
fi

# --- full-disk ---------------------------------------------------------------
disk=$scratch/disk
mkdir "$disk"
mount -t tmpfs -o size=2m tmpfs "$disk" 2> mount.log ||
  lacking "no tmpfs can be mounted here: $(cat mount.log)"
# The room grows by a random 128 KiB to 1 MiB each time, so that the disk
# fills at many points: in a piece, in the report, in a folder.
full_runs=0
resume=()
size_kib=2048
causes=()
while :; do
  status=0
  timeout -k 5 60 "${emulator[@]}" "$markcard" --type=jfif -q "${resume[@]}" source.img "$disk/out" \
    2> run.log || status=$?
  if [ "$status" -eq 0 ]; then break; fi
  if [ "$status" -ne 1 ] || ! grep -q 'No space left on device' run.log; then
    echo "FAILED: markcard ${resume[*]} on a tmpfs of $size_kib KiB ended with status $status:"
    cat run.log
    exit 1
  fi
  full_runs=$((full_runs + 1))
  # The file named in the failure, a piece folder's files as one.
  causes+=("$(sed -n "s|.*cannot [a-z]* '$disk/out/\([^']*\)'.*|\1|p" run.log |
    sed 's|^[0-9]*/.*|a piece folder|')")
  if [ "$size_kib" -ge $((64 * 1024)) ]; then
    echo "FAILED: a tmpfs of $size_kib KiB is still too small"
    exit 1
  fi
  size_kib=$((size_kib + 128 + RANDOM % 896))
  mount -o remount,size="${size_kib}k" "$disk"
  resume=(--resume)
done
echo "$full_runs runs ended on the full disk, in writing:" \
  "$(printf '%s\n' "${causes[@]}" | sort | uniq -c | tr -s ' \n' ' ')"
if [ "$status" -ne 0 ] || [ "$full_runs" -eq 0 ]; then
  echo "FAILED: status $status at the end after $full_runs runs that filled the disk"
  exit 1
fi
check_against_ref "$disk/out"
echo "PASSED: $full_runs runs ended on a full disk, resumed each time;" \
  "the end result equals an uninterrupted run's"
