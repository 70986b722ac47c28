#!/usr/bin/env bash
# File system images made elsewhere: Debian's forensics-samples package, six
# file systems that hold the same files, with the folder pic2 deleted, and
# fs.multiple, a disk of four partitions (btrfs, ext4, exFAT, NTFS) that each
# hold original-multiple/debian_logo.jpg, the same bytes as
# pic1/debian_logo.jpg, and a text file. Each image is carved whole as
# test.db, and each JPEG original is looked for among the pieces. Every image
# and original must give exactly the outcome in the table below, so that a
# change in either direction shows:
#   whole         a piece begins with the original, byte for byte, and
#                 decodes to the original's pixels
#   whole*N       so do N pieces: the image holds N copies of the original
#   thumbnail@N   the original holds a JFIF thumbnail N bytes after its start,
#                 and its piece is its first N bytes: the main image is lost
#   fragment@N    the file system stored the original in fragments: a piece
#                 begins with its first N bytes, and other bytes follow
#   exif-inside   the original starts FF D8 FF E1, which starts no piece; its
#                 first 4 KiB lie inside a piece, behind the piece's start
#   lost          none of these
#   absent        none of these, and the image never held the original
#   forensic_images_test.sh MARKSCAN MARKCUT
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
set -euo pipefail
markscan=$1
markcut=$2
read -ra emulator <<< "${CARVE_EMULATOR:-}"
samples=/usr/share/forensics-samples
file_systems=(vfat exfat ext2 ext4 ntfs btrfs multiple)

# original                      vfat   exfat  ext2            ext4   ntfs   btrfs  multiple
expected_table='
pic1/IMG-20191006-WA0002.jpg    whole  whole  fragment@16384  whole  whole  whole  absent
pic1/IMG_1054.JPG               thumbnail@3294  thumbnail@3294  thumbnail@3294  thumbnail@3294  thumbnail@3294  thumbnail@3294  absent
pic1/debian_logo.jpg            whole  whole  fragment@16384  whole  whole  whole  whole*4
pic2/d-debian.jpg               whole  whole  fragment@16384  whole  whole  whole  absent
pic1/IMG_20200827_231612.jpg    exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  absent
pic1/empty.jpg                  exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  absent
pic2/IMG_20191224_234846.jpg    exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  absent
pic2/IMG_20200124_231153.jpg    exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  absent
pic2/IMG_20200608_111614.jpg    exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  exif-inside  absent'

missing=()
for tool in xz djpeg cmp; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
for file_system in "${file_systems[@]}"; do
  [ -f "$samples/fs.$file_system.xz" ] || missing+=("fs.$file_system.xz")
