#!/usr/bin/env bash
# e2e_archive.sh CASE DEMO ARCHIVEWRITER: runs a copy of the program DEMO in a fresh folder
# on its own virtual display, with its script coming from an archive (appended to the copy,
# or beside it) or from loose files named the Windows way. Each script holds one line that
# is not a command, so the script error box shows which script was read; the box is
# answered and the exit code and standard error are checked.
set -u
case_name=$1 demo=$2 writer=$3
source "$(dirname "$0")/e2e_common.sh"
e2e_setup
cd "$work"

# run PROGRAM EXPECTED_LINE: answers No, expects the script error EXPECTED_LINE, presses OK.
run() {
  start "$1"
  answer no
  wait_line "$2" || fail "no script error line"
  local box
  box=$(wait_for 20 find_box "Error loading script") || fail "no script error box"
  press "$box" Return
  finish 20
  expect 0 "$question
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
