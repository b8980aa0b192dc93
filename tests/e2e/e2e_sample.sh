#!/usr/bin/env bash
# e2e_sample.sh CASE BUILD_DIR: the sample show as a user runs it, on a virtual display of its
# own: the program with its archive appended (BUILD_DIR/sample-packed/demo) from an empty
# folder, or the loose show from its folder (BUILD_DIR/sample) with BUILD_DIR/demo.
#   plays-through  the packed program plays the whole show and ends by itself with code 0,
#                  leaving nothing behind in the folder it ran from
#   escape         Escape in the middle of the loose show ends it cleanly with code 0
#   cancel         Cancel at the question ends with "User Abort" and code 5
set -u
case_name=$1 build=$2
source "$(dirname "$0")/e2e_common.sh"

work=$(mktemp -d)
logs=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null
  stop_own_display
  rm -rf "$work" "$logs"
}
trap cleanup EXIT
start_own_display "$logs/xvfb.txt" || { echo "FAIL ($case_name): no display"; cat "$logs/xvfb.txt"; exit 1; }

question='Demo: Would you like to run in fullscreen mode?'

fail() {
  echo "FAIL ($case_name): $*"
  echo "--- standard error:"
  cat "$logs/err.txt" 2>/dev/null
  exit 1
}

wait_for() {  # wait_for SECONDS COMMAND...: prints what COMMAND finds, waiting for it
  local seconds=$1 id i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    id=$("$@")
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}



start() {  # start PROGRAM: runs it in the current folder, in a session of its own
  setsid "$1" >"$logs/out.txt" 2>"$logs/err.txt" &
  pid=$!
}

finish() {  # finish SECONDS: waits for the program to end and sets rc, or kills it and fails
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      rc=$?
      pid=""
      return 0
    fi
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  fail "still running after $1 s; killed"
}

expect() {  # expect CODE EXPECTED_STDERR
  [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"
  [ "$(cat "$logs/err.txt")" = "$2" ] || fail "standard error differs; expected:
$2"
}

[ -x "$build/sample-packed/demo" ] && [ -f "$build/sample/demo.qsx" ] || fail "the sample show is not built"

case $case_name in
  plays-through)
    cd "$work"
    begin=$(date +%s)
    start "$build/sample-packed/demo"
    click_no "$(wait_for 20 find_box Demo)" || fail "no question box"
    wait_for 20 find_main >/dev/null || fail "no main window"
    finish 120
    expect 0 "$question"
    took=$(($(date +%s) - begin))
    [ "$took" -ge 50 ] || fail "the show ended after $took s; it lasts about a minute"
    [ -z "$(ls -A "$work")" ] || fail "files left behind: $(ls -A "$work")"
    ;;
  escape)
    cd "$build/sample"
    start "$build/demo"
    click_no "$(wait_for 20 find_box Demo)" || fail "no question box"
    main=$(wait_for 20 find_main) || fail "no main window"
    sleep 8
    kill -0 "$pid" 2>/dev/null || fail "ended before Escape"
    press "$main" Escape
    finish 10
    expect 0 "$question"
    ;;
  cancel)
    cd "$work"
    start "$build/sample-packed/demo"
    press "$(wait_for 20 find_box Demo)" Escape || fail "no question box"
    box=$(wait_for 20 find_box Demo) || fail "no User Abort box"
    press "$box" Return
    finish 20
    expect 5 "$question
User AbortDemo: User Abort"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
