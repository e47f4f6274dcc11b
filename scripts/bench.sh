#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a release and runs every benchmark in bench/, with its own X server and sound server.
# Usage: scripts/bench.sh [BUILD_DIR]   (figures go to stdout; see the closing notes)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${1:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKVD_BENCHMARKS=ON
cmake --build "$BUILD" -j"$(nproc)"

services=$(mktemp -d /tmp/kvd-bench.XXXXXX)
cleanup() { kill ${XVFB_PID:-} ${PULSE_PID:-} 2>/dev/null || true; rm -rf "$services"; }
trap cleanup EXIT
Xvfb :96 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=:96
export XDG_RUNTIME_DIR="$services/run"; mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  --load="module-null-sink sink_name=kvdnull" \
  --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" >/dev/null 2>&1 &
PULSE_PID=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

B=$(cd "$BUILD" && pwd)
echo "== game";    "$B/bench/bench_game" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== render";  QT_QPA_PLATFORM=offscreen "$B/bench/bench_render" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== records"; (mkdir -p "$services/prog" && cd "$services/prog" && "$B/bench/bench_records" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
echo "== music";   "$B/bench/bench_music"
echo "== video";   QT_QPA_PLATFORM=offscreen "$B/bench/bench_video" 2
echo "== startup"; bash bench/startup.sh "$B"
echo "== keys";    bash bench/key_latency.sh "$B"
