#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the built game into a home of its own with scripts/install.sh (the build's install
# rules, component "portable"), checks the desktop entry and the icons, starts
# the game exactly as a desktop's menu would (the entry's own Exec in the entry's own Path), and
# uninstalls it: kvdhigh.ini and the player's own tunes stay, --purge takes kvdhigh.ini too.
# Usage: test_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
[ -n "${DISPLAY:-}" ] || { echo "test_install: no DISPLAY (scripts/test.sh starts Xvfb)"; exit 1; }

work=$(mktemp -d /tmp/kvd-install.XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "test_install: $*" >&2; exit 1; }

# A home with a space and a dollar in its name: the entry must quote and escape them.
export HOME="$work/a home \$x"
unset XDG_DATA_HOME
data="$HOME/.local/share"
mkdir -p "$HOME"

bash "$src/scripts/install.sh" --build-dir "$build" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "install.sh failed"; }

# Named after the AppStream id, as software centres look for it.
entry="$data/applications/io.github.kvadrol.Kvadrol.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(key Name)" = "Kvadrol" ] || fail "Name is '$(key Name)'"
[ "$(key Icon)" = "kvadrol" ] || fail "Icon is '$(key Icon)'"
[ "$(key Type)" = "Application" ] || fail "Type is '$(key Type)'"
case ";$(key Categories)" in *";Game;"*) ;; *) fail "Categories lacks Game: $(key Categories)" ;; esac
[ -n "$(key Comment)" ] || fail "no Comment"
# English by default, Swedish for a Swedish desktop.
for k in GenericName Comment Keywords; do
  [ -n "$(key "$k\\[sv\\]")" ] || fail "no Swedish $k"
  [ "$(key "$k")" != "$(key "$k\\[sv\\]")" ] || fail "$k has no English default"
done

for size in 16 32 48 64 128 256; do
  icon="$data/icons/hicolor/${size}x$size/apps/kvadrol.png"
  [ -f "$icon" ] || fail "no icon $icon"
  cmp -s "$icon" "$src/assets/icon$size.png" || fail "icon $size is not the program's icon"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x$size" ] || fail "icon $size has the wrong size"
done

# The entry's values as a desktop reads them: string escapes first, then the quoting of Exec's
# arguments; field codes would be dropped (the entry has none).
unescape() { perl -pe 's/\\(.)/$1 eq "s" ? " " : $1 eq "n" ? "\n" : $1 eq "t" ? "\t" : $1 eq "r" ? "\r" : $1/ge'; }
path=$(key Path | unescape)
mapfile -t argv < <(key Exec | unescape | perl -ne '
  chomp; my @a; my $s = $_;
  while (length $s) {
    $s =~ s/^\s+//; last unless length $s;
    if ($s =~ s/^"((?:[^"\\]|\\.)*)"//) { (my $x = $1) =~ s/\\(.)/$1/g; push @a, $x }
    elsif ($s =~ s/^(\S+)//) { push @a, $1 }
  }
  s/%%/%/g for @a; @a = grep { !/^%[a-zA-Z]$/ } @a; print "$_\n" for @a;')
[ "${#argv[@]}" -ge 1 ] || fail "Exec is empty"
prog="$data/kvadrol"
[ "$path" = "$prog" ] || fail "Path is '$path', not the program folder '$prog'"
[ "${argv[0]}" = "$prog/kvadrol" ] || fail "Exec starts '${argv[0]}', not '$prog/kvadrol'"
[ -x "${argv[0]}" ] || fail "Exec's program is not there"
for f in kvdsnd.avi polska.mid marsch.mid vals.mid visa.mid; do
  [ -f "$prog/$f" ] || fail "$f is not in the program folder"
done
cmp -s "$prog/kvadrol-media.so" "$build/kvadrol/kvadrol-media.so" ||
  fail "the media module is not in the program folder (music and the intro would stay silent)"
[ ! -e "$prog/kvdhigh.ini" ] || fail "the build's kvdhigh.ini was installed"

# Started as the menu starts it: it paints its window and quits.
(cd "$path" && KVD_QUIT_AFTER_FIRST_PAINT=1 timeout 120 "${argv[@]}") >"$work/run1.log" 2>&1 ||
  { cat "$work/run1.log"; fail "the game did not start and paint through the entry"; }

