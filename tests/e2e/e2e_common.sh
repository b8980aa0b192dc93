# Sourced by the end-to-end scripts: starts a virtual X display of the script's own and exports
# DISPLAY. The server picks a free number itself (-displayfd), so runs that start at the same
# moment on one machine never share or fight over a display (xvfb-run -a can race there).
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
