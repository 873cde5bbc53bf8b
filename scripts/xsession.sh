# Sourced by scripts and end-to-end tests: a private virtual X display with a window manager and,
# on request, a tray host.
#   xsession_start [--tray]   sets DISPLAY; xsession_stop tears everything down.

_XS_PIDS=()

xsession_start() {
  local want_tray=0
  [[ "${1:-}" == "--tray" ]] && want_tray=1
  local n
  for n in $(seq 91 140); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then break; fi
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  _XS_PIDS+=($!)
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not come up on $DISPLAY" >&2; return 1; }
  # No D-Bus session: Qt then docks its tray icon through XEmbed, which trayer hosts.
  unset DBUS_SESSION_BUS_ADDRESS
  openbox --sm-disable >/dev/null 2>&1 &
  _XS_PIDS+=($!)
  for i in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  if ((want_tray)); then
    trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 28 \
      --SetDockType true --transparent false >/dev/null 2>&1 &
    _XS_PIDS+=($!)
    for i in $(seq 1 50); do
      xprop -root 2>/dev/null | grep -q '_NET_SYSTEM_TRAY' && break
      xwininfo -root -tree 2>/dev/null | grep -qi trayer && break
      sleep 0.1
    done
    sleep 0.5
  fi
}

xsession_stop() {
  local p
  for ((i = ${#_XS_PIDS[@]} - 1; i >= 0; i--)); do
    p=${_XS_PIDS[$i]}
    kill "$p" 2>/dev/null || true
  done
  for p in "${_XS_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  _XS_PIDS=()
}
