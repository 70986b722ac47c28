#!/usr/bin/env bash
# The Debian architecture that a cross build writes into the package: each
# row configures for a target processor (no compiler of its own is needed to
# configure) and reads the field from the CPack configuration.
#   package_architecture_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# processor  extra configure argument               expected field
cases='
aarch64  -                                          arm64
arm      -                                          armhf
armv7l   -                                          armhf
i686     -                                          i386
x86_64   -                                          amd64
arm      -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=armel  armel
'
failures=0
while read -r processor extra expected; do
  [ -n "$processor" ] || continue
  arguments=(-DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=$processor" -DCARVE_TESTS=OFF
             -DCARVE_BENCH=OFF)
  if [ "$extra" = - ]; then extra=; else arguments+=("$extra"); fi
  rm -rf "$scratch/build"
  cmake -S "$source_dir" -B "$scratch/build" -G Ninja "${arguments[@]}" > "$scratch/log" 2>&1 \
    || { cat "$scratch/log"; echo "FAILED: configure for $processor"; exit 1; }
  field=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$scratch/build/CPackConfig.cmake")
  if [ "$field" = "$expected" ]; then
    echo "$processor $extra -> $field"
  else
    echo "FAILED: $processor $extra -> '$field', expected $expected"
    failures=$((failures + 1))
  fi
done <<< "$cases"
[ "$failures" -eq 0 ]
