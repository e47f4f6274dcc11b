#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Kvadrol and starts it from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${KVD_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKVD_BENCHMARKS=OFF
cmake --build "$BUILD" -j"$(nproc)"
# The program keeps kvdhigh.ini beside itself and finds its tunes and intro video in the
# current directory, so it starts in its own folder.
cd "$BUILD/kvadrol"
exec ./kvadrol
