#!/usr/bin/env bash
# The search for the rest of fragmented photos on Debian's forensics-samples:
# fs.ext4 and fs.ntfs each hold one photo in two fragments, its rest before
# its first fragment. The search (bench/fragment_search_run) must join each
# from exactly the runs where the file systems put them, into the original
# byte for byte. A build without libjpeg proves no join: there the search
# must still find exactly that one continuation, and take none.
#   fragment_samples_test.sh FRAGMENT_SEARCH_RUN
# CARVE_EMULATOR, when set, is the command that runs a cross build's programs.
set -euo pipefail
search=$1
read -ra emulator <<< "${CARVE_EMULATOR:-}"
samples=/usr/share/forensics-samples
# shellcheck source=tests/require_tools.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
require_tools "xz-utils" xz cmp
for file_system in ext4 ntfs; do
  [ -f "$samples/fs.$file_system.xz" ] || lacking "fs.$file_system.xz not installed (forensics-samples-all)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# image, original, first fragment, rest (offset and length each)
cases=(
  "ext4 pic2/IMG_20200124_231153.jpg 45089792 2097152 43256832 583017"
  "ntfs pic1/IMG_20200827_231612.jpg 49709056 2715648 13021184 492175"
)
status=0
for row in "${cases[@]}"; do
  read -r file_system original first first_length rest rest_length <<< "$row"
  xz -dc "$samples/fs.$file_system.xz" > "$work/fs.img"
  mkdir -p "$work/out"
  "${emulator[@]}" "$search" "$work/fs.img" "$work/out" > "$work/log"
  runs="[$first, $((first + first_length))) [$rest, $((rest + rest_length)))"
  if grep -q "image at $first: no libjpeg (break at [0-9]*, 1 candidates" "$work/log"; then
    echo "fs.$file_system: the one continuation found; no libjpeg, so none taken"
  elif grep -qF "image at $first: joined" "$work/log" && grep -qF "$runs" "$work/log" &&
      cmp -s "$work/out/$first.jpg" "$samples/original-files/$original"; then
    echo "fs.$file_system: $original joined from $runs, byte for byte"
  else
    echo "FAILED: fs.$file_system: $original not joined from $runs"
    cat "$work/log"
    status=1
  fi
  rm -rf "$work/out" "$work/fs.img"
done
exit $status
