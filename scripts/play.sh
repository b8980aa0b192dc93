#!/usr/bin/env bash
# Plays the sample show: runs the built program in the show's folder (build/sample, made by
# the build), where it finds its demo.qsx and content. `scripts/play.sh hello` plays the
# small colours-only show of examples/hello instead. Set SDL_AUDIODRIVER=dummy on a machine
# without sound output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR=${BUILD_DIR:-$root/build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$root/$BUILD_DIR ;; esac
if [ "${1:-}" = hello ]; then
  cd "$root/examples/hello"
else
  cd "$BUILD_DIR/sample"
fi
exec "$BUILD_DIR/demo"
