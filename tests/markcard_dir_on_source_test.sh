#!/usr/bin/env bash
# markcard refuses a DIR whose writes would land on the source, beyond the
# plain case of a file system on the source or on one of its partitions:
# a loop device on the source loop device, btrfs on the source (whose
# files have an anonymous device number), an image file that is itself
# loop-mounted with DIR inside, and each of them on --resume too. The
# source's bytes must stay as they were.
#   markcard_dir_on_source_test.sh MARKCARD
# Runs in a mount namespace of its own. Exits 77 where the machine has no
# loop devices or lacks a tool (fails under CI=true).
set -euo pipefail
markcard=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
read -ra emulator <<< "${CARVE_EMULATOR:-}"
# shellcheck source=require_tools.sh
. "$here/require_tools.sh"
require_tools "util-linux, e2fsprogs, btrfs-progs, coreutils" \
  losetup mount umount unshare mkfs.ext4 mkfs.btrfs md5sum timeout

lacking() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $1 under CI"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}
[ "$(id -u)" = 0 ] || lacking "not run as root"
if [ -z "${MARKCARD_ON_SOURCE_NAMESPACE:-}" ]; then
  unshare -m true 2> /dev/null || lacking "no mount namespaces"
  MARKCARD_ON_SOURCE_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d)
loops=()
cleanup() {
  local mounted
  for mounted in "$scratch"/mnt*; do
    if mountpoint -q "$mounted" 2> /dev/null; then umount -l "$mounted" 2> /dev/null || true; fi
  done
  for ((i = ${#loops[@]} - 1; i >= 0; i--)); do losetup -d "${loops[i]}" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A loop device for FILE in the variable VAR, noted for the cleanup. Another
# test may take the free device losetup found before this one sets it up:
# that one is busy, and another is tried.
attach() {
  local loop="" try
  for try in 1 2 3 4 5; do
    loop=$(losetup -f --show "$1" 2> /dev/null) && break
    sleep 1
  done
  [ -n "$loop" ] || lacking "no loop device free"
  loops+=("$loop")
  printf -v "$2" '%s' "$loop"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs markcard, and checks that it refused with the message and left the
# source as it was. $1 names the case, $2 the message, $3 the source, and
# the rest are markcard's arguments.
refused() {
  local what=$1 message=$2 source=$3 before after status=0
  shift 3
  sync
  before=$(md5sum < "$source")
  timeout 60 "${emulator[@]}" "$markcard" --no-hash "$@" 2> "$scratch/errors" || status=$?
  sync
  after=$(md5sum < "$source")
  [ $status = 1 ] || fail "$what: status $status: $(cat "$scratch/errors")"
  grep -q -- "$message" "$scratch/errors" || fail "$what: $(cat "$scratch/errors")"
  [ "$before" = "$after" ] || fail "$what: the source was written"
}

# The file systems are made with no lazy initialisation: nothing writes to
# them behind the test's back.
make_ext4() { mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$1" > /dev/null; }

# What an interrupted run in a folder off the source leaves, copied into
# $2 (on the source): a run to resume there.
interrupted_run_into() {
  rm -rf "$scratch/elsewhere"
  timeout 60 "${emulator[@]}" "$markcard" --no-hash "$1" "$scratch/elsewhere" 2> /dev/null || true
  local report=$scratch/elsewhere/report.xml kept
  # The source holds no image: the report ends with its head, where the
  # run's end begins.
  kept=$(grep -b -o '<rusage>' "$report" | cut -d: -f1)
  truncate -s $((kept - 2)) "$report"
  cp -a "$scratch/elsewhere" "$2"
}

mkdir "$scratch/mnt1" "$scratch/mnt2" "$scratch/mnt3"

# A loop device on the source loop device, its file system holding DIR.
truncate -s 64M "$scratch/card.img"
attach "$scratch/card.img" source
attach "$source" stacked
make_ext4 "$stacked"
mount -o noatime "$stacked" "$scratch/mnt1"
refused "loop on loop" "the device being carved" "$source" "$source" "$scratch/mnt1/out"
[ ! -e "$scratch/mnt1/out" ] || fail "loop on loop: DIR was made"
interrupted_run_into "$source" "$scratch/mnt1/out"
refused "loop on loop, resumed" "the device being carved" "$source" \
  --resume "$source" "$scratch/mnt1/out"
umount "$scratch/mnt1"

# btrfs on the source device.
truncate -s 256M "$scratch/btrfs.img"
attach "$scratch/btrfs.img" btrfs_source
mkfs.btrfs -q -f "$btrfs_source" > /dev/null
if mount -o noatime "$btrfs_source" "$scratch/mnt2" 2> /dev/null; then
  refused "btrfs" "the device being carved" "$btrfs_source" "$btrfs_source" "$scratch/mnt2/out"
  interrupted_run_into "$btrfs_source" "$scratch/mnt2/out"
  refused "btrfs, resumed" "the device being carved" "$btrfs_source" \
    --resume "$btrfs_source" "$scratch/mnt2/out"
  umount "$scratch/mnt2"
else
  lacking "btrfs cannot be mounted here"
fi

# An image file as SOURCE, loop-mounted, with DIR inside that mount.
truncate -s 64M "$scratch/image.img"
make_ext4 "$scratch/image.img"
attach "$scratch/image.img" image_loop
mount -o noatime "$image_loop" "$scratch/mnt3"
refused "a loop-mounted image" "the image being carved" "$scratch/image.img" \
  "$scratch/image.img" "$scratch/mnt3/out"
interrupted_run_into "$scratch/image.img" "$scratch/mnt3/out"
refused "a loop-mounted image, resumed" "the image being carved" "$scratch/image.img" \
  --resume "$scratch/image.img" "$scratch/mnt3/out"
umount "$scratch/mnt3"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every case refused"
