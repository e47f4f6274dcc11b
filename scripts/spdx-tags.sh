#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Gives every source file of the repository (C++, CMake, shell, Python) the licence's SPDX tag in
# its first lines, after a #! line where there is one. Files that have it are left as they are,
# so it can be run again at any time; new files that are not yet committed are included.
#
# Usage: scripts/spdx-tags.sh [--check]
#   --check  change nothing; list the files without the tag and fail if there are any
set -euo pipefail
cd "$(dirname "$0")/.."
tag="SPDX-License-Identifier: GPL-3.0-or-later"
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

# How a file comments, or nothing when it is not a source file.
comment_of() {
  case $1 in
    *.cpp|*.h|*.hpp|*.cc) echo "//" ;;
    *.sh|*.py|*.cmake|*/CMakeLists.txt|CMakeLists.txt) echo "#" ;;
    *)
      # Scripts without an extension (.ci/run) are known by their #! line.
      [ -f "$1" ] && head -c 2 -- "$1" | grep -q '^#!' && echo "#" ;;
  esac
}

missing=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  c=$(comment_of "$f") || true
  [ -n "$c" ] || continue
  head -n 3 -- "$f" | grep -qF "$tag" && continue
  missing+=("$f")
  [ "$check" = 1 ] && continue
  tmp=$(mktemp "$f.spdx.XXXXXX")
  if head -n 1 -- "$f" | grep -q '^#!'; then
    { head -n 1 -- "$f"; echo "$c $tag"; tail -n +2 -- "$f"; } >"$tmp"
  else
    { echo "$c $tag"; cat -- "$f"; } >"$tmp"
  fi
  # The file keeps its mode (a script stays executable).
  chmod --reference="$f" "$tmp"
  mv -f -- "$tmp" "$f"
done < <(git ls-files -z --cached --others --exclude-standard)

if [ "$check" = 1 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    printf 'spdx-tags: no licence tag in %s\n' "${missing[@]}" >&2
    exit 1
  fi
  echo "spdx-tags: every source file has its licence tag"
else
  echo "spdx-tags: tagged ${#missing[@]} files"
fi
