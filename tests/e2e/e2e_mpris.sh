#!/usr/bin/env bash
# The desktop's media controls (MPRIS 2) on a private session bus, driven as a desktop would:
# playerctl and dbus-send play, stop, change the volume, read the metadata, raise the window from
# the tray and quit; the face reacts as to its own buttons. Without any session bus the player
# starts no bus daemon of its own.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

PLAYING=(35 112 30 30)   # Image8, over the play button
STOPPED=(65 112 30 30)   # Image9, over the stop button
VOLUME=(156 116 90 22)   # Label2 and the knob's track
CLOCK=(32 36 97 20)      # Label7, the elapsed-time display
BUS_PID=""
mpris_cleanup() {
  [[ -n "$BUS_PID" ]] && kill "$BUS_PID" 2>/dev/null
  [[ -n "${MONITOR_PID:-}" ]] && kill "$MONITOR_PID" 2>/dev/null
  e2e_cleanup
}
trap mpris_cleanup EXIT

region() { local f=$1; shift; crop_sum "$f" $((GX + $1)) $((GY + $2)) "$3" "$4"; }
pctl() { playerctl -p velnor "$@" 2>/dev/null; }
prop() {
  busctl --address="$BUS" get-property org.mpris.MediaPlayer2.velnor /org/mpris/MediaPlayer2 "$@" 2>/dev/null
}
call() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.velnor /org/mpris/MediaPlayer2 "$@" >/dev/null
}
status_is() { [[ "$(pctl status)" == "$1" ]]; }
# ticked <label>: a screenshot (LAST_SHOT) whose elapsed-time display shows a time: the face's
# refresh, which sets the indicators as well, has run since the station started
ticked() {
  local s n
  s=$(shot "$1") || return 1
  n=$(convert "$s" -crop "${CLOCK[2]}x${CLOCK[3]}+$((GX + CLOCK[0]))+$((GY + CLOCK[1]))" +repage \
    -colorspace gray -threshold 60% -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
  ((${n:-0} > 100)) && LAST_SHOT=$s
}
shot_differs() { # <label> <reference png> <x y w h>
  local s
  s=$(shot "$1") || return 1
  [[ "$(region "$s" "${@:3}")" != "$(region "$2" "${@:3}")" ]] && LAST_SHOT=$s
}

ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=600 -c:a wmav2 -b:a 64k -f asf \
  "$WORK/tone.asf" || fail "could not make the test tone"
mkdir -p "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
echo 'pcm.!default { type null }' >"$WORK/home/.asoundrc"
PLAYER_ENV=(HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PULSE_SERVER="unix:$WORK/run/no-server")

xsession_start --tray
start_servers ok --stream-mode mmsh --stream-asf "$WORK/tone.asf"

# 1. No session bus at all: the window maps as usual and no bus daemon is launched for the display.
strace -f -qq -e trace=execve -o "$WORK/exec.log" env -u DBUS_SESSION_BUS_ADDRESS "${PLAYER_ENV[@]}" "$PLAYER_BIN" \
  </dev/null >"$WORK/player.out" 2>&1 &
PLAYER_PID=$!
win=$(wait_window '^Velnor$' 30) || fail "without a bus the window did not map: $(cat "$WORK/player.out")"
grep -q 'dbus-launch\|dbus-daemon' "$WORK/exec.log" && fail "a bus daemon was launched: $(grep dbus "$WORK/exec.log")"
click_at "$win" 279 9
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code without a bus: $EXIT_CODE"

# 2. A private session bus.
dbus-daemon --session --fork --nopidfile --address="unix:path=$WORK/bus" --print-address=3 --print-pid=4 \
  3>"$WORK/bus.address" 4>"$WORK/bus.pid" || fail "dbus-daemon did not start"
BUS=$(head -1 "$WORK/bus.address")
BUS_PID=$(head -1 "$WORK/bus.pid")
export DBUS_SESSION_BUS_ADDRESS=$BUS
dbus-monitor --address "$BUS" "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'" \
  >"$WORK/signals.log" 2>&1 &
MONITOR_PID=$!

start_player "${PLAYER_ENV[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS"
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 geometry_is "$win" 367 311 290 145  # placed by the window manager a moment after it maps
geometry "$win"
eventually 30 status_is Playing || fail "status is '$(pctl status)', not Playing"
[[ "$(prop org.mpris.MediaPlayer2 Identity)" == 's "Velnor"' ]] || fail "Identity: $(prop org.mpris.MediaPlayer2 Identity)"
[[ "$(prop org.mpris.MediaPlayer2 DesktopEntry)" == 's "velnor"' ]] || fail "DesktopEntry"
[[ "$(prop org.mpris.MediaPlayer2 CanRaise)" == 'b true' ]] || fail "CanRaise"
for p in CanPause CanSeek CanGoNext; do
  [[ "$(prop org.mpris.MediaPlayer2.Player $p)" == 'b false' ]] || fail "$p: $(prop org.mpris.MediaPlayer2.Player $p)"
done
[[ "$(pctl metadata title)" == "Velnor Quelfa！" ]] || fail "title: $(pctl metadata title)"
[[ "$(pctl metadata artist)" == "Velnor Quelfa！" ]] || fail "artist: $(pctl metadata artist)"
[[ "$(pctl metadata mpris:trackid | tr -d "'")" == "/net/velnor/Velnor/Station10" ]] || fail "trackid: $(pctl metadata mpris:trackid)"
# The indicators follow on the face's next refresh.
LAST_SHOT=""
eventually 30 ticked playing
playing_shot=$LAST_SHOT
[[ -n "$playing_shot" ]] || fail "no screenshot"

# 3. Stop: the face shows the stopped indicator, the stream is closed, the status is announced.
pctl stop || fail "playerctl stop failed"
eventually 20 status_is Stopped || fail "status after stop: $(pctl status)"
eventually 20 shot_differs stopped "$playing_shot" "${STOPPED[@]}" || fail "the stopped indicator did not appear"
eventually 20 grep -q '"Stopped"' "$WORK/signals.log" || fail "no PropertiesChanged for Stopped: $(cat "$WORK/signals.log")"

# 4. Play, and PlayPause (stop when playing, play when stopped).
pctl play || fail "playerctl play failed"
eventually 20 status_is Playing || fail "status after play: $(pctl status)"
eventually 20 shot_differs replaying "$LAST_SHOT" "${STOPPED[@]}" || fail "the stopped indicator stayed"
pctl play-pause
eventually 20 status_is Stopped || fail "play-pause while playing did not stop"
pctl play-pause
eventually 20 status_is Playing || fail "play-pause while stopped did not play"

# 5. Volume: the knob and its label move; the volume reads back.
before=$(shot volume-before) || fail "no screenshot"
pctl volume 0.25 || fail "playerctl volume failed"
eventually 20 eval '[[ "$(prop org.mpris.MediaPlayer2.Player Volume)" == "d 0.25" ]]' ||
  fail "volume reads $(prop org.mpris.MediaPlayer2.Player Volume)"
eventually 20 shot_differs volume-after "$before" "${VOLUME[@]}" || fail "the knob and label did not move"
eventually 20 grep -q 'double 0.25' "$WORK/signals.log" || fail "no PropertiesChanged for the volume"

# 6. Raise brings the window back from the tray.
click_at "$win" 253 9
xdotool mousemove 0 0
eventually 20 eval '[[ "$(map_state "$win")" != IsViewable ]]' || fail "the window did not hide to the tray"
call org.mpris.MediaPlayer2.Raise || fail "Raise failed"
eventually 20 eval '[[ "$(map_state "$win")" == IsViewable ]]' || fail "Raise did not show the window"
shot raised >/dev/null

# 7. Quit ends the program normally.
call org.mpris.MediaPlayer2.Quit || fail "Quit failed"
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after Quit: $EXIT_CODE"
e2e_pass
