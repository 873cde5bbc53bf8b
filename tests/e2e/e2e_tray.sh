#!/usr/bin/env bash
# With a window manager and a real tray host: the icon docks with its tip, a right click opens the
# three-entry menu, its exit entry ends the program with exit code 0 and the icon leaves; the hide
# button takes the window off the screen and a double click on the icon brings it back.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
xsession_start --tray
start_servers ok

popup_windows() {  # override-redirect windows of the player that are mapped: tooltips, menus
  xwininfo -root -children 2>/dev/null | awk '/"velnor[^"]*" "Velnor"/ {print $1, $(NF-1)}'
}

icon_docked() { icon=$(tray_icon); [[ -n "$icon" ]] && shown "$icon"; }
wait_icon() { eventually 30 icon_docked || fail "the tray icon did not dock"; }
# new_popups → the player's mapped popups that were not there before ($before)
new_popups() { comm -13 <(sort <<<"$before") <(popup_windows | sort); }
# three_entry_menu → id of a popup of the three-entry menu's height that is on the screen (the list
# holds unmapped windows as well)
three_entry_menu() {
  local w
  for w in $(popup_windows | awk '{split($2, g, "[x+]"); if (g[2] > 50 && g[2] < 120) print $1}'); do
    shown "$w" && { echo "$w"; return 0; }
  done
}

# 1. Tip, menu, exit.
start_player
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
wait_icon
eval "$(xdotool getwindowgeometry --shell "$icon")"
before=$(popup_windows)
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
# The tip comes after the toolkit's hover delay.
eventually 30 eval 'tip=$(new_popups); [[ -n "$tip" ]]'
tip=$(new_popups)
[[ -n "$tip" ]] || fail "no tooltip over the tray icon"
shot tooltip >/dev/null
xdotool click 3
eventually 30 eval 'menu=$(three_entry_menu); [[ -n "$menu" ]]'
menu=$(three_entry_menu)
[[ -n "$menu" ]] || fail "no menu after a right click on the icon: $(popup_windows)"
shot menu >/dev/null
xdotool key x  # "退出播放器(&X)"
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the menu's exit entry: $EXIT_CODE"
# The host takes the icon away once it sees its window go.
eventually 30 eval '[[ -z "$(tray_icon)" ]]'
[[ -z "$(tray_icon)" ]] || fail "the icon stayed in the tray"

# 2. Hide to the tray and back.
start_player
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map (second run)"
wait_icon
# The hide button is clicked where the window manager has placed the window.
eventually 30 geometry_is "$win" 367 311 290 145
click_at "$win" 252 9
wait_mapped "$win" no
[[ "$(map_state "$win")" != IsViewable ]] || fail "the hide button left the window on the screen"
shot hidden >/dev/null
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 click --repeat 2 --delay 80 1
wait_mapped "$win" yes
[[ "$(map_state "$win")" == IsViewable ]] || fail "a double click on the icon did not bring the window back"
shot restored >/dev/null
click_at "$win" 279 9
wait_player_exit 30; [[ "$EXIT_CODE" == 0 ]] || fail "bad exit after close"
e2e_pass
