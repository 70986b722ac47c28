#!/bin/sh
# Installs with apt-get the Debian or Ubuntu packages that a group of tasks
# needs, and only those this machine does not have yet.
#   tools/install-packages.sh GROUP...
# Groups:
#   test  what the README's test command needs: compiler, CMake, Ninja,
#         GoogleTest, Google Benchmark, libcrypto for markcard's digests,
#         and the tools of the system tests
#   bench the peer carvers that bench/run_bench.sh times beside markcard
#   ci    what .ci/run needs beyond that: clang and its runtime for the
#         fuzzers
#   windows  the mingw-w64 cross compiler for Windows x86-64, GoogleTest's
#         sources to build for it, wine to run the Windows tests, and what
#         tools/build-windows-libraries.sh needs to build the libraries
#   cross the cross builds for arm64, armhf and i386: Debian's cross
#         compilers (each brings its target's C library and C++ runtime
#         under /usr/TRIPLE), qemu-user and GoogleTest's sources
set -eu

packages_of() {
  case $1 in
    test)
      # mkfs.vfat and mtools build the FAT disk image; djpeg and cjpeg check
      # the recovered pixels; man renders the pages; lintian checks the
      # package; forensics-samples-all brings file system images made
      # elsewhere; xz unpacks them. xmllint validates markcard's report;
      # fuse3 and fusepy serve a source with unreadable sectors; chromium
      # opens the contact sheet; util-linux's script gives a terminal.
      # libewf-dev reads EWF evidence images and ewf-tools makes them;
      # libjpeg62-turbo-dev is the decoder that judges a joined photo and
      # makes the contact sheet's thumbnails; libexif-dev reads the Exif
      # thumbnails;
      # exiftool turns made photos into Exif ones; btrfs-progs, exfatprogs
      # and e2fsprogs make the file systems of the card images; libtsk-dev
      # reads their records for the photos' original names, and sleuthkit's
      # fls tells the tests what those are; fdisk's sfdisk writes a GPT.
      echo g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libssl-dev \
           dosfstools mtools libjpeg-turbo-progs man-db groff-base lintian \
           forensics-samples-all xz-utils libxml2-utils fuse3 python3-fusepy \
           chromium util-linux libewf-dev ewf-tools libjpeg62-turbo-dev libexif-dev \
           libimage-exiftool-perl btrfs-progs exfatprogs e2fsprogs libtsk-dev sleuthkit fdisk
      ;;
    bench)
      echo foremost recoverjpeg testdisk
      ;;
    ci)
      echo clang libclang-rt-14-dev
      ;;
    windows)
      # wine64 only recommends wine, which brings wineboot and wineserver.
      # dpkg-dev unpacks Debian's source packages of the libraries; nasm
      # assembles libjpeg-turbo's vector code; make builds zlib and libewf.
      echo g++-mingw-w64-x86-64-posix googletest wine wine64 dpkg-dev nasm make
      ;;
    cross)
      echo g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-i686-linux-gnu qemu-user googletest
      ;;
    *)
      echo "unknown package group: $1 (known: test, bench, ci, windows, cross)" >&2
      return 1
      ;;
  esac
}

if [ $# -eq 0 ]; then
  echo "usage: $0 GROUP... (test, bench, ci, windows, cross)" >&2
  exit 2
fi

missing=
for group in "$@"; do
  group_packages=$(packages_of "$group") || exit 2
  for package in $group_packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed'; then
      missing="$missing $package"
    fi
  done
done
if [ -z "$missing" ]; then
  exit 0
fi

as_root=
if [ "$(id -u)" -ne 0 ]; then
  as_root=sudo
fi
echo "installing:$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# The word splitting of $missing is wanted: one argument per package.
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
