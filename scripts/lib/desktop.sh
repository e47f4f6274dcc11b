# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Real key events for the game's windows on an X desktop with a window manager. The scripts
# that play the game source it; the C++ suites run it (`bash desktop.sh press WINDOW KEY...`),
# so that every key in every test goes the same way.
#
# A key that reaches the X server while its window is not the one with the input focus goes
# elsewhere: to the window behind a box that has just come up, or to nothing while the window
# manager is still giving the focus on. So a key goes only to a window proven ready for it:
# mapped, the window manager's active window, and the X server's input focus. What the key was
# for (a box, a moved piece) is then for the caller to wait for.
#
#   desktop_start LOG_DIR          an X server of its own (xvfb.sh) with openbox on it; exports
#                                  DISPLAY, sets DESKTOP_PIDS
#   desktop_stop
#   game_windows PID [PATTERN]     the game's (PID's) visible windows whose titles match PATTERN,
#                                  by the process that owns them (_NET_WM_PID), never by title
#                                  alone; without PATTERN all of them, open menus included
#   game_window PID PATTERN        the first of them
#   wait_game_window PID PATTERN   the first of them, waiting up to 60 s for one; fails when
#                                  none came or the game ended
#   wait_unmapped WINDOW [TENTHS]  until the window is off the screen (30 s, or TENTHS of a
#                                  second); fails when it stays
#   ready WINDOW                   whether the window is ready for keys now
#   focus WINDOW                   asks the window manager for the window and waits until it is
#                                  ready (20 s); fails, saying who has the focus, when it is not
#   press WINDOW KEY...            the keys, once the window is ready
#   press_if_ready WINDOW KEY...   the keys when the window is ready now; fails at once otherwise
#   hold WINDOW KEY, release WINDOW KEY
#                                  a key pressed, and let go, once the window is ready
#   enter_name BOX NAME            the name keyed letter by letter into the box's line (over
#                                  what stood there), read back through the clipboard, then
#                                  Return; fails when the box does not show the name

_desktop_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

desktop_start() {
  local log=$1 _
  # shellcheck source=scripts/lib/xvfb.sh
  source "$_desktop_dir/xvfb.sh"
  xvfb_start "$log/xvfb.log" -screen 0 1280x1024x24 -nolisten tcp -dpi 96 || return 1
  DESKTOP_PIDS=$XVFB_PID
  openbox --sm-disable >"$log/openbox.log" 2>&1 &
  DESKTOP_PIDS="$DESKTOP_PIDS $!"
  # The window manager is up once its check window stands on the root.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "desktop: openbox did not take the screen $DISPLAY" >&2
  cat "$log/openbox.log" >&2
  return 1
}

desktop_stop() {
  # shellcheck disable=SC2086
  [ -n "${DESKTOP_PIDS:-}" ] && kill $DESKTOP_PIDS 2>/dev/null
  DESKTOP_PIDS=""
}

game_windows() {
  # Without a pattern, untitled windows too: the open menus have no title.
  if [ $# -gt 1 ]; then
    xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null || true
  else
    xdotool search --onlyvisible --pid "$1" 2>/dev/null || true
  fi
}

game_window() { game_windows "$1" "$2" | head -n 1; }

wait_game_window() {
  local pid=$1 pattern=$2 id _
  for _ in $(seq 600); do
    id=$(game_window "$pid" "$pattern")
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || { echo "desktop: the game ended while '$pattern' was awaited" >&2; return 1; }
    sleep 0.1
  done
  echo "desktop: no window '$pattern' of the game" >&2
  return 1
}

mapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

wait_unmapped() {
  local _
  for _ in $(seq "${2:-300}"); do
    mapped "$1" || return 0
    sleep 0.1
  done
  return 1
}

ready() {
  mapped "$1" &&
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] &&
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

focus() {
  local window=$1 i
  for i in $(seq 0 199); do
    ready "$window" && return 0
    # A window just mapped gets the focus from the window manager by itself; one that does not
    # have it is asked for, now and again while it does not come.
    if [ $((i % 50)) -eq 10 ] || { [ "$i" -eq 0 ] && mapped "$window"; }; then
      xdotool windowactivate "$window" 2>/dev/null || true
    fi
    sleep 0.1
  done
  echo "desktop: window $window is not ready for keys: $(mapped "$window" && echo mapped || echo unmapped)," \
       "active $(xdotool getactivewindow 2>/dev/null), focus $(xdotool getwindowfocus 2>/dev/null)" >&2
  return 1
}

press() {
  local window=$1
  shift
  focus "$window" || return 1
  xdotool key --clearmodifiers --delay 30 "$@"
}

press_if_ready() {
  local window=$1
  shift
  ready "$window" || return 1
  xdotool key --clearmodifiers --delay 30 "$@"
}

hold() { focus "$1" || return 1; xdotool keydown "$2"; }
release() { focus "$1" || return 1; xdotool keyup "$2"; }

enter_name() {
  local box=$1 name=$2 keys=() i c seen="" _
  for ((i = 0; i < ${#name}; i++)); do
    c=${name:i:1}
    # Shift with the key for a capital: a key of its own, which xdotool does not remap.
    case $c in
      [[:upper:]]) keys+=("shift+${c,,}") ;;
      [[:lower:][:digit:]]) keys+=("$c") ;;
      .) keys+=(period) ;;
      -) keys+=(minus) ;;
      " ") keys+=(space) ;;
      *) echo "desktop: no key for '$c'" >&2; return 1 ;;
    esac
  done
  press "$box" ctrl+a "${keys[@]}" ctrl+a ctrl+c || return 1
  # The box takes the clipboard once it has handled ctrl+c.
  for _ in $(seq 100); do
    seen=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$seen" = "$name" ] && break
    sleep 0.1
  done
  [ "$seen" = "$name" ] || { echo "desktop: the box shows '$seen', not '$name'" >&2; return 1; }
  press "$box" Return
}

# Run, not sourced: one of the functions above with its arguments.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  "$@"
fi
