#!/usr/bin/env bash
# Builds the Debian package, checks it (lintian, appstreamcli, desktop-file-validate), installs it
# with apt into a fresh Debian 12 root and plays the installed game there as an ordinary user
# under an X server and a sound server of its own: the window comes up, the music list shows the
# shipped tunes, the intro plays to its end, a finished game's result lands in the player's
# ~/.local/share/kvadrol/kvdhigh.ini, and nothing is written under /usr. It also measures what
# the package and its dependencies add to the fresh root, and the start-up of the installed game
# against a portable copy of it, in one run.
# Needs root, debootstrap and Debian's archive, on a Debian 12 machine (the package's
# dependencies are computed from the libraries it is built against). Not part of the test suite:
# it takes long.
#
# Usage: scripts/package-test.sh [build folder=build-package]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-package}
# shellcheck source=scripts/lib/fresh-root.sh
source "$repo/scripts/lib/fresh-root.sh"
fail() { echo "package-test: $*" >&2; exit 1; }

# What packaging and checking need, beyond the build's own packages.
bash "$repo/scripts/deps.sh"
tools=(dpkg-dev lintian appstream desktop-file-utils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVD_WERROR=ON -DBUILD_TESTING=OFF \
      -DKVD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/kvadrol_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log") || { cat "$build/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/kvadrol_*.deb)
[ "$(basename "$deb")" = "kvadrol_1.2-1_amd64.deb" ] || fail "the package is named $(basename "$deb")"
echo "package-test: built $deb"
dpkg-deb -f "$deb" Depends Recommends | sed 's/^/  /'

# The package's own checks: lintian errors fail, warnings are shown.
lintian --no-tag-display-limit "$deb" >"$build/lintian.log" 2>&1 || true
sed 's/^/  lintian: /' "$build/lintian.log"
! grep -q '^E:' "$build/lintian.log" || fail "lintian reports errors"
contents=$(mktemp -d)
dpkg-deb -x "$deb" "$contents"
appstreamcli validate --no-net "$contents/usr/share/metainfo/io.github.kvadrol.Kvadrol.metainfo.xml" ||
  fail "the metainfo does not validate"
desktop-file-validate "$contents/usr/share/applications/kvadrol.desktop" || fail "the desktop entry does not validate"
rm -rf "$contents"

root_create bookworm
cp "$deb" "$ROOT/tmp/"
cp "$repo/scripts/lib/play-installed.sh" "$ROOT/tmp/"
export DEBIAN_FRONTEND=noninteractive
root_run apt-get update -q >/dev/null

# What installing the package adds: the packages apt pulls in (with their Recommends, as apt
# installs them) and the disk space they take, against the fresh root.
# Without the Recommends, as apt would install it when told to leave them out (not done).
root_run apt-get install --no-install-recommends --assume-no "/tmp/$(basename "$deb")" 2>/dev/null |
  grep -E '^(After this operation|[0-9]+ upgraded)' | sed 's/^/  apt without Recommends: /' || true
root_run dpkg-query -W -f='${Package}\n' | sort >"$ROOT/tmp/before"
before_kb=$(du -sxk --exclude=./tmp "$ROOT" | cut -f1)
root_run apt-get install -y -q "/tmp/$(basename "$deb")" >"$build/apt-install.log" 2>&1 ||
  { cat "$build/apt-install.log"; fail "apt-get install of the package failed"; }
root_run apt-get clean
after_kb=$(du -sxk --exclude=./tmp "$ROOT" | cut -f1)
root_run dpkg-query -W -f='${Package}\n' | sort >"$ROOT/tmp/after"
added=$(comm -13 "$ROOT/tmp/before" "$ROOT/tmp/after")
sizes=$(for p in $added; do root_run dpkg-query -W -f='${Installed-Size}\n' "$p"; done | awk '{s += $1} END {print s}')
own=$(root_run dpkg-query -W -f='${Installed-Size}' kvadrol)
grep -E '^(After this operation|[0-9]+ upgraded)' "$build/apt-install.log" | sed 's/^/  apt: /'
echo "package-test: measured: the package itself ${own} KiB installed; apt added $(echo "$added" | wc -l) packages, ${sizes} KiB by their Installed-Size; the root grew by $((after_kb - before_kb)) KiB (du, apt's cache cleaned)"

# The tools the play needs, added after the measure so that they are not counted.
root_run apt-get install -y -q --no-install-recommends xvfb xauth x11-utils xdotool xclip \
  pulseaudio pulseaudio-utils hyperfine procps >/dev/null
root_run useradd -m -s /bin/bash spelare
touch "$ROOT/tmp/stamp"
sleep 1
status=0
root_run runuser -u spelare -- env -i HOME=/home/spelare PATH=/usr/local/bin:/usr/bin:/bin:/usr/games \
  LANG=C.UTF-8 bash /tmp/play-installed.sh || status=$?

# Nothing of the play lands under /usr.
written=$(find "$ROOT/usr" -xdev -newer "$ROOT/tmp/stamp" 2>/dev/null || true)
[ -z "$written" ] || { echo "$written"; fail "the game wrote under /usr"; }
root_run dpkg --verify kvadrol || fail "the installed files changed"
[ "$status" -eq 0 ] || fail "the installed game did not pass"
echo "package-test: passed"
