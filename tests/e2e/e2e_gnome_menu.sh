#!/usr/bin/env bash
# The tray on GNOME Shell with the AppIndicator extension (Ubuntu's default desktop), run as the X11
# window manager of the virtual display with private session and system buses: a right click on the
# icon in the top bar shows the tray menu's three entries, its hide/show entry hides the player, a
# double click on the icon brings it back (the extension sends Activate for double clicks only), a
# single click opens the menu and leaves the player alone, the about entry opens the about box, and
# the exit entry ends the program with code 0.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
xsession_start || fail "no X session"

# GNOME Shell's session: private directories and buses, the extension switched on.
XS_HOME=$(mktemp -d)
export HOME="$XS_HOME/home" XDG_CONFIG_HOME="$XS_HOME/config" XDG_CACHE_HOME="$XS_HOME/cache"
export XDG_DATA_HOME="$XS_HOME/data" XDG_RUNTIME_DIR="$XS_HOME/run" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --address="unix:path=$XS_HOME/bus" >/dev/null 2>&1 &
_XS_PIDS+=($!)
# The shell asks the system bus for the login manager and fails to start without one.
dbus-daemon --config-file=/usr/share/dbus-1/session.conf --nofork --address="unix:path=$XS_HOME/sysbus" >/dev/null 2>&1 &
_XS_PIDS+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XS_HOME/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XS_HOME/sysbus"
for _ in $(seq 1 50); do [[ -S "$XS_HOME/bus" && -S "$XS_HOME/sysbus" ]] && break; sleep 0.1; done
EXT=ubuntu-appindicators@ubuntu.com
[[ -d /usr/share/gnome-shell/extensions/$EXT ]] || fail "the AppIndicator extension is not installed"
gsettings set org.gnome.shell enabled-extensions "['$EXT']" || fail "gsettings"
gnome-shell --x11 --replace >"$WORK/shell.log" 2>&1 &
_XS_PIDS+=($!)
host=""
for _ in $(seq 1 300); do
  host=$(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered \
    2>/dev/null | grep -o 'boolean true')
  [[ -n "$host" ]] && break
  sleep 0.1
done
[[ -n "$host" ]] || fail "GNOME Shell's StatusNotifier host did not come up: $(tail -20 "$WORK/shell.log")"
sleep 2
xdotool key Escape  # the shell starts in its overview
start_servers ok

# The icon sits at the right of the top bar, left of the system menu.
ICON_X=955 ICON_Y=15
# Entries of the menu that opens under the icon, in the top bar's fixed layout on a 1024x768 screen.
entry_y() { echo $((27 + 40 * $1)); }
ENTRY_X=880
menu_area() { crop_sum "$1" 800 40 220 130; }
# open_menu <name> <button>: clicks the icon and checks a menu came up there
open_menu() {
  local before after
  before=$(shot "before-$1") || fail "no screenshot"
  xdotool mousemove $ICON_X $ICON_Y sleep 0.3 click "$2"
  sleep 1.2
  after=$(shot "$1") || fail "no screenshot"
  convert "$after" -crop 400x200+624+0 +repage "$ARTIFACTS/$TEST_NAME-$1-menu.png"
  echo "menu ($1): $ARTIFACTS/$TEST_NAME-$1-menu.png"
  [[ "$(menu_area "$before")" != "$(menu_area "$after")" ]] || fail "no menu under the icon ($1)"
}
pick() { xdotool mousemove $ENTRY_X "$(entry_y "$1")" sleep 0.4 click 1; }
wait_mapped() {  # wait_mapped <window> <yes|no>
  for _ in $(seq 1 30); do
    if [[ "$2" == yes ]]; then [[ "$(map_state "$1")" == IsViewable ]] && return 0
    else [[ "$(map_state "$1")" != IsViewable ]] && return 0; fi
    sleep 0.1
  done
  return 1
}

start_player
win=$(wait_window '^Velnor$' 20) || fail "the player window did not map"
sleep 2

# 1. Right click: the menu; its hide/show entry sends the player to the tray.
open_menu right-click 3
# The three entries are light text on the menu's dark ground: each row has light pixels.
menu_png="$ARTIFACTS/$TEST_NAME-right-click-menu.png"
for i in 1 2 3; do
  light=$(convert "$menu_png" -crop "150x20+190+$(($(entry_y $i) - 10))" +repage -fx 'r > 0.7 ? 1 : 0' \
    -format '%[fx:mean*w*h]' info:)
  ((${light%.*} > 20)) || fail "entry $i of the menu shows no text ($light light pixels)"
done
# The host shows its own rendering of the exported menu; the player must not open its popup too.
for w in $(xwininfo -root -children 2>/dev/null | awk '/"velnor[^"]*" "Velnor"/ {print $1}'); do
  # (the player's own borderless window sits on the root as well: the shell gives it no frame)
  ((w == win)) && continue
  [[ "$(map_state "$w")" == IsViewable ]] && fail "the player opened its own popup as well: $(xwininfo -id "$w" | head -3)"
done
pick 2
wait_mapped "$win" no || fail "hide/show left the player on the screen"

# 2. A single click opens the menu (after the double-click time) and leaves the player in the tray.
open_menu single-click 1
[[ "$(map_state "$win")" != IsViewable ]] || fail "a single click on the icon brought the player back"
xdotool key Escape sleep 0.5

# 3. A double click on the icon brings the player back.
xdotool mousemove $ICON_X $ICON_Y sleep 0.3 click --repeat 2 --delay 80 1
wait_mapped "$win" yes || fail "a double click on the icon did not bring the player back"
sleep 1
xdotool key Escape sleep 0.3

# 4. About: the about box opens; Return closes it.
open_menu about 3
pick 1
sleep 1.5
about=$(xdotool search --onlyvisible --name '系统提示' 2>/dev/null | head -1)
shot about-box >/dev/null
[[ -n "$about" ]] || fail "the about entry opened no about box"
xdotool key Return sleep 0.7

# 5. Exit: the program ends with code 0.
open_menu exit 3
pick 3
wait_player_exit 10
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the menu's exit entry: $EXIT_CODE"
e2e_pass
