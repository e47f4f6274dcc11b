# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Starts an X server (Xvfb) on a display number of its own. Sourced, not run.
#   xvfb_start LOG [Xvfb arguments...]   sets XVFB_PID and exports DISPLAY
#
# X clients on Linux reach display N first by the abstract socket "@/tmp/.X11-unix/XN", which
# belongs to the network namespace, not to the file system: a fresh root (chroot) shares it with
# the whole machine but has /tmp, and so the lock files Xvfb -displayfd goes by, of its own. Two
# runs, one inside a root and one outside or in another root, could then both take :1, and the
# clients of one would talk to the other's server. So a number is taken only when no abstract
# socket of that name is listening, and kept only when the server that came up holds it.

xvfb_start() {
  local log=$1 n ready inode
  shift
  command -v Xvfb >/dev/null || { echo "xvfb: Xvfb is missing" >&2; return 1; }
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/kvd-xvfb.XXXXXX")
  for n in $(seq $((20 + RANDOM % 200)) 400); do
    xvfb_socket_inode "$n" >/dev/null && continue
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    mkfifo "$fifo"
    # -displayfd with a number: the server writes it to the pipe once it takes connections.
    Xvfb ":$n" -displayfd 3 "$@" 3>"$fifo" >"$log" 2>&1 &
    XVFB_PID=$!
    ready=""
    read -r -t 30 ready <"$fifo" || true
    rm -f "$fifo"
    if [ "$ready" = "$n" ] && inode=$(xvfb_socket_inode "$n") &&
       grep -qF "socket:[$inode]" <<<"$(ls -l "/proc/$XVFB_PID/fd" 2>/dev/null)"; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  echo "xvfb: no free display" >&2
  cat "$log" >&2
  return 1
}

# The inode of the listening abstract socket of display N, if there is one.
xvfb_socket_inode() {
  awk -v path="@/tmp/.X11-unix/X$1" '$8 == path && $4 == "00010000" {print $7; found = 1; exit} END {exit !found}' /proc/net/unix
}
