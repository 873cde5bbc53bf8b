#!/usr/bin/env bash
# The player is never lost: the window manager's close (Alt+F4 under openbox, which sends
# WM_DELETE_WINDOW) ends it as the close button does, with and without a tray host; SIGTERM, SIGINT
# and SIGHUP end it with exit code 0 and its icon leaves the tray; a second start without a stream
# brings the running player's window back (also from the tray) and ends without a second player.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

BUS_PID=""
lifecycle_cleanup() {
  [[ -n "$BUS_PID" ]] && kill "$BUS_PID" 2>/dev/null
  e2e_cleanup
}
trap lifecycle_cleanup EXIT

icon_docked() { icon=$(tray_icon); [[ -n "$icon" ]] && shown "$icon"; }
icon_gone() { [[ -z "$(tray_icon)" ]]; }
# up <case>: starts the player and waits for its window (WIN) and, with a tray host, its icon
up() {
  start_player "${@:2}"
  WIN=$(wait_window '^Velnor$' 30) ||
    fail "$1: the player window did not map (process: $(ps -o stat=,wchan= -p "$PLAYER_PID")): $(cat "$WORK/player.out")"
  # Keys and clicks go where the window manager has put the window, once it has.
  eventually 30 geometry_is "$WIN" 367 311 290 145 || fail "$1: the window was not placed: $GX,$GY"
}
# The window manager's key binding: the key goes to the focused window, which must be the player's.
focused() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$WIN" ]]; }
wm_close() {
  eventually 30 eval 'xdotool windowactivate "$WIN" 2>/dev/null; focused' || fail "the player window took no focus"
  xdotool key alt+F4
}
ends_with_0() {
  wait_player_exit 30
  [[ "$EXIT_CODE" == 0 ]] || fail "$1: exit code $EXIT_CODE, want 0 (the process ends as by its close button)"
}

start_servers ok

# 1. No tray host: nothing could bring a hidden window back, so the close must end the program.
xsession_start
up "WM close, no tray host"
wm_close
ends_with_0 "WM close, no tray host"
xsession_stop
_XS_PIDS=()

# 2. With a tray host the close ends it too, and the icon leaves.
xsession_start --tray
up "WM close, tray host"
eventually 30 icon_docked || fail "the tray icon did not dock"
shot before-close >/dev/null
wm_close
ends_with_0 "WM close, tray host"
eventually 30 icon_gone || fail "WM close, tray host: the icon stayed in the tray"

# 3. The signals a session, a terminal or a service manager sends.
for sig in TERM INT HUP; do
  up "SIG$sig"
  eventually 30 icon_docked || fail "SIG$sig: the tray icon did not dock"
  kill -s "$sig" "$PLAYER_PID"
  ends_with_0 "SIG$sig"
  eventually 30 icon_gone || fail "SIG$sig: the icon stayed in the tray"
done

# 4. A second start without a stream, on a private session bus.
dbus-daemon --session --fork --nopidfile --address="unix:path=$WORK/bus" --print-address=3 --print-pid=4 \
  3>"$WORK/bus.address" 4>"$WORK/bus.pid" || fail "dbus-daemon did not start"
BUS=$(head -1 "$WORK/bus.address")
BUS_PID=$(head -1 "$WORK/bus.pid")
players_on_bus() {
  dbus-send --bus="$BUS" --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -c 'org.mpris.MediaPlayer2.velnor'
}
up "second start" DBUS_SESSION_BUS_ADDRESS="$BUS"
first=$PLAYER_PID
eventually 30 icon_docked || fail "second start: the tray icon did not dock"
eventually 30 eval '[[ "$(players_on_bus)" == 1 ]]' || fail "the first player is not on the bus"
click_at "$WIN" 252 9  # hide to the tray
wait_mapped "$WIN" no || fail "second start: the hide button left the window on the screen"
env DBUS_SESSION_BUS_ADDRESS="$BUS" timeout 60 "$PLAYER_BIN" </dev/null >"$WORK/second.out" 2>&1
rc=$?
[[ "$rc" == 0 ]] || fail "second start: exit code $rc, want 0: $(cat "$WORK/second.out")"
wait_mapped "$WIN" yes || fail "second start: the first player's window did not come back"
[[ "$(players_on_bus)" == 1 ]] || fail "second start: $(players_on_bus) players on the bus"
kill -0 "$first" 2>/dev/null || fail "second start: the first player ended"
shot raised >/dev/null
click_at "$WIN" 279 9
ends_with_0 "second start: close button"
e2e_pass
