#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The code depends one way, downwards, and the compiler enforces it: every probe of a forbidden
# include must fail to compile for want of that header, and the controls ("ok_...") must
# compile. What the compiler cannot see, an include that climbs out of its folder ("../") or
# names an absolute path, is looked for in the sources.
# Usage: tests/test_layering.sh SOURCE_DIR BUILD_DIR NAME|INCLUDE...
set -uo pipefail
source_dir=${1:?source folder}
build_dir=${2:?build folder}
shift 2
status=0
for probe in "$@"; do
  name=${probe%%|*}
  include=${probe#*|}
  header=${include//[<>\"]/}
  output=$(cmake --build "$build_dir" --target "kvd_probe_$name" 2>&1)
  built=$?
  case $name in
    ok_*)
      [ $built -eq 0 ] || { echo "$name: the control did not compile:"; echo "$output" | tail -n 20; status=1; } ;;
    *)
      if [ $built -eq 0 ]; then
        echo "$name: #include $include compiled"; status=1
      elif ! grep -qF "$header: No such file or directory" <<<"$output"; then
        echo "$name: failed, but not for want of $header:"; echo "$output" | tail -n 20; status=1
      fi ;;
  esac
done
cd "$source_dir" || exit 1
if grep -rnE --include='*.h' --include='*.cpp' '#[[:space:]]*include[[:space:]]*["<](\.\.|/)' \
     core game render records media assets app tools tests bench; then
  echo "an include climbs out of its folder or names an absolute path"; status=1
fi
[ $status -eq 0 ] && echo "every include points down: $# probes"
exit $status
