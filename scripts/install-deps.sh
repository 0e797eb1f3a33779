#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine (run as root).
# Ardour 7 is a test host of the Linux editor: 78 packages, 55 MB to download;
# Qtractor on JACK (jackd2) the test host of the CLAP module. PulseAudio (server,
# client library, paplay) serves the live program and its tests; NSIS and lintian
# build and check the installers.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
pkgs=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libpng-dev zlib1g-dev libfreetype-dev libfftw3-dev libebur128-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 xvfb xauth
  ttf-bitstream-vera lsp-plugins-vst
  xdotool x11-apps x11-utils x11-xserver-utils imagemagick libx11-dev libxtst-dev
  libgl-dev libglx-dev libgl1-mesa-dri libglx-mesa0
  dpkg-dev debian-archive-keyring zip unzip
  ardour qtractor jackd2 python3
  libpulse-dev pulseaudio pulseaudio-utils nsis lintian fakeroot
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
