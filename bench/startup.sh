#!/usr/bin/env bash
# Start-up to the first paint of the main window, and peak memory, for Kvadrol and for a bare Qt
# window side by side in one run, under one Xvfb. Usage: bench/startup.sh BUILD_DIR
# Each program quits right after its first paint when KVD_QUIT_AFTER_FIRST_PAINT is set.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
kvd="$build/kvadrol/kvadrol"
bare="$build/bench/bench_bare_window"
runs=${RUNS:-20}

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb' EXIT
  export DISPLAY=:97
  sleep 1
fi
export KVD_QUIT_AFTER_FIRST_PAINT=1 QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
cp "$kvd" "$work/kvadrol"   # its own folder: no kvdhigh.ini, no tunes, as on a first start

hyperfine -N -w 3 -r "$runs" --export-json "$work/startup.json" \
  -n bare "$bare" -n kvadrol "$work/kvadrol" >/dev/null
peak() { local m=0 v; for _ in $(seq 5); do v=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1); [ "$v" -gt "$m" ] && m=$v; done; echo "$m"; }
bare_kb=$(peak "$bare")
kvd_kb=$(peak "$work/kvadrol")
python3 - "$work/startup.json" "$bare_kb" "$kvd_kb" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
b, k = r["bare"], r["kvadrol"]
bk, kk = int(sys.argv[2]), int(sys.argv[3])
print(f"start-up to first paint: bare {b['median']*1000:.1f} ms, kvadrol {k['median']*1000:.1f} ms (median), ratio {k['median']/b['median']:.2f}")
print(f"peak memory (max RSS):   bare {bk/1024:.1f} MB, kvadrol {kk/1024:.1f} MB, ratio {kk/bk:.2f}")
PY
rm -rf "$work"
