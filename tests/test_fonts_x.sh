#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a window test on an X server of its own (96 dpi), so that no window of another test
# running at the same time can lie over the windows it photographs.
# Usage: test_fonts_x.sh TEST_PROGRAM [ARGS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "test_fonts_x: Xvfb missing (scripts/deps.sh installs it)"; exit 1; }
work=$(mktemp -d /tmp/kvd-fontsx.XXXXXX)
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# The server picks a free display number itself and writes it to the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -dpi 96 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r number <"$work/display" || { cat "$work/xvfb.log"; echo "test_fonts_x: Xvfb did not start"; exit 1; }
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
"$@"
