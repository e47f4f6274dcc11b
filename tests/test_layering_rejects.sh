#!/usr/bin/env bash
# The layering check must be able to fail: on a copy of the source tree it passes, and each
# known-bad include put into the copy, one at a time, must make it fail and name the line.
# Usage: tests/test_layering_rejects.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?source folder}" && pwd) || exit 2
check="$src/tests/test_layering.sh"
work=$(mktemp -d /tmp/kvd-layering.XXXXXX)
trap 'rm -rf "$work"' EXIT

copy() {
  rm -rf "$work/tree" && mkdir -p "$work/tree"
  (cd "$src" && cp -r core game assets render records media app "$work/tree/")
}

copy
if ! out=$(bash "$check" "$work/tree" 2>&1); then
  echo "the check fails on the tree as it is:"; echo "$out"; exit 1
fi

status=0
# file|include line: each must be rejected
while IFS='|' read -r file line; do
  [ -n "$file" ] || continue
  copy
  printf '%s\n' "$line" >>"$work/tree/$file"
  if out=$(bash "$check" "$work/tree" 2>&1); then
    echo "not rejected: '$line' in $file"; status=1
  elif ! grep -qF "$line" <<<"$out" && ! grep -q 'the rules use Qt' <<<"$out"; then
    echo "rejected, but without naming the line: '$line' in $file:"; echo "$out"; status=1
  else
    echo "rejected: '$line' in $file"
  fi
done <<'CASES'
core/host.h|#include "assets/pixels/pixels.h"
core/host.h|#include "../app/main.h"
core/host.h|#include <records/optionsfile.h>
core/platform.cpp|  #  include "render/render.h"
game/rules.h|#include "render/render.h"
game/rules.h|#include <QString>
game/rules.h|#include <QtCore/qglobal.h>
game/board.cpp|#include "../media/music.h"
records/hiscore.h|#include "media/music.h"
media/music.h|#include "records/settings.h"
render/render.h|#include "app/main.h"
assets/assets.h|#include "core/host.h"
CASES
exit $status
