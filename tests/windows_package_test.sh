#!/usr/bin/env bash
# Builds the Windows zip and checks what it holds: the three programs, their
# README.txt and LICENSE at its top, and programs that need no DLL but the
# system's own. A build with CARVE_WINDOWS_LIBRARIES links libjpeg, libewf,
# zlib and libexif into markcard.exe: its zip carries each one's licence
# beside ours, and markcard.exe --version says it joins fragmented photos,
# reads EWF images and shows Exif thumbnails. A build without them carries
# no other licence and says no to all three.
#   windows_package_test.sh BUILD_DIR OBJDUMP
# CARVE_EMULATOR runs the programs (wine); CARVE_WINDOWS_LIBRARIES is the
# build's prefix of the libraries, empty where it has none.
set -euo pipefail
build=$1
objdump=$2
read -ra emulator <<< "${CARVE_EMULATOR:-}"
libraries=${CARVE_WINDOWS_LIBRARIES:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/package" > /dev/null)
zip=$(ls "$scratch"/package/*.zip)
name=$(basename "$zip" .zip)
case "$name" in
  markscan-*-win64) ;;
  *) echo "the zip is named $name.zip, not markscan-<version>-win64.zip"; exit 1 ;;
esac

library_licences=
if [ -n "$libraries" ]; then
  for library in libewf libexif libjpeg-turbo zlib; do
    library_licences="$library_licences $name/LICENSE-$library.txt"
  done
fi
expected=$(echo "$name/LICENSE$library_licences $name/README.txt $name/markcard.exe $name/markcut.exe" \
  "$name/markscan.exe" | tr ' ' '\n' | sort | tr '\n' ' ')
listed=$(cd "$scratch" && cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')
if [ "$listed" != "$expected" ]; then
  echo "the zip holds: $listed"
  echo "expected:      $expected"
  exit 1
fi

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
# markcard takes its SHA-256 digests from CNG, in bcrypt.dll, which every
# Windows since Vista has.
system_dlls() {
  case "$1" in
    markcard) echo "bcrypt.dll kernel32.dll msvcrt.dll " ;;
    *) echo "kernel32.dll msvcrt.dll " ;;
  esac
}
for program in markscan markcut markcard; do
  dlls=$("$objdump" -p "$scratch/unpacked/$name/$program.exe" | sed -n 's/^\s*DLL Name: //p' |
         tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  if [ "$dlls" != "$(system_dlls "$program")" ]; then
    echo "$program.exe needs more than the system's DLLs: $dlls"
    exit 1
  fi
done

# Each licence is the library's own text, not an empty file.
for licence in $library_licences; do
  grep -q -i 'copyright\|license' "$scratch/unpacked/$licence" || { echo "$licence holds no licence"; exit 1; }
done

# The README leads with markcard on a drive: its first command carves one.
first_command=$(grep -m 1 -E '^ {4,}(markcard|markscan|markcut)' "$scratch/unpacked/$name/README.txt" || true)
case "$first_command" in
  *'markcard.exe \\.\PhysicalDrive'*) ;;
  *) echo "README.txt's first command is not markcard on a drive: $first_command"; exit 1 ;;
esac

# What the packaged markcard.exe says it does, where the emulator can run it.
if [ ${#emulator[@]} -gt 0 ] || [ "$(uname -s)" != Linux ]; then
  version=$(timeout 60 "${emulator[@]}" "$scratch/unpacked/$name/markcard.exe" --version | tr -d '\r')
  if [ -n "$libraries" ]; then
    joins='joined where proven' ewf=yes exif=yes
  else
    joins='left incomplete' ewf=none exif=none
  fi
  for line in "EWF images: $ewf" "fragmented photos: $joins" "Exif thumbnails: $exif"; do
    if ! grep -q "^$line" <<< "$version"; then
      echo "markcard.exe --version does not say \"$line\":"
      echo "$version"
      exit 1
    fi
  done
fi
echo "packaged: $name.zip"
