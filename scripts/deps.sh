#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kvadrol needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  libfluidsynth-dev libpng-dev libxcb-xkb-dev libxcb-xtest0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # run: General MIDI SoundFont, GStreamer plugins behind Qt Multimedia, fonts
  timgm6mb-soundfont
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  qt6-qpa-plugins qt6-gtk-platformtheme
  fonts-freefont-ttf fonts-liberation fonts-dejavu-core fontconfig
  # tests: a display, a sound server, tools that read what the game shows and sounds
  xvfb xauth x11-utils x11-xserver-utils xdotool openbox pulseaudio pulseaudio-utils sox
  imagemagick desktop-file-utils time hyperfine sudo
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
