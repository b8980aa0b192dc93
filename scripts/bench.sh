#!/usr/bin/env bash
# Builds the player, its tools and every benchmark in Release into build-bench/ (or
# $BENCH_BUILD_DIR), runs every tools/bench program under a virtual X display without sound
# output, and prints one table of their result lines ("BENCH <row> | <figure> | <comparison>")
# with each program's peak memory and wall time. Each program's whole output is kept in
# <build dir>/bench-logs/, the table in <build dir>/bench-results.txt.
#
# The sample show's fps and the start-up time play the sample show's generated content when
# the build made it (a demo.qsx under a "sample" folder of the build tree); until then the fps
# row says "not built" and the start-up is timed on examples/hello.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$root/$BUILD_DIR ;; esac

if [ -z "${BENCH_RUN_STAGE:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
  # One display for the whole run: the start-up and show benchmarks open windows.
  export BENCH_RUN_STAGE=1
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" "$@"
fi

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
logs=$BUILD_DIR/bench-logs
rm -rf "$logs"
mkdir -p "$logs"

show=$(find "$BUILD_DIR" -path '*sample*' -name demo.qsx -print 2>/dev/null | sort | head -n 1)
show_dir=${show:+$(dirname "$show")}

# The headline rows first, in this order; then every other benchmark by name.
first=(archive script sceneload mesh show d3d9 startup)
programs=()
for n in "${first[@]}"; do
  [ -x "$BUILD_DIR/tools/bench/bench_$n" ] && programs+=("$BUILD_DIR/tools/bench/bench_$n")
done
for program in "$BUILD_DIR"/tools/bench/bench_*; do
  [ -x "$program" ] || continue
  case " ${first[*]} " in *" ${program##*/bench_} "*) continue ;; esac
  programs+=("$program")
done

failed=0
results=$logs/results.txt
echo "BENCH row | figure | compared with, details" >"$results"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  args=()
  case $name in
    bench_show) [ -n "$show_dir" ] && args=("$show_dir") ;;
    bench_startup) args=("${show_dir:-$root/examples/hello}") ;;
  esac
  echo "bench.sh: running $name" >&2
  if ! (cd "$logs" && "$BUILD_DIR/tools/bench/benchrun" "$name" "$program" "${args[@]}") \
      >"$logs/$name.log" 2>&1; then
    echo "bench.sh: $name failed (see $logs/$name.log)" >&2
    echo "BENCH $name | failed | see bench-logs/$name.log" >>"$results"
    failed=1
  fi
  if grep -q '^BENCH ' "$logs/$name.log"; then
    grep '^BENCH ' "$logs/$name.log" | grep -v '^BENCH peak memory: ' >>"$results" || true
  else
    echo "BENCH $name | (no result lines) | see bench-logs/$name.log" >>"$results"
  fi
done
# Peak memory rows last, one per program.
cat "$logs"/bench_*.log | grep '^BENCH peak memory: ' >>"$results" || true

echo "bench.sh: $(date -u '+%F %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)" \
  | tee "$BUILD_DIR/bench-results.txt"
# The table: row, figure, comparison, aligned on the widest row and figure.
awk -F' [|] ?' '
  { sub(/^BENCH /, ""); row[NR] = $1; fig[NR] = $2; cmp[NR] = $3
    if (length($1) > w1) w1 = length($1); if (length($2) > w2) w2 = length($2) }
  END { for (i = 1; i <= NR; ++i) printf "%-*s  %*s  %s\n", w1, row[i], w2, fig[i], cmp[i] }
' "$results" | tee -a "$BUILD_DIR/bench-results.txt"
exit $failed
