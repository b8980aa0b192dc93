#!/usr/bin/env bash
# Builds the libFuzzer targets of tools/fuzz with clang into build-fuzz and runs each for
# FUZZ_SECONDS (default 60) from a seed corpus of small archives made by the archive writer.
# Crashes are left in build-fuzz/ as crash-* files; the exit status is non-zero on any.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
cmake -S tools/fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}"
BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh >/dev/null
writer="${BUILD_DIR:-build}/tools/archivewriter/archivewriter"
seeds=build-fuzz/seeds
mkdir -p "$seeds/mount" "$seeds/decode" build-fuzz/corpus/mount build-fuzz/corpus/decode
printf 'wait 100\nplayscene intro\n' > "$seeds/a.txt"
head -c 300 /dev/urandom > "$seeds/b.bin"
for f in 0 1 0x10000 0x20001 0x30001; do
  "$writer" -o "$seeds/mount/f$f.grz" -d "$f" -f "$f" "$seeds/a.txt=demo.qsx" "$seeds/b.bin=b" >/dev/null
  "$writer" -o "$seeds/mount/t$f.grz" -t -f "$f" "$seeds/a.txt=x" >/dev/null
done
# Decode seeds: a filter id, then the packed bytes of an entry as the writer made them.
printf '\x01\x00\x00\x00' > "$seeds/decode/zlib"; tail -c +17 "$seeds/mount/f1.grz" | head -c 40 >> "$seeds/decode/zlib"
printf '\x00\x00\x02\x00\x01\x00\x02\x00\xff' > "$seeds/decode/delta16"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
status=0
for t in mount decode; do
  echo "== fuzz_archive_$t for ${SECONDS_EACH}s"
  (cd build-fuzz && ./fuzz_archive_$t -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=10 \
     -print_final_stats=1 corpus/$t seeds/$t) 2>&1 | grep -E '^(#[0-9]+ *DONE|stat::|==|SUMMARY|.*ERROR)' || true
  ls build-fuzz/crash-* build-fuzz/oom-* build-fuzz/timeout-* 2>/dev/null && status=1
done
exit $status
