#!/usr/bin/env bash
# Benchmarks markcard on failing and slow media, served through the FUSE
# file system of the tests (tests/fuse/unreadable_fs.py, direct I/O, no page
# cache), and prints the medians of several runs, taken in turns:
#   (a) markcard -q --no-hash on the source as it is and with 100 unreadable
#       4 KiB units spread over it: what the narrowing of the failed reads
#       costs; cat through the same server shows the server's own ceiling.
#   (b) the source served at a card reader's rate: markcard -q (with its
#       SHA-256 digests) against cat, which only reads; their ratio shows
#       whether markcard keeps up with the medium.
#   bench/failing_media_bench.sh [BUILD_DIR] [DATA_DIR]
# SIZE_MIB (default 1024) sets the source size, SLOW_SIZE_MIB (default
# SIZE_MIB) that of (b), RUNS (default 3) the runs, RATE (default 90000000)
# the bytes per second of (b), SECTIONS (default "unreadable slow") the parts
# that run. Needs /dev/fuse, fusermount3 and fusepy.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
data=${2:-${TMPDIR:-/tmp}/carve-failing-bench}
size_mib=${SIZE_MIB:-1024}
slow_mib=${SLOW_SIZE_MIB:-$size_mib}
runs=${RUNS:-3}
rate=${RATE:-90000000}
sections=" ${SECTIONS:-unreadable slow} "
markcard=$build/card/markcard
measure=$build/bench/measure
fixture=$top/tests/fuse/with_unreadable_source.sh
wants() { [[ $sections == *" $1 "* ]]; }
mkdir -p "$data"
export UNREADABLE_COMMAND_TIMEOUT=3600

# Random bytes with a start signature every MiB, 100 bytes in: a piece of
# about a MiB each, as in bench/run_bench.sh.
make_source() {  # file, MiB
  local file=$1 mib=$2
  if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != $((mib * 1048576)) ]; then
    perl -e 'open(my $r, "<", "/dev/urandom") or die; for (1..$ARGV[0]) {
      read($r, my $b, 1048576) == 1048576 or die; substr($b, 100, 4) = "\xff\xd8\xff\xe0";
      print $b }' "$mib" > "$file"
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
rate_of() { awk -v mib="$1" -v ms="$2" 'BEGIN { printf "%.1f", mib * 1.048576 / ms * 1000 }'; }

if wants unreadable; then
  source=$data/source-${size_mib}.img
  make_source "$source" "$size_mib"
  bytes=$((size_mib * 1048576))
  # 100 units, evenly spread, each on a unit's edge.
  bad=()
  for ((i = 0; i < 100; i++)); do
    start=$(((i * (bytes / 100) + 300000) / 4096 * 4096))
    bad+=(--unreadable "$start-$((start + 4096))")
  done
  # Two mounts of the same image at once, so that the runs can take turns:
  # the outer one whole, the inner one with the bad units.
  inner() {
    cd "$data"
    "$measure" "$runs" --prepare "rm -rf '$data/card-whole' '$data/card-bad'" \
      -- cat "$WHOLE_SOURCE" \
      -- "$markcard" -q --no-hash "$WHOLE_SOURCE" "$data/card-whole" \
      -- "$markcard" -q --no-hash "$UNREADABLE_SOURCE" "$data/card-bad" > "$data/unreadable.times"
  }
  export -f inner
  export data runs markcard measure
  "$fixture" "$source" -- bash -c 'export WHOLE_SOURCE=$UNREADABLE_SOURCE; exec "$0" "$@"' \
    "$fixture" "$source" "${bad[@]}" -- bash -c inner
  { read -r cat_ms _ _ cat_q1 cat_q3; read -r whole_ms whole_kib whole_status whole_q1 whole_q3
    read -r bad_ms bad_kib bad_status bad_q1 bad_q3; } < "$data/unreadable.times"
  rm -rf "$data/card-whole" "$data/card-bad"
  echo "(a) ${size_mib} MiB through FUSE (direct I/O), median of $runs runs in turns (ms)"
  printf '%-40s %9s %15s %9s %7s %8s\n' command ms q1-q3 MB/s status peak_KiB
  printf '%-40s %9s %15s %9s %7s %8s\n' "cat" "$cat_ms" "$cat_q1-$cat_q3" \
    "$(rate_of "$size_mib" "$cat_ms")" 0 -
  printf '%-40s %9s %15s %9s %7s %8s\n' "markcard -q --no-hash" "$whole_ms" \
    "$whole_q1-$whole_q3" "$(rate_of "$size_mib" "$whole_ms")" "$whole_status" "$whole_kib"
  printf '%-40s %9s %15s %9s %7s %8s\n' "markcard -q --no-hash, 100 bad units" "$bad_ms" \
    "$bad_q1-$bad_q3" "$(rate_of "$size_mib" "$bad_ms")" "$bad_status" "$bad_kib"
  echo "with the bad units / without: $(ratio "$bad_ms" "$whole_ms")"
  echo
fi

if wants slow; then
  source=$data/source-${slow_mib}.img
  make_source "$source" "$slow_mib"
  slow() {
    cd "$data"
    "$measure" "$runs" --prepare "rm -rf '$data/card-slow'" \
      -- cat "$UNREADABLE_SOURCE" \
      -- "$markcard" -q "$UNREADABLE_SOURCE" "$data/card-slow" > "$data/slow.times"
  }
  export -f slow
  export data runs markcard measure
  "$fixture" "$source" --rate "$rate" -- bash -c slow
  { read -r cat_ms _ _ cat_q1 cat_q3; read -r card_ms card_kib card_status card_q1 card_q3; } \
    < "$data/slow.times"
  rm -rf "$data/card-slow"
  echo "(b) ${slow_mib} MiB through FUSE at $rate bytes/s, median of $runs runs in turns (ms)"
  printf '%-40s %9s %15s %9s %7s %8s\n' command ms q1-q3 MB/s status peak_KiB
  printf '%-40s %9s %15s %9s %7s %8s\n' "cat SOURCE > /dev/null" "$cat_ms" "$cat_q1-$cat_q3" \
    "$(rate_of "$slow_mib" "$cat_ms")" 0 -
  printf '%-40s %9s %15s %9s %7s %8s\n' "markcard -q (SHA-256)" "$card_ms" "$card_q1-$card_q3" \
    "$(rate_of "$slow_mib" "$card_ms")" "$card_status" "$card_kib"
  echo "markcard / cat: $(ratio "$card_ms" "$cat_ms") (target 1.02 or less)"
fi
