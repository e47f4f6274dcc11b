#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the README's test command on a fresh Debian root of the given release, as a new player
# would on a new machine: debootstrap (minbase) into a temporary folder, a clean copy of the
# committed tree (HEAD) inside, then `bash scripts/test.sh` there through chroot, with CI=true.
# Needs root, debootstrap and Debian's archive; takes long (every package is fetched and the
# whole suite built and run). The root is removed afterwards. With --user the run is a player's,
# not CI's: what an ordinary user cannot do there (the full-disk test's mount) is skipped, and
# ctest reports it as skipped.
#
# Usage: scripts/fresh-root-test.sh bookworm|trixie [--user] [ctest arguments...]
#   --user  run it as an ordinary user who may use sudo, instead of as root
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/fresh-root.sh
source "$repo/scripts/lib/fresh-root.sh"

[ $# -ge 1 ] || { sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2; exit 2; }
suite=$1; shift
as_user=0
if [ "${1:-}" = "--user" ]; then as_user=1; shift; fi

root_create "$suite"
echo "fresh root: $(root_run sh -c '. /etc/os-release; echo "$PRETTY_NAME"')"
mkdir -p "$ROOT/src/kvadrol"
git -C "$repo" archive --format=tar HEAD | tar -x -C "$ROOT/src/kvadrol"

export CI=true
status=0
if [ "$as_user" = 1 ]; then
  root_run sh -c 'apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q sudo >/dev/null'
  root_run useradd -m -s /bin/bash spelare
  echo 'spelare ALL=(ALL) NOPASSWD: ALL' >"$ROOT/etc/sudoers.d/spelare"
  chmod 440 "$ROOT/etc/sudoers.d/spelare"
  root_run chown -R spelare: /src/kvadrol
  root_run runuser -u spelare -- env -u CI HOME=/home/spelare \
    bash -c 'cd /src/kvadrol && bash scripts/test.sh "$@"' test "$@" || status=$?
else
  root_run bash -c 'cd /src/kvadrol && bash scripts/test.sh "$@"' test "$@" || status=$?
fi
if [ "$status" -eq 0 ]; then
  echo "fresh root: $suite: the test command passed"
else
  echo "fresh root: $suite: the test command failed ($status)"
fi
exit "$status"
