#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Kvadrol with the sanitizers and warnings as errors, and runs
# the whole test suite with its own X server (Xvfb) and sound server (PulseAudio, null sink).
# Arguments go to ctest: `bash scripts/test.sh -R records` runs only the matching suites.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

BUILD=${KVD_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVD_SANITIZE=ON -DKVD_WERROR=ON \
      -DBUILD_TESTING=ON -DKVD_BENCHMARKS=OFF
cmake --build "$BUILD" -j"$(nproc)"

services=$(mktemp -d /tmp/kvd-services.XXXXXX)
cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${PULSE_PID:-}" ] && kill "$PULSE_PID" 2>/dev/null || true
  rm -rf "$services"
}
trap cleanup EXIT

# A display of our own, which no other run on the machine shares (scripts/lib/xvfb.sh).
# shellcheck source=scripts/lib/xvfb.sh
source scripts/lib/xvfb.sh
xvfb_start "$services/xvfb.log" -screen 0 1280x1024x24 -nolisten tcp -dpi 96 || exit 1
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb does not answer on $DISPLAY"; cat "$services/xvfb.log"; exit 1; }

# A sound server of our own whose only output is a null sink; its monitor lets tests listen.
export XDG_RUNTIME_DIR="$services/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
export HOME=${HOME:-/root}
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  --load="module-null-sink sink_name=kvdnull rate=44100" \
  --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
  --load="module-always-sink" >"$services/pulse.log" 2>&1 &
PULSE_PID=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start"; cat "$services/pulse.log"; exit 1; }
pactl set-default-sink kvdnull

ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 600 "$@"
