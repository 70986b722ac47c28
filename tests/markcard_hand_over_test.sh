#!/usr/bin/env bash
# markcard run as root on behalf of a desktop user, here nobody (65534):
#   - through sudo (SUDO_UID and SUDO_GID, as sudo sets them), on a source
#     fed through a FIFO, and told --owner=nobody, DIR and everything in it
#     belong to that user, folders 0700 and files 0600;
#   - that user, and no other, opens the contact sheet in headless Chromium
#     and sees both photos decoded;
#   - a DIR of a third user, and a link in DIR's place, are still refused;
#   - without sudo, everything stays root's.
#   markcard_hand_over_test.sh MARKCARD
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
set -euo pipefail
markcard=$1
read -ra emulator <<< "${CARVE_EMULATOR:-}"
# shellcheck source=tests/require_tools.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
[ "$(id -u)" -eq 0 ] || lacking "not run as root"
require_tools "util-linux, coreutils" setpriv timeout mkfifo
fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/fixtures/jpeg" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# nobody must reach the folders it is given.
chmod 0755 "$scratch"
cd "$scratch"
user=65534
group=65534
failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

{
  head -c 5000 /dev/urandom | tr -d '\377'
  cat "$fixtures/baseline.jpg"
  head -c 3000 /dev/urandom | tr -d '\377'
  cat "$fixtures/restart_rows.jpg"
} > card.img

# Every entry of DIR: owner, group, mode and kind, one a line.
owned_as() {
  local dir=$1 expected=$2 line
  while read -r line; do
    case $line in
      "$expected 700 d "* | "$expected 600 f "*) ;;
      *) fail "$dir: $line" ;;
    esac
  done < <(find "$dir" -printf '%U:%G %m %y %p\n')
  [ "$(find "$dir" -name '*.jpg' -not -path '*/thumbs/*' | wc -l)" -eq 2 ] || fail "$dir does not hold the 2 photos"
}

# Through sudo, the source a FIFO.
mkfifo feed
(cat card.img > feed &)
status=0
SUDO_UID=$user SUDO_GID=$group timeout 60 "${emulator[@]}" "$markcard" -q feed sudo-run ||
  status=$?
[ "$status" -eq 0 ] || fail "through sudo: status $status"
owned_as sudo-run "$user:$group"

# Told whom, by name; a folder made beforehand, empty, is given away too.
mkdir -m 0700 named-run
status=0
timeout 60 "${emulator[@]}" "$markcard" -q --owner=nobody card.img named-run || status=$?
[ "$status" -eq 0 ] || fail "--owner=nobody: status $status"
owned_as named-run "$user:$(id -g nobody)"

# The user opens the sheet as itself, in Chromium where there is one.
as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }
as_user cat sudo-run/index.html sudo-run/0001/*.jpg > /dev/null || fail "nobody cannot read its files"
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$chromium" ]; then
  mkdir home && chown "$user:$group" home
  decoded=$(as_user env HOME="$scratch/home" timeout 60 "$chromium" --headless --disable-gpu \
    --no-first-run --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$scratch/home/profile" --virtual-time-budget=10000 \
    --dump-dom "file://$scratch/sudo-run/index.html" 2> /dev/null |
    grep -o '<figure class="piece"[^>]*data-decoded="yes"' | wc -l || true)
  [ "$decoded" -eq 2 ] || fail "Chromium as nobody shows $decoded photos of 2"
elif [ "${CI:-}" = true ]; then
  fail "chromium not installed, under CI"
fi

# The defences of DIR hold: a third user's folder, and a link to one of
# the user's own.
mkdir third && chown 12345:12345 third
status=0
SUDO_UID=$user SUDO_GID=$group timeout 60 "${emulator[@]}" "$markcard" -q card.img third \
  2> third.log || status=$?
if [ "$status" -ne 1 ] || ! grep -q "belongs to another user" third.log; then
  fail "a third user's DIR: status $status, $(cat third.log)"
fi
mkdir users && chown "$user:$group" users && ln -s users linked
status=0
SUDO_UID=$user SUDO_GID=$group timeout 60 "${emulator[@]}" "$markcard" -q card.img linked \
  2> linked.log || status=$?
if [ "$status" -ne 1 ] || [ -n "$(ls users)" ]; then
  fail "a link in DIR's place: status $status"
fi

# Without sudo everything stays root's, and nobody reads none of it.
status=0
env -u SUDO_UID -u SUDO_GID -u PKEXEC_UID timeout 60 "${emulator[@]}" "$markcard" -q card.img \
  root-run || status=$?
[ "$status" -eq 0 ] || fail "as root: status $status"
owned_as root-run "0:0"
! as_user cat root-run/index.html 2> /dev/null || fail "nobody reads a run of root's"

[ "$failures" -eq 0 ] || exit 1
echo "under sudo and --owner, DIR is the user's and its sheet opens as that user; the defences hold"
