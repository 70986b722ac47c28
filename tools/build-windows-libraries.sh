#!/usr/bin/env bash
# Builds the libraries that give markcard.exe its joins of fragmented photos
# (libjpeg-turbo), its EWF images (libewf, with zlib) and the Exif
# thumbnails of its contact sheet (libexif), static, for Windows x86-64 with mingw-w64, from the source packages of this machine's
# Debian release, into PREFIX:
#   tools/build-windows-libraries.sh PREFIX
# then configure the Windows build with -DCARVE_WINDOWS_LIBRARIES=PREFIX.
#
# The sources come through Debian's archive by apt-get source, with an apt
# state of this script's own: the machine's apt sources stay as they are.
# Each library is built once per package version and build recipe (this
# script) into a cache, by default ~/.cache/jpegcarve/windows-libraries
# (CARVE_WINDOWS_LIBRARIES_CACHE names another); PREFIX is filled from it.
# A missing cache costs only the time of the build.
#
# PREFIX/licenses holds each library's licence, which the zip carries
# beside ours.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/toolchains/x86_64-w64-mingw32.cmake
target=x86_64-w64-mingw32
cc=$target-gcc-posix
jobs=${CARVE_JOBS:-$(nproc)}
cache=${CARVE_WINDOWS_LIBRARIES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/jpegcarve/windows-libraries}

# The release whose versions are built: this machine's, where it runs Debian.
# shellcheck disable=SC1091 # the machine's own file
release=$( (. /etc/os-release 2> /dev/null && [ "${ID:-}" = debian ] && echo "${VERSION_CODENAME:-}") || true)
release=${release:-bookworm}

for tool in "$cc" "$target-ar" cmake ninja make nasm dpkg-source apt-get; do
  if ! command -v "$tool" > /dev/null; then
    echo "$0: $tool is missing (tools/install-packages.sh windows)" >&2
    exit 1
  fi
done

# An apt state of our own, that knows only the release's source packages.
apt_dir=$cache/apt-$release
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/sources" "$cache/built"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $release main" \
  > "$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
# Offline, the lists fetched before still name the versions that are built.
if ! apt-get "${apt_options[@]}" -qq update; then
  echo "$0: the archive cannot be reached: the versions of the last lists fetched are built" >&2
fi

