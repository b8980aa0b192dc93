#!/usr/bin/env bash
# e2e.sh CASE DEMO XCLOSE: runs the program DEMO in a fresh folder on a virtual display of its own
# for one case, answering its boxes as a user would, and checks its exit code and standard
# error. The program runs in its own session, so a stuck one is killed with its whole group.
set -u
case_name=$1 demo=$2 xclose=$3
source "$(dirname "$0")/e2e_common.sh"
e2e_setup
cd "$work"

# long_show yes|no: starts a show that waits ten minutes, answers the question, and sets main
# to the main window once it has been up for a second.
long_show() {
  printf 'wait 600000\n' >demo.qsx
  start "$demo"
  answer "$1"
  main=$(wait_for 20 find_main) || fail "no main window"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "ended by itself"
}

case $case_name in
  cancel)
    cancel_at_question "$demo"
    ;;
  no-script)
    start "$demo"
    answer no
    finish 20
    expect 0 "$question"
    ;;
  invalid-command)
    printf 'wait 10\r\nbogus 1 2\r\n' >demo.qsx
    start "$demo"
    answer no
    line="Error loading script: Invalid command 'bogus 1 2' in script demo.qsx, line 2!"
    wait_line "$line" || fail "no script error"
    box=$(wait_for 20 find_box "Error loading script") || fail "no script error box"
    press "$box" Return
    finish 20
    expect 0 "$question
$line"
    ;;
  escape-fullscreen)
    long_show yes
    press "$main" Escape
    finish 20
    expect 0 "$question"
    ;;
  close-window)
    long_show no
    "$xclose" "$main" || fail "xclose failed"
    finish 20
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
    start "$demo"
    answer no
    wait_for 20 find_main >/dev/null || fail "no main window"
    sleep 3
    import -window root shot.png || fail "no screenshot"
    finish 20
    expect 0 "$question"
    # Each probe: x y and the colour under the half-transparent green layer (128/255 green).
    check shot.png 2 <<'PROBES'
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
