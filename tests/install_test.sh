#!/usr/bin/env bash
# Installs into a temporary prefix and builds the Debian package; checks
# that both programs and both compressed man pages are there, that each page
# renders without a warning, and that the package holds its documents.
#   install_test.sh BUILD_DIR
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
set -euo pipefail
build=$1
read -ra emulator <<< "${CARVE_EMULATOR:-}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
for program in markscan markcut; do
  test -x "$scratch/prefix/bin/$program" || { echo "missing bin/$program"; exit 1; }
  page=$scratch/prefix/share/man/man1/$program.1.gz
  test -f "$page" || { echo "missing share/man/man1/$program.1.gz"; exit 1; }
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > "$scratch/$program.txt") || true
  if [ -n "$warnings" ]; then
    echo "man -l $program.1 warns:"
    echo "$warnings"
    exit 1
  fi
  for section in "EXIT STATUS" LIMITATIONS EXAMPLES; do
    grep -q "^$section" "$scratch/$program.txt" || { echo "$program.1 renders no $section"; exit 1; }
  done
done

# The installed programs work on their own.
mkdir "$scratch/run"
printf 'ab\377\330\377\340cd' > "$scratch/run/test.db"
(cd "$scratch/run" && "${emulator[@]}" "$scratch/prefix/bin/markscan")
# Byte for byte: text taken through $(...) loses its trailing line feeds, so
# a list short of its final LF would compare equal.
printf '2\r\n8\r\n' > "$scratch/expected.txt"
if ! cmp "$scratch/expected.txt" "$scratch/run/out.txt"; then
  echo "installed markscan wrote, instead of 2 CR LF 8 CR LF:"
  od -c "$scratch/run/out.txt"
  exit 1
fi

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" > /dev/null)
deb=$(ls "$scratch"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/markscan ./usr/bin/markcut ./usr/share/man/man1/markscan.1.gz \
            ./usr/share/man/man1/markcut.1.gz ./usr/share/doc/jpegcarve/copyright \
            ./usr/share/doc/jpegcarve/changelog.Debian.gz; do
  grep -q " $path\$" <<< "$contents" || { echo "the package lacks $path"; exit 1; }
done
echo "installed and packaged: $(basename "$deb")"