done
[ -d "$samples/original-multiple" ] || missing+=("original-multiple")
if [ ${#missing[@]} -gt 0 ]; then
  # shellcheck source=tests/require_tools.sh
  source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
  lacking "${missing[*]} not installed (forensics-samples-all, xz-utils, libjpeg-turbo-progs)"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The number of leading bytes that two files share.
common_prefix() {
  local difference
  difference=$(cmp "$1" "$2" 2>&1) && { stat -c %s "$1"; return; }
  case $difference in
    *"differ: byte "*)
      difference=${difference#*differ: byte }
      echo $((${difference%%,*} - 1))
      ;;
    *EOF*) # one file is the head of the other
      local size1 size2
      size1=$(stat -c %s "$1")
      size2=$(stat -c %s "$2")
      echo $((size1 < size2 ? size1 : size2))
      ;;
  esac
}

# Whether the first 4 KiB of ORIGINAL (all of it, if shorter) lie somewhere
# after the start of PIECE.
holds_inside() {
  local original=$1 piece=$2 pattern offset length
  length=$(stat -c %s "$original")
  length=$((length < 4096 ? length : 4096))
  pattern=$(head -c 32 "$original" | od -An -v -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
  while IFS=: read -r offset _; do
    [ "$offset" -gt 0 ] || continue
    if cmp -s -n "$length" "$original" <(tail -c +$((offset + 1)) "$piece"); then return 0; fi
  done < <(LC_ALL=C grep -obUaP "$pattern" "$piece" || true)
  return 1
}

# Whether the image of FILE_SYSTEM holds ORIGINAL: fs.multiple holds only the
# files of original-multiple; the others hold every original.
on_image() {
  local original=$1 file_system=$2 held
  [ "$file_system" = multiple ] || return 0
  for held in "$samples"/original-multiple/*; do
    cmp -s "$original" "$held" && return 0
  done
  return 1
}

# The number of pieces in a folder that begin with ORIGINAL byte for byte and
# decode to its pixels.
whole_copies() {
  local original=$1 folder=$2 size piece copies=0
  size=$(stat -c %s "$original")
  for piece in "$folder"/*.jpg; do
    if cmp -s -n "$size" "$original" "$piece" \
       && cmp -s <(djpeg "$original") <(djpeg "$piece" 2> /dev/null); then
      copies=$((copies + 1))
    fi
  done
  echo "$copies"
}

# The outcome of one original among the pieces in a folder.
outcome() {
  local original=$1 folder=$2 size best=0 best_piece= piece shared copies
  size=$(stat -c %s "$original")
  for piece in "$folder"/*.jpg; do
    shared=$(common_prefix "$original" "$piece")
    if [ "$shared" -gt "$best" ]; then best=$shared; best_piece=$piece; fi
  done
  if [ "$best" -eq "$size" ]; then
    copies=$(whole_copies "$original" "$folder")
    case $copies in
      0) echo lost ;;
      1) echo whole ;;
      *) echo "whole*$copies" ;;
    esac
  elif [ -n "$best_piece" ] && [ "$best" -eq "$(stat -c %s "$best_piece")" ] \
       && [ "$(tail -c +$((best + 1)) "$original" | head -c 4 | od -An -tx1 | tr -d ' ')" = ffd8ffe0 ]; then
    echo "thumbnail@$best"
  elif [ "$(head -c 4 "$original" | od -An -tx1 | tr -d ' ')" = ffd8ffe1 ]; then
    for piece in "$folder"/*.jpg; do
      if holds_inside "$original" "$piece"; then echo exif-inside; return; fi
    done
    echo lost
  elif [ "$best" -ge 1024 ]; then
    echo "fragment@$best"
  else
    echo lost
  fi
}

originals=$(awk 'NF { print $1 }' <<< "$expected_table")
for file_system in "${file_systems[@]}"; do
  folder=$scratch/$file_system
  mkdir "$folder"
  xz -dc "$samples/fs.$file_system.xz" > "$folder/test.db"
  status=0
  (cd "$folder" && "${emulator[@]}" "$markscan" && "${emulator[@]}" "$markcut") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED: carving the $file_system image ends with $status"
    exit 1
  fi
  for original in $originals; do
    found=$(outcome "$samples/original-files/$original" "$folder")
    if [ "$found" = lost ] && ! on_image "$samples/original-files/$original" "$file_system"; then
      found=absent
    fi
    echo "$original $file_system $found"
  done >> "$scratch/outcomes"
  rm -rf "$folder"
done

# The outcomes as a table in the layout of the expected one.
for original in $originals; do
  printf '%s' "$original"
  for file_system in "${file_systems[@]}"; do
    printf ' %s' "$(awk -v o="$original" -v f="$file_system" '$1 == o && $2 == f { print $3 }' "$scratch/outcomes")"
  done
  echo
done > "$scratch/actual"
awk 'NF { $1 = $1; print }' <<< "$expected_table" > "$scratch/expected"

echo "original ${file_systems[*]}"
cat "$scratch/actual"
if ! cmp -s "$scratch/expected" "$scratch/actual"; then
  echo "FAILED: the outcomes differ from the expected table (< expected, > carved)"
  diff "$scratch/expected" "$scratch/actual" || true
  exit 1
fi
echo "every outcome as expected on ${#file_systems[@]} images"
