#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Key press to changed pixels on the screen for a move, Kvadrol against a bare Qt window that
# repaints on the same keys, in one run on one X server with a window manager. Both programs run
# side by side and are measured in turn, a round of presses each, so that a burst of load on the
# shared machine falls on both alike. Each is measured the same way (bench_key_latency): Left or
# Right through the X server's test extension, its field read back until the piece has moved.
# Usage: bench/key_latency.sh BUILD_DIR   (ROUNDS of PER_ROUND presses each, default 20 x 10)
# Uses the X server in DISPLAY, or starts its own when none is set.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
rounds=${ROUNDS:-20}
per_round=${PER_ROUND:-10}
measure="$build/bench/bench_key_latency"
work=$(mktemp -d /tmp/kvd-keylat.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # The server picks a free display number itself and writes it to the pipe.
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -dpi 96 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r number <"$work/display" || { cat "$work/xvfb.log"; echo "key_latency: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
fi
export QT_QPA_PLATFORM=xcb
# Focus and raising go through a window manager, as on a desktop; openbox unless one runs.
has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! has_wm; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do has_wm && break; sleep 0.1; done
  has_wm || { echo "key_latency: openbox did not take the screen" >&2; exit 1; }
fi

# The visible window of a program whose title matches, once it is there.
wait_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "key_latency: no window $2" >&2
  return 1
}
wait_gone() {
  for _ in $(seq 300); do
    [ -z "$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null || true)" ] && return 0
    sleep 0.1
  done
  return 1
}
activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  for _ in $(seq 200); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0; sleep 0.05; done
  echo "key_latency: window $1 did not take the focus" >&2
  return 1
}
# Both windows are 438 x 367 under whatever lies above (the game's menu bar): the field is
# 160 x 320 at (8, 8) of that.
field_top() { echo $(( $(xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p') - 367 + 8 )); }

"$build/bench/bench_bare_keys" &
bare_pid=$!
pids+=("$bare_pid")
bare=$(wait_window "$bare_pid" '^Bare$')

# Kvadrol from a copy of its folder, with no options file, as on a first start.
mkdir -p "$work/kvadrol" "$work/home"
cp -r "$build/kvadrol/." "$work/kvadrol/"
rm -f "$work/kvadrol/kvdhigh.ini"
(cd "$work/kvadrol" && exec env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" ./kvadrol >"$work/kvadrol.log" 2>&1) &
kvd_pid=$!
pids+=("$kvd_pid")
kvd=$(wait_window "$kvd_pid" '^Kvadrol$')
# Side by side: a window read back must not lie under the other.
xdotool windowmove --sync "$bare" 0 0 >/dev/null 2>&1 || true
xdotool windowmove --sync "$kvd" 600 0 >/dev/null 2>&1 || true
bare_top=$(field_top "$bare")

# "Nybörjare" from the menu (Arkiv, Svårighetsgrad, past Expert and Normal): gravity then takes
# a second a row, so a round's piece stays high in the field.
activate "$kvd"
xdotool key --delay 40 alt+a Down Return Down Down Return

new_game() {
  activate "$kvd"
  xdotool key F2
  local question
  question=$(wait_window "$kvd_pid" '^Nytt\.\.\.$')
  activate "$question"
  xdotool key Return
  wait_gone "$kvd_pid" '^Nytt\.\.\.$'
  activate "$kvd"
}

: >"$work/bare.txt"
: >"$work/kvadrol.txt"
for _ in $(seq "$rounds"); do
  activate "$bare"
  "$measure" "$bare" 8 "$bare_top" "$per_round" >>"$work/bare.txt"
  new_game
  "$measure" "$kvd" 8 "$(field_top "$kvd")" "$per_round" >>"$work/kvadrol.txt"
done

python3 - "$work/bare.txt" "$work/kvadrol.txt" "$((rounds * per_round))" "$rounds" <<'PY'
import statistics, sys

def load(path):
    ms, reads, lost, other = [], [], 0, 0
    for line in open(path):
        word = line.split()
        if word[0] == "lost":
            lost += 1
        elif word[0] == "other":
            other += 1
        else:
            ms.append(float(word[0]))
            reads.append(float(word[0]) / int(word[1]))
    return ms, statistics.median(reads) if reads else 0, lost, other

def show(name, ms, read):
    q = statistics.quantiles(ms, n=4)
    print(f"  {name:<12}{statistics.median(ms):6.2f} ms median (quartiles {q[0]:.2f}-{q[2]:.2f}, "
          f"{len(ms)} counted; one read of the field {read:.2f} ms)")

(b, br, bl, bo), (k, kr, kl, ko) = load(sys.argv[1]), load(sys.argv[2])
if len(b) < 2 or len(k) < 2:
    sys.exit("key_latency: too few presses moved a piece")
print(f"key press to moved piece on screen, {sys.argv[3]} presses each in {sys.argv[4]} alternating rounds:")
show("bare window", b, br)
show("kvadrol", k, kr)
print(f"  ratio of medians {statistics.median(k) / statistics.median(b):.2f}")
if bl or bo or kl or ko:
    print(f"  not counted: bare {bl} lost, {bo} other; kvadrol {kl} lost, {ko} other")
PY
