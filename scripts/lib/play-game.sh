# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Plays a started game to its end with real key events, as the scripts that play the whole
# program do. Sourced, not run; keys go through desktop.sh, which it sources.
#   play_to_the_end MAIN PID NAME
#                               moves and drops pieces in MAIN until the game is over, closes
#                               the result box, enters NAME at the name prompt; fails (status 1)
#                               when no prompt came or a box did not take its key
#   answer WINDOW KEY...        keys KEY... into the box WINDOW and waits until it closes; fails
#                               (status 1) when it stays up
#   key_for_window MAIN PID PATTERN KEY...
#                               keys KEY... into MAIN and gives the id of the game's window
#                               titled PATTERN that they bring; fails (status 1) when none came
#   open_arkiv MAIN PID         opens the "Arkiv" menu; fails (status 1) when it did not open
#   choose_beginner MAIN PID    "Arkiv", "Nivå", "Nybörjare" with the keyboard, each menu keyed
#                               only once it is up; fails (status 1) when a menu did not open

# shellcheck source=scripts/lib/desktop.sh
source "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

answer() {
  local window=$1
  shift
  press "$window" "$@" || return 1
  wait_unmapped "$window"
}

key_for_window() {
  local main=$1 pid=$2 pattern=$3
  shift 3
  press "$main" "$@" || return 1
  wait_game_window "$pid" "$pattern"
}

play_to_the_end() {
  local main=$1 pid=$2 name=$3 i prompt box
  for i in $(seq 600); do
    prompt=$(game_window "$pid" '^Grattis!$')
    if [ -n "$prompt" ]; then
      enter_name "$prompt" "$name" || return 1
      wait_unmapped "$prompt"
      return
    fi
    # The result box has the program's own caption: a second window of the game named Kvadrol.
    box=$(game_windows "$pid" '^Kvadrol$' | grep -vx "$main" | head -n 1 || true)
    if [ -n "$box" ]; then
      answer "$box" Return || return 1
      continue
    fi
    # Keys only while the main window has the focus: a box that came up since the look above
    # is found on the next round, and none of these keys answers it meanwhile.
    case $((i % 4)) in
      0) press_if_ready "$main" Left Left Down ;;
      1) press_if_ready "$main" Up Right Down ;;
      2) press_if_ready "$main" Right Right Right Down ;;
      3) press_if_ready "$main" Down ;;
    esac
    sleep 0.05
  done
  return 1
}

# How many windows the game (PID) has on screen, its open menus included.
windows_shown() { game_windows "$1" | wc -l; }
wait_windows_shown() {
  local pid=$1 count=$2 _
  for _ in $(seq 100); do
    [ "$(windows_shown "$pid")" -eq "$count" ] && return 0
    sleep 0.1
  done
  return 1
}

# Opens "Arkiv" of the game's main window: the menu is a window of the game's on screen.
open_arkiv() {
  local main=$1 pid=$2 base
  base=$(windows_shown "$pid")
  press "$main" alt+a || return 1
  wait_windows_shown "$pid" $((base + 1))
}

choose_beginner() {
  local main=$1 pid=$2 base
  base=$(windows_shown "$pid")
  open_arkiv "$main" "$pid" || return 1
  press "$main" Down Return || return 1
  wait_windows_shown "$pid" $((base + 2)) || return 1
  press "$main" Down Down Return || return 1
  wait_windows_shown "$pid" "$base"
}
