#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that building, running and testing Kvadrol needs, on Debian 12
# (bookworm) and Debian 13 (trixie). Safe to run again: apt-get skips what is already there.
#   scripts/deps.sh          what the build, the game and the test suite need
#   scripts/deps.sh --fuzz   also clang and its runtime, for scripts/fuzz.sh
#   scripts/deps.sh --package  only what building and checking the Debian package needs (the
#                              build, dpkg-dev, lintian and the metadata and manual page checkers)
# Only names that every supported release has are listed: the unversioned ones (libclang-rt-dev,
# not libclang-rt-14-dev), which each release points at its own compiler.
set -euo pipefail

BUILD=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  libfluidsynth-dev libpng-dev libxcb-xkb-dev libxcb-xtest0-dev
)
PACKAGES=(
  # build
  "${BUILD[@]}" git
  libgtest-dev libgmock-dev libbenchmark-dev
  # the Windows code's syntax check (tests/test_records_windows.sh)
  g++-mingw-w64-x86-64
  # run: General MIDI SoundFont, GStreamer plugins behind Qt Multimedia, fonts
  timgm6mb-soundfont
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  qt6-qpa-plugins qt6-gtk-platformtheme qt6-translations-l10n
  fonts-freefont-ttf fonts-liberation fonts-dejavu-core fontconfig
  # tests: a display, a sound server, tools that read what the game shows and sounds
  xvfb xauth x11-utils x11-xserver-utils xdotool xclip openbox pulseaudio pulseaudio-utils sox
  imagemagick desktop-file-utils time hyperfine sudo acl
  # the suite repeated on a loaded machine (README, "Testing")
  stress-ng
  # tests on native Wayland: a compositor in a window of the test's X server, Qt's Wayland client
  weston qt6-wayland xwayland
)
for arg in "$@"; do
  case $arg in
    --fuzz) PACKAGES+=(clang libclang-rt-dev) ;;
    --package) PACKAGES=("${BUILD[@]}" dpkg-dev lintian appstream desktop-file-utils man-db) ;;
    *) echo "deps.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "deps.sh: run as root, or install sudo, to get: ${missing[*]}" >&2; exit 1; }
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
