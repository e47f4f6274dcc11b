#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays one whole game of the real program on a desktop of its own (Xvfb and openbox), with real
# key events: F2, the question, moves and drops, the result box, the name prompt. What the keys did
# is read off the screen: Right and Left move the piece on the field. The result must then stand
# in kvdhigh.ini beside the program, the high-score dialog must be up, and "Avsluta" from the
# menu must end the program with exit code 0.
set -euo pipefail
exe=$1
for tool in Xvfb openbox xdotool xclip import; do
  command -v "$tool" >/dev/null || { echo "e2e_play: $tool missing (scripts/deps.sh installs it)"; exit 1; }
done
# shellcheck source=scripts/lib/play-game.sh
source "$(cd "$(dirname "$0")/.." && pwd)/scripts/lib/play-game.sh"

work=$(mktemp -d /tmp/kvd-e2e.XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; desktop_stop; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# A desktop of its own: no other test's windows on it, and a window manager that gives the focus
# as a player's does.
desktop_start "$work" || exit 1

# A copy of its own, so that its kvdhigh.ini lands in a fresh folder.
cp "$exe" "$work/kvadrol"
cd "$work"
./kvadrol >"$work/out.log" 2>&1 &
pid=$!


# The field as the screen shows it: 20 lines of 10 cells, # where a tile lies. The client area
# is the bottom 438 x 367 of the window; the field is 160 x 320 at (8, 8) of it, in cells of 16,
# read at their centres. An empty cell shows the empty tile or the silver of a cleared field.
field() {
  import -window "$main" png:- 2>/dev/null |
    convert png:- -gravity SouthWest -crop 160x320+8+39 +repage \
      -define sample:offset=50x50 -sample '10x20!' txt:- 2>/dev/null |
    awk -F'[(),: ]+' '/^[0-9]/ {
      x = $1; y = $2; r = $3; g = $4; b = $5
      grey = (r == g && g == b && (r == 191 || r == 192))
      cell[y, x] = grey ? "." : "#"
    } END { for (y = 0; y < 20; y++) { line = ""; for (x = 0; x < 10; x++) line = line cell[y, x]; print line } }'
}
# The leftmost column (1 to 10) with a tile, 0 when the field is empty or unreadable.
leftmost() {
  field | awk '{ for (x = 1; x <= 10; x++) if (substr($0, x, 1) == "#" && (best == 0 || x < best)) best = x }
               END { print best + 0 }'
}
tiles() { field | tr -cd '#' | wc -c; }
# Waits until `leftmost` gives the wanted column; 20 s at most.
wait_column() {
  local want=$1 seen=0
  for _ in $(seq 200); do
    seen=$(leftmost)
    [ "$seen" -eq "$want" ] && return 0
    sleep 0.1
  done
  echo "e2e_play: the piece is in column $seen, not $want:" >&2
  field >&2
  return 1
}

main=$(wait_game_window "$pid" '^Kvadrol$') || { cat "$work/out.log"; exit 1; }
# "Nybörjare" first, so that gravity (a row a second) moves nothing while the keys are read.
choose_beginner "$main" "$pid" || { echo "e2e_play: the level menu did not open"; exit 1; }
question=$(key_for_window "$main" "$pid" '^Nytt\.\.\.$' F2) || { echo "e2e_play: F2 brought no question"; exit 1; }
answer "$question" Return || { echo "e2e_play: the question did not take Return"; exit 1; }

# The first piece in sight, then Right and Left: each must move it a column on the screen.
seen=0
for _ in $(seq 200); do seen=$(tiles); [ "$seen" -eq 4 ] && break; sleep 0.1; done
[ "$seen" -eq 4 ] || { echo "e2e_play: no piece on the field after F2 ($seen tiles):"; field; exit 1; }
start=$(leftmost)
press "$main" Right || exit 1
wait_column $((start + 1)) || { echo "e2e_play: Right did not move the piece"; exit 1; }
press "$main" Left Left || exit 1
wait_column $((start - 1)) || { echo "e2e_play: Left did not move the piece"; exit 1; }
echo "e2e_play: Right and Left moved the piece from column $start"

name="Provspelare"
play_to_the_end "$main" "$pid" "$name" || { echo "e2e_play: the game did not end with a name prompt"; exit 1; }

wait_game_window "$pid" '^Hiscore$' >/dev/null || exit 1
for _ in $(seq 50); do grep -q "name1=$name" kvdhigh.ini 2>/dev/null && break; sleep 0.1; done
grep -q "name1=$name" kvdhigh.ini || { echo "e2e_play: result not in kvdhigh.ini"; cat kvdhigh.ini 2>/dev/null; exit 1; }
grep -q '^\[Beginner\]' kvdhigh.ini || { echo "e2e_play: result not under the beginners' table"; cat kvdhigh.ini; exit 1; }
score=$(sed -n 's/^score1=//p' kvdhigh.ini | head -n 1 | tr -d '\r')
# Every landing scores at least a point, and a field is not filled with fewer than five pieces.
[ "${score:-0}" -ge 5 ] || { echo "e2e_play: a whole game scored '$score'"; exit 1; }
echo "e2e_play: game played to its end (score $score); result stored and high-score dialog shown"

# "Avsluta" from the menu ends the program, and it ends well.
open_arkiv "$main" "$pid" || { echo "e2e_play: the menu did not open"; exit 1; }
press "$main" a || exit 1
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "e2e_play: the program still runs 30 s after Avsluta"; exit 1
fi
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "e2e_play: the program ended with exit code $status"; cat "$work/out.log"; exit 1; }
echo "e2e_play: Avsluta ended the program with exit code 0"
