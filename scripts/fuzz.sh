#!/usr/bin/env bash
# Builds every libFuzzer target of tools/fuzz (each tools/fuzz/fuzz_<name>.cpp) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, the player's libraries instrumented too,
# into build-fuzz, and runs each for FUZZ_SECONDS (default 60) from its seed corpus.
# Seeds: build-fuzz/seeds/<name> (made below where a writer exists) and tools/fuzz/seeds/<name>
# if present; the corpus grows in build-fuzz/corpus/<name>. FUZZ_TARGETS="a b" runs only those.
# Crashes are left in build-fuzz/ as <name>-crash-*, -oom-* or -timeout-* files (those of a
# target's previous run are removed when it starts again); the exit status is non-zero on any.
# Reproduce one with: build-fuzz/tools/fuzz/fuzz_<name> build-fuzz/<name>-crash-...
# Needs clang (on Debian: apt-get install clang); without it this prints a message and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "fuzz.sh: clang is not installed (apt-get install clang); no fuzzing done"
  exit 0
fi
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}
# Coverage instrumentation on every library; the sanitizers come from DEMO_SANITIZE, with the
# check of enumeration values named on its own (a value outside its enumeration's range, such
# as a light type read from a scene file, stops the target). Tests are not built here (the
# normal build runs them).
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fsanitize=enum -fno-sanitize-recover=enum" \
  -DDEMO_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
targets=()
for src in tools/fuzz/fuzz_*.cpp; do
  t=$(basename "$src" .cpp)
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" ${t#fuzz_} "* && " $FUZZ_TARGETS " != *" $t "* ]]; then
    continue
  fi
  targets+=("$t")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no targets"; exit 0; }
cmake --build build-fuzz -j "$JOBS" --target "${targets[@]}" archivewriter_tool make_fuzz_seeds

# Seeds made by the project's writers: archives for the archive targets, scene files for the
# scene loader, and small texts for the text readers.
seeds=build-fuzz/seeds
mkdir -p "$seeds"
writer=build-fuzz/tools/archivewriter/archivewriter
if [ -x "$writer" ]; then
  mkdir -p "$seeds/archive_mount" "$seeds/archive_decode"
  printf 'wait 100\nplayscene intro\n' > "$seeds/a.txt"
  head -c 300 /dev/urandom > "$seeds/b.bin"
  for f in 0 1 0x10000 0x20001 0x30001; do
    "$writer" -o "$seeds/archive_mount/f$f.grz" -d "$f" -f "$f" "$seeds/a.txt=demo.qsx" "$seeds/b.bin=b" >/dev/null
    "$writer" -o "$seeds/archive_mount/t$f.grz" -t -f "$f" "$seeds/a.txt=x" >/dev/null
  done
  # Decode seeds: a filter id, then the packed bytes of an entry as the writer made them.
  printf '\x01\x00\x00\x00' > "$seeds/archive_decode/zlib"
  tail -c +17 "$seeds/archive_mount/f1.grz" | head -c 40 >> "$seeds/archive_decode/zlib"
  printf '\x00\x00\x02\x00\x01\x00\x02\x00\xff' > "$seeds/archive_decode/delta16"
fi
if [ -x build-fuzz/tools/fuzz/make_fuzz_seeds ]; then
  build-fuzz/tools/fuzz/make_fuzz_seeds "$seeds" >/dev/null
fi
# Images written by ImageMagick: the BMP and TGA kinds of the decoder tests (the kinds it does
# not write are among the seeds kept in tools/fuzz/seeds/images).
if command -v convert >/dev/null; then
  sh tests/d3dx9/images/make_images.sh tests/d3dx9/images "$seeds/images" >/dev/null
fi

# Targets that unwind out of fatal errors leak what the unwound code held (FuzzFatal.h), so
# leak detection is off for all.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
root=$PWD/build-fuzz
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  mkdir -p "$root/corpus/$name" "$root/seeds/$name" "$root/run/$name"
  dirs=("$root/corpus/$name" "$root/seeds/$name")
  [ -d "tools/fuzz/seeds/$name" ] && dirs+=("$PWD/tools/fuzz/seeds/$name")
  rm -f "$root/$name"-crash-* "$root/$name"-oom-* "$root/$name"-timeout-*  # a previous run's
  echo "== $t for ${SECONDS_EACH}s"
  # Run in a directory of its own, so that files a target opens by name (sub-scenes,
  # included scripts) are looked up where nothing of the project lies.
  (cd "$root/run/$name" && "$root/tools/fuzz/$t" -max_total_time="$SECONDS_EACH" -max_len=65536 \
     -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$root/$name-" "${dirs[@]}") 2>&1 \
    | grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY|.*ERROR|.*deadly signal|Test unit written)' || true
  for f in "$root/$name"-crash-* "$root/$name"-oom-* "$root/$name"-timeout-*; do
    if [ -e "$f" ]; then echo "fuzz.sh: $f"; status=1; fi
  done
done
exit $status
