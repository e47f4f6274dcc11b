#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the installed game (the package in /usr) as an ordinary user, with an X server and a
# sound server of its own, started as its desktop entry starts it; then measures its start-up
# against a portable copy of the same files. Run by scripts/package-test.sh inside a fresh root.
set -euo pipefail
fail() { echo "play-installed: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/kvd-play.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "${PULSE_PID:-}" ] && kill "$PULSE_PID" 2>/dev/null
  desktop_stop
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A desktop of its own (an X server and a window manager), which no other run on the machine
# shares (scripts/lib/desktop.sh).
# shellcheck source=scripts/lib/play-game.sh
source "$(dirname "$0")/play-game.sh"
desktop_start "$work" || fail "the desktop did not start"
xdpyinfo >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  --load="module-null-sink sink_name=kvdnull rate=44100" \
  --load="module-native-protocol-unix" --load="module-always-sink" >"$work/pulse.log" 2>&1 &
PULSE_PID=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; fail "PulseAudio did not start"; }
pactl set-default-sink kvdnull

# Started as the desktop entry says: its Exec in its Path.
entry=/usr/share/applications/io.github.kvadrol.Kvadrol.desktop
exec_=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$entry")
path=$(sed -n 's/^Path=//p' "$entry")
[ "$exec_" = /usr/games/kvadrol ] || fail "the entry's Exec is '$exec_'"
[ "$path" = /usr/share/games/kvadrol ] || fail "the entry's Path is '$path'"

wait_window() { wait_game_window "$pid" "$1" || { cat "$work"/game*.log >&2; fail "no window '$1'"; }; }
wait_gone() { wait_unmapped "$1" 1200; }

# Starts the game (FOLDER LOG PROGRAM) and sets pid and main when its window is up. A start that
# the X server refused to connect (seen now and then on a loaded machine, the server staying up)
# is tried again, and said; any other end of the game fails.
start_game() {
  local folder=$1 log=$2 program=$3 attempt
  for attempt in 1 2 3; do
    (cd "$folder" && exec "$program") >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
      main=$(game_window "$pid" '^Kvadrol$') && [ -n "$main" ] && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && { cat "$log" >&2; fail "no window '^Kvadrol\$'"; }
    wait "$pid" 2>/dev/null || true
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "the X server ended"; }
    if grep -q "could not connect to display" "$log" && [ "$attempt" -lt 3 ]; then
      echo "play-installed: the X server refused the game's connection; started again"
      continue
    fi
    cat "$log" >&2
    fail "the game ended before its window came"
  done
}
start_game "$path" "$work/game.log" "$exec_"
echo "play-installed: the window is up"

# The music list: each item chosen in turn puts its name in the edit box, read back through the
# clipboard.
ljud=$(key_for_window "$main" "$pid" '^Ljud$' alt+l) || fail "alt+l brought no music dialog"
press "$ljud" Tab Tab
names=()
for key in End Home Down Down Down; do
  # The clipboard emptied first, so that a name read is the one this key put there.
  printf '' | xclip -selection clipboard
  press "$ljud" "$key" Tab ctrl+a ctrl+c || fail "the music dialog took no keys"
  name=""
  for _ in $(seq 100); do
    name=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ -n "$name" ] && break
    sleep 0.1
  done
  names+=("$name")
  press "$ljud" shift+Tab || fail "the music dialog took no keys"
done
listed=$(printf '%s\n' "${names[@]}" | sort -u | paste -sd' ')
[ "$listed" = "marsch.mid polska.mid vals.mid visa.mid" ] || fail "the music list shows: $listed"
echo "play-installed: the music list shows the shipped tunes: $listed"
press "$ljud" Tab Tab Tab space
wait_gone "$ljud" || fail "the music dialog did not close"

# The intro: "Arkiv", "Video". Its window closes by itself only when the film has played to
# its end.
open_arkiv "$main" "$pid" || fail "the menu did not open"
press "$main" Down Down Down Return || fail "the menu took no keys"
intro=$(wait_window '^Welcome!$')
wait_gone "$intro" || { cat "$work/game.log" >&2; fail "the intro did not play to its end"; }
echo "play-installed: the intro played to its end"

# A whole game, to the name prompt.
name="Spelare"
question=$(key_for_window "$main" "$pid" '^Nytt\.\.\.$' F2) || fail "F2 brought no question"
answer "$question" Return || fail "the question did not take Return"
play_to_the_end "$main" "$pid" "$name" || fail "the game did not end with a name prompt"
wait_window '^Hiscore$' >/dev/null
ini="$HOME/.local/share/kvadrol/kvdhigh.ini"
for _ in $(seq 100); do grep -q "name1=$name" "$ini" 2>/dev/null && break; sleep 0.1; done
grep -q "name1=$name" "$ini" || fail "the result is not in $ini"
echo "play-installed: the result is in $ini:"
tr -d '\r' <"$ini" | sed 's/^/  /'
# The lock file stays beside the file (the lock itself goes with the game that held it).
[ "$(cd "$HOME/.local/share/kvadrol" && ls -A | grep -vx kvdhigh.ini.lock)" = kvdhigh.ini ] ||
  fail "more than kvdhigh.ini and its lock file in the player's folder"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# Started from a terminal in the home folder, it still finds the intro it ships with.
start_game "$HOME" "$work/game2.log" /usr/games/kvadrol
open_arkiv "$main" "$pid" || fail "the menu did not open"
press "$main" Down Down Down Return || fail "the menu took no keys"
intro=$(wait_window '^Welcome!$')
wait_gone "$intro" || { cat "$work/game2.log" >&2; fail "the intro did not play when started from the home folder"; }
echo "play-installed: started in the home folder, the intro played to its end"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# Start-up to the first paint, the installed game against a portable copy of the same files:
# hyperfine's table, and medians of runs taken in turns, which a changing load on the machine
# affects alike.
portable="$HOME/portable"
mkdir -p "$portable"
cp /usr/games/kvadrol /usr/lib/games/kvadrol/kvadrol-media.so /usr/share/games/kvadrol/* "$portable/"
export KVD_QUIT_AFTER_FIRST_PAINT=1 QT_QPA_PLATFORM=xcb
hyperfine -N -w 3 -r 30 -n installed /usr/games/kvadrol -n portable "$portable/kvadrol" \
  --export-markdown "$work/startup.md" >/dev/null
echo "play-installed: start-up to the first paint (hyperfine -N -w 3 -r 30):"
sed 's/^/  /' "$work/startup.md"
ms() { local t0=$EPOCHREALTIME; "$@" >/dev/null 2>&1; echo "$(( (${EPOCHREALTIME/./} - ${t0/./}) / 1000 ))"; }
for i in $(seq 40); do
  if [ $((i % 2)) = 0 ]; then
    echo "installed $(ms /usr/games/kvadrol)"; echo "portable $(ms "$portable/kvadrol")"
  else
    echo "portable $(ms "$portable/kvadrol")"; echo "installed $(ms /usr/games/kvadrol)"
  fi
done >"$work/turns"
median() { grep "^$1 " "$work/turns" | cut -d' ' -f2 | sort -n | awk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }
installed_ms=$(median installed)
portable_ms=$(median portable)
echo "play-installed: start-up, 40 runs each in turns, median: installed $installed_ms ms, portable $portable_ms ms, ratio $(awk -v a="$installed_ms" -v b="$portable_ms" 'BEGIN {printf "%.2f", a / b}')"
echo "play-installed: passed"
