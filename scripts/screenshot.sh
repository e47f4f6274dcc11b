#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's picture, docs/kvadrol.png: the real program under an X server of its own,
# a new game started (F2, Return) and a few pieces moved, turned and dropped with real key
# presses, then the window photographed with a piece on its way down.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default build-release, built when missing)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-release}
out="$repo/docs/kvadrol.png"

if [ ! -x "$build/kvadrol/kvadrol" ]; then
  bash "$repo/scripts/deps.sh"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DKVD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" --target kvadrol -j"$(nproc)"
fi
for tool in Xvfb xdotool import xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kvd-shot.XXXXXX)
xvfb=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 140 180); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -dpi 96 >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR KVD_QUIT_AFTER_FIRST_PAINT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A program folder of its own: the shipped tunes and video, no results of anyone's.
mkdir "$work/kvadrol"
cp "$build/kvadrol/kvadrol" "$work/kvadrol/"
cp "$build"/kvadrol/*.mid "$build/kvadrol/kvdsnd.avi" "$work/kvadrol/" 2>/dev/null || true
cd "$work/kvadrol"
./kvadrol >"$work/kvadrol.log" 2>&1 &
pid=$!

wait_window() {
  for _ in $(seq 300); do
    id=$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return; }
    kill -0 "$pid" 2>/dev/null || { cat "$work/kvadrol.log" >&2; echo "screenshot.sh: the program ended" >&2; exit 1; }
    sleep 0.1
  done
  echo "screenshot.sh: no window '$1'" >&2
  exit 1
}
keys() { xdotool windowfocus --sync "$main" 2>/dev/null || true; xdotool key --delay 60 "$@"; sleep 0.6; }

main=$(wait_window '^Kvadrol$')
keys F2
question=$(wait_window '^Nytt\.\.\.$')
# The question answers once it has the keyboard; Return again until it is gone.
for _ in $(seq 50); do
  sleep 0.3
  xdotool search --all --onlyvisible --pid "$pid" --name '^Nytt\.\.\.$' >/dev/null 2>&1 || break
  xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question" 2>/dev/null || true
  xdotool key Return
done
sleep 0.3

# Pieces laid along the floor, turned this way and that; releasing Down drops a piece.
keys Left Left Left Left Down
keys Right Right Right Right Down
keys Up Left Left Down
keys Up Right Right Down
keys Down
keys Up Up Left Down
keys Right Right Right Down
# The next one is left to fall for a moment.
sleep 2.2

# Nothing else may be up: a box over the window would be in the picture.
others=$(xdotool search --all --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -vx "$main" || true)
[ -z "$others" ] || { echo "screenshot.sh: a window besides the game's is up: $(xdotool getwindowname $others)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
import -window "$main" -strip "$work/shot.png"
mv "$work/shot.png" "$out"
echo "screenshot.sh: wrote $out ($(identify -format '%wx%h' "$out"))"
