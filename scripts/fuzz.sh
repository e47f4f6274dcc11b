#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer target of the ini reader with clang in a build folder of its own and runs
# it for a bounded time.
#   scripts/fuzz.sh [seconds=60] [build folder=build-records-fuzz]
# The corpus grows in <build folder>/fuzz/corpus-ini; a crash or a broken promise leaves its
# input in <build folder>/fuzz/ and the script ends with a non-zero status.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-records-fuzz}"
bash "$root/scripts/deps.sh" --fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKVD_FUZZ=ON \
    -DKVD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target fuzz_ini_reader -j2

out="$build/fuzz"
corpus="$out/corpus-ini"
mkdir -p "$corpus"
# A few files of the shape the game writes, to start from.
printf '[Settings]\r\nAnim=0\r\nToBottom=1\r\n' >"$corpus/seed-settings"
printf '\x01\x02\x05Eva  ; kept\r\n[Normal]\r\nname1=\xc5sa\r\nscore1=0x10\r\n[Mine]\nx=1' \
  >"$corpus/seed-scores"

cd "$out"
./fuzz_ini_reader -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
  -print_final_stats=1 "$corpus"
