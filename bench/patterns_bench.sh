#!/usr/bin/env bash
# markcard beside photorec (brute force) and recoverjpeg on one card per
# pattern of fragmentation, each laid out by a file system's own tools
# (bench/make_pattern_card.py): FAT32 photos in two fragments and in three to
# six, Exif headers split on 512-byte clusters, a photo that wraps past the
# end of the volume, ext2 with 1 KiB blocks and its indirect blocks, ext4
# with photos' starts written after their ends, and photos of 10 MB. Each tool runs
# once on each card, under a timeout, and is scored by
# bench/score_patterns.py: photos back byte for byte, fragmented photos
# joined, pieces decoded by djpeg to a photo's pixels in other bytes, wrong
# joins (pieces that decode cleanly to no photo's pixels), broken claims;
# its time and peak memory by /usr/bin/time. One line a pattern and tool,
# and the same as TSV in DATA_DIR/patterns.tsv.
#   bench/patterns_bench.sh BUILD_DIR DATA_DIR
# PATTERNS (default: all) the patterns, PATTERNS_TOOLS (default "markcard
# photorec recoverjpeg") the tools, PATTERNS_TIMEOUT (default 60) the
# seconds each run may take: photorec's brute force takes minutes on some of
# the cards, and what it wrote by then is scored. The cards (32 to 272 MiB,
# 5 to 14 photos) take the whole section some 5 minutes; PATTERNS_SCALE=N (default 1) makes each card
# N times larger with N times the photos. The cards stay in DATA_DIR, made
# again only when the scale changes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: patterns_bench.sh BUILD_DIR DATA_DIR}" && pwd)
data=${2:?usage: patterns_bench.sh BUILD_DIR DATA_DIR}
markcard=$build/card/markcard
patterns=${PATTERNS:-fat-two fat-many fat-exif fat-wrap ext2-1k ext4-order big}
tools=${PATTERNS_TOOLS:-markcard photorec recoverjpeg}
timeout_s=${PATTERNS_TIMEOUT:-60}
scale=${PATTERNS_SCALE:-1}
mkdir -p "$data"
data=$(cd "$data" && pwd)
tsv=$data/patterns.tsv
for tool in python3 cjpeg djpeg; do
  command -v "$tool" > /dev/null || { echo "patterns: left out, as it takes $tool"; exit 0; }
done

row() { printf '%-12s %-12s %7s %7s %7s %5s %5s %6s %5s %6s %9s %8s\n' "$@"; }
tsv_row() { local IFS=$'\t'; echo "$*"; }
row pattern tool photos whole joined frag back pixels wrong broken wall_s peak_MiB
tsv_row pattern tool photos whole fragmented joined backwards same_picture wrong broken thumbnails wall_s \
  peak_KiB status > "$tsv"
for pattern in $patterns; do
  card_dir=$data/$pattern
  if [ ! -f "$card_dir/photos.tsv" ] || [ "$(cat "$card_dir/scale" 2> /dev/null)" != "$scale" ]; then
    status=0
    python3 "$top/bench/make_pattern_card.py" "$pattern" "$card_dir" --scale "$scale" > /dev/null \
      2> "$data/make.txt" || status=$?
    if [ "$status" != 0 ]; then
      row "$pattern" "left out: $(tail -1 "$data/make.txt")" - - - - - - - - - -
      continue
    fi
    echo "$scale" > "$card_dir/scale"
  fi
  block=$(cat "$card_dir/block")
  # On FAT, the same card with its photos deleted as well (mdel, which
  # frees their chains): no record maps a fragment, and markcard's search
  # alone joins them. The peers read no file system: their lines stand.
  cards=card
  if [[ $pattern == fat-* ]] && command -v mdel > /dev/null; then
    cp "$card_dir/card.img" "$card_dir/deleted.img"
    cut -f 1 "$card_dir/photos.tsv" | tail -n +2 | sed 's|^|::/|' |
      xargs env MTOOLS_SKIP_CHECK=1 mdel -i "$card_dir/deleted.img"
    cards="card deleted"
  fi
  for which in $cards; do
  card=$card_dir/$which.img
  cat "$card" > /dev/null
  label=$pattern
  [ "$which" = deleted ] && label=$pattern-del
  for tool in $tools; do
    [ "$which" = deleted ] && [ "$tool" != markcard ] && continue
    out=$data/out
    rm -rf "$out" && mkdir -p "$out"
    sync
    # photorec writes its log in the folder it runs in and its files in
    # OUT.1, OUT.2...; brute force (paranoid_bf) tries to put together
    # the fragments of each photo that does not check out.
    # shellcheck disable=SC2016
    case $tool in
      markcard) kind=markcard; command=("$markcard" -q "$card" "$out/card") ;;
      photorec) kind=files; mkdir -p "$out/card"
        command=(sh -c 'cd "$1" && exec photorec /log /d card/f /cmd "$2" \
          options,paranoid_bf,fileopt,everything,disable,jpg,enable,wholespace,search \
          < /dev/null > /dev/null 2>&1' sh "$out" "$card") ;;
      recoverjpeg) kind=files; mkdir -p "$out/card"
        command=(recoverjpeg -q -b "$block" -m 64m -o "$out/card" "$card") ;;
      *) echo "patterns: no tool $tool" >&2; continue ;;
    esac
    if [ "$kind" = files ] && ! command -v "$tool" > /dev/null; then
      row "$label" "$tool" "not installed" - - - - - - - - -
      continue
    fi
    status=0
    /usr/bin/time -f '%e %M' -o "$out/time.txt" timeout "$timeout_s" "${command[@]}" \
      > /dev/null 2> "$out/stderr.txt" || status=$?
    read -r wall_s peak_kib < <(tail -1 "$out/time.txt")
    [ "$status" = 124 ] && wall_s="timeout"
    read -r whole photos joined fragmented pixels wrong broken thumbnails backwards < <(
      python3 "$top/bench/score_patterns.py" "$card_dir" "$kind" "$out/card" 2> /dev/null ||
        echo - - - - - - - - -)
    row "$label" "$tool" "$photos" "$whole" "$joined" "$fragmented" "$backwards" "$pixels" "$wrong" \
      "$broken" "$wall_s" "$((peak_kib / 1024))"
    tsv_row "$label" "$tool" "$photos" "$whole" "$fragmented" "$joined" "$backwards" "$pixels" "$wrong" \
      "$broken" "$thumbnails" "$wall_s" "$peak_kib" "$status" >> "$tsv"
  done
  done
  rm -rf "$data/out"
done
echo "(whole: photos back byte for byte; joined/frag: of the photos the file system fragmented;"
echo " back: photos with a fragment before the one it follows (FAT's wrap, ext4's later starts);"
echo " -del: the FAT card with its photos deleted, which no record maps any more, for markcard;"
echo " pixels: a photo's pixels in other bytes; wrong: decodes cleanly, no photo's pixels; TSV: $tsv)"
