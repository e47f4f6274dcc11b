#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs Kvadrol for the current user, with a launcher in the desktop's menu, by the build's
# own install rules (the component "portable" of `cmake --install`):
#   the program folder (program, media module,       ~/.local/share/kvadrol/
#     tunes, intro video)
#   the icon in six sizes                            ~/.local/share/icons/hicolor/NxN/apps/kvadrol.png
#   the desktop entry, named after the AppStream id  ~/.local/share/applications/io.github.kvadrol.Kvadrol.desktop
# The program lies beside its data (a portable copy), so the game keeps its results (kvdhigh.ini)
# beside itself.
# Reinstalling replaces the program, tunes and video and keeps kvdhigh.ini and any tunes of the
# player's own. scripts/uninstall.sh removes it again.
#
# Usage: scripts/install.sh [--prefix DIR] [--build-dir DIR]
#   --prefix DIR     install under DIR instead of ${XDG_DATA_HOME:-~/.local/share}
#   --build-dir DIR  take the program from an existing build in DIR as it stands; without it a
#                    release build is made in build-release (missing packages are installed first)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
data=${XDG_DATA_HOME:-${HOME:?HOME is not set}/.local/share}
build=""

usage() { sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || usage; data=$2; shift 2 ;;
    --prefix=*) data=${1#*=}; shift ;;
    --build-dir) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --build-dir=*) build=${1#*=}; shift ;;
    -h|--help) usage ;;
    *) echo "install.sh: unknown argument '$1'" >&2; usage ;;
  esac
done

if [ -z "$build" ]; then
  bash "$repo/scripts/deps.sh"
  build="$repo/build-release"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DKVD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" --target kvadrol -j"$(nproc)"
fi
[ -x "$build/kvadrol/kvadrol" ] || { echo "install.sh: no program in $build/kvadrol (build it first)" >&2; exit 1; }

case $data in /*) ;; *) data="$PWD/$data" ;; esac
case $data in *$'\n'*) echo "install.sh: the folder name holds a line break" >&2; exit 1 ;; esac
prog="$data/kvadrol"
manifest="$prog/.installed"

# The install rules write into a staging folder beside the install; each file is then renamed
# over its place, so a running game or a broken install never sees half a file, and the list of
# what was installed is whole before anything is replaced.
mkdir -p "$prog"
staging=$(mktemp -d "$data/.kvadrol-install.XXXXXX")
trap 'rm -rf "$staging"' EXIT
DESTDIR="$staging" cmake --install "$build" --component portable --prefix "$data" >"$staging/log" 2>&1 ||
  { cat "$staging/log" >&2; echo "install.sh: cmake --install failed" >&2; exit 1; }
staged="$staging$data"
(cd "$staged" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$staging/list"
grep -qxF kvadrol/kvadrol "$staging/list" || { echo "install.sh: the install rules gave no program" >&2; exit 1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$staged/applications/io.github.kvadrol.Kvadrol.desktop"
fi

# Whatever stops the install half-way, the list keeps every file it may have written, for
# uninstall.sh.
[ -f "$manifest" ] && cat "$manifest" >>"$staging/all"
cat "$staging/list" >>"$staging/all"
LC_ALL=C sort -u "$staging/all" -o "$manifest"

while IFS= read -r f; do
  mkdir -p -- "$(dirname -- "$data/$f")"
  mv -f -- "$staged/$f" "$data/$f"
done <"$staging/list"

# Files of an earlier install that this one no longer has go now.
while IFS= read -r old; do
  grep -qxF -- "$old" "$staging/list" || rm -f -- "$data/$old"
done <"$manifest"
cp "$staging/list" "$manifest.new" && mv -f "$manifest.new" "$manifest"

# Desktops watch these folders and show the new entry and icon without further steps.
echo "Kvadrol is installed in $prog; start it from the desktop's menu (Spel) or with $prog/kvadrol."
