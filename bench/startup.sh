#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up to the first paint of the main window, and peak memory, for Kvadrol and for its two
# floors side by side in one run, under one Xvfb: a bare Qt window, and a bare window that also
# draws text (a menu bar and a label in the game's font). Usage: bench/startup.sh BUILD_DIR
# Each program quits right after its first paint when KVD_QUIT_AFTER_FIRST_PAINT is set.
# RUNS launches of each, alternating (at least 10); PHASES=0 leaves out the per-phase table.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
kvd="$build/kvadrol/kvadrol"
bare="$build/bench/bench_bare_window"
text="$build/bench/bench_bare_text_window"
runs=${RUNS:-20}
[ "$runs" -ge 10 ] || runs=10

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb' EXIT
  export DISPLAY=:97
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
export KVD_QUIT_AFTER_FIRST_PAINT=1 QT_QPA_PLATFORM=xcb
unset KVD_STARTUP_TRACE
work=$(mktemp -d)
cp "$kvd" "$work/kvadrol"   # its own folder: no kvdhigh.ini, no tunes, as on a first start

# One hyperfine run per round, all three programs in it, a launch each: the rounds keep them
# alternating, so a burst of load on the shared machine falls on all three alike.
for i in $(seq "$runs"); do
  hyperfine -N -w 0 -r 1 --export-json "$work/round.$i.json" \
    -n bare "$bare" -n text "$text" -n kvadrol "$work/kvadrol" >/dev/null 2>&1
done
peak() { local v; v=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1); echo "$v"; }
for i in $(seq "$runs"); do
  echo "bare $(peak "$bare")" >>"$work/peak.txt"
  echo "text $(peak "$text")" >>"$work/peak.txt"
  echo "kvadrol $(peak "$work/kvadrol")" >>"$work/peak.txt"
done
python3 - "$work" <<'PY'
import glob, json, statistics, sys
work = sys.argv[1]
wall, cpu, peak = {}, {}, {}
for path in glob.glob(f"{work}/round.*.json"):
    for r in json.load(open(path))["results"]:
        wall.setdefault(r["command"], []).append(r["mean"] * 1000)
        cpu.setdefault(r["command"], []).append((r["user"] + r["system"]) * 1000)
for line in open(f"{work}/peak.txt"):
    name, kib = line.split()
    peak.setdefault(name, []).append(int(kib) / 1024)
m = lambda xs: statistics.median(xs)
n = len(wall["kvadrol"])
print(f"median of {n} alternating launches each")
for title, data, unit in (("start-up to first paint", wall, "ms"), ("CPU time (user+sys)", cpu, "ms"),
                          ("peak memory (max RSS)", peak, "MB")):
    b, t, k = m(data["bare"]), m(data["text"]), m(data["kvadrol"])
    print(f"{title + ':':<25} bare {b:6.1f} {unit}, bare+text {t:6.1f} {unit}, kvadrol {k:6.1f} {unit}; "
          f"ratio {k / b:.2f} to bare, {k / t:.2f} to bare+text")
PY
if [ "${PHASES:-1}" != 0 ]; then
  python3 "$here/startup_phases.py" "$runs" "bare=$bare" "bare+text=$text" "kvadrol=$work/kvadrol"
fi
rm -rf "$work"
