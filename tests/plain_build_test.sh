#!/usr/bin/env bash
# A user's first run on a machine without GoogleTest and Google Benchmark:
# the README's run command, word for word, in a copy of the source tree whose
# build folder hides both packages. It must configure with one message for
# each, build both programs, carve the bundled sample and leave the shell
# where it started.
#   plain_build_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_command=$(grep -E '^    cmake .*markscan.*markcut' "$source_dir/README.md" | head -n 1 | sed 's/^    //')
if [ -z "$run_command" ]; then
  echo "FAILED: no run command (cmake ... markscan ... markcut) in README.md"
  exit 1
fi

mkdir "$scratch/tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard \
     | xargs -0 cp --parents -t "$scratch/tree" 2> /dev/null || true)
else
  (cd "$source_dir" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name run ! -name .git \
     -exec cp -a -t "$scratch/tree" {} +)
fi

cd "$scratch/tree"
# The cache keeps these for the README's own configure step; libtsk is
# hidden too, so that markcard is built without original names.
cmake -S . -B build -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCARVE_LIBTSK_LIBRARY=IGNORE \
  > "$scratch/preconfigure.log" 2>&1 || {
  cat "$scratch/preconfigure.log"; echo "FAILED: configure with the test packages hidden"; exit 1; }

status=0
(eval "$run_command"; echo "shell left in: $PWD") > "$scratch/run.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 30 "$scratch/run.log"
  echo "FAILED: the README's run command exits with $status"
  exit 1
fi
fail() { tail -n 30 "$scratch/run.log"; echo "FAILED: $1"; exit 1; }

for package in GoogleTest "Google Benchmark"; do
  [ "$(grep -c "$package not found" "$scratch/preconfigure.log")" -eq 1 ] \
    || fail "configure does not say once that $package was not found"
done
grep -q "^shell left in: $scratch/tree\$" "$scratch/run.log" || fail "the shell is left in another folder"
[ ! -e build/tests/carve_unit_tests ] || fail "unit tests built without GoogleTest"
[ -x build/scan/markscan ] && [ -x build/cut/markcut ] || fail "a program is missing"

# The five sample images, each the head of one piece.
[ "$(wc -l < run/out.txt)" -eq 6 ] || fail "out.txt does not list five starts and the size"
[ "$(ls run/*.jpg | wc -l)" -eq 5 ] || fail "not five pieces"
for image in examples/images/*.jpg; do
  found=
  for piece in run/*.jpg; do
    if cmp -s -n "$(stat -c %s "$image")" "$image" "$piece"; then found=$piece; fi
  done
  [ -n "$found" ] || fail "no piece begins with $(basename "$image")"
done

# markcard without libtsk: it says so, and a card with a file system
# carves with no photo named.
[ "$(grep -c "libtsk not found" "$scratch/preconfigure.log")" -eq 1 ] ||
  fail "configure does not say once that libtsk was not found"
cmake --build build --target markcard > "$scratch/markcard.log" 2>&1 ||
  { cat "$scratch/markcard.log"; fail "markcard does not build without libtsk"; }
build/card/markcard --version | grep -qx "original names: no (built without libtsk)" ||
  fail "markcard --version does not tell that it names no photo"
if command -v mkfs.vfat > /dev/null && command -v mcopy > /dev/null; then
  mkfs.vfat -F 32 -C "$scratch/card.img" 40960 > /dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -i "$scratch/card.img" examples/images/*.jpg ::
  build/card/markcard "$scratch/card.img" "$scratch/card" 2> "$scratch/card.err" ||
    fail "markcard without libtsk fails on a FAT card"
  [ "$(ls "$scratch"/card/*/*.jpg | wc -l)" -eq 5 ] || fail "markcard without libtsk: not five photos"
  ! grep -q "markcard:original" "$scratch/card/report.xml" || fail "markcard without libtsk named a photo"
  ! grep -q "file system" "$scratch/card.err" || fail "markcard without libtsk speaks of file systems"
fi
echo "configured without GoogleTest, Google Benchmark and libtsk, built, carved the 5 sample images"
