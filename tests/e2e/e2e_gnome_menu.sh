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
eventually 30 eval '[[ -S "$XS_HOME/bus" && -S "$XS_HOME/sysbus" ]]'
EXT=ubuntu-appindicators@ubuntu.com
[[ -d /usr/share/gnome-shell/extensions/$EXT ]] || fail "the AppIndicator extension is not installed"
gsettings set org.gnome.shell enabled-extensions "['$EXT']" || fail "gsettings"
gnome-shell --x11 --replace >"$WORK/shell.log" 2>&1 &
_XS_PIDS+=($!)
host_up() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered \
    2>/dev/null | grep -q 'boolean true'
}
eventually 60 host_up || fail "GNOME Shell's StatusNotifier host did not come up: $(tail -20 "$WORK/shell.log")"
overview_is() {  # <true|false>
  [[ "$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method \
    org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null)" == "(<$1>,)" ]]
}
# The shell starts in its overview; Escape leaves it, once the overview has finished coming in and
# takes keys: so Escape again, a second apart, until it has gone.
leave_overview() {
  overview_is false && return 0
  xdotool key Escape
  sleep 1
  overview_is false
}
eventually 30 overview_is true
eventually 60 leave_overview || fail "the shell stayed in its overview"
start_servers ok

# The icon sits at the right of the top bar, left of the system menu.
ICON_X=955 ICON_Y=15
# Entries of the menu that opens under the icon, in the top bar's fixed layout on a 1024x768 screen.
entry_y() { echo $((27 + 40 * $1)); }
ENTRY_X=880
menu_area() { crop_sum "$1" 800 40 220 130; }
# menu_steady <name> <area checksum | any> [=]: a screenshot (SHOT) whose menu area differs from the
# given one (with "=": equals it; with "any": whatever it shows) and is the same as in the one
# before, so that a menu is caught at the end of its opening or closing animation, not half drawn
MENU_PREV=""
menu_steady() {
  local prev=$MENU_PREV now
  SHOT=$(shot "$1") || return 1
  now=$(menu_area "$SHOT")
  MENU_PREV=$now
  [[ "$now" == "$prev" ]] || return 1
  [[ "$2" == any ]] && return 0
  if [[ "${3:-}" == = ]]; then [[ "$now" == "$2" ]]; else [[ "$now" != "$2" ]]; fi
}
# menu_closed: waits until the menu area is as before any menu opened
menu_closed() { MENU_PREV=""; eventually 30 menu_steady closed "$NO_MENU" =; }
# open_menu <name> <button>: clicks the icon and checks a menu came up there
open_menu() {
  local before after
  before=$(shot "before-$1") || fail "no screenshot"
  xdotool mousemove $ICON_X $ICON_Y sleep 0.3 click "$2"
  MENU_PREV=""
  eventually 30 menu_steady "$1" "$(menu_area "$before")"
  after=$SHOT
  [[ -n "$after" ]] || fail "no screenshot"
  convert "$after" -crop 400x200+624+0 +repage "$ARTIFACTS/$TEST_NAME-$1-menu.png"
  echo "menu ($1): $ARTIFACTS/$TEST_NAME-$1-menu.png"
  [[ "$(menu_area "$before")" != "$(menu_area "$after")" ]] || fail "no menu under the icon ($1)"
}
pick() { xdotool mousemove $ENTRY_X "$(entry_y "$1")" sleep 0.4 click 1; }

start_player
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 painted "$win" start
NO_MENU=$(menu_area "$SHOT")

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
# The menu shows the click has been taken; the player is watched a while longer for a wrong show.
sleep 1
[[ "$(map_state "$win")" != IsViewable ]] || fail "a single click on the icon brought the player back"
xdotool key Escape
menu_closed

# 3. A double click on the icon brings the player back.
xdotool mousemove $ICON_X $ICON_Y sleep 0.3 click --repeat 2 --delay 80 1
wait_mapped "$win" yes || fail "a double click on the icon did not bring the player back"
# The first click of the two may have opened the menu: once the top right has settled, Escape.
MENU_PREV=""
eventually 30 menu_steady after-double-click any
xdotool key Escape
menu_closed

# 4. About: the about box opens; Return closes it.
open_menu about 3
pick 1
about=""
eventually 30 eval 'about=$(xdotool search --onlyvisible --name "系统提示" 2>/dev/null | head -1); [[ -n "$about" ]]'
shot about-box >/dev/null
[[ -n "$about" ]] || fail "the about entry opened no about box"
xdotool key Return
eventually 30 eval '[[ -z "$(xdotool search --onlyvisible --name "系统提示" 2>/dev/null)" ]]'
menu_closed

# 5. Exit: the program ends with code 0.
open_menu exit 3
pick 3
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the menu's exit entry: $EXIT_CODE"
e2e_pass
