# Sourced by the Windows window tests and benches, before tools/wine-rig: a
# private Xvfb (and, with --wm, a window manager, so that a new window takes
# the focus as on a desktop). The rig's first program starts Wine's desktop
# process, which takes the display it is given then: a server started inside
# the rig came too late for it, and the first window of a run got no display
# driver.
#
#   source tests/windows/x_server.sh
#   start_x_server [--wm] || exit 2
#   tools/wine-rig --bind /tmp/.X11-unix -- ...
#
# Sets DISPLAY and adds it to CORVANE_WINE_ENV; the server and the manager
# stop when the shell that sourced this exits.
x_server_pid=""
x_wm_pid=""
stop_x_server() {
  [ -n "$x_wm_pid" ] && kill "$x_wm_pid" 2>/dev/null
  [ -n "$x_server_pid" ] && kill "$x_server_pid" 2>/dev/null
  wait $x_wm_pid $x_server_pid 2>/dev/null
  x_wm_pid="" x_server_pid=""
}
start_x_server() {
  local fd_file display=""
  fd_file=$(mktemp "${TMPDIR:-/tmp}/corvane-x.XXXXXX")
  trap stop_x_server EXIT
  # The server picks a free display number and says which.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
  x_server_pid=$!
  for _ in $(seq 200); do
    [ -s "$fd_file" ] && break
    sleep 0.05
  done
  display=$(head -1 "$fd_file" 2>/dev/null)
  rm -f "$fd_file"
  [ -n "$display" ] || { echo "x_server: Xvfb did not start" >&2; return 2; }
  export DISPLAY=":$display"
  export CORVANE_WINE_ENV="${CORVANE_WINE_ENV:-} DISPLAY=:$display"
  if [ "${1:-}" = --wm ]; then
    openbox >/dev/null 2>&1 &
    x_wm_pid=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
      sleep 0.1
    done
  fi
}
