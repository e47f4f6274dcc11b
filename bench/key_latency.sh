#!/usr/bin/env bash
# Key press to changed pixels on the screen for a move, Kvadrol against a bare Qt window that
# repaints on the same key, in one run under one Xvfb with a window manager. Median of many
# presses. Usage: bench/key_latency.sh BUILD_DIR [PRESSES]
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
presses=${2:-${PRESSES:-300}}
work=$(mktemp -d /tmp/kvd-keylat.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

for n in $(seq 160 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -dpi 96 >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

wait_window() { for _ in $(seq 300); do id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return; }; sleep 0.1; done; return 1; }
client_height() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p'; }

# The bare window: its block lies in the first row of cells at (8, 8).
"$build/bench/bench_bare_keys" & pids+=($!)
bare=$(wait_window '^Bare$')
xdotool windowactivate --sync "$bare"
bare_result=$("$build/bench/bench_key_latency" "$bare" 8 8 160 16 "$presses")
kill "${pids[-1]}"

# Kvadrol from a copy of its folder, a game at "Nybörjare" speed running; the field is 160 x 320
# at (8, 8) of the client area under the menu bar.
mkdir -p "$work/kvadrol" && cp -r "$build/kvadrol/." "$work/kvadrol/"
rm -f "$work/kvadrol/kvdhigh.ini"
(cd "$work/kvadrol" && HOME="$work" ./kvadrol >/dev/null 2>&1) & pids+=($!)
kvd=$(wait_window '^Kvadrol$')
xdotool windowactivate --sync "$kvd"
xdotool key alt+a Down Return Down Down Return    # Svårighetsgrad, Nybörjare
xdotool key F2
question=$(wait_window '^Nytt\.\.\.$')
xdotool windowactivate --sync "$question" key Return
sleep 0.5
xdotool windowactivate --sync "$kvd"
top=$(( $(client_height "$kvd") - 367 + 8 ))
kvd_result=$("$build/bench/bench_key_latency" "$kvd" 8 "$top" 160 320 "$presses")

python3 - "$bare_result" "$kvd_result" "$presses" <<'PY'
import sys
b = [float(v) for v in sys.argv[1].split()]
k = [float(v) for v in sys.argv[2].split()]
print(f"key press to changed pixels, median of {int(b[3])} and {int(k[3])} of {sys.argv[3]} presses:")
print(f"  bare window {b[0]:.2f} ms (quartiles {b[1]:.2f}-{b[2]:.2f}), kvadrol {k[0]:.2f} ms (quartiles {k[1]:.2f}-{k[2]:.2f}), ratio {k[0]/b[0]:.2f}")
if b[4] or k[4]:
    print(f"  presses that changed nothing within 2 s: bare {int(b[4])}, kvadrol {int(k[4])}")
PY
