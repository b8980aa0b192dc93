#!/usr/bin/env bash
# e2e_scenes.sh CASE DEMO CONTENT: runs the program DEMO in a fresh folder on its own virtual
# display with a show of two 3D scenes (written by the program CONTENT), music and an image
# layer: the first scene plays, cross-fades into the second, and the show ends. Screenshots
# taken during the still stretches are checked against the scenes' colours.
set -u
case_name=$1 demo=$2 content=$3
source "$(dirname "$0")/e2e_common.sh"
e2e_setup
cd "$work"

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
    start "$demo"
    answer no
    wait_for 30 find_main >/dev/null || fail "no main window"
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
    expect 0 "$question"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
