# SPDX-License-Identifier: GPL-3.0-or-later
# Functions for scripts that try Kvadrol on a fresh Debian root: debootstrap (minbase) into a
# temporary folder, the kernel's file systems mounted inside, commands run there through chroot,
# and everything unmounted and removed at the end. Sourced, not run; needs root and debootstrap.
#   root_create SUITE [COPY]
#                          sets ROOT to a new root of SUITE (bookworm, trixie, ...); with COPY
#                          (a tar file), a copy of the fresh root is kept there, and a later
#                          root_create with the same COPY unpacks it instead of fetching it again
#   root_run CMD...        runs CMD inside ROOT as root, with a clean environment
#   root_cleanup           unmounts and removes ROOT (installed as an EXIT trap by root_create)
# KVD_DEBIAN_MIRROR chooses the archive (default http://deb.debian.org/debian).

ROOT=""
root_mounts=()

root_create() {
  local suite=$1 copy=${2:-}
  [ "$(id -u)" -eq 0 ] || { echo "fresh root: needs root (debootstrap, mount, chroot)" >&2; exit 1; }
  command -v debootstrap >/dev/null ||
    { echo "fresh root: debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }
  ROOT=$(mktemp -d "${TMPDIR:-/var/tmp}/kvd-root-$suite.XXXXXX")
  chmod 755 "$ROOT" # its /: mktemp made it private to root
  trap root_cleanup EXIT
  trap 'exit 130' INT TERM
  local mirror=${KVD_DEBIAN_MIRROR:-http://deb.debian.org/debian}
  if [ -n "$copy" ] && [ -f "$copy" ]; then
    echo "fresh root: $suite from $copy into $ROOT"
    tar -x -C "$ROOT" --numeric-owner -p -f "$copy" || { echo "fresh root: unpacking $copy failed" >&2; exit 1; }
  else
    echo "fresh root: debootstrap $suite into $ROOT"
    debootstrap --variant=minbase "$suite" "$ROOT" "$mirror" >"$ROOT.debootstrap.log" 2>&1 ||
      { tail -n 30 "$ROOT.debootstrap.log" >&2; echo "fresh root: debootstrap failed" >&2; exit 1; }
    rm -f "$ROOT.debootstrap.log"
    # Before anything is mounted or run inside.
    [ -z "$copy" ] || tar -c -C "$ROOT" --numeric-owner -f "$copy" . ||
      { echo "fresh root: keeping a copy in $copy failed" >&2; exit 1; }
  fi
  # The root a mount of its own, so that "/" inside is one: a test may then make it private in a
  # mount namespace of its own and mount there (the full-disk test, which CI requires).
  root_mount --bind "$ROOT" "$ROOT"
  # Mounted fresh rather than bound from this machine, so that removing the root can never reach
  # this machine's own /dev.
  root_mount -t proc proc "$ROOT/proc"
  root_mount -t sysfs -o ro sysfs "$ROOT/sys"
  mkdir -p "$ROOT/dev/pts" "$ROOT/dev/shm"
  root_mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$ROOT/dev/pts"
  ln -sf pts/ptmx "$ROOT/dev/ptmx"
  root_mount -t tmpfs -o mode=1777 tmpfs "$ROOT/dev/shm"
  cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
}

root_mount() {
  mount "$@"
  root_mounts+=("${!#}")
}

root_run() {
  chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI="${CI:-}" "$@"
}

root_cleanup() {
  [ -n "$ROOT" ] || return 0
  # Every step is tried, whatever the one before it gave.
  set +e
  local i
  # Whatever the commands inside left running would hold the mounts.
  for i in $(seq 20); do
    local pids
    pids=$(for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$ROOT" ] && echo "${p#/proc/}"
    done || true)
    [ -z "$pids" ] && break
    # shellcheck disable=SC2086
    kill $([ "$i" -gt 10 ] && echo -9) $pids 2>/dev/null || true
    sleep 0.5
  done
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
    umount "${root_mounts[i]}" 2>/dev/null || umount -l "${root_mounts[i]}" || true
  done
  if findmnt -rn -o TARGET | grep -q "^$ROOT"; then
    echo "fresh root: still mounted under $ROOT; left in place" >&2
    return 0
  fi
  rm -rf --one-file-system "$ROOT"
  ROOT=""
  root_mounts=()
}
