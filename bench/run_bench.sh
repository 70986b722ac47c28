#!/usr/bin/env bash
# Benchmarks markscan and markcut against cat, grep and cp on sources in the
# page cache, and prints the medians of several runs, their ratios and the
# peak resident memory.
#   bench/run_bench.sh [BUILD_DIR] [DATA_DIR]
# SIZE_MIB (default 1024) sets the source size, RUNS (default 5) the runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
data=${2:-${TMPDIR:-/tmp}/carve-bench}
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-5}
bytes=$((size_mib * 1024 * 1024))
markscan=$build/scan/markscan
markcut=$build/cut/markcut
measure=$build/bench/measure
empty=$build/bench/create_empty_files
bare=$build/bench/copy_bare_pieces
mkdir -p "$data"

# Inputs, made once and kept for the next run.
make_input() {  # name, perl expression for a 1 MiB block
  local file=$data/$1.db
  if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != "$bytes" ]; then
    perl -e "my \$b = $2; print substr(\$b, 0, 1048576) for 1..$size_mib;" > "$file"
  fi
}
if [ ! -f "$data/random.db" ] || [ "$(stat -c %s "$data/random.db")" != "$bytes" ]; then
  head -c "$bytes" /dev/urandom > "$data/random.db"
fi
make_input all_ff '"\xff" x 1048576'
make_input ffd8ff '"\xff\xd8\xff" x 349526'
make_input d8e0 '"\x00\xd8\x00\xe0" x 262144'
head -c 1048576 "$data/random.db" > "$data/small.db"

# One folder per input, with the source as "test.db".
folder_for() {
  local folder=$data/run-$1
  rm -rf "$folder" && mkdir -p "$folder"
  ln -f "$data/$1.db" "$folder/test.db"
  cat "$folder/test.db" > /dev/null
  echo "$folder"
}
median() { local folder=$1; shift; (cd "$folder" && "$measure" "$runs" "$@"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "markscan, ${size_mib} MiB in the page cache, median of $runs runs (ms; peak KiB)"
printf '%-10s %10s %10s %10s %8s %8s %10s\n' input cat markscan grep scan/cat grep/scan peak_KiB
for input in random all_ff ffd8ff d8e0; do
  folder=$(folder_for "$input")
  grep_ms=-
  grep_ratio=-
  if [ "$input" = random ]; then
    { read -r cat_ms _ _; read -r scan_ms scan_kib _; read -r grep_ms _ _; } < <(LC_ALL=C median "$folder" \
      -- cat test.db -- "$markscan" -- grep -obUaF "$(printf '\xff\xd8\xff\xe0')" test.db)
    grep_ratio=$(ratio "$grep_ms" "$scan_ms")
  else
    { read -r cat_ms _ _; read -r scan_ms scan_kib _; } < <(median "$folder" -- cat test.db -- "$markscan")
  fi
  printf '%-10s %10s %10s %10s %8s %8s %10s\n' "$input" "$cat_ms" "$scan_ms" "$grep_ms" \
    "$(ratio "$scan_ms" "$cat_ms")" "$grep_ratio" "$scan_kib"
done
folder=$(folder_for small)
read -r _ small_kib _ < <(median "$folder" -- "$markscan")
big_kib=$scan_kib
echo "markscan peak memory: ${small_kib} KiB on 1 MiB, ${big_kib} KiB on ${size_mib} MiB"
echo

# Lists of evenly spaced offsets over the random source.
write_list() {  # pieces, file
  awk -v n="$1" -v size="$bytes" 'BEGIN { for (i = 0; i < n; i++) printf "%d\r\n", int(i * size / n); printf "%d\r\n", size }' > "$2"
}
clean_pieces="find . -maxdepth 1 \\( -name '*.jpg' -o -name '*.empty' -o -name copy.bin -o -name 'piece.*' -o -name '*.piece' \\) -delete"

echo "markcut, ${size_mib} MiB source in the page cache, same file system, median of $runs runs"
folder=$(folder_for random)
write_list 1000 "$folder/out.txt"
# split makes the same number of files from the same bytes: what the file
# system asks for 1,000 new files, which a single copy does not pay. The
# bare floor makes the same pieces with one copy_file_range each and nothing
# else, once as it is and once with each piece's blocks reserved first.
piece_bytes=$((bytes / 1000))
{ read -r cp_ms _ _; read -r split_ms _ _; read -r bare_ms _ _; read -r reserved_ms _ _
  read -r cut_ms cut_kib _ cut_q1 cut_q3; } < <(median "$folder" --prepare "$clean_pieces" \
  -- cp test.db copy.bin -- split -n 1000 test.db piece. -- "$bare" 1000 "$piece_bytes" \
  -- "$bare" 1000 "$piece_bytes" --reserve -- "$markcut")
printf '%-14s %8s %10s %10s %8s %11s %9s\n' case cp_ms split_ms markcut_ms cut/cp cut/split peak_KiB
printf '%-14s %8s %10s %10s %8s %11s %9s\n' "1,000 pieces" "$cp_ms" "$split_ms" "$cut_ms" \
  "$(ratio "$cut_ms" "$cp_ms")" "$(ratio "$cut_ms" "$split_ms")" "$cut_kib"
printf '%-14s %8s %12s %10s %9s %13s %14s\n' case bare_ms reserved_ms markcut_ms cut/bare \
  cut/reserved markcut_q1-q3
printf '%-14s %8s %12s %10s %9s %13s %14s\n' "1,000 pieces" "$bare_ms" "$reserved_ms" "$cut_ms" \
  "$(ratio "$cut_ms" "$bare_ms")" "$(ratio "$cut_ms" "$reserved_ms")" "$cut_q1-$cut_q3"

# Small pieces: the cost of each piece against that of an empty file.
pieces=10000
small_bytes=$((pieces * 10 * 1024))
awk -v n="$pieces" 'BEGIN { for (i = 0; i < n; i++) printf "%d\r\n", i * 10240; printf "%d\r\n", n * 10240 }' > "$folder/out.txt"
{ read -r small_ms small_cut_kib _; read -r empty_ms _ _; read -r small_bare_ms _ _
  read -r small_reserved_ms _ _; } < <(median "$folder" --prepare "$clean_pieces" -- "$markcut" \
  -- "$empty" "$pieces" -- "$bare" "$pieces" 10240 -- "$bare" "$pieces" 10240 --reserve)
per_piece() { awk -v t="$1" -v n="$pieces" 'BEGIN { printf "%.1f", t * 1000 / n }'; }
echo "$pieces pieces of 10 KiB ($((small_bytes / 1048576)) MiB): $small_ms ms, $(per_piece "$small_ms") us a piece; an empty file: $(per_piece "$empty_ms") us; the bare floor: $(per_piece "$small_bare_ms") us, reserved first $(per_piece "$small_reserved_ms") us; peak ${small_cut_kib} KiB"

# More pieces than there are names: the run takes every name and then ends
# with code 80.
write_list 100000 "$folder/out.txt"
read -r many_ms many_kib many_status _ < <(RUNS=1 "$measure" 1 --prepare "cd '$folder' && $clean_pieces" -- sh -c "cd '$folder' && exec '$markcut'")
many_pieces=$(find "$folder" -maxdepth 1 -name '*.jpg' | wc -l)
[ "$many_status" = 80 ] && many_pieces="$many_pieces pieces, every name taken," || many_pieces="$many_pieces pieces"
echo "100,000 pieces of about 10 KiB: exit status $many_status after $many_pieces $many_ms ms, peak ${many_kib} KiB"
(cd "$folder" && eval "$clean_pieces")
