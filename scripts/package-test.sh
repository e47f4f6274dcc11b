#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package on Debian 12 and on Debian 13, each in a fresh root of its own release
# (so each is built against that release's Qt and its Depends are that release's), checks it
# there (scripts/lib/build-package.sh: dpkg-buildflags' hardening in both binaries, the same
# package under umask 077 and from another folder, lintian --pedantic, appstreamcli,
# desktop-file-validate, man --warnings), then installs it with apt into a second fresh root of
# the same release and plays the installed game there as an ordinary user under an X server and
# a sound server of its own (scripts/lib/play-installed.sh): the window comes up, the music list
# shows the shipped tunes, the intro plays to its end, a finished game's result lands in the
# player's ~/.local/share/kvadrol/kvdhigh.ini, and nothing is written under /usr. It also
# measures what the package and its dependencies add to the fresh root, and the start-up of the
# installed game against a portable copy of it.
# Needs root and Debian's archive (debootstrap is installed if missing). Not part of the test
# suite: it takes long.
#
# Usage: scripts/package-test.sh [RELEASE...]   (default: bookworm trixie)
# The packages are left in build-package/RELEASE/kvadrol_1.2-1_amd64.deb.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/fresh-root.sh
source "$repo/scripts/lib/fresh-root.sh"
fail() { echo "package-test: $*" >&2; exit 1; }
[ $# -gt 0 ] || set -- bookworm trixie
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null

# Every source file carries the licence's tag.
bash "$repo/scripts/spdx-tags.sh" --check || fail "run scripts/spdx-tags.sh"

for suite in "$@"; do
  out="$repo/build-package/$suite"
  rm -rf "$out"
  mkdir -p "$out"
  # The fresh root as debootstrap made it, for the second root; a run that fails keeps it for the
  # next one.
  fresh="$repo/build-package/$suite.fresh-root.tar"

  # Built in a fresh root of the release from the working tree as it stands.
  root_create "$suite" "$fresh"
  echo "package-test: $suite: $(root_run sh -c '. /etc/os-release; echo "$PRETTY_NAME"')"
  mkdir -p "$ROOT/src/kvadrol"
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -c --null -T -) | tar -x -C "$ROOT/src/kvadrol"
  root_run bash /src/kvadrol/scripts/lib/build-package.sh /src/kvadrol /out ||
    { cp "$ROOT"/out/* "$out/" 2>/dev/null || true; fail "$suite: building or checking the package failed"; }
  cp "$ROOT"/out/* "$out/"
  root_cleanup
  deb="$out/kvadrol_1.2-1_amd64.deb"

  # Installed and played in a second fresh root of the release, with nothing of the build in it.
  root_create "$suite" "$fresh"
  rm -f "$fresh"
  cp "$deb" "$ROOT/tmp/"
  cp "$repo/scripts/lib/play-installed.sh" "$repo/scripts/lib/xvfb.sh" "$repo/scripts/lib/play-game.sh" \
    "$repo/scripts/lib/desktop.sh" "$ROOT/tmp/"
  export DEBIAN_FRONTEND=noninteractive
  root_run apt-get update -q >/dev/null

  # What installing the package adds: the packages apt pulls in (with their Recommends, as apt
  # installs them) and the disk space they take, against the fresh root.
  # Without the Recommends, as apt would install it when told to leave them out (not done).
  root_run apt-get install --no-install-recommends --assume-no "/tmp/$(basename "$deb")" 2>/dev/null |
    grep -E '^(After this operation|[0-9]+ upgraded)' | sed 's/^/  apt without Recommends: /' || true
  root_run dpkg-query -W -f='${Package}\n' | sort >"$ROOT/tmp/before"
  before_kb=$(du -sxk --exclude=./tmp "$ROOT" | cut -f1)
  root_run apt-get install -y -q "/tmp/$(basename "$deb")" >"$out/apt-install.log" 2>&1 ||
    { cat "$out/apt-install.log"; fail "$suite: apt-get install of the package failed"; }
  root_run apt-get clean
  after_kb=$(du -sxk --exclude=./tmp "$ROOT" | cut -f1)
  root_run dpkg-query -W -f='${Package}\n' | sort >"$ROOT/tmp/after"
  added=$(comm -13 "$ROOT/tmp/before" "$ROOT/tmp/after")
  sizes=$(for p in $added; do root_run dpkg-query -W -f='${Installed-Size}\n' "$p"; done | awk '{s += $1} END {print s}')
  own=$(root_run dpkg-query -W -f='${Installed-Size}' kvadrol)
  grep -E '^(After this operation|[0-9]+ upgraded)' "$out/apt-install.log" | sed 's/^/  apt: /'
  echo "package-test: $suite: measured: the package itself ${own} KiB installed; apt added $(echo "$added" | wc -l) packages, ${sizes} KiB by their Installed-Size; the root grew by $((after_kb - before_kb)) KiB (du, apt's cache cleaned)"

  # The tools the play needs, added after the measure so that they are not counted.
  root_run apt-get install -y -q --no-install-recommends xvfb xauth x11-utils xdotool xclip openbox \
    pulseaudio pulseaudio-utils hyperfine procps >/dev/null
  root_run useradd -m -s /bin/bash spelare
  touch "$ROOT/tmp/stamp"
  sleep 1
  status=0
  root_run runuser -u spelare -- env -i HOME=/home/spelare PATH=/usr/local/bin:/usr/bin:/bin:/usr/games \
    LANG=C.UTF-8 bash /tmp/play-installed.sh || status=$?

  # Nothing of the play lands under /usr. By the change time, which dpkg cannot set: the files'
  # own times are the changelog's, which may lie ahead of the clock.
  written=$(find "$ROOT/usr" -xdev -cnewer "$ROOT/tmp/stamp" 2>/dev/null || true)
  [ -z "$written" ] || { echo "$written"; fail "$suite: the game wrote under /usr"; }
  root_run dpkg --verify kvadrol || fail "$suite: the installed files changed"
  [ "$status" -eq 0 ] || fail "$suite: the installed game did not pass"
  echo "package-test: $suite: passed"
  root_cleanup
done
echo "package-test: passed on $*"
