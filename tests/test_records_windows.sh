#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows half of the options file's code, checked by MinGW's compiler (syntax and types,
# warnings as errors) against the Qt headers at hand: no Windows build runs here, but a Windows
# path that no longer compiles is found at once.
# MinGW's C++ library defines NOMINMAX itself, so the compiler cannot see a file that would let
# the Windows SDK's <windows.h> turn std::min and std::max into its macros: that rule is checked
# in the text.
# Usage: test_records_windows.sh SOURCE_DIR QT_INCLUDE_DIR...
set -euo pipefail
source_dir=$1
shift
files=(records/diskfile.cpp records/crashsafefile.cpp records/optionsfile.cpp)
status=0

for file in "$source_dir"/records/*.cpp "$source_dir"/records/*.h; do
  if ! awk '/^#[ \t]*define[ \t]+NOMINMAX/ { ok = 1 }
            /^#[ \t]*include[ \t]*<windows\.h>/ { if (!ok) exit 1 }' "$file"; then
    echo "${file#"$source_dir"/}: <windows.h> without NOMINMAX before it"
    status=1
  fi
done

compiler=x86_64-w64-mingw32-g++
if ! command -v "$compiler" >/dev/null; then
  echo "no $compiler (Debian: g++-mingw-w64-x86-64; scripts/deps.sh installs it)"
  [ "$status" -ne 0 ] && exit "$status"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
includes=()
for dir in "$@"; do
  # The platform's own definitions are Linux's: Windows has its own.
  case $dir in */mkspecs/*) continue ;; esac
  includes+=(-isystem "$dir")
done
for file in "${files[@]}"; do
  echo "== $file"
  "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Werror \
    -I "$source_dir" "${includes[@]}" "$source_dir/$file" || status=1
done
exit $status
