#!/usr/bin/env bash
# Benchmarks markscan and markcut against cat, grep and cp on sources in the
# page cache, markcard against markscan then markcut in the page cache and
# from the disk, markcard against other carvers on a disk image of real JFIF
# photos, markcard with and without its search for broken photos and with
# and without --trim, the cost of its image end
# walk, and the cost of its contact sheet, in markcard and in Chromium, and
# prints the medians of several runs, their ratios and the peak resident
# memory; on request (SECTIONS=fragments), the search for the rest of
# fragmented photos beside photorec's brute force; on request
# (SECTIONS=density), cards of any size at a fixed density of whole and
# fragmented photos, scored against what was planted, beside the peers; on
# request (SECTIONS=names), what the original names cost on cards of many
# files; on request (SECTIONS=patterns), one card per pattern of
# fragmentation, laid out by a file system's own tools, beside photorec's
# brute force and recoverjpeg (bench/patterns_bench.sh).
#   bench/run_bench.sh [BUILD_DIR] [DATA_DIR]
# SIZE_MIB (default 1024) sets the source size, RUNS (default 5) the runs,
# SECTIONS (default "scan cut card evidence peers reassemble trim sheet") the parts that
# run; SLOW_SIZE_MIB (default 256) the size served through FUSE in evidence.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
data=${2:-${TMPDIR:-/tmp}/carve-bench}
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-5}
sections=" ${SECTIONS:-scan cut card evidence peers reassemble trim sheet} "
bytes=$((size_mib * 1024 * 1024))
markscan=$build/scan/markscan
markcut=$build/cut/markcut
markcard=$build/card/markcard
measure=$build/bench/measure
empty=$build/bench/create_empty_files
bare=$build/bench/copy_bare_pieces
evict=$build/bench/evict_from_cache
count_io=$build/bench/count_io
sheet_pages=$build/bench/write_sheet_pages
walk_bench=$build/bench/jpeg_image_end_bench
wants() { [[ $sections == *" $1 "* ]]; }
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
if wants scan; then
  make_input all_ff '"\xff" x 1048576'
  make_input ffd8ff '"\xff\xd8\xff" x 349526'
  make_input d8e0 '"\x00\xd8\x00\xe0" x 262144'
  head -c 1048576 "$data/random.db" > "$data/small.db"
fi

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

clean_pieces="find . -maxdepth 1 \\( -name '*.jpg' -o -name '*.empty' -o -name copy.bin -o -name 'piece.*' -o -name '*.piece' \\) -delete"

if wants scan; then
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
fi

if wants cut; then
  # Lists of evenly spaced offsets over the random source.
  write_list() {  # pieces, file
    awk -v n="$1" -v size="$bytes" 'BEGIN { for (i = 0; i < n; i++) printf "%d\r\n", int(i * size / n); printf "%d\r\n", size }' > "$2"
  }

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
  echo
