#!/usr/bin/env bash
# Builds the player, its tools and every benchmark in Release into build-bench/ (or
# $BENCH_BUILD_DIR), runs every tools/bench program (or only those named as arguments, without
# their "bench_" prefix) under a virtual X display without sound output, and prints one table
# of their result lines ("BENCH <row> | <figure> | <comparison>") with each program's peak
# memory and wall time. Each program's whole output is kept in
# <build dir>/bench-logs/, the table in <build dir>/bench-results.txt.
#
# The show (fps, and the slowest frames with the driver's shader cache off, empty and warm) and the
# start-up time play the sample show as the build makes it (sample/ and sample-packed/demo in
# the build tree), in both forms; until it is built the fps row says "not built" and the
# start-up is timed on examples/hello.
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

# The sample show as the build makes it: loose files, and the program with its archive.
show_dir=
[ -f "$BUILD_DIR/sample/demo.qsx" ] && show_dir=$BUILD_DIR/sample
show_packed=
[ -f "$BUILD_DIR/sample-packed/demo" ] && show_packed=$BUILD_DIR/sample-packed/demo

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

# Names given on the command line (as in "bash scripts/bench.sh show startup") run only those.
if [ $# -gt 0 ]; then
  chosen=()
  for program in "${programs[@]}"; do
    case " $* " in *" ${program##*/bench_} "*) chosen+=("$program") ;; esac
  done
  programs=("${chosen[@]}")
fi

load_start=$(cut -d' ' -f1 /proc/loadavg)
failed=0
results=$logs/results.txt
echo "BENCH row | figure | compared with, details" >"$results"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  # Each run: its log name and its arguments (the show and start-up benchmarks run once for
  # each form of the sample show).
  runs=("$name")
  case $name in
    bench_show|bench_startup)
      runs=()
      [ -n "$show_dir" ] && runs+=("$name:$show_dir")
      [ -n "$show_packed" ] && runs+=("$name-packed:$show_packed")
      [ ${#runs[@]} -eq 0 ] && { [ $name = bench_show ] && runs=("$name") || runs=("$name:$root/examples/hello"); }
      ;;
  esac
  for run in "${runs[@]}"; do
    log=${run%%:*}
    args=()
    [ "$run" != "$log" ] && args=("${run#*:}")
    echo "bench.sh: running $log" >&2
    status=ok
    (cd "$logs" && "$BUILD_DIR/tools/bench/benchrun" "$log" "$program" "${args[@]}") >"$logs/$log.log" 2>&1 ||
      status=failed
    rows=$(grep '^BENCH ' "$logs/$log.log" | grep -v '^BENCH peak memory: ' || true)
    if [ -n "$rows" ]; then
      echo "$rows" >>"$results"
    else
      # Most often a content error's box: its text is the program's last message.
      last=$(grep -v '^BENCH ' "$logs/$log.log" | tail -n 1 | tr '|' '/')
      echo "BENCH $log | no result | ${last:-see bench-logs/$log.log}" >>"$results"
      status=failed
    fi
    if [ $status = failed ]; then
      echo "bench.sh: $log failed (see $logs/$log.log)" >&2
      failed=1
    fi
  done
done
# Peak memory rows last, one per run.
cat "$logs"/bench_*.log | grep '^BENCH peak memory: ' >>"$results" || true

# The machine's load beside the figures: other work on it slows every row.
echo "bench.sh: $(date -u '+%F %H:%M UTC'), $(nproc) cores, load average $load_start at the start," \
  "$(cut -d' ' -f1 /proc/loadavg) at the end" \
  | tee "$BUILD_DIR/bench-results.txt"
# The table: row, figure, comparison, aligned on the widest row and figure.
awk -F' [|] ?' '
  { sub(/^BENCH /, ""); row[NR] = $1; fig[NR] = $2; cmp[NR] = $3
    if (length($1) > w1) w1 = length($1); if (length($2) > w2) w2 = length($2) }
  END { for (i = 1; i <= NR; ++i) printf "%-*s  %*s  %s\n", w1, row[i], w2, fig[i], cmp[i] }
' "$results" | tee -a "$BUILD_DIR/bench-results.txt"
exit $failed
