#!/usr/bin/env bash
# Builds everything and runs every test under a virtual X display, without sound output.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j "$(nproc)" --timeout 300
