# Sourced by the host sessions: an X server of the run's own under Xvfb, on the first free
# display from :200, and its clean end.
xvfb=
display=

# xvfb_start <geometry WxHxD> <log file>; exports DISPLAY.
xvfb_start() {
  local n lock owner
  # A lock whose server is gone is free (a run killed before its cleanup left it).
  for n in $(seq 200 260); do
    lock="/tmp/.X$n-lock"
    if [ -e "$lock" ]; then
      owner=$(tr -dc '0-9' < "$lock" 2>/dev/null || true)
      if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then rm -f "$lock" "/tmp/.X11-unix/X$n" 2>/dev/null || true; fi
    fi
    if [ ! -e "$lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=:$n; break; fi
  done
  [ -n "$display" ] || { echo "FAIL: no free display"; exit 1; }
  export DISPLAY=$display
  Xvfb "$display" -screen 0 "$1" -nolisten tcp > "$2" 2>&1 & xvfb=$!; disown
}

# Waits up to 10 s for the server to answer.
xvfb_wait() {
  local i
  for i in $(seq 50); do xwininfo -root > /dev/null 2>&1 && return 0; sleep 0.2; done
  return 0
}

# Xvfb removes its lock and socket when it ends on its own; killed, they stay behind and take
# the display number from every later run.
xvfb_stop() {
  local i
  [ -n "$xvfb" ] || return 0
  kill -TERM "$xvfb" 2>/dev/null || true
  for i in $(seq 50); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$xvfb" 2>/dev/null || true
  rm -f "/tmp/.X${display#:}-lock" "/tmp/.X11-unix/X${display#:}"
  xvfb=
}
