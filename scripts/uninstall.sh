#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Removes what scripts/install.sh installed: the program, its tunes and intro video, the icons
# and the desktop entry. The results in kvdhigh.ini stay, and so do tunes the player added to the
# program folder, unless --purge is given, which removes kvdhigh.ini too.
#
# Usage: scripts/uninstall.sh [--prefix DIR] [--purge]
#   --prefix DIR  the DIR given to install.sh (default ${XDG_DATA_HOME:-~/.local/share})
#   --purge       remove the results and settings (kvdhigh.ini) as well
set -euo pipefail

data=${XDG_DATA_HOME:-${HOME:?HOME is not set}/.local/share}
purge=0
usage() { sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || usage; data=$2; shift 2 ;;
    --prefix=*) data=${1#*=}; shift ;;
    --purge) purge=1; shift ;;
    -h|--help) usage ;;
    *) echo "uninstall.sh: unknown argument '$1'" >&2; usage ;;
  esac
done
case $data in /*) ;; *) data="$PWD/$data" ;; esac
prog="$data/kvadrol"
manifest="$prog/.installed"

if [ ! -f "$manifest" ]; then
  echo "uninstall.sh: Kvadrol is not installed under $data" >&2
  exit 1
fi

# Only what the install wrote, as its list says; nothing is found by pattern.
while IFS= read -r f; do
  case $f in ''|/*|*..*) continue ;; esac
  rm -f -- "$data/$f"
  # Empty folders the install made (icon sizes, applications) go with their last file.
  dir=$(dirname -- "$data/$f")
  while [ "$dir" != "$data" ] && [ "$dir" != "$prog" ] && rmdir -- "$dir" 2>/dev/null; do
    dir=$(dirname -- "$dir")
  done
done <"$manifest"
rm -f -- "$manifest"

if [ "$purge" = 1 ]; then
  rm -f -- "$prog/kvdhigh.ini" "$prog/kvdhigh.ini.lock" "$prog/kvdhigh.ini.kvadrol-"*
fi
if rmdir -- "$prog" 2>/dev/null; then
  echo "Kvadrol is removed."
else
  echo "Kvadrol is removed; left in $prog:"
  ls -A -- "$prog" | sed 's/^/  /'
fi
