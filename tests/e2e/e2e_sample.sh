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
# The program's output goes to a folder apart: the packed show's folder must stay empty, and
# the loose show's folder is the build's.
e2e_setup "$(mktemp -d)"

[ -x "$build/sample-packed/demo" ] && [ -f "$build/sample/demo.qsx" ] || fail "the sample show is not built"

case $case_name in
  plays-through)
    cd "$work"
    begin=$(date +%s)
    start "$build/sample-packed/demo"
    answer no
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
    answer no
    main=$(wait_for 20 find_main) || fail "no main window"
    sleep 8
    kill -0 "$pid" 2>/dev/null || fail "ended before Escape"
    press "$main" Escape
    finish 10
    expect 0 "$question"
    ;;
  cancel)
    cd "$work"
    cancel_at_question "$build/sample-packed/demo"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
