#!/usr/bin/env bash
# The code depends one way, downwards: app/ on the modules, the modules on core/, core/ on nothing
# of ours, and game/ on nothing but core/ (and the standard library: no Qt).
# Every include is read, in quotes or in angle brackets, and a relative one ("../app/main.h") is
# resolved from the including file's folder. The asset tools (assets/generate, assets/pixels) are
# build-time programs of their own and are not looked at.
# Usage: tests/test_layering.sh SOURCE_DIR
set -uo pipefail
cd "${1:?source folder}" || exit 2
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
ours=" ${!allowed[*]} "

# The folder of ours that an include names goes to `target` (empty when none): "records/x.h",
# <records/x.h>, and "../records/x.h" from a file of another folder all name records.
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
target_of() {
  local file=$1 name=$2 path
  case $name in
    ../* | ./*) path=$(realpath -m --relative-to=. "$(dirname "$file")/$name") ;;
    *) path=$name ;;
  esac
  target=${path%%/*}
  { [ "$target" != "$path" ] && [[ $ours == *" $target "* ]]; } || target=""
}

status=0
checked=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do
    case $file in assets/generate/* | assets/pixels/*) continue ;; esac
    number=0
    while IFS= read -r text || [ -n "$text" ]; do
      number=$((number + 1))
      [[ $text =~ $include_re ]] || continue
      checked=$((checked + 1))
      target_of "$file" "${BASH_REMATCH[1]}"
      [ -z "$target" ] || [ "$target" = "$folder" ] && continue
      case " ${allowed[$folder]} " in
        *" $target "*) ;;
        *) echo "$file:$number includes a file of $target/: $text"; status=1 ;;
      esac
    done <"$file"
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | sort)
done

# The rules use no Qt headers: <QString>, <QtCore/...>, <qglobal.h>.
if grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q|Qt[A-Za-z]*/|q[a-z]+\.h)' game; then
  echo "the rules use Qt"; status=1
fi

# A pattern that matched nothing would pass anything.
[ "$checked" -gt 0 ] || { echo "no include was read: is $PWD the source folder?"; status=1; }
[ $status -eq 0 ] && echo "every include points down ($checked read)"
exit $status
