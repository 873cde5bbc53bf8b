#!/usr/bin/env bash
# The tray menu on a StatusNotifierItem host that shows an item's D-Bus menu itself (Xfce's panel on a
# private session bus): the item names its menu, the menu there holds the three entries, a real right
# click on the icon in the panel opens the panel's rendering of it (and no popup of the player's), its
# hide/show entry hides and shows the player, and its exit entry ends the program with code 0.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
xsession_start --sni "$E2E_DIR/xfce4-panel.xml" || fail "no StatusNotifierItem host"
start_servers ok

watcher_items() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems 2>/dev/null | awk -F'"' '/string/ {print $2}'
}
player_item() {
  local i name pid
  for i in $(watcher_items); do
    name=${i%%/*}
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
      "string:$name" 2>/dev/null | awk '/uint32/ {print $2}')
    [[ "$pid" == "$PLAYER_PID" ]] && { echo "$name"; return 0; }
  done
}
# Windows of the player's own popups, and every mapped override-redirect window (the panel's menu).
player_popups() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null | awk '/"velnor[^"]*" "Velnor"/ {print $1}'); do
    [[ "$(map_state "$w")" == IsViewable ]] && echo "$w"
  done
}
menus_on_screen() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$w" 2>/dev/null | awk -v id="$w" '
      /Map State: IsViewable/ {v = 1} /Override Redirect State: yes/ {o = 1}
      /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} /Height:/ {h = $NF}
      END {if (v && o && w > 60 && h > 50 && h < 200) print id, w, h, x, y}'
  done
}
# menu_drawn <shot name>: the panel's menu is up, of the same size and place before and after a
# screenshot (SHOT) that shows its entries drawn; sets MW MH MX MY
menu_drawn() {
  local m n
  m=$(menus_on_screen | head -1)
  [[ -n "$m" ]] || return 1
  read -r _ MW MH MX MY <<<"$m"
  SHOT=$(shot "$1") || return 1
  n=$(convert "$SHOT" -crop "${MW}x${MH}+$MX+$MY" +repage -format %k info: 2>/dev/null)
  [[ "$(menus_on_screen | head -1)" == "$m" ]] && ((${n:-0} > 10))
}
no_menus() { [[ -z "$(menus_on_screen)" ]]; }
# open_menu <shot name>: a real right click on the icon in the panel; sets MW MH MX MY of the menu.
open_menu() {
  xdotool mousemove 12 752 sleep 0.3 click 3
  SHOT=""
  eventually 30 menu_drawn "$1" || fail "no menu after a right click on the icon ($1)"
  local f=$SHOT
  convert "$f" -crop "$((MW + 40))x$((MH + 60))+$((MX > 20 ? MX - 20 : 0))+$((MY - 20))" +repage "$ARTIFACTS/$TEST_NAME-$1-menu.png"
  echo "menu ($1): ${MW}x${MH} at $MX,$MY; picture: $ARTIFACTS/$TEST_NAME-$1-menu.png"
  [[ -z "$(player_popups)" ]] || fail "the player opened its own popup as well ($1)"
}
# pick <entry 1..3>: a click in the middle of that entry of the open menu
pick() {
  local y=$((MY + 4 + (MH - 8) * (2 * $1 - 1) / 6))
  xdotool mousemove $((MX + MW / 2)) "$y" sleep 0.4 click 1
}

start_player
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
ITEM=""
eventually 30 eval 'ITEM=$(player_item); [[ -n "$ITEM" ]]'
[[ -n "$ITEM" ]] || fail "the player's item is not registered with the watcher: $(watcher_items)"

# The item names a menu, and the menu there is the tray menu.
path=$(dbus-send --session --print-reply --dest="$ITEM" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
  string:org.kde.StatusNotifierItem string:Menu | awk '/object path/ {gsub(/"/, "", $NF); print $NF}')
[[ -n "$path" && "$path" != /NO_DBUSMENU ]] || fail "the item names no menu: '$path'"
layout=$(dbus-send --session --print-reply --dest="$ITEM" "$path" com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:)
labels=$(grep -A1 '"label"' <<<"$layout" | awk -F'"' '/variant/ {print $2}' | paste -sd'|')
[[ "$labels" == "关于...(_A)|隐藏/显示(_H)|退出播放器(_X)" ]] || fail "the exported entries: '$labels'"
# The icon is right-clicked once the panel has drawn it.
eventually 30 sni_icon_drawn panel

# 1. A right click on the icon shows the three entries; Escape closes the menu and nothing happens.
open_menu shown
# Three entries: the menu is about three text lines high.
((MH > 60 && MH < 150)) || fail "the menu is ${MH} px high, not three entries"
xdotool key Escape
eventually 30 no_menus
[[ -z "$(menus_on_screen)" ]] || fail "the menu stayed open after Escape"
[[ "$(map_state "$win")" == IsViewable ]] || fail "closing the menu changed the player"

# 2. Hide/show from the shown state: the player goes to the tray; again from there: it comes back.
open_menu to-tray
pick 2
wait_mapped "$win" no || fail "hide/show left the player on the screen"
eventually 30 no_menus  # the panel's menu has gone before the icon is clicked again
open_menu from-tray
pick 2
wait_mapped "$win" yes || fail "hide/show did not bring the player back from the tray"
shot shown-again >/dev/null

# 3. The exit entry ends the program with code 0, and the item goes.
eventually 30 no_menus
open_menu exit
pick 3
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the menu's exit entry: $EXIT_CODE"
# The watcher drops the item once it sees the player's bus connection close.
eventually 30 eval '[[ -z "$(watcher_items | grep -F "$ITEM/")" ]]'
[[ -z "$(watcher_items | grep -F "$ITEM/")" ]] || fail "the item stayed registered: $(watcher_items)"
e2e_pass
