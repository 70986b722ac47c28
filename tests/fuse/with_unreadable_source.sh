#!/usr/bin/env bash
# Serves IMAGE through unreadable_fs.py, runs COMMAND while it is mounted,
# then unmounts and returns COMMAND's exit status.
#   with_unreadable_source.sh IMAGE [SERVER OPTIONS...] -- COMMAND [ARGS...]
# SERVER OPTIONS are those of unreadable_fs.py (--name, --unreadable,
# --rate, --stats). COMMAND finds the served file in $UNREADABLE_SOURCE, and
# any ARG that is exactly {} is replaced by its path; the server's process is
# $UNREADABLE_SERVER_PID, for a command that ends it to lose the source.
# Exits 77 when the machine cannot mount a FUSE file system (no /dev/fuse, no
# fusepy, no fusermount3, the mount refused); under CI=true it fails instead
# and says what is missing. Every wait is bounded: the mount 10 s, COMMAND
# UNREADABLE_COMMAND_TIMEOUT seconds (300 unless set), the unmount 10 s.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ $# -lt 3 ]; then
  echo "usage: $0 IMAGE [SERVER OPTIONS...] -- COMMAND [ARGS...]" >&2
  exit 2
fi
image=$1
shift
server_options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  server_options+=("$1")
  shift
done
if [ $# -lt 2 ]; then
  echo "$0: no COMMAND after --" >&2
  exit 2
fi
shift
name=source.img
for ((i = 0; i < ${#server_options[@]}; i++)); do
  [ "${server_options[i]}" = --name ] && name=${server_options[i + 1]:-}
done

# shellcheck source=tests/require_tools.sh
source "$here/../require_tools.sh"
cannot_mount() { lacking "no FUSE file system can be mounted here: $*" >&2; }

# The python that has fusepy: a python3 of its own first in PATH (pyenv, a
# virtual environment) may not see the system's packages.
python=
for candidate in ${UNREADABLE_PYTHON:-python3 /usr/bin/python3}; do
  if command -v "$candidate" > /dev/null &&
    "$candidate" -c 'try: import fuse
except ImportError: import fusepy' 2> /dev/null; then
    python=$candidate
    break
  fi
done
missing=()
[ -c /dev/fuse ] || missing+=("/dev/fuse")
[ -n "$python" ] || missing+=("fusepy with libfuse 2 (Debian package python3-fusepy)")
command -v fusermount3 > /dev/null || missing+=("fusermount3 (Debian package fuse3)")
[ ${#missing[@]} -eq 0 ] || cannot_mount "${missing[*]} missing"

mountpoint=$(mktemp -d "${TMPDIR:-/tmp}/unreadable.XXXXXX")
server_log=$mountpoint.log
server_pid=

is_mounted() { grep -qF " $mountpoint " /proc/self/mountinfo; }

server_running() { [ -n "$server_pid" ] && kill -0 "$server_pid" 2> /dev/null; }

# Waits up to $1 tenths of a second for the server to end.
wait_for_server_end() {
  local tenths=$1
  while server_running && [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  ! server_running
}

unmount() {
  if is_mounted; then
    timeout 10 fusermount3 -u "$mountpoint" 2> /dev/null ||
      timeout 10 umount "$mountpoint" 2> /dev/null ||
      timeout 10 umount -l "$mountpoint"
  fi
  if ! wait_for_server_end 100; then
    kill -TERM "$server_pid" 2> /dev/null
    wait_for_server_end 30 || kill -KILL "$server_pid" 2> /dev/null
  fi
  # A server that died while mounted leaves a mount without a server.
  if is_mounted; then timeout 10 umount -l "$mountpoint"; fi
  [ -n "$server_pid" ] && wait "$server_pid" 2> /dev/null
  server_pid=
  rmdir "$mountpoint" 2> /dev/null
}

command_pid=
trap 'unmount; rm -f "$server_log"' EXIT
trap '[ -n "$command_pid" ] && kill -TERM "$command_pid" 2> /dev/null; exit 143' TERM INT

"$python" "$here/unreadable_fs.py" "$image" "$mountpoint" "${server_options[@]}" \
  > "$server_log" 2>&1 &
server_pid=$!

served=$mountpoint/$name
tenths=100
until [ -f "$served" ]; do
  if ! server_running; then
    cat "$server_log" >&2
    cannot_mount "the server ended before the mount (log above)"
  fi
  if [ "$tenths" -le 0 ]; then
    cat "$server_log" >&2
    cannot_mount "$served did not appear within 10 s"
  fi
  sleep 0.1
  tenths=$((tenths - 1))
done

command=()
for arg in "$@"; do
  if [ "$arg" = "{}" ]; then command+=("$served"); else command+=("$arg"); fi
done
export UNREADABLE_SOURCE=$served UNREADABLE_SERVER_PID=$server_pid
# In the background, so that a signal to this script is handled at once
# rather than once the command ends; with its standard input kept.
timeout -k 5 "${UNREADABLE_COMMAND_TIMEOUT:-300}" "${command[@]}" 0<&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
[ "$status" -eq 124 ] && echo "$0: ${command[*]} timed out" >&2
unmount
if [ -s "$server_log" ]; then
  echo "--- unreadable_fs.py said:" >&2
  cat "$server_log" >&2
fi
exit "$status"
