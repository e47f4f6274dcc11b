#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays one whole game of the real program under the X server of the test run, with real key
# events: F2, the question, moves and drops, the result box, the name prompt. The result must
# then stand in kvdhigh.ini beside the program and the high-score dialog must be up.
set -euo pipefail
exe=$1
[ -n "${DISPLAY:-}" ] || { echo "e2e_play: no DISPLAY (scripts/test.sh starts Xvfb)"; exit 1; }
command -v xdotool >/dev/null || { echo "e2e_play: xdotool missing"; exit 1; }

work=$(mktemp -d /tmp/kvd-e2e.XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# A copy of its own, so that its kvdhigh.ini lands in a fresh folder.
cp "$exe" "$work/kvadrol"
cd "$work"
./kvadrol >"$work/out.log" 2>&1 &
pid=$!

find_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
wait_window() {
  local id=""
  for _ in $(seq 300); do
    id=$(find_window "$1") && [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || { echo "e2e_play: the program ended" >&2; cat "$work/out.log" >&2; return 1; }
    sleep 0.1
  done
  echo "e2e_play: no window '$1'" >&2
  return 1
}
press() { xdotool windowfocus --sync "$1" 2>/dev/null || true; xdotool key --clearmodifiers --delay 30 "${@:2}"; }

main=$(wait_window '^Kvadrol$')
press "$main" F2
question=$(wait_window '^Nytt\.\.\.$')
press "$question" Return

name="Provspelare"
for i in $(seq 400); do
  if prompt=$(find_window '^Grattis!$') && [ -n "$prompt" ]; then
    press "$prompt" ctrl+a
    xdotool type --delay 20 "$name"
    press "$prompt" Return
    break
  fi
  # The result box has the program's own caption: a second window named Kvadrol.
  boxes=$(xdotool search --onlyvisible --name '^Kvadrol$' 2>/dev/null | grep -v "^$main\$" | head -n 1 || true)
  if [ -n "$boxes" ]; then
    press "$boxes" Return
    sleep 0.2
    continue
  fi
  case $((i % 4)) in
    0) press "$main" Left Left Down ;;
    1) press "$main" Up Right Down ;;
    2) press "$main" Right Right Right Down ;;
    3) press "$main" Down ;;
  esac
  sleep 0.05
done

wait_window '^Hiscore$' >/dev/null
for _ in $(seq 50); do grep -q "name1=$name" kvdhigh.ini 2>/dev/null && break; sleep 0.1; done
grep -q "name1=$name" kvdhigh.ini || { echo "e2e_play: result not in kvdhigh.ini"; cat kvdhigh.ini 2>/dev/null; exit 1; }
grep -q '^\[Normal\]' kvdhigh.ini || { echo "e2e_play: result not under [Normal]"; exit 1; }
echo "e2e_play: game played to its end; result stored and high-score dialog shown"
