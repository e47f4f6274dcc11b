#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The code depends one way, downwards: app/ on the modules, the modules on core/, core/ on nothing
# of ours, and game/ on nothing but core/ (and the standard library: no Qt).
# Usage: tests/test_layering.sh SOURCE_DIR
set -uo pipefail
cd "${1:?source folder}"
# folder: the folders of ours it may include from, besides itself
declare -A allowed=(
  [core]=""
  [game]="core"
  [assets]=""
  [render]="core game assets"
  [records]="core"
  [media]="core assets"
  [app]="core game render records media assets"
)
status=0
for folder in "${!allowed[@]}"; do
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -n 's/.*#include "\([a-z]*\)\/.*/\1/p' <<<"$line")
    [ -z "$target" ] || [ "$target" = "$folder" ] && continue
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *) echo "$file includes a file of $target/: ${line#*:}"; status=1 ;;
    esac
  done < <(grep -rn --include='*.h' --include='*.cpp' '#include "' "$folder" | grep -v '/generate/\|/pixels/')
done
if grep -rln --include='*.h' --include='*.cpp' '#include <Q' game; then
  echo "the rules use Qt"; status=1
fi
[ $status -eq 0 ] && echo "every include points down"
exit $status
