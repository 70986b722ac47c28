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
# The cache keeps these two for the README's own configure step.
cmake -S . -B build -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON > "$scratch/preconfigure.log" 2>&1 || {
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
echo "configured without GoogleTest and Google Benchmark, built, carved the 5 sample images"