source_version() {
  apt-cache "${apt_options[@]}" showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# The recipe is this script and the toolchain file libjpeg-turbo is built
# with: a change to either builds each library anew.
recipe=$(cat "$0" "$toolchain" | sha256sum | cut -c 1-12)

# The source tree of package $1 at version $2, unpacked with Debian's
# patches into $3. The upstream tarball keeps its times, so that a
# configure script stays newer than what it was made from.
unpack_source() {
  local package=$1 version=$2 into=$3
  local upstream=${version#*:}
  if [ ! -f "$cache/sources/${package}_${upstream}.dsc" ]; then
    (cd "$cache/sources" && apt-get "${apt_options[@]}" -qq source --download-only "$package=$version")
  fi
  # dpkg-source checks each file against the .dsc, which apt-get checked
  # against the archive's signed index.
  dpkg-source -x "$cache/sources/${package}_${upstream}.dsc" "$into" > /dev/null
}

build_zlib() {
  local source=$1 into=$2
  (cd "$source" && CHOST=$target CC=$cc ./configure --static --prefix="$into" > /dev/null &&
    make -j "$jobs" libz.a > /dev/null && make install > /dev/null)
  mkdir -p "$into/licenses"
  # zlib's licence is the notice at the head of zlib.h.
  sed -n '/^  Copyright (C)/,/^\*\//p' "$source/zlib.h" | sed '$d' > "$into/licenses/zlib.txt"
}

build_libjpeg_turbo() {
  local source=$1 into=$2
  cmake -S "$source" -B "$source/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DCMAKE_INSTALL_PREFIX="$into" -Wno-dev > /dev/null
  cmake --build "$source/build" -j "$jobs" > /dev/null
  cmake --install "$source/build" > /dev/null
  mkdir -p "$into/licenses"
  cat "$source/LICENSE.md" "$source/README.ijg" > "$into/licenses/libjpeg-turbo.txt"
}

# libewf's own libraries, in the order its top folder builds them; its
# tools and bindings are not needed.
libewf_folders="include common libcerror libcthreads libcdata libcdatetime libclocale libcnotify libcsplit"
libewf_folders+=" libuna libcfile libcpath libbfio libfcache libfdata libfvalue libmfdata libhmac libewf"

build_libewf() {
  local source=$1 into=$2 zlib=$3
  (cd "$source" && ./configure --host=$target CC="$cc" CPPFLAGS="-I$zlib/include" LDFLAGS="-L$zlib/lib" \
    --prefix="$into" --enable-static --disable-shared --with-zlib="$zlib" --without-openssl \
    --without-libfuse --disable-python --disable-nls > /dev/null &&
    make -j "$jobs" SUBDIRS="$libewf_folders" > /dev/null &&
    make SUBDIRS="$libewf_folders" install > /dev/null)
  mkdir -p "$into/licenses"
  cat "$source/COPYING.LESSER" "$source/COPYING" > "$into/licenses/libewf.txt"
}

# libexif's source package holds the upstream tree without its generated
# configure (Debian's build makes it with autoreconf): its C files, the
# library's own and its five makers' notes, are compiled as its Makefile.am
# lists them, with the two headers configure would write. No translations
# (the sheet shows no Exif text), and the C library's localtime_s.
build_libexif() {
  local source=$1 into=$2
  local objects=$source/objects
  mkdir -p "$objects" "$into/lib" "$into/include/libexif" "$into/licenses"
  printf '%s\n' '#define GETTEXT_PACKAGE "libexif-12"' '#define LOCALEDIR ""' \
    '#define HAVE_LOCALTIME_S 1' > "$source/config.h"
  echo '#include <stdint.h>' > "$source/libexif/_stdint.h"
  # One compiler for each file, $jobs at once; the sh that xargs starts
  # expands the names.
  # shellcheck disable=SC2016
  printf '%s\n' "$source"/libexif/*.c "$source"/libexif/*/*.c |
    xargs -P "$jobs" -I {} sh -c \
      'exec "$1" -O2 -I"$2" -I"$2/libexif" -c "$3" -o "$4/$(basename "$3" .c).o"' \
      sh "$cc" "$source" {} "$objects"
  "$target-ar" rcs "$into/lib/libexif.a" "$objects"/*.o
  cp "$source"/libexif/exif-*.h "$source/libexif/_stdint.h" "$into/include/libexif/"
  rm -f "$into"/include/libexif/exif-mnote-data-priv.h "$into/include/libexif/exif-system.h"
  cp "$source/COPYING" "$into/licenses/libexif.txt"
}

# Builds package $1 with build_$2 unless the cache holds it; prints where.
built_library() {
  local package=$1 builder=$2
  shift 2
  local version
  version=$(source_version "$package")
  if [ -z "$version" ]; then
    echo "$0: Debian $release has no source package $package" >&2
    return 1
  fi
  local built=$cache/built/${package}_${version#*:}_$recipe
  if [ ! -f "$built/.complete" ]; then
    local work
    work=$(mktemp -d)
    # shellcheck disable=SC2064 # the folder of this build, named now
    trap "rm -rf '$work' '$built.partial-$$'" EXIT
    echo "building $package $version for $target" >&2
    unpack_source "$package" "$version" "$work/source"
    # Built beside its place and moved there whole, so that a build cut
    # short is never taken for one, and two runs at once both end well.
    local partial=$built.partial-$$
    rm -rf "$partial"
    "build_$builder" "$work/source" "$partial" "$@"
    echo "$package $version" > "$partial/.complete"
    mv -T "$partial" "$built" 2> /dev/null || rm -rf "$partial"
    rm -rf "$work"
    trap - EXIT
  fi
  echo "$built"
}

zlib=$(built_library zlib zlib)
libjpeg_turbo=$(built_library libjpeg-turbo libjpeg_turbo)
libewf=$(built_library libewf libewf "$zlib")
libexif=$(built_library libexif libexif)

rm -rf "$prefix"
mkdir -p "$prefix"
for built in "$zlib" "$libjpeg_turbo" "$libewf" "$libexif"; do
  cp -a "$built/." "$prefix/"
  cat "$built/.complete" >> "$prefix/versions"
done
rm -f "$prefix/.complete"
echo "Windows libraries in $prefix:"
sed 's/^/  /' "$prefix/versions"
