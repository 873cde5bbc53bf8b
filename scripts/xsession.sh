# Sourced by scripts and end-to-end tests: a private virtual X display with a window manager and,
# on request, a tray host.
#   xsession_start [--tray | --sni PANEL_XML]   sets DISPLAY; xsession_stop tears everything down.
# XS_SCREEN sets the virtual screen's size and depth (1024x768x24).
# --tray docks through XEmbed (trayer, no D-Bus session). --sni starts a private session bus and
# Xfce's panel configured by PANEL_XML, whose status tray is a StatusNotifierItem host; it exports
# DBUS_SESSION_BUS_ADDRESS and private XDG directories (XS_HOME).

_XS_PIDS=()

xsession_start() {
  local want_tray=0 sni_xml=""
  [[ "${1:-}" == "--tray" ]] && want_tray=1
  [[ "${1:-}" == "--sni" ]] && sni_xml=$2
  # The server picks a free display number itself and writes it once it listens: tests that run at
  # the same time never race for the same number, and nothing waits for a fixed time.
  local numfile n="" i
  numfile=$(mktemp)
  # -noreset: by default the server resets whenever its last client leaves, which wipes the root
  # window's properties (the resources a test merged, among them) in a gap between two clients.
  Xvfb -displayfd 3 -screen 0 "${XS_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
  _XS_PIDS+=($!)
  for i in $(seq 1 600); do
    n=$(tr -dc 0-9 <"$numfile")
    [[ -n "$n" ]] && break
    kill -0 "${_XS_PIDS[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  [[ -n "$n" ]] || { echo "Xvfb did not come up" >&2; return 1; }
  export DISPLAY=":$n"
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not answer on $DISPLAY" >&2; return 1; }
  # No D-Bus session: Qt then docks its tray icon through XEmbed, which trayer hosts. An address that
  # leads nowhere rather than none, or the D-Bus library would start a session bus of its own for the
  # display (autolaunch), which outlives the test.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velnor-no-session-bus"
  openbox --sm-disable >/dev/null 2>&1 &
  _XS_PIDS+=($!)
  # Bounds are generous: on a loaded machine these come up late, never early.
  for i in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  if ((want_tray)); then
    trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 28 \
      --SetDockType true --transparent false >/dev/null 2>&1 &
    _XS_PIDS+=($!)
    for i in $(seq 1 300); do
      xprop -root 2>/dev/null | grep -q '_NET_SYSTEM_TRAY' && break
      xwininfo -root -tree 2>/dev/null | grep -qi trayer && break
      sleep 0.1
    done
    sleep 0.5
  fi
  if [[ -n "$sni_xml" ]]; then _xsession_sni "$sni_xml" || return 1; fi
}

_xsession_sni() {
  XS_HOME=$(mktemp -d)
  local conf="$XS_HOME/config/xfce4/xfconf/xfce-perchannel-xml" i
  mkdir -p "$conf" "$XS_HOME/run" && chmod 700 "$XS_HOME/run"
  cp "$1" "$conf/xfce4-panel.xml"
  # The bus and everything it starts (xfconfd) see only the private directories.
  export XDG_CONFIG_HOME="$XS_HOME/config" XDG_CACHE_HOME="$XS_HOME/cache" XDG_DATA_HOME="$XS_HOME/data"
  export XDG_RUNTIME_DIR="$XS_HOME/run" NO_AT_BRIDGE=1
  dbus-daemon --session --nofork --address="unix:path=$XS_HOME/bus" >/dev/null 2>&1 &
  _XS_PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XS_HOME/bus"
  for i in $(seq 1 300); do [[ -S "$XS_HOME/bus" ]] && break; sleep 0.1; done
  xfce4-panel --disable-wm-check >"$XS_HOME/panel.log" 2>&1 &
  _XS_PIDS+=($!)
  for i in $(seq 1 300); do
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
      string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.1
  done
  echo "no StatusNotifierItem host came up: $(cat "$XS_HOME/panel.log")" >&2
  return 1
}

xsession_stop() {
  local p
  for ((i = ${#_XS_PIDS[@]} - 1; i >= 0; i--)); do
    p=${_XS_PIDS[$i]}
    kill "$p" 2>/dev/null || true
  done
  for p in "${_XS_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  _XS_PIDS=()
  # Bus-activated helpers (xfconfd, the accessibility bus) end with their bus; their files go now.
  if [[ -n "${XS_HOME:-}" ]]; then rm -rf "$XS_HOME"; XS_HOME=""; fi
}
