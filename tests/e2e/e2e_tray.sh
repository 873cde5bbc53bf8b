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

wait_icon() {
  local i
  for i in $(seq 1 50); do
    icon=$(tray_icon)
    [[ -n "$icon" && "$(map_state "$icon")" == IsViewable ]] && return 0
    sleep 0.1
  done
  fail "the tray icon did not dock"
}

# 1. Tip, menu, exit.
start_player
win=$(wait_window '^Velnor$' 20) || fail "the player window did not map"
wait_icon
eval "$(xdotool getwindowgeometry --shell "$icon")"
before=$(popup_windows)
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 2.5
tip=$(comm -13 <(sort <<<"$before") <(popup_windows | sort))
[[ -n "$tip" ]] || fail "no tooltip over the tray icon"
shot tooltip >/dev/null
xdotool click 3
sleep 1
menu=$(popup_windows | awk '{split($2, g, "[x+]"); if (g[2] > 50 && g[2] < 120) print $1}' | head -1)
[[ -n "$menu" ]] || fail "no menu after a right click on the icon: $(popup_windows)"
shot menu >/dev/null
xdotool key x  # "退出播放器(&X)"
wait_player_exit 10
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the menu's exit entry: $EXIT_CODE"
sleep 0.3
[[ -z "$(tray_icon)" ]] || fail "the icon stayed in the tray"

# 2. Hide to the tray and back.
start_player
win=$(wait_window '^Velnor$' 20) || fail "the player window did not map (second run)"
wait_icon
sleep 0.5
click_at "$win" 252 9
for _ in $(seq 1 30); do [[ "$(map_state "$win")" != IsViewable ]] && break; sleep 0.1; done
[[ "$(map_state "$win")" != IsViewable ]] || fail "the hide button left the window on the screen"
shot hidden >/dev/null
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 click --repeat 2 --delay 80 1
for _ in $(seq 1 30); do [[ "$(map_state "$win")" == IsViewable ]] && break; sleep 0.1; done
[[ "$(map_state "$win")" == IsViewable ]] || fail "a double click on the icon did not bring the window back"
shot restored >/dev/null
click_at "$win" 279 9
wait_player_exit 10; [[ "$EXIT_CODE" == 0 ]] || fail "bad exit after close"
e2e_pass
