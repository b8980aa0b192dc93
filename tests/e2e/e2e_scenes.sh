#!/usr/bin/env bash
# e2e_scenes.sh CASE DEMO CONTENT: runs the program DEMO in a fresh folder on its own virtual
# display with a show of two 3D scenes (written by the program CONTENT), music and an image
# layer: the first scene plays, cross-fades into the second, and the show ends. Screenshots
# taken during the still stretches are checked against the scenes' colours.
set -u
case_name=$1 demo=$2 content=$3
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

wait_for() {  # wait_for COMMAND...: prints what COMMAND prints once it prints something
  local id i
  for ((i = 0; i < 300; i++)); do
    id=$("$@")
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}


finish() {  # finish SECONDS: waits for the program to end and sets rc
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
  fail "still running after $1 s"
}

# pixel SHOT X Y: prints "r g b" of the pixel.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# near "R G B" "R G B": true when every channel is within 3.
near() {
  local a b i
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  for i in 0 1 2; do
    [ $(( a[i] > b[i] ? a[i] - b[i] : b[i] - a[i] )) -le 3 ] || return 1
  done
}

# check SHOT: every probe "x y r g b" on standard input shows its colour in SHOT.
check() {
  local x y r g b got
  while read -r x y r g b; do
    got=$(pixel "$1" "$x" "$y")
    near "$got" "$r $g $b" || fail "$1: pixel $x,$y is $got, expected $r $g $b"
  done
}

# shot_when NAME X Y R G B: screenshots until the probe shows the colour (the show's clock
# starts after loading, so its stretches are found by what they show).
shot_when() {
  local i got
  for ((i = 0; i < 150; i++)); do
    import -window root "$1" 2>/dev/null || fail "no screenshot"
    got=$(pixel "$1" "$2" "$3")
    near "$got" "$4 $5 $6" && return 0
    sleep 0.2
  done
  fail "$1: pixel $2,$3 never showed $4 $5 $6 (last $got)"
}

case $case_name in
  show)
    "$content" . || fail "no content"
    convert -size 100x50 'xc:rgb(0,255,0)' badge.png
    # 0 - 5 s the first scene with the badge on top; 5 - 6 s the cross-fade; 6 - 11 s the
    # second scene; the show ends at 11 s.
    cat >demo.qsx <<'SHOW'
loadmusic tune.mp3 tune
loadscene first.vxm one
loadscene second.vxm two
loadimage badge.png badge
settime 0
playmusic tune 0
playscene one
setscenetime 0
setlayer badge 5
setlayerpos 5 20 20
waituntil 5000
xfadescene two 1000 0
waituntil 11000
SHOW
    setsid "$demo" >out.txt 2>err.txt &
    pid=$!
    box=$(wait_for find_box Demo) || fail "no question box"
    click_no "$box"
    wait_for find_main >/dev/null || fail "no main window"
    # The first scene: red around a blue square of 120 by 120 pixels in the middle
    # (the camera's 90 degrees span the 600 rows; columns are squeezed by 4/3).
    shot_when first.png 400 300 0 0 192
    sleep 1
    import -window root first.png || fail "no screenshot"
    check first.png <<'PROBES'
400 300 0 0 192
345 300 0 0 192
335 300 192 0 0
400 235 192 0 0
400 500 192 0 0
750 550 192 0 0
40 30 0 255 0
PROBES
    # The second scene: yellow around a cyan square twice as large.
    shot_when second.png 400 200 0 192 192
    sleep 1
    import -window root second.png || fail "no screenshot"
    check second.png <<'PROBES'
400 300 0 192 192
400 200 0 192 192
400 170 192 192 0
230 300 192 192 0
750 550 192 192 0
40 30 0 255 0
PROBES
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc"
    [ "$(cat err.txt)" = "$question" ] || fail "standard error differs"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
