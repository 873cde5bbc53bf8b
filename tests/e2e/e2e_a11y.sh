#!/usr/bin/env bash
# A screen reader's view of the real window: on a private session bus with the AT-SPI registry,
# every control is read by name and role (tests/e2e/a11y.py), the accessible tree is kept beside the
# screenshots, and presses and the slider's value through AT-SPI change the player's state as clicks
# and drags do (read back through the media controls and from the face). The tray menu's entries
# and a station row's menu are worked the same way. Then the keyboard alone: Tab shows the focus
# ring on the face and reaches the controls, M mutes, the arrows turn the knob.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

A11Y=(/usr/bin/python3 "$E2E_DIR/a11y.py")
BUS_PID=""
a11y_cleanup() {
  [[ -n "$BUS_PID" ]] && kill "$BUS_PID" 2>/dev/null
  e2e_cleanup
}
trap a11y_cleanup EXIT

a11y() { "${A11Y[@]}" "$@"; }
pctl() { playerctl -p velnor "$@" 2>/dev/null; }
status_is() { [[ "$(pctl status)" == "$1" ]]; }
volume_is() { [[ "$(pctl volume)" == "$1" ]]; }
has_state() { local s; s=$(a11y states "$1") && grep -qx "$2" <<<"$s"; }
lacks_state() { ! has_state "$1" "$2"; }
text_is() { [[ "$(a11y text "$1")" == "$2" ]]; }
size_is() { geometry "$win" && [[ "${GW}x$GH" == "$1" ]]; }
# amber <shot> <x> <y> <w> <h> → how many pixels of the focus ring's amber lie in that part of the window
amber() {
  convert "$1" -crop "$4x$5+$((GX + $2))+$((GY + $3))" +repage -fx 'r > 0.9 && g > 0.65 && g < 0.85 && b < 0.2 ? 1 : 0' \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
ring_at() {  # <shot name> <x> <y> <w> <h>: a screenshot (SHOT) with the ring around that rectangle
  SHOT=$(shot "$1") || return 1
  local n
  n=$(amber "$SHOT" $(($2 - 3)) $(($3 - 3)) $(($4 + 6)) $(($5 + 6)))
  ((${n:-0} >= 2 * ($4 + $5)))
}
no_ring() {
  SHOT=$(shot "$1") || return 1
  local n
  n=$(amber "$SHOT" 0 0 "$GW" "$GH")
  ((${n:-0} == 0))
}

ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=600 -c:a wmav2 -b:a 64k -f asf \
  "$WORK/tone.asf" || fail "could not make the test tone"
mkdir -p "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
echo 'pcm.!default { type null }' >"$WORK/home/.asoundrc"

xsession_start --tray
# The session bus; the accessibility bus and its registry are started from it on first use, as on a
# desktop (org.a11y.Bus), and end with it.
export XDG_RUNTIME_DIR="$WORK/run"
dbus-daemon --session --fork --nopidfile --address="unix:path=$WORK/bus" --print-address=3 --print-pid=4 \
  3>"$WORK/bus.address" 4>"$WORK/bus.pid" || fail "dbus-daemon did not start"
BUS_PID=$(head -1 "$WORK/bus.pid")
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$WORK/bus.address")
start_servers ok --stream-mode mmsh --stream-asf "$WORK/tone.asf"
start_player HOME="$WORK/home" PULSE_SERVER="unix:$WORK/run/no-server" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 geometry_is "$win" 367 311 290 145
eventually 30 status_is Playing || fail "the player is not playing: $(pctl status)"

# 1. The tree: every control by name and role, with its states and actions.
a11y tree "$ARTIFACTS/$TEST_NAME-tree.txt" || fail "the window is not on the accessibility bus: $(cat "$WORK/player.out")"
echo "accessible tree: $ARTIFACTS/$TEST_NAME-tree.txt"
a11y check || fail "the accessible tree is incomplete (see $ARTIFACTS/$TEST_NAME-tree.txt)"
# The face's refresh shows play pressed in.
eventually 20 has_state 播放 pressed || fail "play is not shown pressed while playing: $(a11y states 播放)"

# 2. Press: stop and play, as their clicks do.
a11y press 停止 || fail "Press on stop failed"
eventually 20 status_is Stopped || fail "Press on stop: the player is $(pctl status)"
eventually 20 text_is 播放状态 已停止 || fail "the status line reads $(a11y text 播放状态)"
eventually 20 has_state 停止 pressed || fail "stop is not shown pressed: $(a11y states 停止)"
a11y press 播放 || fail "Press on play failed"
eventually 20 status_is Playing || fail "Press on play: the player is $(pctl status)"
eventually 20 lacks_state 停止 pressed || fail "stop stayed pressed"

# 3. Mute, a toggle; its state and the face follow.
lacks_state 静音 checked || fail "mute is on from the start"
before=$(shot unmuted) || fail "no screenshot"
a11y press 静音 || fail "Press on mute failed"
eventually 20 has_state 静音 checked || fail "Press on mute: not checked ($(a11y states 静音))"
eventually 20 text_is "label|静音" 静音 || fail "the volume label does not read 静音"
[[ "$(crop_sum "$(shot muted)" $((GX + 132)) $((GY + 120)) 22 22)" != "$(crop_sum "$before" $((GX + 132)) $((GY + 120)) 22 22)" ]] ||
  fail "the face does not show the speaker muted"
a11y press 静音 || fail "second Press on mute failed"
eventually 20 lacks_state 静音 checked || fail "the second Press did not unmute"

# 4. The knob's value, set through the Value interface: the player's volume follows.
[[ "$(a11y value 音量 30)" == 30 ]] || fail "the slider reads $(a11y value 音量) after setting 30"
eventually 20 volume_is 0.300000 || eventually 5 volume_is 0.3 || fail "the player's volume is $(pctl volume), not 0.3"
eventually 20 text_is "label|音量:30%" 音量:30% || fail "the volume label does not read 音量:30%"

# 5. The expand button opens the list; a row's Press tunes to it; its menu opens through AT-SPI.
a11y press 查看节目表 || fail "Press on the schedule button failed"
eventually 20 size_is 580x378 || fail "the window is ${GW}x$GH after Press on 查看节目表"
eventually 20 has_state 查看节目表 expanded || fail "the button is not expanded"
eventually 20 has_state 天津音乐电台 showing || fail "the rows do not show"
a11y tree "$ARTIFACTS/$TEST_NAME-tree-expanded.txt" || fail "the expanded window is not on the accessibility bus"
ROW="list item|天津音乐电台"  # the now-playing label comes to bear the same name
a11y press "$ROW" || fail "Press on a row failed"
eventually 20 text_is 正在收听 天津音乐电台 || fail "the row's Press did not tune: $(a11y text 正在收听)"
has_state "$ROW" selected || fail "the row is not selected: $(a11y states "$ROW")"
eventually 20 status_is Playing || fail "the station does not play: $(pctl status)"
# The menu opens from the row's ShowMenu; its entry's Press runs it (the row is the preset already,
# so "restore" changes nothing) and closes it.
a11y menu-press 恢复默认电台 --control "$ROW" || fail "the row's menu did not open or its entry did not press"
shot expanded >/dev/null
a11y press 关闭列表 || fail "Press on the list's close box failed"
eventually 20 size_is 290x145 || fail "the window is ${GW}x$GH after Press on 关闭列表"
eventually 30 geometry_is "$win" 367 311 290 145

# 6. The tray menu: Press on an entry runs it, as a click does.
eventually 30 eval 'icon=$(tray_icon); [[ -n "$icon" ]]' || fail "the tray icon did not dock"
icon=$(tray_icon)
tray_menu() {
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  a11y menu-press "$1" xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
}
tray_menu "隐藏/显示(H)" || fail "the tray menu's entry did not press"
wait_mapped "$win" no || fail "the tray menu's Press did not hide the window"
tray_menu "隐藏/显示(H)" || fail "the tray menu's entry did not press (second time)"
wait_mapped "$win" yes || fail "the tray menu's Press did not show the window again"
eventually 30 geometry_is "$win" 367 311 290 145

# 7. The keyboard alone. No ring while the mouse is in use; Tab brings it to the play button.
xdotool mousemove 0 0
click_at "$win" 20 90  # on the bare face: the window has the focus and the keyboard is not in use
eventually 10 no_ring keyboard-none || fail "a focus ring shows before any key: $SHOT"
xdotool key Tab
eventually 10 has_state 播放 focused || fail "Tab did not reach the play button"
eventually 10 ring_at focus-play 35 112 28 28 || fail "no focus ring around the play button: $SHOT"
echo "focus ring: $SHOT"
xdotool key m
eventually 10 has_state 静音 checked || fail "M did not mute"
xdotool key m
eventually 10 lacks_state 静音 checked || fail "M did not unmute"
xdotool key Tab Tab Tab
eventually 10 has_state 音量 focused || fail "three more Tabs did not reach the knob"
eventually 10 ring_at focus-knob "$(($(a11y value 音量) * 68 / 100 + 158))" 128 17 9 ||
  fail "no focus ring around the knob: $SHOT"
xdotool key Right
eventually 10 volume_is 0.350000 || eventually 5 volume_is 0.35 || fail "Right on the knob: volume $(pctl volume)"
xdotool key space  # the knob is no button: play/stop
eventually 20 status_is Stopped || fail "Space did not stop: $(pctl status)"
xdotool key space
eventually 20 status_is Playing || fail "Space did not play: $(pctl status)"
xdotool key shift+Tab shift+Tab shift+Tab
eventually 10 has_state 播放 focused || fail "Shift+Tab did not go back to the play button"

# 8. Press on the close box ends the program as its click does.
a11y press 关闭 || fail "Press on the close box failed"
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after Press on 关闭: $EXIT_CODE"
e2e_pass
