#!/usr/bin/env bash
# Installs Kvadrol for the current user, with a launcher in the desktop's menu:
#   the program folder (program, media module,       ~/.local/share/kvadrol/
#     tunes, intro video)
#   the icon in six sizes                            ~/.local/share/icons/hicolor/NxN/apps/kvadrol.png
#   the desktop entry                                ~/.local/share/applications/kvadrol.desktop
# The program folder must be writable: the game keeps its results (kvdhigh.ini) beside itself.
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
src="$build/kvadrol"
[ -x "$src/kvadrol" ] || { echo "install.sh: no program in $src (build it first)" >&2; exit 1; }

case $data in /*) ;; *) data="$PWD/$data" ;; esac
case $data in *$'\n'*) echo "install.sh: the folder name holds a line break" >&2; exit 1 ;; esac
prog="$data/kvadrol"
apps="$data/applications"
icons="$data/icons/hicolor"
manifest="$prog/.installed"

mkdir -p "$prog" "$apps"
# Files are written beside their place and renamed over it, so a running game or a broken
# copy never sees half a file.
put() { # put SOURCE DEST MODE
  install -m "$3" "$1" "$2.new" && mv -f "$2.new" "$2"
  echo "${2#"$data"/}" >>"$manifest.new"
}
: >"$manifest.new"
staging=$(mktemp -d)
# Whatever stopped an install half-way, the list keeps every file it wrote, for uninstall.sh.
finish() {
  rm -rf "$staging"
  if [ -f "$manifest.new" ]; then
    [ -f "$manifest" ] && cat "$manifest" >>"$manifest.new"
    sort -u "$manifest.new" -o "$manifest" && rm -f "$manifest.new"
  fi
}
trap finish EXIT

put "$src/kvadrol" "$prog/kvadrol" 755
shopt -s nullglob
# The media module (music and the intro), which the program loads from its own folder.
modules=("$src"/kvadrol-media.*)
[ ${#modules[@]} -gt 0 ] || { echo "install.sh: no media module (kvadrol-media) in $src" >&2; exit 1; }
for f in "${modules[@]}"; do
  put "$f" "$prog/$(basename "$f")" 755
done
for f in "$src"/*.mid "$src"/kvdsnd.avi; do
  put "$f" "$prog/$(basename "$f")" 644
done
shopt -u nullglob

for size in 16 32 48 64 128 256; do
  mkdir -p "$icons/${size}x$size/apps"
  put "$repo/assets/icon$size.png" "$icons/${size}x$size/apps/kvadrol.png" 644
done

# Exec is one argument, quoted as the desktop entry format asks, then escaped as its string
# type asks; Path is a plain string.
quoted=$(printf '%s' "$prog/kvadrol" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
exec_line="\"$quoted\""
path_line=$(printf '%s' "$prog" | sed -e 's/\\/\\\\/g')
esc() { printf '%s' "$1" | sed -e 's/[&|\\]/\\&/g'; }
sed -e "s|@EXEC@|$(esc "$exec_line")|" -e "s|@PATH@|$(esc "$path_line")|" \
    "$repo/app/kvadrol.desktop" >"$staging/kvadrol.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$staging/kvadrol.desktop"
fi
put "$staging/kvadrol.desktop" "$apps/kvadrol.desktop" 644

# Files of an earlier install that this one no longer has go now.
if [ -f "$manifest" ]; then
  while IFS= read -r old; do
    grep -qxF -- "$old" "$manifest.new" || rm -f -- "$data/$old"
  done <"$manifest"
fi
mv -f "$manifest.new" "$manifest"
trap 'rm -rf "$staging"' EXIT

# Desktops watch these folders and show the new entry and icon without further steps.
echo "Kvadrol is installed in $prog; start it from the desktop's menu (Spel) or with $prog/kvadrol."
