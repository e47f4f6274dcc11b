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
for tool in Xvfb openbox xdotool import xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

# shellcheck source=scripts/lib/play-game.sh
source "$repo/scripts/lib/play-game.sh"
work=$(mktemp -d /tmp/kvd-shot.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  desktop_stop
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A desktop of its own (scripts/lib/desktop.sh), whose window manager gives the game the focus.
desktop_start "$work" || exit 1
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR KVD_QUIT_AFTER_FIRST_PAINT

# A program folder of its own: the shipped tunes and video, no results of anyone's.
mkdir "$work/kvadrol"
cp "$build/kvadrol/kvadrol" "$work/kvadrol/"
cp "$build"/kvadrol/*.mid "$build/kvadrol/kvdsnd.avi" "$work/kvadrol/" 2>/dev/null || true
cd "$work/kvadrol"
./kvadrol >"$work/kvadrol.log" 2>&1 &
pid=$!

main=$(wait_game_window "$pid" '^Kvadrol$') || { cat "$work/kvadrol.log" >&2; exit 1; }
# Each move is given its time on screen, so that the picture shows a game in its course.
keys() { press "$main" "$@" || exit 1; sleep 0.6; }
question=$(key_for_window "$main" "$pid" '^Nytt\.\.\.$' F2) || { echo "screenshot.sh: F2 brought no question" >&2; exit 1; }
answer "$question" Return || { echo "screenshot.sh: the question did not take Return" >&2; exit 1; }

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
others=$(game_windows "$pid" | grep -vx "$main" || true)
[ -z "$others" ] || { echo "screenshot.sh: a window besides the game's is up: $(xdotool getwindowname $others)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
import -window "$main" -strip "$work/shot.png"
mv "$work/shot.png" "$out"
echo "screenshot.sh: wrote $out ($(identify -format '%wx%h' "$out"))"