# Started again and left running: its window comes up, and it runs the installed program in the
# program folder, where it finds its tunes and video and keeps kvdhigh.ini.
# A loaded X server can refuse a connection now and then; that is the server's hiccup, not the
# game's, so only such a start is tried again.
win=""
for attempt in 1 2 3; do
  (cd "$path" && exec "${argv[@]}") >"$work/run2.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    win=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Kvadrol$' 2>/dev/null | head -n 1) && [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$win" ] && break
  if kill -0 "$pid" 2>/dev/null; then break; fi
  wait "$pid" 2>/dev/null || true
  grep -q "could not connect to display" "$work/run2.log" && [ "$attempt" -lt 3 ] && continue
  cat "$work/run2.log"; fail "the game ended before its window came"
done
[ -n "$win" ] || fail "no Kvadrol window"
[ "$(readlink "/proc/$pid/cwd")" = "$prog" ] || fail "working directory is $(readlink "/proc/$pid/cwd")"
[ "$(readlink "/proc/$pid/exe")" = "$prog/kvadrol" ] || fail "runs $(readlink "/proc/$pid/exe")"
# Installing again while it runs replaces the program under it; the game goes on. An entry of an
# earlier version, named kvadrol.desktop, goes, so the menu does not show the game twice.
echo "[Desktop Entry]" >"$data/applications/kvadrol.desktop"
echo applications/kvadrol.desktop >>"$prog/.installed"
bash "$src/scripts/install.sh" --build-dir "$build" >"$work/install-running.log" 2>&1 ||
  { cat "$work/install-running.log"; fail "install.sh over the running game failed"; }
kill -0 "$pid" 2>/dev/null || fail "the game ended while it was installed again"
cmp -s "$prog/kvadrol" "$build/kvadrol/kvadrol" || fail "the program was not replaced"
[ -z "$(find "$data" -maxdepth 1 -name '.kvadrol-install.*')" ] || fail "the install left its staging folder"
[ ! -e "$data/applications/kvadrol.desktop" ] || fail "the earlier version's entry is still there"
[ -f "$entry" ] || fail "reinstalling lost the entry"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# The player's results and own tune outlive an uninstall; all that was installed goes.
printf '[Normal]\r\nname1=Provspelare\r\nscore1=1234\r\n' >"$prog/kvdhigh.ini"
cp "$prog/visa.mid" "$prog/egen.mid"
cp "$prog/kvdhigh.ini" "$work/ini.before"
bash "$src/scripts/uninstall.sh" >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "uninstall.sh failed"; }
cmp -s "$prog/kvdhigh.ini" "$work/ini.before" || fail "uninstall changed or removed kvdhigh.ini"
[ -f "$prog/egen.mid" ] || fail "uninstall removed the player's own tune"
left=$(cd "$data" && find . -type f | sort)
[ "$left" = "$(printf './kvadrol/egen.mid\n./kvadrol/kvdhigh.ini')" ] || fail "left after uninstall: $left"
[ ! -e "$data/icons" ] && [ ! -e "$data/applications" ] || fail "empty folders left behind"

# Installing over the kept results keeps them; --purge then removes them too.
bash "$src/scripts/install.sh" --build-dir "$build" >"$work/install2.log" 2>&1 ||
  { cat "$work/install2.log"; fail "install.sh over an old results file failed"; }
cmp -s "$prog/kvdhigh.ini" "$work/ini.before" || fail "reinstall changed kvdhigh.ini"
rm "$prog/egen.mid"
bash "$src/scripts/uninstall.sh" --purge >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "uninstall.sh --purge failed"; }
[ -z "$(find "$data" -mindepth 1 -print -quit)" ] || fail "left after --purge: $(cd "$data" && find . | sort)"

# Nothing installed: uninstall says so and fails.
if bash "$src/scripts/uninstall.sh" >/dev/null 2>&1; then fail "uninstall of nothing succeeded"; fi
echo "test_install: installed, started through the entry, uninstalled keeping and then purging kvdhigh.ini"
