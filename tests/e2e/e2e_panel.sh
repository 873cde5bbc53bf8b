#!/usr/bin/env bash
# Panel modes, tuning and the volume knob on a real display: the schedule button unfolds the window
# to 580x378 centred and the list's close box folds it back; a double click on a station changes
# the now-playing label and requests that station's stream; dragging the knob changes the volume
# label.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
xsession_start --tray
start_servers ok
start_player
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 painted "$win" start

# label_changed <shot name> <reference png> <x y w h in window coordinates>...: a screenshot (SHOT)
# in which every one of those regions differs from the reference
label_changed() {
  local name=$1 ref=$2
  shift 2
  SHOT=$(shot "$name") || return 1
  while (($#)); do
    [[ "$(crop_sum "$SHOT" $((GX + $1)) $((GY + $2)) "$3" "$4")" != "$(crop_sum "$ref" $((GX + $1)) $((GY + $2)) "$3" "$4")" ]] ||
      return 1
    shift 4
  done
}

# Unfold, centred on the 1024x768 screen (the window manager resizes and places it a moment later).
move_window "$win" 10 10 || fail "the window could not be moved"
click_at "$win" 240 100
eventually 30 geometry_is "$win" 222 195 580 378
geometry "$win"
[[ "$GW" == 580 && "$GH" == 378 && "$GX" == 222 && "$GY" == 195 ]] || fail "expanded: ${GW}x${GH} at $GX,$GY"
shot expanded >/dev/null

# Tune station 3 ("QQ -- 欢乐派对", row top 212).
before=$(shot before-tune)
label6_before=$(crop_sum "$before" $((GX + 24)) $((GY + 68)) 201 13)
geometry "$win"
xdotool mousemove $((GX + 120)) $((GY + 218)) sleep 0.2 click --repeat 2 --delay 80 1
eventually 30 label_changed after-tune "$before" 24 68 201 13
after=$SHOT
label6_after=$(crop_sum "$after" $((GX + 24)) $((GY + 68)) 201 13)
[[ "$label6_before" != "$label6_after" ]] || fail "the now-playing label did not change"
eventually 30 grep -q "^$STREAM_PORT GET /qqradio " "$NETLOG" || fail "station 3's stream was not requested: $(cat "$NETLOG")"

# Drag the volume knob 17 px to the right: the label changes from the start-up text.
vol_before=$(crop_sum "$after" $((GX + 176)) $((GY + 116)) 65 12)
xdotool mousemove $((GX + 198)) $((GY + 132)) sleep 0.2 mousedown 1 sleep 0.2 \
  mousemove $((GX + 206)) $((GY + 133)) sleep 0.1 mousemove $((GX + 215)) $((GY + 132)) sleep 0.2 mouseup 1
eventually 30 label_changed dragged "$after" 176 116 65 12 190 128 34 9
dragged=$SHOT
vol_after=$(crop_sum "$dragged" $((GX + 176)) $((GY + 116)) 65 12)
[[ "$vol_before" != "$vol_after" ]] || fail "the volume label did not change"
knob_before=$(crop_sum "$after" $((GX + 190)) $((GY + 128)) 34 9)
knob_after=$(crop_sum "$dragged" $((GX + 190)) $((GY + 128)) 34 9)
[[ "$knob_before" != "$knob_after" ]] || fail "the knob did not move"

# Fold back with the list's close box.
move_window "$win" 30 30 || fail "the window could not be moved"
click_at "$win" 279 154
eventually 30 geometry_is "$win" 367 311 290 145
geometry "$win"
[[ "$GW" == 290 && "$GH" == 145 && "$GX" == 367 && "$GY" == 311 ]] || fail "compact: ${GW}x${GH} at $GX,$GY"

click_at "$win" 279 9
wait_player_exit 30; [[ "$EXIT_CODE" == 0 ]] || fail "bad exit after close"
e2e_pass
