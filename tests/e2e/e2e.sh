#!/usr/bin/env bash
# e2e.sh CASE DEMO XCLOSE: runs the program DEMO in a fresh folder on a virtual display of its own
# for one case, answering its boxes as a user would, and checks its exit code and standard
# error. The program runs in its own session, so a stuck one is killed with its whole group.
set -u
case_name=$1 demo=$2 xclose=$3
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
  echo "--- windows:"
  xwininfo -root -tree 2>/dev/null | grep '"' | head -20
  exit 1
}

# The caption of the box the next wait_for find_caption_box looks for.
box_caption=Demo
find_caption_box() { find_box "$box_caption"; }

# wait_for FUNCTION [SECONDS]: prints the id FUNCTION finds, waiting for it to appear.
wait_for() {
  local id i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    id=$($1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# wait_line TEXT [SECONDS]: waits until standard error holds the line TEXT.
wait_line() {
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    grep -qxF -- "$1" err.txt 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

start() {
  setsid "$demo" >out.txt 2>err.txt &
  pid=$!
}



answer() {  # answer yes|no|cancel
  local box
  box=$(wait_for find_caption_box) || fail "no question box"
  case $1 in
    yes) press "$box" Return ;;
    cancel) press "$box" Escape ;;
    no) click_no "$box" ;;
  esac
}

# finish SECONDS: waits for the program to end; sets rc (or kills it and fails).
finish() {
  local i
  for ((i = 0; i < ${1:-20} * 10; i++)); do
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
  fail "still running after ${1:-20} s; killed"
}

expect() {  # expect CODE EXPECTED_STDERR
  [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"
  [ "$(cat err.txt)" = "$2" ] || fail "standard error differs; expected:
$2"
}

case $case_name in
  cancel)
    start
    answer cancel
    wait_line "User AbortDemo: User Abort" || fail "no User Abort line"
    box=$(wait_for find_caption_box) || fail "no User Abort box"
    press "$box" Return
    finish
    expect 5 "$question
User AbortDemo: User Abort"
    ;;
  no-script)
    start
    answer no
    finish
    expect 0 "$question"
    ;;
  invalid-command)
    printf 'wait 10\r\nbogus 1 2\r\n' >demo.qsx
    start
    answer no
    line="Error loading script: Invalid command 'bogus 1 2' in script demo.qsx, line 2!"
    wait_line "$line" || fail "no script error"
    box_caption="Error loading script"
    box=$(wait_for find_caption_box) || fail "no script error box"
    press "$box" Return
    finish
    expect 0 "$question
$line"
    ;;
  escape-fullscreen)
    printf 'wait 600000\n' >demo.qsx
    start
    answer yes
    main=$(wait_for find_main) || fail "no main window"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "ended before Escape"
    press "$main" Escape
    finish
    expect 0 "$question"
    ;;
  close-window)
    printf 'wait 600000\n' >demo.qsx
    start
    answer no
    main=$(wait_for find_main) || fail "no main window"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "ended before the close request"
    "$xclose" "$main" || fail "xclose failed"
    finish
    expect 0 "$question"
    ;;
  image-layers)
    # Images, a colour and a frame sequence, moving and fading, then a still stretch from
    # 1.5 s to 4.5 s in which the picture is checked, then the end of the show.
    convert -size 800x600 'xc:rgb(0,0,200)' bg.png
    convert -size 200x100 'xc:rgb(255,0,0)' red.png
    convert -size 100x80 'xc:rgb(255,255,255)' f0.png
    convert -size 100x80 'xc:rgb(0,0,0)' f1.png
    printf '0 f0.png\n10000 f1.png\n' >anim.seq
    cat >demo.qsx <<'SHOW'
loadimage bg.png bg
loadimage red.png red
createcolor 0 255 0 green
loadimage anim.seq anim
setlayer bg -5
setlayer anim -1
setlayerpos -1 600 400
setlayer red 1
setlayerposdelta 1 200 100
setlayer green 2
setlayeralpha 2 0
setlayeralphadelta 2 0.5
waituntil 1500
setlayerpos 1 300 200
setlayerposdelta 1 0 0
setlayeralphadelta 2 0
setlayeralpha 2 0.5
waituntil 4500
SHOW
    start
    answer no
    main=$(wait_for find_main) || fail "no main window"
    sleep 3
    import -window root shot.png || fail "no screenshot"
    finish
    expect 0 "$question"
    # Each probe: x y and the colour under the half-transparent green layer (128/255 green).
    while read -r x y r g b; do
      got=$(convert shot.png -format "%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)]" info:)
      read -r gr gg gb <<<"$got"
      for pair in "$gr $r" "$gg $g" "$gb $b"; do
        set -- $pair
        [ $(( $1 > $2 ? $1 - $2 : $2 - $1 )) -le 2 ] || fail "pixel $x,$y is $got, expected $r $g $b"
      done
    done <<'PROBES'
10 10 0 128 100
350 250 127 128 0
299 250 0 128 100
650 450 127 255 127
599 450 0 128 100
PROBES
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
