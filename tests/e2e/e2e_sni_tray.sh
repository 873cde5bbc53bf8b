#!/usr/bin/env bash
# The tray on a StatusNotifierItem host (Xfce's panel and its status tray, on a private session
# bus): the item registers with the watcher, its tooltip is the hint, a context activation opens
# the three-entry menu at the pointer, one activation leaves a hidden player hidden, two within the
# double-click interval bring it back (through the bus and by clicking the icon in the panel), and
# the menu's exit entry ends the program and takes the item away. The host's own clicks on the icon
# are used as well as calls on the bus.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
xsession_start --sni "$E2E_DIR/xfce4-panel.xml" || fail "no StatusNotifierItem host"
start_servers ok
# The item's Activate calls as the bus carries them: a click on the icon in the panel is seen to have
# been turned into one before the test watches for what it must not do.
dbus-monitor --session "type='method_call',interface='org.kde.StatusNotifierItem',member='Activate'" \
  >"$WORK/activate.log" 2>&1 &
MONITOR_PID=$!
trap 'kill "$MONITOR_PID" 2>/dev/null; e2e_cleanup' EXIT
activations() { grep -c 'member=Activate' "$WORK/activate.log"; }

watcher_items() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems 2>/dev/null | awk -F'"' '/string/ {print $2}'
}
# item_call <method> [args...] on the player's item
item_call() {
  dbus-send --session --print-reply --dest="$ITEM" /StatusNotifierItem "org.kde.StatusNotifierItem.$1" "${@:2}" >/dev/null
}
popup_windows() {
  xwininfo -root -children 2>/dev/null | awk '/"velnor[^"]*" "Velnor"/ {print $1, $(NF-1)}'
}
# new_menu → "<id> <WxH+X+Y>" of a popup of the player's that was not there before ($before), once
# the window system has given it its final size: three entries make it 50 to 120 px high (a popup
# can be mapped at a default size first and resized after)
new_menu() {
  comm -13 <(sort <<<"$before") <(popup_windows | sort) |
    awk '{split($2, g, "[x+]"); if (g[2] > 50 && g[2] < 120) {print; exit}}'
}
# menu_shown: a popup of the player's of the three-entry menu's height is on the screen (the menu
# of an earlier opening may be the same window, unmapped in between)
menu_shown() {
  local id geo
  while read -r id geo; do
    IFS='x+' read -r _ h _ <<<"$geo"
    ((h > 50 && h < 120)) && shown "$id" && return 0
  done < <(popup_windows)
  return 1
}

start_player
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
# The item whose bus connection belongs to the player.
player_item() {
  local i name pid
  for i in $(watcher_items); do
    name=${i%%/*}
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
      "string:$name" 2>/dev/null | awk '/uint32/ {print $2}')
    [[ "$pid" == "$PLAYER_PID" ]] && { echo "$name"; return 0; }
  done
}
ITEM=""
eventually 30 eval 'ITEM=$(player_item); [[ -n "$ITEM" ]]'
[[ -n "$ITEM" ]] || fail "the player's item is not registered with the watcher: $(watcher_items)"
echo "item: $ITEM"

tooltip=$(dbus-send --session --print-reply --dest="$ITEM" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
  string:org.kde.StatusNotifierItem string:ToolTip)
grep -q '"Velnor播放器"' <<<"$tooltip" || fail "tooltip is not the hint: $tooltip"
eventually 30 sni_icon_drawn panel
f=$SHOT
[[ -n "$f" ]] || fail "no screenshot"
convert "$f" -crop 220x40+0+728 +repage "$ARTIFACTS/$TEST_NAME-icon-in-panel.png"
echo "panel screenshot: $ARTIFACTS/$TEST_NAME-icon-in-panel.png"
# The icon is drawn in the panel: its blue notes stand out of the panel's grey.
blue=$(convert "$ARTIFACTS/$TEST_NAME-icon-in-panel.png" -fx 'b > r + 0.25 ? 1 : 0' -format '%[fx:mean*w*h]' info:)
((${blue%.*} > 20)) || fail "no icon to be seen in the panel ($blue blue pixels)"

# 1. A context activation opens the menu at the pointer.
xdotool mousemove 600 500
eventually 20 eval '[[ "$(xdotool getmouselocation)" == "x:600 y:500 "* ]]'
before=$(popup_windows)
item_call ContextMenu int32:600 int32:500
menu=""
eventually 30 eval 'menu=$(new_menu); [[ -n "$menu" ]]'
[[ -n "$menu" ]] || fail "no three-entry menu after ContextMenu; new popups: $(comm -13 <(sort <<<"$before") <(popup_windows | sort))"
read -r mid mgeo <<<"$menu"
IFS='x+' read -r mw mh mx my <<<"$mgeo"
echo "menu: ${mw}x${mh} at $mx,$my"
# Its corner at the pointer (or pushed just inside the screen).
((mx >= 590 && mx <= 610 && my >= 490 && my <= 510)) || fail "menu at $mx,$my, not at the pointer 600,500"
shot menu >/dev/null
xdotool key Escape
wait_mapped "$mid" no

# 2. Hidden to the tray: one activation keeps its click meaning (nothing), two quick ones restore.
click_at "$win" 252 9
wait_mapped "$win" no || fail "the hide button left the window on the screen"
# The call returns once the player has taken it; the window is watched for a while longer than the
# double-click interval, after which a lone activation would act.
item_call Activate int32:10 int32:750
sleep 2
[[ "$(map_state "$win")" != IsViewable ]] || fail "one activation brought the window back"
# Two together: one after the other, each call's process start on a loaded machine could take
# longer than the double-click interval.
item_call Activate int32:10 int32:750 &
second=$!
item_call Activate int32:10 int32:750
wait "$second"
wait_mapped "$win" yes || fail "two quick activations did not bring the window back"
shot restored-by-bus >/dev/null

# 3. The same with the mouse on the icon in the panel: the host turns each click into Activate.
sleep 0.6  # not a wait: the click below must come later than a double-click interval after the last activation
click_at "$win" 252 9
wait_mapped "$win" no || fail "the hide button left the window on the screen (second time)"
seen=$(activations)
xdotool mousemove 12 752 sleep 0.3 click 1
eventually 30 eval '(($(activations) > seen))'
sleep 2  # as above: longer than the double-click interval
[[ "$(map_state "$win")" != IsViewable ]] || fail "one click on the icon brought the window back"
xdotool click --repeat 2 --delay 80 1
wait_mapped "$win" yes || fail "a double click on the icon in the panel did not bring the window back"
shot restored-by-mouse >/dev/null

# 4. The menu's exit entry ends the program and the item goes. (Xfce's tray opens an item's own
# D-Bus menu on a right click, or else the panel's menu; it never asks the item through ContextMenu,
# which is what Plasma does. So the menu is asked for through the bus here.)
xdotool mousemove 300 200 sleep 0.3
item_call ContextMenu int32:300 int32:200
eventually 30 menu_shown
shot menu-for-exit >/dev/null
xdotool key x
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the menu's exit entry: $EXIT_CODE"
# The watcher drops the item once it sees the player's bus connection close.
eventually 30 eval '[[ -z "$(watcher_items | grep -F "$ITEM/")" ]]'
[[ -z "$(watcher_items | grep -F "$ITEM/")" ]] || fail "the item stayed registered: $(watcher_items)"
e2e_pass
