# Sourced by the end-to-end scripts: a virtual X display of the script's own, and finding and
# pressing the program's windows on it.
#
# start_own_display starts the display and exports DISPLAY. The server picks a free number
# itself (-displayfd), so runs that start at the same moment on one machine never share or
# fight over a display (xvfb-run -a can race there).
# The caller's EXIT trap must call stop_own_display.
own_display_pid=""
stop_own_display() { [ -n "$own_display_pid" ] && kill "$own_display_pid" 2>/dev/null; own_display_pid=""; }
start_own_display() {  # start_own_display LOGFILE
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
