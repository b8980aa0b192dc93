#!/usr/bin/env bash
# e2e_archive.sh CASE DEMO ARCHIVEWRITER: runs a copy of the program DEMO in a fresh folder
# on its own virtual display, with its script coming from an archive (appended to the copy,
# or beside it) or from loose files named the Windows way. Each script holds one line that
# is not a command, so the script error box shows which script was read; the box is
# answered and the exit code and standard error are checked.
set -u
case_name=$1 demo=$2 writer=$3
source "$(dirname "$0")/e2e_common.sh"

work=$(mktemp -d)
cd "$work"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null
  stop_own_display
  rm -rf "$work"
}
trap cleanup EXIT
start_own_display xvfb.txt || { echo "FAIL ($case_name): no display"; cat xvfb.txt; exit 1; }

question='Demo: Would you like to run in fullscreen mode?'

fail() {
  echo "FAIL ($case_name): $*"
  echo "--- standard error:"
  cat err.txt 2>/dev/null
  exit 1
}

wait_box() {  # wait_box CAPTION: prints the box's window id
  local id i
  for ((i = 0; i < 200; i++)); do
    id=$(find_box "$1")
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

wait_line() {
  local i
  for ((i = 0; i < 200; i++)); do
    grep -qxF -- "$1" err.txt 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}



finish() {
  local i
  for ((i = 0; i < 200; i++)); do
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
  fail "still running after 20 s; killed"
}

# run PROGRAM EXPECTED_LINE: answers No, expects the script error EXPECTED_LINE, presses OK.
run() {
  setsid "$1" >out.txt 2>err.txt &
  pid=$!
  local box
  box=$(wait_box Demo) || fail "no question box"
  click_no "$box"
  wait_line "$2" || fail "no script error line"
  box=$(wait_box "Error loading script") || fail "no script error box"
  press "$box" Return
  finish
  [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
  [ "$(cat err.txt)" = "$question
$2" ] || fail "standard error differs; expected:
$question
$2"
}

error_line() { echo "Error loading script: Invalid command '$1' in script $2, line 1!"; }

printf 'loose 1\n' >demo.qsx  # always there, and always losing to an archive's demo.qsx
case $case_name in
  appended)
    printf 'appended 1\n' >packed.qsx
    "$writer" -o show -e "$demo" -f 0x10001 packed.qsx=demo.qsx >/dev/null || fail "archivewriter"
    run ./show "$(error_line 'appended 1' demo.qsx)"
    ;;
  sibling)
    cp "$demo" show.exe
    printf 'sibling 1\n' >packed.qsx
    "$writer" -o show.grz packed.qsx=demo.qsx >/dev/null || fail "archivewriter"
    run ./show.exe "$(error_line 'sibling 1' demo.qsx)"
    ;;
  sibling-no-extension)
    cp "$demo" show
    printf 'beside 1\n' >packed.qsx
    "$writer" -o show.grz -t -f 0 packed.qsx=demo.qsx >/dev/null || fail "archivewriter"
    run ./show "$(error_line 'beside 1' demo.qsx)"
    ;;
  windows-names)
    # Loose files named as on Windows: backslashes and another letter case.
    cp "$demo" show
    printf 'include Scripts\\Part.QSX\n' >demo.qsx
    mkdir scripts
    printf 'partline 1\n' >scripts/part.qsx
    run ./show "$(error_line 'partline 1' 'Scripts\Part.QSX')"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
