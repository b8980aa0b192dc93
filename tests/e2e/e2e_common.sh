# Sourced by the end-to-end scripts, after they set case_name: a fresh folder and a virtual X
# display of the script's own, running the program in a session of its own, finding and
# pressing its windows, checking how it ended and probing screenshots.
#
#   e2e_setup [LOGS]  makes the fresh folder $work (not entered) and starts the display; the
#                     program's output goes to $logs (LOGS when given, else $work). On exit
#                     the program's whole group is killed, the display stopped and both
#                     folders removed.
#   start PROGRAM     runs PROGRAM in the current folder, in a session of its own ($pid)
#   finish SECONDS    waits for it to end and sets rc; kills it and fails when it does not
#   expect CODE TEXT  rc is CODE and standard error is exactly TEXT
#   fail MESSAGE      reports the failure with standard error and the windows, and exits 1

question='Demo: Would you like to run in fullscreen mode?'
pid=""
work=""
logs=""

# start_own_display LOGFILE: starts the display and exports DISPLAY. The server picks a free
# number itself (-displayfd), so runs that start at the same moment on one machine never
# share or fight over a display (xvfb-run -a can race there).
own_display_pid=""
stop_own_display() { [ -n "$own_display_pid" ] && kill "$own_display_pid" 2>/dev/null; own_display_pid=""; }
start_own_display() {
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fd_file" 2>"$1" &
  own_display_pid=$!
  local i
  for ((i = 0; i < 200; i++)); do
    grep -q '^[0-9][0-9]*$' "$fd_file" 2>/dev/null && break
    sleep 0.05
  done
  if ! grep -q '^[0-9][0-9]*$' "$fd_file"; then
    rm -f "$fd_file"
    return 1
  fi
  export DISPLAY=":$(cat "$fd_file")"
  rm -f "$fd_file"
}

e2e_cleanup() {
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null
  stop_own_display
  [ -n "$work" ] && rm -rf "$work"
  [ -n "$logs" ] && [ "$logs" != "$work" ] && rm -rf "$logs"
}

e2e_setup() {
  work=$(mktemp -d)
  logs=${1:-$work}
  trap e2e_cleanup EXIT
  start_own_display "$logs/xvfb.txt" || { echo "FAIL ($case_name): no display"; cat "$logs/xvfb.txt"; exit 1; }
}

fail() {
  echo "FAIL ($case_name): $*"
  echo "--- standard error:"
  cat "$logs/err.txt" 2>/dev/null
  echo "--- windows:"
  xwininfo -root -tree 2>/dev/null | grep '"' | head -20
  exit 1
}

start() {
  setsid "$1" >"$logs/out.txt" 2>"$logs/err.txt" &
  pid=$!
}

finish() {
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

expect() {
  [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"
  [ "$(cat "$logs/err.txt")" = "$2" ] || fail "standard error differs; expected:
$2"
}

# wait_for SECONDS COMMAND...: prints what COMMAND prints once it prints something; false
# when it prints nothing within SECONDS.
wait_for() {
  local seconds=$1 id i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    id=$("$@")
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# wait_line TEXT [SECONDS]: waits until standard error holds the line TEXT.
wait_line() {
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    grep -qxF -- "$1" "$logs/err.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# A message box is a window titled with its caption and without WM_CLASS; the main window,
# also titled "Demo", has a class.
find_box() {  # find_box [CAPTION]: the id of the box titled CAPTION (default "Demo")
  xwininfo -root -tree 2>/dev/null | awk -v t="\"${1:-Demo}\": ()" 'index($0, t) {print $1; exit}'
}
find_main() { xwininfo -root -tree 2>/dev/null | awk '/"Demo": \("/ {print $1; exit}'; }

press() { xdotool windowfocus --sync "$1" key "$2"; }  # press WINDOW KEY

# The question's buttons are Yes, No, Cancel from left to right, No in the middle.
click_no() {  # click_no BOX
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH / 2)) $((HEIGHT - 27)) click 1
}

# answer yes|no|cancel: answers the fullscreen question once its box is there.
answer() {
  local box
  box=$(wait_for 20 find_box Demo) || fail "no question box"
  case $1 in
    yes) press "$box" Return ;;
    no) click_no "$box" ;;
    cancel) press "$box" Escape ;;
  esac
}

# cancel_at_question PROGRAM: starts PROGRAM in the current folder, presses Cancel at the
# question and OK at the "User Abort" box, and expects exit code 5.
cancel_at_question() {
  start "$1"
  answer cancel
  wait_line "Demo: User Abort" || fail "no User Abort line"
  local box
  box=$(wait_for 20 find_box Demo) || fail "no User Abort box"
  press "$box" Return
  finish 20
  expect 5 "$question
User Abort
Demo: User Abort"
}

# pixel SHOT X Y: prints "r g b" of the pixel.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# near "R G B" "R G B" [TOLERANCE]: true when every channel is within TOLERANCE (3 unless given).
near() {
  local a b i
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  for i in 0 1 2; do
    [ $(( a[i] > b[i] ? a[i] - b[i] : b[i] - a[i] )) -le "${3:-3}" ] || return 1
  done
}

# check SHOT [TOLERANCE]: every probe "x y r g b" on standard input shows its colour in SHOT.
check() {
  local x y r g b got
  while read -r x y r g b; do
    got=$(pixel "$1" "$x" "$y")
    near "$got" "$r $g $b" "${2:-3}" || fail "$1: pixel $x,$y is $got, expected $r $g $b"
  done
}
