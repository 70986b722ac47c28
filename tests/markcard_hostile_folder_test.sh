#!/usr/bin/env bash
# markcard run as root into a folder that someone else can reach: no link
# is followed, nothing outside DIR is written, cut or removed.
#   markcard_hostile_folder_test.sh MARKCARD
# A second user, nobody (setpriv drops to it), plants links and folders at
# chosen steps of a run; the steps come from a FIFO source, which the test
# feeds only once the step is reached. Other cases plant what a resume
# finds, as anyone who could write to DIR while no run held it could.
# Exits 77 where the test cannot play the second user (fails under
# CI=true).
set -euo pipefail
markcard=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
read -ra emulator <<< "${CARVE_EMULATOR:-}"
# shellcheck source=require_tools.sh
. "$here/require_tools.sh"
require_tools "util-linux, coreutils" setpriv timeout mkfifo stat

lacking() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $1 under CI"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}
[ "$(id -u)" = 0 ] || lacking "not run as root"
id nobody > /dev/null 2>&1 || lacking "no user nobody"

scratch=$(mktemp -d)
chmod 755 "$scratch"
markcard_pid=
cleanup() {
  [ -n "$markcard_pid" ] && kill "$markcard_pid" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
run() { timeout 60 "${emulator[@]}" "$markcard" --no-hash --type=jfif "$@"; }

# 2 MiB of zeros with a start signature every 64 KiB from 100: 32 pieces.
source=$scratch/card.img
head -c $((2 * 1024 * 1024)) /dev/zero > "$source"
for ((at = 100; at < 2 * 1024 * 1024; at += 65536)); do
  printf '\xff\xd8\xff\xe0' | dd of="$source" bs=1 seek=$at conv=notrunc status=none
done

# A root-only file and a folder of root-only files, as the victims.
victim=$scratch/victim
victims=$scratch/etc
fresh_victims() {
  rm -rf "$victims"
  mkdir -m 755 "$victims"
  for name in passwd shadow group sudoers; do
    echo "root's $name" > "$victims/$name"
    chmod 600 "$victims/$name"
  done
  echo "root's secret" > "$victim"
  chmod 600 "$victim"
}
victims_intact() {
  local name
  [ "$(cat "$victim")" = "root's secret" ] || fail "$1: the file outside DIR was written"
  for name in passwd shadow group sudoers; do
    [ "$(cat "$victims/$name" 2> /dev/null)" = "root's $name" ] ||
      fail "$1: $victims/$name was removed or written"
  done
  [ "$(find "$victims" -mindepth 1 | wc -l)" = 4 ] || fail "$1: something was put in $victims"
}

# A finished run in $1, whose report then loses its tail: what an
# interrupted run leaves, to resume.
interrupted_run() {
  rm -rf "$1"
  run "$source" "$1" 2> /dev/null
  local report=$1/report.xml kept
  kept=$(grep -b -o '</fileobject>' "$report" | tail -1 | cut -d: -f1)
  truncate -s $((kept + 14)) "$report"
}

# markcard on a FIFO, started in the background; the test feeds the FIFO
# after each step it plays.
start_on_fifo() {
  rm -f "$scratch/fifo"
  mkfifo "$scratch/fifo"
  timeout 60 "${emulator[@]}" "$markcard" --no-hash --type=jfif "$scratch/fifo" "$1" \
    2> "$scratch/errors" &
  markcard_pid=$!
  exec 3> "$scratch/fifo"
}
# Waits until the run has made its report: DIR is prepared.
wait_for_report() {
  local tries=0
  until [ -s "$1/report.xml" ]; do
    tries=$((tries + 1))
    [ $tries -lt 200 ] || {
      fail "no report in $1"
      return 1
    }
    sleep 0.05
  done
}
finish_fifo() {
  cat "$source" >&3
  exec 3>&-
  local status=0
  wait "$markcard_pid" || status=$?
  markcard_pid=
  return $status
}

# 1. DIR that another user owns, or that others may write to, is refused,
# on a new run and on --resume; nothing is put in it.
fresh_victims
mkdir -m 755 "$scratch/theirs"
chown nobody: "$scratch/theirs"
status=0
run "$source" "$scratch/theirs" 2> "$scratch/errors" || status=$?
[ $status = 1 ] || fail "DIR of another user: status $status"
grep -q "belongs to another user" "$scratch/errors" || fail "DIR of another user: $(cat "$scratch/errors")"
[ -z "$(ls -A "$scratch/theirs")" ] || fail "DIR of another user: written into"
mkdir -m 777 "$scratch/open"
status=0
run "$source" "$scratch/open" 2> "$scratch/errors" || status=$?
[ $status = 1 ] || fail "DIR others may write to: status $status"
grep -q "others may write to" "$scratch/errors" || fail "DIR others may write to: $(cat "$scratch/errors")"
interrupted_run "$scratch/given"
chown -R nobody: "$scratch/given"
status=0
run --resume "$source" "$scratch/given" 2> "$scratch/errors" || status=$?
[ $status = 1 ] || fail "resume in a DIR of another user: status $status"
grep -q "belongs to another user" "$scratch/errors" || fail "resume, DIR of another user: $(cat "$scratch/errors")"

# 2. Whatever the umask: DIR and the piece folders 0700, every file 0600.
rm -rf "$scratch/private"
(umask 000 && run "$source" "$scratch/private" 2> /dev/null) || fail "umask 000: status $?"
while IFS= read -r -d '' entry; do
  mode=$(stat -c %a "$entry")
  if [ -d "$entry" ]; then want=700; else want=600; fi
  [ "$mode" = $want ] || fail "umask 000: $entry has mode $mode, not $want"
done < <(find "$scratch/private" -print0)

# 3. During the run, nobody swaps DIR, in a folder that anyone may write
# to, for a link to root's folder: the run goes on in DIR itself.
fresh_victims
mkdir -m 777 "$scratch/shared"
start_on_fifo "$scratch/shared/out"
if wait_for_report "$scratch/shared/out"; then
  as_nobody mv "$scratch/shared/out" "$scratch/shared/moved"
  as_nobody ln -s "$victims" "$scratch/shared/out"
fi
status=0
finish_fifo || status=$?
[ $status = 0 ] || fail "DIR swapped for a link: status $status: $(cat "$scratch/errors")"
victims_intact "DIR swapped for a link"
[ -s "$scratch/shared/moved/index.html" ] || fail "DIR swapped for a link: the run did not end in DIR"

# 4. During the run, in a DIR of nobody's: index.html and 0001 as links to
# root's files. Refused at the start now; followed before.
fresh_victims
rm -rf "$scratch/planted"
mkdir -m 755 "$scratch/planted"
chown nobody: "$scratch/planted"
start_on_fifo "$scratch/planted"
for _ in $(seq 40); do
  [ -s "$scratch/planted/report.xml" ] && break
  kill -0 "$markcard_pid" 2> /dev/null || break
  sleep 0.05
done
as_nobody ln -s "$victim" "$scratch/planted/index.html" 2> /dev/null || true
as_nobody ln -s "$victims" "$scratch/planted/0001" 2> /dev/null || true
finish_fifo 2> /dev/null || true
victims_intact "links planted during the run"

# 5. Links planted before --resume: the page is written anew and renamed
# over the link; a piece folder that is a link is refused.
fresh_victims
interrupted_run "$scratch/resumed"
ln -sf "$victim" "$scratch/resumed/index.html"
ln -sf "$victim" "$scratch/resumed/0001/index.html"
status=0
run --resume "$source" "$scratch/resumed" 2> "$scratch/errors" || status=$?
[ $status = 0 ] || fail "page links before resume: status $status: $(cat "$scratch/errors")"
victims_intact "page links before resume"
if [ ! -f "$scratch/resumed/index.html" ] || [ -L "$scratch/resumed/index.html" ]; then
  fail "page links before resume: index.html is no page"
fi
for folder in 0001 0002; do
  fresh_victims
  interrupted_run "$scratch/resumed"
  if [ $folder = 0001 ]; then mv "$scratch/resumed/0001" "$scratch/resumed/0001.real"; fi
  ln -s "$victims" "$scratch/resumed/$folder"
  status=0
  run --resume "$source" "$scratch/resumed" 2> "$scratch/errors" || status=$?
  [ $status = 1 ] || fail "$folder a link before resume: status $status"
  grep -q "is not a folder of this run" "$scratch/errors" ||
    fail "$folder a link before resume: $(cat "$scratch/errors")"
  victims_intact "$folder a link before resume"
done

# 6. A user's own file and folder in a piece folder stay, and are named.
interrupted_run "$scratch/notes"
echo "my notes" > "$scratch/notes/0001/notes.txt"
mkdir "$scratch/notes/0001/sub"
status=0
run --resume "$source" "$scratch/notes" 2> "$scratch/errors" || status=$?
[ $status = 0 ] || fail "notes in 0001: status $status: $(cat "$scratch/errors")"
[ "$(cat "$scratch/notes/0001/notes.txt" 2> /dev/null)" = "my notes" ] || fail "notes in 0001: removed"
[ -d "$scratch/notes/0001/sub" ] || fail "notes in 0001: the subfolder removed"
grep -q "0001/notes.txt' is not a name markcard makes" "$scratch/errors" ||
  fail "notes in 0001: not told: $(cat "$scratch/errors")"

# 7. A report that names pieces outside the piece folders is refused with
# a message, never with an exception.
for name in ../../etc/passwd /etc/passwd abc 99999999999999999999999/x.jpg; do
  interrupted_run "$scratch/malformed"
  sed -i "0,/<filename>[^<]*</s||<filename>${name//\//\\/}<|" "$scratch/malformed/report.xml"
  status=0
  run --resume "$source" "$scratch/malformed" 2> "$scratch/errors" || status=$?
  [ $status = 1 ] || fail "report naming '$name': status $status: $(cat "$scratch/errors")"
  grep -q "cannot be resumed from" "$scratch/errors" ||
    fail "report naming '$name': $(cat "$scratch/errors")"
done

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every case held"