fi
# markcard against markscan then markcut, on the random source with a
# signature planted about every MiB, a little further into each MiB than the
# last: pieces of about 1 MiB. Each run starts without the outputs of the
# one before, and with its pages on the disk (sync), so that no run pays for
# the writing back of another's.
make_planted() {
  planted=$data/planted.db
  if [ ! -f "$planted" ] || [ "$(stat -c %s "$planted")" != "$bytes" ]; then
    cp "$data/random.db" "$planted"
    perl -e 'open(my $f, "+<", $ARGV[0]) or die "$ARGV[0]: $!"; srand(1);
      for my $i (0 .. $ARGV[1] - 1) { seek($f, $i * 1048576 + int(rand(262144)), 0); print $f "\xff\xd8\xff\xe0" }' \
      "$planted" "$size_mib"
  fi
}
if wants card; then
  make_planted
  folder=$(folder_for planted)
  clean_card="rm -rf card && $clean_pieces && sync"
  echo "markcard, ${size_mib} MiB source in the page cache, a piece about every MiB, same file system, median of $runs runs (ms)"
  { read -r cp_ms _ _; read -r card_ms card_kib _ card_q1 card_q3; read -r hash_ms hash_kib _ hash_q1 hash_q3
    read -r pair_ms _ _ pair_q1 pair_q3; } < <(median "$folder" --prepare "$clean_card" \
    -- cp test.db copy.bin -- "$markcard" --no-hash -q test.db card -- "$markcard" -q test.db card \
    -- sh -c "'$markscan' && '$markcut'")
  printf '%-26s %8s %14s %8s %10s %8s\n' case ms q1-q3 ms/cp ms/pair peak_KiB
  printf '%-26s %8s %14s %8s %10s %8s\n' "cp (one file)" "$cp_ms" - 1.00 - - \
    "markcard --no-hash" "$card_ms" "$card_q1-$card_q3" "$(ratio "$card_ms" "$cp_ms")" \
    "$(ratio "$card_ms" "$pair_ms")" "$card_kib" \
    "markcard (SHA-256)" "$hash_ms" "$hash_q1-$hash_q3" "$(ratio "$hash_ms" "$cp_ms")" \
    "$(ratio "$hash_ms" "$pair_ms")" "$hash_kib" \
    "markscan && markcut" "$pair_ms" "$pair_q1-$pair_q3" "$(ratio "$pair_ms" "$cp_ms")" 1.00 -
  echo

  # From the disk: the source leaves the page cache before each program, so
  # markscan and markcut each read it from the disk, as markcard does once.
  echo "markcard, ${size_mib} MiB source read from the disk (evicted before each program), median of $runs runs (ms)"
  { read -r cold_cat_ms _ _; read -r cold_card_ms _ _; read -r cold_hash_ms _ _; read -r cold_scan_ms _ _
    read -r cold_cut_ms _ _; } < <(median "$folder" --prepare "$clean_card && '$evict' test.db" \
    -- cat test.db -- "$markcard" --no-hash -q test.db card -- "$markcard" -q test.db card \
    -- "$markscan" -- "$markcut")
  cold_pair_ms=$(awk -v a="$cold_scan_ms" -v b="$cold_cut_ms" 'BEGIN { printf "%.1f", a + b }')
  printf '%-26s %8s %8s %10s\n' case ms ms/cat ms/pair
  for row in "cat:$cold_cat_ms" "markcard --no-hash:$cold_card_ms" "markcard (SHA-256):$cold_hash_ms" \
    "markscan:$cold_scan_ms" "markcut:$cold_cut_ms" "markscan + markcut:$cold_pair_ms"; do
    printf '%-26s %8s %8s %10s\n' "${row%%:*}" "${row##*:}" "$(ratio "${row##*:}" "$cold_cat_ms")" \
      "$(ratio "${row##*:}" "$cold_pair_ms")"
  done
  echo

  # What each program reads, as the kernel counts it, from a source just
  # evicted: markcard reads it once, markscan and markcut once each.
  (cd "$folder" && eval "$clean_card")
  io_of() { (cd "$folder" && "$evict" test.db && "$count_io" "$@"); }
  read -r card_rchar card_wchar card_disk _ card_reads _ < <(io_of "$markcard" -q test.db card)
  card_pieces=$(find "$folder/card" -name '*.jpg' | wc -l)
  read -r scan_rchar _ scan_disk _ scan_reads _ < <(io_of "$markscan")
  read -r cut_rchar cut_wchar cut_disk _ cut_reads _ < <(io_of "$markcut")
  cut_pieces=$(find "$folder" -maxdepth 1 -name '*.jpg' | wc -l)
  (cd "$folder" && eval "$clean_card")
  echo "Bytes read and written, ${size_mib} MiB source ($bytes bytes) evicted before each program"
  printf '%-20s %12s %11s %12s %12s %7s %7s\n' program rchar rchar/size from_disk written reads pieces
  printf '%-20s %12s %11s %12s %12s %7s %7s\n' markcard "$card_rchar" \
    "$(awk -v a="$card_rchar" -v b="$bytes" 'BEGIN { printf "%.4f", a / b }')" "$card_disk" \
    "$card_wchar" "$card_reads" "$card_pieces" \
    "markscan + markcut" "$((scan_rchar + cut_rchar))" \
    "$(awk -v a="$((scan_rchar + cut_rchar))" -v b="$bytes" 'BEGIN { printf "%.4f", a / b }')" \
    "$((scan_disk + cut_disk))" "$cut_wchar" "$((scan_reads + cut_reads))" "$cut_pieces"
  echo "markcard read $((card_rchar - bytes)) bytes beyond the source: the loader, the time zone and the configuration of OpenSSL"
  echo
fi

# markcard on evidence images of the planted source: an EWF image made by
# ewfacquirestream (deflate, fast), against ewfexport of it to standard
# output, which is the rate at which libewf itself gives the media; and the
# source split into 4 parts by split(1), against the whole. Then markcard on
# the source through the FUSE fixture at a card reader's rate (direct I/O,
# no read-ahead), against cat of it, by bench/failing_media_bench.sh.
if wants evidence; then
  make_planted
  folder=$(folder_for planted)
  clean_card="rm -rf card && $clean_pieces && sync"
  if command -v ewfacquirestream > /dev/null && command -v ewfexport > /dev/null &&
    "$markcard" --version | grep -q '^EWF images: yes'; then
    ewf=$data/planted-ewf
    if [ ! -f "$ewf.E01" ] || [ "$ewf.E01" -ot "$planted" ]; then
      rm -f "$ewf".E??
      ewfacquirestream -q -c deflate:fast -S 4294967296 -t "$ewf" < "$planted" > /dev/null
    fi
    cat "$ewf.E01" > /dev/null
    echo "markcard on an EWF image (deflate, fast) of the ${size_mib} MiB source, in the page cache, median of $runs runs (ms)"
    { read -r export_ms export_kib _ export_q1 export_q3; read -r ewf_ms ewf_kib ewf_status ewf_q1 ewf_q3
      read -r ewf_nohash_ms _ _ ewf_nohash_q1 ewf_nohash_q3; } < <(median "$folder" --prepare "$clean_card" \
      -- sh -c "ewfexport -q -u -f raw -t - '$ewf.E01' 2> /dev/null" -- "$markcard" -q "$ewf.E01" card \
      -- "$markcard" -q --no-hash "$ewf.E01" card)
    printf '%-34s %8s %14s %9s %7s %8s\n' command ms q1-q3 /ewfexport status peak_KiB
    printf '%-34s %8s %14s %9s %7s %8s\n' "ewfexport -t - > /dev/null" "$export_ms" \
      "$export_q1-$export_q3" 1.00 0 "$export_kib" \
      "markcard -q (SHA-256)" "$ewf_ms" "$ewf_q1-$ewf_q3" "$(ratio "$ewf_ms" "$export_ms")" \
      "$ewf_status" "$ewf_kib" \
      "markcard -q --no-hash" "$ewf_nohash_ms" "$ewf_nohash_q1-$ewf_nohash_q3" \
      "$(ratio "$ewf_nohash_ms" "$export_ms")" - -
    echo "markcard / ewfexport: $(ratio "$ewf_ms" "$export_ms") (target 1.1 or less)"
    echo
  else
    echo "markcard on an EWF image: left out, as it takes ewf-tools and a markcard built with libewf"
    echo
  fi

  split_stem=$data/planted-split.
  if [ ! -f "${split_stem}ad" ] || [ "${split_stem}aa" -ot "$planted" ]; then
    rm -f "$split_stem"*
    split -n 4 "$planted" "$split_stem"
  fi
  cat "$split_stem"* > /dev/null
  echo "markcard on the ${size_mib} MiB source split into 4 parts, in the page cache, median of $runs runs (ms)"
  { read -r whole_ms _ _ whole_q1 whole_q3; read -r split_ms split_kib split_status split_q1 split_q3; } \
    < <(median "$folder" --prepare "$clean_card" -- "$markcard" -q test.db card \
      -- "$markcard" -q "${split_stem}aa" card)
  printf '%-34s %8s %14s %9s %7s %8s\n' command ms q1-q3 /whole status peak_KiB
  printf '%-34s %8s %14s %9s %7s %8s\n' "markcard -q, the whole" "$whole_ms" \
    "$whole_q1-$whole_q3" 1.00 0 - \
    "markcard -q, NAME.aa to NAME.ad" "$split_ms" "$split_q1-$split_q3" \
    "$(ratio "$split_ms" "$whole_ms")" "$split_status" "$split_kib"
  echo "split / whole: $(ratio "$split_ms" "$whole_ms") (target 1.02 or less)"
  (cd "$folder" && eval "$clean_card")
  echo

  if [ -e /dev/fuse ] && command -v fusermount3 > /dev/null; then
    SECTIONS=slow SLOW_SIZE_MIB=${SLOW_SIZE_MIB:-256} RUNS=$runs bash "$top/bench/failing_media_bench.sh" \
      "$build" "$data/failing"
    echo
  else
    echo "markcard through FUSE: left out, as it takes /dev/fuse and fusermount3"
    echo
  fi
fi

# markcard against other carvers, on a disk image of JFIF, progressive, Exif
# and multi-picture photos made by cjpeg, each starting on a 4 KiB cluster, in the page cache. A tool that is
# missing is left out. foremost looks at every byte, as markcard does (its
# -q would look at 512-byte boundaries only); recoverjpeg is told the
# cluster size and looks only at cluster starts; photorec reads the image as
# a disk of unknown file system.
photo=$data/photo
can_make_photo() { command -v python3 > /dev/null && command -v cjpeg > /dev/null; }
make_photo() {
  if [ ! -f "$photo/photo.db" ] || [ "$(stat -c %s "$photo/photo.db")" != "$bytes" ]; then
    rm -rf "$photo"
    python3 "$top/bench/make_photo_image.py" "$size_mib" "$photo"
  fi
  cat "$photo/photo.db" > /dev/null
}
if wants peers && ! can_make_photo; then
  echo "markcard and other carvers: left out, as making the photos takes python3 and cjpeg" \
    "(libjpeg-turbo-progs)"
elif wants peers; then
  make_photo
  names=("markcard -q" "markcard --no-hash -q" "markcard jfif --no-hash")
  outputs=(card card card)
  commands=(-- "$markcard" -q photo.db card -- "$markcard" --no-hash -q photo.db card
    -- "$markcard" --type=jfif --no-hash -q photo.db card)
  if command -v foremost > /dev/null; then
    names+=("foremost -t jpg")
    outputs+=(foremost)
    commands+=(-- foremost -Q -t jpg -i photo.db -o foremost)
  fi
  if command -v recoverjpeg > /dev/null; then
    names+=("recoverjpeg -b 4096")
    outputs+=(recoverjpeg)
    commands+=(-- recoverjpeg -q -b 4096 -o recoverjpeg photo.db)
  fi
  if command -v photorec > /dev/null; then
    names+=("photorec, jpg only")
    outputs+=(photorec)
    commands+=(-- sh -c "exec photorec /d photorec/f /cmd photo.db fileopt,everything,disable,jpg,enable,search < /dev/null > /dev/null 2>&1")
  fi
  clean_peers="rm -rf card foremost recoverjpeg photorec photorec.ses photorec.log && mkdir recoverjpeg photorec && sync"
  # The words of the n-th command, counted from 0, into "command".
  nth_command() {
    command=()
    local n=-1 word
    for word in "${commands[@]}"; do
      if [ "$word" = -- ]; then n=$((n + 1)); elif [ "$n" = "$1" ]; then command+=("$word"); fi
    done
  }
  # One run of each to count what it recovered, then the timed runs.
  found=()
  for ((i = 0; i < ${#names[@]}; i++)); do
    nth_command "$i"
    found+=("$(cd "$photo" && eval "$clean_peers" && "${command[@]}" > /dev/null 2>&1;
      python3 "$top/bench/count_recovered.py" . "${outputs[i]}" || echo - - -)")
  done
  times=()
  while read -r ms kib _ q1 q3; do times+=("$ms $kib $q1-$q3"); done < <(median "$photo" \
    --prepare "$clean_peers" "${commands[@]}")
  (cd "$photo" && eval "$clean_peers" && rm -rf recoverjpeg photorec)
  read -r card_ms _ < <(echo "${times[0]}")
  read -r nohash_ms _ < <(echo "${times[1]}")
  read -r jfif_ms _ < <(echo "${times[2]}")
  echo "markcard and other carvers, ${size_mib} MiB image of $(wc -l < "$photo/photo.list") photos" \
    "($(ls "$photo/images" | wc -l) distinct) in the page cache, median of $runs runs (ms)"
  printf '%-22s %9s %16s %12s %14s %10s %12s %9s\n' tool ms q1-q3 markcard/it no-hash/it jpg_files \
    recovered peak_KiB
  for ((i = 0; i < ${#names[@]}; i++)); do
    read -r ms kib quartiles < <(echo "${times[i]}")
    read -r files recovered planted < <(echo "${found[i]}")
    printf '%-22s %9s %16s %12s %14s %10s %12s %9s\n' "${names[i]}" "$ms" "$quartiles" \
      "$(ratio "$card_ms" "$ms")" "$(ratio "$nohash_ms" "$ms")" "$files" "$recovered/$planted" "$kib"
  done
  echo "markcard --no-hash: the default type (jpeg) takes $(ratio "$nohash_ms" "$jfif_ms") of the time of --type=jfif"
  echo
fi

# perf_share SYMBOL PERF_DATA: the share of the samples, in %, that fell in
# SYMBOL or in what it calls; with call graphs from the stack, so that the
# memchr of the image end walk counts as the walk's.
can_profile() { command -v perf > /dev/null && perf record -q -o /dev/null -- true > /dev/null 2>&1; }
profile() {  # PERF_DATA FOLDER COMMAND...
  local out=$1 folder=$2
  shift 2
  (cd "$folder" && perf record -q -o "$out" -F 1999 --call-graph dwarf,16384 -- "$@" > /dev/null 2>&1)
}
perf_share() {
  perf report -i "$2" --stdio --children --sort symbol -g none 2> /dev/null |
    awk -v symbol="$1" 'index($0, symbol) && $1 ~ /%$/ { sub("%", "", $1); print $1; found = 1; exit }
      END { if (!found) print "0.00" }'
}
# perf_ms SYMBOL PERF_DATA: the CPU time in SYMBOL and what it calls, in
# ms (the event, cpu-clock, counts nanoseconds).
perf_ms() {
  local total
  total=$(perf report -i "$2" --stdio --sort symbol -g none 2> /dev/null |
    sed -n 's/^# Event count (approx.): //p' | head -1)
  [ -n "$total" ] || total=0
  awk -v t="$total" -v p="$(perf_share "$1" "$2")" 'BEGIN { printf "%.1f", t * p / 100 / 1e6 }'
}
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", 100 * a / b }'; }

# markcard with the search for the rest of broken photos on (the default) and
# off, on the photo image, whose photos are all stored in one run each: a run
# that finds no broken photo must not pay for the search (target 1.02 or
# less).
if wants reassemble && ! can_make_photo; then
  echo "markcard --no-reassemble: left out, as making the photos takes python3 and cjpeg" \
    "(libjpeg-turbo-progs)"
elif wants reassemble; then
  make_photo
  clean_reassemble="rm -rf card && sync"
  { read -r on_ms on_kib _ on_q1 on_q3; read -r off_ms off_kib _ off_q1 off_q3; } < <(median \
    "$photo" --prepare "$clean_reassemble" -- "$markcard" -q photo.db card \
    -- "$markcard" -q --no-reassemble photo.db card)
  (cd "$photo" && eval "$clean_reassemble" && "$markcard" photo.db card 2> summary.txt)
  echo "markcard with and without the search for broken photos, ${size_mib} MiB image of" \
    "$(wc -l < "$photo/photo.list") photos, in the page cache, median of $runs runs (ms)"
  printf '%-28s %8s %14s %9s\n' case ms q1-q3 peak_KiB
  printf '%-28s %8s %14s %9s\n' "markcard -q" "$on_ms" "$on_q1-$on_q3" "$on_kib" \
    "markcard -q --no-reassemble" "$off_ms" "$off_q1-$off_q3" "$off_kib"
  echo "on / off: $(ratio "$on_ms" "$off_ms") (target 1.02 or less); $(grep -c 'again for the rest' \
    "$photo/summary.txt" || true) second reads; summary: $(grep '^markcard: [0-9]' "$photo/summary.txt" |
    sed 's/; .*//')"
  (cd "$photo" && eval "$clean_reassemble")
  echo
fi
# markcard with and without --trim on the photo image, taking turns: trimmed,
# each piece is copied only up to the end of its image, so fewer bytes are
# written and digested for the same read and the same walk. Then what the
# walk costs, which no switch leaves out: the walk alone in memory (Google
# Benchmark) beside markcard's time per GiB, and its share of markcard's
# samples under perf.
if wants trim && ! can_make_photo; then
  echo "markcard --trim: left out, as making the photos takes python3 and cjpeg (libjpeg-turbo-progs)"
  echo
elif wants trim; then
  make_photo
  clean_trim="rm -rf card && sync"
  trim_names=("markcard -q" "markcard -q --trim" "markcard -q --no-hash" "markcard -q --no-hash --trim")
  trim_options=("" "--trim" "--no-hash" "--no-hash --trim")
  # One run of each for its summary and what it wrote (du -sb of DIR).
  written=()
  summaries=()
  for options in "${trim_options[@]}"; do
    read -ra words <<< "$options"
    (cd "$photo" && eval "$clean_trim" && "$markcard" "${words[@]}" photo.db card 2> summary.txt)
    written+=("$(du -sb "$photo/card" | cut -f1)")
    summaries+=("$(grep '^markcard: ' "$photo/summary.txt" | sed 's/; .*//')")
  done
  photo_image_bytes=$(awk -F'[<>]' '/<markcard:image_length>/ { sum += $3 } END { printf "%d", sum }' \
    "$photo/card/report.xml")
  trim_times=()
  while read -r ms kib _ q1 q3; do trim_times+=("$ms $q1-$q3 $kib"); done < <(median "$photo" \
    --prepare "$clean_trim" -- "$markcard" -q photo.db card -- "$markcard" -q --trim photo.db card \
    -- "$markcard" -q --no-hash photo.db card -- "$markcard" -q --no-hash --trim photo.db card)
  (cd "$photo" && eval "$clean_trim" && rm -f summary.txt)
  echo "markcard with and without --trim, ${size_mib} MiB image of $(wc -l < "$photo/photo.list")" \
    "JFIF photos in the page cache, taking turns, median of $runs runs (ms)"
  printf '%-30s %8s %16s %9s %13s %10s %9s\n' case ms q1-q3 ms/whole written_bytes written/whole \
    peak_KiB
  for ((i = 0; i < 4; i++)); do
    read -r ms quartiles kib < <(echo "${trim_times[i]}")
    read -r whole_ms _ < <(echo "${trim_times[i / 2 * 2]}")
    printf '%-30s %8s %16s %9s %13s %10s %9s\n' "${trim_names[i]}" "$ms" "$quartiles" \
      "$(ratio "$ms" "$whole_ms")" "${written[i]}" "$(ratio "${written[i]}" "${written[i / 2 * 2]}")" "$kib"
  done
  for i in 1 3; do
    read -r ms _ < <(echo "${trim_times[i]}")
    read -r whole_ms _ < <(echo "${trim_times[i - 1]}")
    verdict=$(awk -v t="$ms" -v w="$whole_ms" 'BEGIN { print (t <= w ? "not slower" : "SLOWER") }')
    echo "${trim_names[i]}: $verdict than without --trim ($(ratio "$ms" "$whole_ms") of its time)"
  done
  echo "summary without --trim: ${summaries[0]#markcard: }"
  echo "summary with --trim:    ${summaries[1]#markcard: }"
  echo

  # The walk's cost. The bench walks synthetic camera images and small ones
  # in memory, fed in 256 KiB chunks; markcard's run per GiB is the run of
  # the card section (random bytes with a start about every MiB, where the
  # walk gives up a few bytes into each piece) and that of the photo image
  # (where it walks every image to its end: $photo_image_bytes bytes).
  make_planted
  folder=$(folder_for planted)
  read -r planted_ms _ < <(median "$folder" --prepare "rm -rf card && sync" \
    -- "$markcard" -q --no-hash test.db card)
  read -r photo_ms _ < <(echo "${trim_times[2]}")
  (cd "$folder" && rm -rf card)
  per_gib() { awk -v ms="$1" -v mib="$size_mib" 'BEGIN { printf "%.1f", ms * 1024 / mib }'; }
  echo "The image end walk beside markcard -q --no-hash (${size_mib} MiB in the page cache)"
  if [ -x "$walk_bench" ]; then
    printf '%-34s %8s %12s %18s %18s\n' "walk (jpeg_image_end_bench)" GiB/s ms/GiB \
      "of planted run" "of photo run"
    while IFS=, read -r name _ _ _ _ per_second _; do
      name=${name//\"/}
      walk_ms=$(awk -v b="$per_second" 'BEGIN { printf "%.1f", 1000 * 1073741824 / b }')
      # The photo run walks photo_image_bytes, not all the image.
      photo_walk_ms=$(awk -v w="$walk_ms" -v n="$photo_image_bytes" \
        'BEGIN { printf "%.1f", w * n / 1073741824 }')
      printf '%-34s %8s %12s %17s%% %17s%%\n' "${name%_median}" \
        "$(awk -v b="$per_second" 'BEGIN { printf "%.2f", b / 1073741824 }')" "$walk_ms" \
        "$(percent "$walk_ms" "$(per_gib "$planted_ms")")" "$(percent "$photo_walk_ms" "$photo_ms")"
    done < <("$walk_bench" --benchmark_filter='^Walk/(camera_baseline|small_images|camera_restarts)/262144$' \
      --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
      --benchmark_format=csv 2> /dev/null | grep '_median"')
    echo "markcard -q --no-hash: planted $(per_gib "$planted_ms") ms/GiB, photos $(per_gib "$photo_ms") ms/GiB;" \
      "the planted share is what the walk would cost were it to walk every byte (an upper bound)"
  else
    echo "jpeg_image_end_bench: not built (Google Benchmark not found)"
  fi
  if can_profile; then
    profile "$data/walk-planted.perf" "$folder" "$markcard" -q --no-hash test.db card
    (cd "$folder" && rm -rf card)
    profile "$data/walk-photo.perf" "$photo" "$markcard" -q --no-hash photo.db card
    (cd "$photo" && rm -rf card)
    profile "$data/walk-photo-hash.perf" "$photo" "$markcard" -q photo.db card
    (cd "$photo" && rm -rf card)
    read -r photo_hash_ms _ < <(echo "${trim_times[0]}")
    echo "perf, JpegImageEnd::Feed and what it calls, in markcard's samples (all threads)" \
      "and as CPU time against the median wall time of the same run:"
    printf '%-32s %10s %9s %9s %12s\n' run of_samples walk_ms run_ms "within 5 %"
    for row in "planted, --no-hash:walk-planted:$planted_ms" "photos, --no-hash:walk-photo:$photo_ms" \
      "photos, SHA-256:walk-photo-hash:$photo_hash_ms"; do
      IFS=: read -r name file run_ms <<< "$row"
      walk_ms=$(perf_ms JpegImageEnd::Feed "$data/$file.perf")
      printf '%-32s %9s%% %9s %9s %12s\n' "$name" "$(perf_share JpegImageEnd::Feed "$data/$file.perf")" \
        "$walk_ms" "$run_ms" "$(awk -v w="$walk_ms" -v r="$run_ms" \
        'BEGIN { printf "%s (%.1f %%)", (w <= 0.05 * r ? "yes" : "no"), 100 * w / r }')"
    done
    rm -f "$data"/walk-*.perf
  else
    echo "perf: left out (not installed, or not allowed to record)"
  fi
  echo
fi

# The contact sheet, which markcard writes at the end of every run from its
# report, on 10,000 pieces of 10 KiB (random bytes behind each start, each a
# piece as --type=jfif cuts them, where the default type finds none): the
# run beside the same sheet written again on the finished folder by
# write_sheet_pages (which makes the pages anew each time, as markcard does),
# and the share of markcard's samples under perf. Then headless Chromium
# loading a page of 500 pieces until its script has judged them all
# (body[data-judged="all"]), beside an empty page: the noise pieces of this
# run, none of which decodes, the first 500 of the photo image, and 500
# photos of 10 MB (bench/make_large_photo_card.py), each shown by its
# thumbnail; markcard's time on that card beside it, the thumbnails'
# cost.
if wants sheet; then
  sheet_pieces=10000
  sheet_bytes=$((sheet_pieces * 10240))
  if [ ! -f "$data/sheet.db" ] || [ "$(stat -c %s "$data/sheet.db")" != "$sheet_bytes" ]; then
    head -c "$sheet_bytes" /dev/urandom > "$data/sheet.db"
    perl -e 'open(my $f, "+<", $ARGV[0]) or die "$ARGV[0]: $!";
      for my $i (0 .. $ARGV[1] - 1) { seek($f, $i * 10240, 0); print $f "\xff\xd8\xff\xe0" }' \
      "$data/sheet.db" "$sheet_pieces"
  fi
  folder=$(folder_for sheet)
  clean_sheet="rm -rf card && sync"
  { read -r sheet_card_ms sheet_card_kib _ sheet_q1 sheet_q3
    read -r sheet_nohash_ms _ _ sheet_nohash_q1 sheet_nohash_q3; } < <(median "$folder" \
    --prepare "$clean_sheet" -- "$markcard" --type=jfif -q test.db card -- "$markcard" --type=jfif -q --no-hash test.db card)
  (cd "$folder" && eval "$clean_sheet" && "$markcard" --type=jfif -q test.db card)
  pieces=$(grep -c '<fileobject>' "$folder/card/report.xml")
  sync
  read -r pages_ms pages_min_ms < <("$sheet_pages" "$folder/card" "$pieces" "$((runs * 4 + 1))")
  echo "The contact sheet of $pieces pieces of 10 KiB ($((sheet_bytes / 1048576)) MiB in the page cache), median of $runs runs (ms)"
  printf '%-38s %9s %16s %10s %9s\n' case ms q1-q3 "sheet share" "within 2 %"
  for row in "markcard -q:$sheet_card_ms:$sheet_q1-$sheet_q3" \
    "markcard -q --no-hash:$sheet_nohash_ms:$sheet_nohash_q1-$sheet_nohash_q3"; do
    IFS=: read -r name ms quartiles <<< "$row"
    printf '%-38s %9s %16s %9s%% %9s\n' "$name" "$ms" "$quartiles" "$(percent "$pages_ms" "$ms")" \
      "$(awk -v s="$pages_ms" -v r="$ms" 'BEGIN { print (s <= 0.02 * r ? "yes" : "no") }')"
  done
  printf '%-38s %9s %16s\n' "write_sheet_pages (median, fastest)" "$pages_ms" "fastest $pages_min_ms"
  echo "markcard's peak memory on $pieces pieces: ${sheet_card_kib} KiB"
  if can_profile; then
    (cd "$folder" && eval "$clean_sheet")
    profile "$data/sheet.perf" "$folder" "$markcard" --type=jfif -q --no-hash test.db card
    echo "perf, markcard -q --no-hash: SheetPages and what it calls, $(perf_share SheetPages:: "$data/sheet.perf")%" \
      "of the samples, $(perf_ms SheetPages:: "$data/sheet.perf") ms of CPU time" \
      "(the run's median: $sheet_nohash_ms ms)"
    rm -f "$data/sheet.perf"
    (cd "$folder" && eval "$clean_sheet" && "$markcard" --type=jfif -q test.db card)
  fi
  echo

  chromium=$(command -v chromium || command -v chromium-browser || true)
  if [ -z "$chromium" ]; then
    echo "Chromium on the contact sheet: left out, as Chromium is not installed"
  else
    profiles=$data/chromium-profiles
    browser_flags=(--headless --disable-gpu --disable-quic --no-first-run
      --disable-background-networking --disable-component-update --disable-sync
      --virtual-time-budget=30000)
    if [ "$(id -u)" = 0 ]; then browser_flags+=(--no-sandbox); fi
    printf '<!DOCTYPE html>\n<html><body data-judged="all"></body></html>\n' > "$data/blank.html"
    page_names=("an empty page" "500 pieces of 10 KiB noise")
    page_files=("$data/blank.html" "$folder/card/0001/index.html")
    if can_make_photo; then
      make_photo
      (cd "$photo" && rm -rf sheet && "$markcard" -q --no-hash photo.db sheet)
      page_names+=("500 JFIF photos")
      page_files+=("$photo/sheet/0001/index.html")
      large=$data/large
      [ -f "$large/card.img" ] || python3 "$top/bench/make_large_photo_card.py" 500 "$large"
      cat "$large/card.img" > /dev/null
      rm -rf "$large/sheet"
      large_start=$(date +%s%N)
      (cd "$large" && "$markcard" -q --no-hash card.img sheet)
      large_ms=$((($(date +%s%N) - large_start) / 1000000))
      echo "markcard -q --no-hash on 500 photos of 10 MB, thumbnails included: $large_ms ms" \
        "($(du -sk "$large/sheet/0001/thumbs" | cut -f1) KiB of thumbnails)"
      page_names+=("500 photos of 10 MB")
      page_files+=("$large/sheet/0001/index.html")
    fi
    browse_commands=()
    for ((i = 0; i < ${#page_files[@]}; i++)); do
      browse_commands+=(-- env PROFILES="$profiles" URL="file://${page_files[i]}" DOM="$data/page-$i.dom.html"
        sh -c 'exec timeout 120 "$0" "$@" --user-data-dir="$(mktemp -d -p "$PROFILES")" --dump-dom "$URL" > "$DOM" 2> /dev/null'
        "$chromium" "${browser_flags[@]}")
    done
    browse_times=()
    while read -r ms kib status q1 q3; do browse_times+=("$ms $q1-$q3 $status"); done < <(median "$data" \
      --prepare "rm -rf '$profiles' && mkdir -p '$profiles'" "${browse_commands[@]}")
    rm -rf "$profiles"
    echo "Headless Chromium loading a page and judging its pieces, median of $runs runs (ms)"
    printf '%-28s %9s %16s %9s %8s %12s %11s\n' page ms q1-q3 "less empty" judged decoded "not decoded"
    read -r blank_ms _ < <(echo "${browse_times[0]}")
    for ((i = 0; i < ${#page_files[@]}; i++)); do
      read -r ms quartiles status < <(echo "${browse_times[i]}")
      dom=$data/page-$i.dom.html
      judged=no
      if [ "$status" = 0 ] && grep -q 'data-judged="all"' "$dom"; then judged=all; fi
      printf '%-28s %9s %16s %9s %8s %12s %11s\n' "${page_names[i]}" "$ms" "$quartiles" \
        "$(awk -v a="$ms" -v b="$blank_ms" 'BEGIN { printf "%.1f", a - b }')" "$judged" \
        "$(grep -o '<figure [^>]*data-decoded="yes"' "$dom" | wc -l)" \
        "$(grep -o '<figure [^>]*data-decoded="no"' "$dom" | wc -l)"
    done
    rm -f "$data"/page-*.dom.html "$data/blank.html"
    [ -d "$photo/sheet" ] && rm -rf "$photo/sheet"
    [ -d "$data/large/sheet" ] && rm -rf "$data/large/sheet"
  fi
  (cd "$folder" && eval "$clean_sheet")
  echo
fi

# The search for the rest of fragmented photos (bench/fragment_search_run,
# not yet in markcard's run), beside photorec with its brute force for
# fragmented files (paranoid_bf), on Debian's fs.ext4 and fs.ntfs and on a
# FAT32 card that the file system itself fragmented
# (bench/make_fragmented_card.sh: 280 MiB, 150 photos cut by jpegtran from
# Debian's sample photos). Not among the default sections: photorec's brute
# force takes many minutes. Each tool runs once; what came back whole is
# counted by bench/count_fragments.py against the photos copied in.
if wants fragments; then
  search=$build/bench/fragment_search_run
  samples=/usr/share/forensics-samples
  if [ ! -x "$search" ] || [ ! -f "$samples/fs.ext4.xz" ] || ! command -v mkfs.vfat > /dev/null; then
    echo "fragments: skipped (needs fragment_search_run, libjpeg, forensics-samples-all, dosfstools, mtools)"
  else
    frag=$data/fragments
    mkdir -p "$frag"
    for fs in ext4 ntfs; do
      [ -f "$frag/fs.$fs" ] || xz -dkc "$samples/fs.$fs.xz" > "$frag/fs.$fs"
    done
    [ -f "$frag/card/card.img" ] || "$top/bench/make_fragmented_card.sh" "$frag/card" 280 150 > /dev/null
    echo "Fragmented photos: the search beside photorec's brute force (s; photos whole)"
    printf '%-14s %-22s %10s %10s  %s\n' source classes search photorec "photorec, whole by class"
    for source in fs.ext4 fs.ntfs card; do
      image=$frag/$source
      if [ "$source" = card ]; then
        image=$frag/card/card.img
        cluster=4096
        photos=$frag/card/photos
      else
        cluster=$([ $source = fs.ext4 ] && echo 1024 || echo 4096)
        photos=$frag/truth-$source
        rm -rf "$photos" && mkdir -p "$photos"
        cp "$samples"/original-files/pic*/*.jpg "$samples"/original-files/pic*/*.JPG "$photos"/ 2>/dev/null || true
      fi
      rm -rf "$frag/out" "$frag/photorec" && mkdir -p "$frag/out" "$frag/photorec"
      search_s=$( { /usr/bin/time -f %e "$search" "$image" "$frag/out" > "$frag/search.txt"; } 2>&1)
      ours=$(python3 "$top/bench/count_fragments.py" "$image" "$cluster" "$photos" "$frag/out" | tr '\n' ';')
      photorec_s=$( { /usr/bin/time -f %e sh -c "cd '$frag/photorec' && exec photorec /d f /cmd '$image' \
        options,paranoid_bf,fileopt,everything,disable,jpg,enable,wholespace,search < /dev/null > /dev/null 2>&1"; } 2>&1)
      theirs=$(python3 "$top/bench/count_fragments.py" "$image" "$cluster" "$photos" "$frag/photorec" | tr '\n' ';')
      printf '%-14s %-22s %10s %10s\n' "$source" "search:" "$search_s" "$photorec_s"
      printf '    search:   %s\n    photorec: %s\n' "$ours" "$theirs"
    done
    rm -rf "$frag/out" "$frag/photorec"
  fi
  echo
fi

# Cards of any size at a fixed density (bench/make_density_card.py: per MiB
# one photo whole, one in two fragments, and now and then a head without
# its rest or a rest without its head), with and without a FAT32 boot sector
# that names the cluster size, scored against their manifests by
# bench/score_card.py: markcard, with and without its search for broken
# photos, beside recoverjpeg and photorec. Not among the default sections:
# the larger cards take minutes. Each tool runs once, under a timeout.
#   SECTIONS=density bench/run_bench.sh [BUILD_DIR] [DATA_DIR]
# DENSITY_SIZES_MIB (default "256 1024 4096") the card sizes,
# DENSITY_TIMEOUT (default 600) the seconds each run may take,
# DENSITY_CLUSTER (default 4096) the cluster size, DENSITY_FILLERS (default
# random; "random zero" for both) what lies between the photos, DENSITY_SEED
# (default 1) the card's seed, DENSITY_TOOLS (default "markcard markcard-no-reassemble
# recoverjpeg photorec") the tools. The cards stay in DATA_DIR/density.
if wants density; then
  if ! command -v python3 > /dev/null || ! command -v cjpeg > /dev/null || ! command -v jpegtran > /dev/null; then
    echo "density: left out, as making the photos takes python3, cjpeg and jpegtran (libjpeg-turbo-progs)"
  else
    density=$data/density
    mkdir -p "$density"
    density_timeout=${DENSITY_TIMEOUT:-600}
    density_cluster=${DENSITY_CLUSTER:-4096}
    density_seed=${DENSITY_SEED:-1}
    density_tools=${DENSITY_TOOLS:-markcard markcard-no-reassemble recoverjpeg photorec}
    density_row() { printf '%-26s %-23s %11s %6s %11s %11s %14s %10s %9s\n' "$@"; }
    density_rows=()
    density_cards=()
    for density_filler in ${DENSITY_FILLERS:-random}; do
      for card_mib in ${DENSITY_SIZES_MIB:-256 1024 4096}; do density_cards+=("$density_filler $card_mib"); done
    done
    for density_card in "${density_cards[@]}"; do
      read -r density_filler card_mib <<< "$density_card"
      for layout in bare fat; do
        card=$density/card-$card_mib-$layout-$density_cluster-$density_filler-$density_seed.img
        if [ ! -f "$card" ] || [ ! -f "$card.tsv" ]; then
          fat_option=()
          [ "$layout" = fat ] && fat_option=(--fat)
          python3 "$top/bench/make_density_card.py" "$card" "$card_mib" --seed "$density_seed" \
            --cluster "$density_cluster" --filler "$density_filler" "${fat_option[@]}" \
            --pool "$density/pool" > /dev/null
        fi
        card_name="${card_mib} MiB, $layout, $density_filler"
        for tool in $density_tools; do
          out=$density/out
          rm -rf "$out" && mkdir -p "$out"
          sync
          # photorec's shell expands its own arguments: photorec writes its
          # session and log files in the folder it runs in.
          # shellcheck disable=SC2016
          case $tool in
            markcard) name="markcard"; kind=markcard; command=("$markcard" -q "$card" "$out/card") ;;
            markcard-no-reassemble) name="markcard --no-reassemble"; kind=markcard
              command=("$markcard" -q --no-reassemble "$card" "$out/card") ;;
            recoverjpeg) name="recoverjpeg -b 4096"; kind=files
              command=(recoverjpeg -q -b 4096 -o "$out/card" "$card") ;;
            photorec) name="photorec, paranoid"; kind=files
              command=(sh -c 'cd "$1" && exec photorec /d card/f /cmd "$2" \
                options,paranoid,fileopt,everything,disable,jpg,enable,search < /dev/null > /dev/null 2>&1' \
                sh "$out" "$card") ;;
            *) echo "density: no tool $tool" >&2; continue ;;
          esac
          if [ "$kind" = files ] && ! command -v "${tool}" > /dev/null; then
            density_rows+=("$(density_row "$name" "$card_name" "not installed" - - - - - -)")
            continue
          fi
          [ "$kind" = files ] && mkdir -p "$out/card"
          status=0
          /usr/bin/time -f '%e %M' -o "$out/time.txt" timeout "$density_timeout" "${command[@]}" \
            > /dev/null 2> "$out/stderr.txt" || status=$?
          read -r wall_s peak_kib < <(tail -1 "$out/time.txt")
          wall="${wall_s} s"
          if [ "$status" = 124 ]; then wall="timeout"; elif [ "$status" != 0 ]; then wall="${wall_s} s ($status)"; fi
          read -r whole_back whole_planted whole_lost joined two_planted wrong false_complete < <(
            python3 "$top/bench/score_card.py" "$card.tsv" "$kind" "$out/card" || echo - - - - - - -)
          density_rows+=("$(density_row "$name" "$card_name" "$whole_back/$whole_planted" \
            "$whole_lost" "$joined/$two_planted" "$wrong" "$false_complete" "$wall" \
            "$((peak_kib / 1024))")")
          printf '%s\n' "${density_rows[-1]}" >&2
          rm -rf "$out"
        done
      done
    done
    echo "Cards at a fixed density ($density_cluster-byte clusters, seed $density_seed), each tool" \
      "once, timeout $density_timeout s"
    density_row tool card whole_back lost joined wrong_joins false_complete wall peak_MiB
    printf '%s\n' "${density_rows[@]}"
  fi
  echo
fi

# One card per pattern of fragmentation (FAT32 holes, Exif headers split
# on small clusters, next fit wrapping past the end, ext2's indirect
# blocks, ext4 starts written after their ends, 10 MB photos), by
# bench/patterns_bench.sh, which tells its own settings. Not among the
# default sections: with photorec's brute force it takes some 5 minutes.
#   SECTIONS=patterns bench/run_bench.sh [BUILD_DIR] [DATA_DIR]
if wants patterns; then
  echo "Patterns of fragmentation, one card each, each tool once"
  bash "$top/bench/patterns_bench.sh" "$build" "$data/patterns"
  echo
fi

# What the original names cost on a card of many files: images of
# NAMES_FILES (default 100000) photos of about 1 KiB, 1,000 to a folder
# (bench/make_many_files_card.sh), as FAT32, ext4 and NTFS (NTFS takes
# /dev/fuse and ntfs-3g), kept in DATA_DIR/names. markcard has no switch to
# leave names out: each image is beside the same image with the structure
# libtsk opens its file system by zeroed (FAT32: the boot sector and its
# copy at sector 6; ext4: the superblock; NTFS: the boot sector), which
# reads no file system and names nothing, the photos carved the same. The
# file systems' records read alone (bench/read_file_system_records, as
# markcard reads them before its pass; once more with TZ set, for the time
# the C library takes to look at the zone file each time libtsk turns a FAT
# time into seconds), and markcard --no-hash -q on each, in the page cache.
# Not among the default sections: each markcard run writes NAMES_FILES
# pieces.
#   SECTIONS=names bench/run_bench.sh [BUILD_DIR] [DATA_DIR]
if wants names; then
  names_files=${NAMES_FILES:-100000}
  read_records=$build/bench/read_file_system_records
  names_dir=$data/names
  mkdir -p "$names_dir"
  names_row() { printf '%-6s %8s %9s %10s %10s %9s %11s %11s %9s %9s %9s %8s\n' "$@"; }
  names_rows=()
  for kind in fat32 ext4 ntfs; do
    image=$names_dir/$kind-$names_files.img
    unnamed=$names_dir/$kind-$names_files-unnamed.img
    if [ ! -f "$image" ]; then
      status=0
      if [ "$kind" = ntfs ] && [ ! -e /dev/fuse ]; then
        status=77
      else
        "$top/bench/make_many_files_card.sh" "$kind" "$image" "$names_files" > /dev/null || status=$?
      fi
      if [ "$status" = 77 ]; then
        names_rows+=("$(names_row "$kind" "left out: a tool is missing" - - - - - - - - - -)")
        continue
      fi
      [ "$status" = 0 ] || exit "$status"
      rm -f "$unnamed"
    fi
    if [ ! -f "$unnamed" ]; then
      cp "$image" "$unnamed"
      case $kind in
        fat32) zeroed=("seek=0" "seek=6") ;;
        ext4) zeroed=("seek=2" "seek=3") ;;
        ntfs) zeroed=("seek=0") ;;
      esac
      for at in "${zeroed[@]}"; do
        dd if=/dev/zero of="$unnamed" bs=512 count=1 "$at" conv=notrunc status=none
      done
    fi
    cat "$image" "$unnamed" > /dev/null
    read -r _ _ _ records _ < <("$read_records" "$image")
    read -r _ _ _ unnamed_records _ < <("$read_records" "$unnamed")
    [ "$unnamed_records" = 0 ] || { echo "names: $unnamed still names $unnamed_records files" >&2; exit 1; }
    { read -r read_ms read_kib _; read -r tz_ms _ _; read -r none_ms none_kib _; } < <(median "$names_dir" \
      -- "$read_records" "$image" -- env TZ=:/etc/localtime "$read_records" "$image" \
      -- "$read_records" "$unnamed")
    { read -r card_ms card_kib _ _ _; read -r plain_ms plain_kib _ _ _; } < <(median "$names_dir" \
      --prepare "rm -rf card && sync" -- "$markcard" --no-hash -q "$image" card \
      -- "$markcard" --no-hash -q "$unnamed" card)
    rm -rf "$names_dir/card"
    names_rows+=("$(names_row "$kind" "$records" \
      "$(awk -v a="$read_ms" -v b="$none_ms" 'BEGIN { printf "%.0f", a - b }')" \
      "$(awk -v a="$tz_ms" -v b="$none_ms" 'BEGIN { printf "%.0f", a - b }')" \
      "$((read_kib - none_kib))" "$card_ms" "$plain_ms" \
      "$(awk -v a="$card_ms" -v b="$plain_ms" 'BEGIN { printf "%.0f", a - b }')" \
      "$card_kib" "$plain_kib" "$((card_kib - plain_kib))" \
      "$(awk -v t="$card_ms" -v p="$plain_ms" -v k="$((card_kib - plain_kib))" \
        'BEGIN { print (t - p <= 2000 && k <= 16384 ? "yes" : "no") }')")")
  done
  echo "Original names on cards of $names_files photos, 1,000 to a folder, in the page cache, median of $runs runs"
  echo "(read: the records alone, beyond a run that finds no file system; ms and KiB)"
  names_row fs records read_ms read_tz_ms read_KiB markcard_ms unnamed_ms names_ms peak_KiB \
    unnamed_KiB names_KiB "2s/16MiB"
  printf '%s\n' "${names_rows[@]}"
  echo
fi
