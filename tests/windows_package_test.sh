#!/usr/bin/env bash
# Builds the Windows zip and checks what it holds: the three programs, their
# README.txt and LICENSE at its top, and programs that need no DLL but the
# system's own.
#   windows_package_test.sh BUILD_DIR OBJDUMP
set -euo pipefail
build=$1
objdump=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/package" > /dev/null)
zip=$(ls "$scratch"/package/*.zip)
name=$(basename "$zip" .zip)
case "$name" in
  markscan-*-win64) ;;
  *) echo "the zip is named $name.zip, not markscan-<version>-win64.zip"; exit 1 ;;
esac

expected="$name/LICENSE $name/README.txt $name/markcard.exe $name/markcut.exe $name/markscan.exe"
listed=$(cd "$scratch" && cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')
if [ "$listed" != "$expected " ]; then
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
echo "packaged: $name.zip"
