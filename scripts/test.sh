#!/usr/bin/env bash
# Builds everything and runs every test under a virtual X display, without sound output.
# Then builds again with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan
# and runs the bad-input tests named in scripts/sanitize-tests.txt (one ctest -R pattern per
# line; # starts a comment). Where clang is installed, it then builds every libFuzzer target
# and runs each for FUZZ_SECONDS (20 here; scripts/fuzz.sh alone runs longer). SANITIZE=0
# skips the sanitizer and fuzzing passes; FUZZ=0 skips only the fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300)

if [ "${SANITIZE:-1}" != "0" ]; then
  # Leak reports are off: the GL driver and SDL keep allocations until exit.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
  # Keep going past targets that do not build with the sanitizers (UBSan's vptr check needs
  # the type information of every class a program touches); a listed test whose program
  # did not build is caught below, since each pattern must match at least one test.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_SANITIZE=ON >/dev/null
  cmake --build build-asan -j "${JOBS:-$(nproc)}" -- -k 0 || echo "test.sh: some targets did not build with sanitizers" >&2
  patterns=()
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    line="$(echo "$line" | xargs)"
    [ -n "$line" ] && patterns+=("$line")
  done < scripts/sanitize-tests.txt
  for p in "${patterns[@]}"; do
    (cd build-asan && xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
      ctest --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}" --timeout 600 -R "$p")
  done
  if [ "${FUZZ:-1}" != "0" ]; then
    FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash scripts/fuzz.sh
  fi
fi
