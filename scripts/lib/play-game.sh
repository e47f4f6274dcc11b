# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Plays a started game to its end with real key events, as the scripts that play the whole
# program do. Sourced, not run; the caller defines find_window PATTERN (a visible window's id)
# and press WINDOW KEY... (focus, then the keys).
#   play_to_the_end MAIN NAME   moves and drops pieces in MAIN until the game is over, closes
#                               the result box, enters NAME (letters only) at the name prompt;
#                               fails (status 1) when no prompt came
#   answer WINDOW KEY...        keys KEY... into the box WINDOW until it closes; fails (status
#                               1) when it stays up
#   key_for_window MAIN PATTERN KEY...
#                               keys KEY... into MAIN until a window titled PATTERN is up, and
#                               gives its id; fails (status 1) when none came
#   open_arkiv MAIN PID         opens the "Arkiv" menu; fails (status 1) when it did not open
#   choose_beginner MAIN PID    "Arkiv", "Nivå", "Nybörjare" with the keyboard, each menu keyed
#                               only once it is up; fails (status 1) when a menu did not open

# The xdotool keys that type a name: an upper-case letter is Shift with its key.
name_keys() {
  local name=$1 i c
  for ((i = 0; i < ${#name}; i++)); do
    c=${name:i:1}
    if [[ $c == [[:upper:]] ]]; then echo "shift+${c,,}"; else echo "$c"; fi
  done
}

# Whether the window of that id is on screen.
window_up() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# A box can be on screen before it takes keys (a key that comes first is lost), so the keys are
# given again while it stays up: three times, 10 s each at the most.
answer() {
  local window=$1
  shift
  for _ in 1 2 3; do
    press "$window" "$@"
    for _ in $(seq 100); do
      window_up "$window" || return 0
      sleep 0.1
    done
  done
  return 1
}

# A key that comes while the window is not ready for it (just after a menu closed, say) is lost,
# so the keys are given again while no window comes: three times, 10 s each at the most.
key_for_window() {
  local main=$1 pattern=$2 id
  shift 2
  for _ in 1 2 3; do
    press "$main" "$@"
    for _ in $(seq 100); do
      id=$(find_window "$pattern") && [ -n "$id" ] && { echo "$id"; return 0; }
      sleep 0.1
    done
  done
  return 1
}

play_to_the_end() {
  local main=$1 name=$2 i prompt box
  for i in $(seq 600); do
    if prompt=$(find_window '^Grattis!$') && [ -n "$prompt" ]; then
      # Key by key, with Return, in one command once the prompt has the focus: `xdotool type`
      # remaps keys as it goes and has been seen to lose the last letters of a name.
      # shellcheck disable=SC2046
      answer "$prompt" ctrl+a $(name_keys "$name") Return
      return
    fi
    # The result box has the program's own caption: a second window named Kvadrol.
    box=$(xdotool search --onlyvisible --name '^Kvadrol$' 2>/dev/null | grep -v "^$main\$" | head -n 1 || true)
    if [ -n "$box" ]; then
      answer "$box" Return || return 1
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
  return 1
}

# How many windows the game (PID) has on screen, its open menus included.
windows_shown() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
wait_windows_shown() {
  local pid=$1 count=$2
  for _ in $(seq 100); do
    [ "$(windows_shown "$pid")" -eq "$count" ] && return 0
    sleep 0.1
  done
  return 1
}

# Opens "Arkiv" of the game's main window. Keys that come before a menu is up go to the window
# behind it, where they do nothing (a game just started may not be ready for the menu's key
# yet): it is asked for again until it opens.
open_arkiv() {
  local main=$1 pid=$2 base
  base=$(windows_shown "$pid")
  for _ in 1 2 3; do
    press "$main" alt+a
    wait_windows_shown "$pid" $((base + 1)) && return 0
  done
  return 1
}

choose_beginner() {
  local main=$1 pid=$2 base
  base=$(windows_shown "$pid")
  open_arkiv "$main" "$pid" || return 1
  press "$main" Down Return
  wait_windows_shown "$pid" $((base + 2)) || return 1
  press "$main" Down Down Return
  wait_windows_shown "$pid" "$base"
}
