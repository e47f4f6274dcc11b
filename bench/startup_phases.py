#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Where start-up goes: each program is launched in turn with KVD_STARTUP_TRACE set, and every
mark it writes is taken against the moment of launch (the same monotonic clock). Prints the
median time and peak memory of each mark, program beside program.
Usage: startup_phases.py RUNS NAME=PROGRAM [NAME=PROGRAM ...]"""
import os
import statistics
import subprocess
import sys
import time


def one_run(program):
    env = dict(os.environ, KVD_STARTUP_TRACE="1", KVD_QUIT_AFTER_FIRST_PAINT="1")
    start = time.monotonic() * 1000.0
    done = subprocess.run([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=False, cwd=os.path.dirname(program))
    end = time.monotonic() * 1000.0
    marks = []
    for line in done.stderr.splitlines():
        parts = line.split(" ", 3)
        if len(parts) == 4 and parts[0] == "kvd-startup":
            marks.append((parts[3], float(parts[1]) - start, int(parts[2])))
    marks.append(("exit", end - start, 0))
    return marks


def main():
    runs = int(sys.argv[1])
    programs = [arg.split("=", 1) for arg in sys.argv[2:]]
    seen = {name: {} for name, _ in programs}
    order = {name: [] for name, _ in programs}
    for _ in range(runs):
        for name, program in programs:
            for phase, ms, kib in one_run(program):
                if phase not in seen[name]:
                    seen[name][phase] = []
                    order[name].append(phase)
                seen[name][phase].append((ms, kib))
    for name, _ in programs:
        print(f"-- {name} (median of {runs}; ms since launch, step, peak MB)")
        before = 0.0
        for phase in order[name]:
            ms = statistics.median(m for m, _ in seen[name][phase])
            kib = statistics.median(k for _, k in seen[name][phase])
            memory = f"{kib / 1024:6.1f}" if kib else "     -"
            print(f"   {phase:<26} {ms:7.1f} {ms - before:+7.1f} {memory}")
            before = ms


if __name__ == "__main__":
    main()
