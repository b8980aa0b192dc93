#!/usr/bin/env bash
# Plays the example show: runs the built program in the show's folder, where it finds its
# demo.qsx. Set SDL_AUDIODRIVER=dummy on a machine without sound output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR=${BUILD_DIR:-$root/build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$root/$BUILD_DIR ;; esac
cd "$root/examples/hello"
exec "$BUILD_DIR/demo"
