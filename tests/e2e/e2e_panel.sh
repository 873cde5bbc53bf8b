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
win=$(wait_window '^Velnor$' 20) || fail "the player window did not map"
sleep 1.5

# Unfold, centred on the 1024x768 screen.
xdotool windowmove "$win" 10 10; sleep 0.3
click_at "$win" 240 100
sleep 0.5
geometry "$win"
[[ "$GW" == 580 && "$GH" == 378 && "$GX" == 222 && "$GY" == 195 ]] || fail "expanded: ${GW}x${GH} at $GX,$GY"
shot expanded >/dev/null

# Tune station 3 ("QQ -- 欢乐派对", row top 212).
before=$(shot before-tune)
label6_before=$(crop_sum "$before" $((GX + 24)) $((GY + 68)) 201 13)
geometry "$win"
xdotool mousemove $((GX + 120)) $((GY + 218)) sleep 0.2 click --repeat 2 --delay 80 1
sleep 1.5
after=$(shot after-tune)
label6_after=$(crop_sum "$after" $((GX + 24)) $((GY + 68)) 201 13)
[[ "$label6_before" != "$label6_after" ]] || fail "the now-playing label did not change"
grep -q "^$STREAM_PORT GET /qqradio " "$NETLOG" || fail "station 3's stream was not requested: $(cat "$NETLOG")"

# Drag the volume knob 17 px to the right: the label changes from the start-up text.
vol_before=$(crop_sum "$after" $((GX + 176)) $((GY + 116)) 65 12)
xdotool mousemove $((GX + 198)) $((GY + 132)) sleep 0.2 mousedown 1 sleep 0.2 \
  mousemove $((GX + 206)) $((GY + 133)) sleep 0.1 mousemove $((GX + 215)) $((GY + 132)) sleep 0.2 mouseup 1
sleep 0.3
dragged=$(shot dragged)
vol_after=$(crop_sum "$dragged" $((GX + 176)) $((GY + 116)) 65 12)
[[ "$vol_before" != "$vol_after" ]] || fail "the volume label did not change"
knob_before=$(crop_sum "$after" $((GX + 190)) $((GY + 128)) 34 9)
knob_after=$(crop_sum "$dragged" $((GX + 190)) $((GY + 128)) 34 9)
[[ "$knob_before" != "$knob_after" ]] || fail "the knob did not move"

# Fold back with the list's close box.
xdotool windowmove "$win" 30 30; sleep 0.3
click_at "$win" 279 154
sleep 0.5
geometry "$win"
[[ "$GW" == 290 && "$GH" == 145 && "$GX" == 367 && "$GY" == 311 ]] || fail "compact: ${GW}x${GH} at $GX,$GY"

click_at "$win" 279 9
wait_player_exit 10; [[ "$EXIT_CODE" == 0 ]] || fail "bad exit after close"
e2e_pass
