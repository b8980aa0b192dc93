#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the player needs.
# Each package is named explicitly: nothing is left to Recommends.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake pkg-config ninja-build \
  libsdl2-dev \
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0 mesa-utils \
  glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev \
  libpng-dev libjpeg-dev zlib1g-dev libmpg123-dev libsamplerate0-dev libstb-dev \
  libgtest-dev googletest \
  xvfb xauth xfonts-base xdotool x11-utils libx11-dev imagemagick lame sox \
  clang libclang-rt-14-dev
