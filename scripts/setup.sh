#!/usr/bin/env bash
# Installs what quorvet needs to build, run and test on Debian 12, and only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libsdl-gfx1.2-dev
  fonts-liberation2
  libvorbis-dev libmp3lame-dev libstb-dev libpng-dev
  libfreetype-dev chromium libxml2-utils
  libgtest-dev
  libsndfile1-dev libmpg123-dev libsamplerate0-dev libxmp-dev
  xvfb xdotool x11-apps util-linux
  libsdl1.2-compat
  qemu-user mmdebstrap crossbuild-essential-armel
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
