#!/usr/bin/env bash
# The default station really plays: a local stand-in serves a WMA tone over MMS over HTTP, the
# elapsed-time display advances and the playing indicator covers the play button; the stop button
# halts the clock, closes the stream and shows the stopped indicator; the play button starts the
# station again.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Window coordinates of the face's parts.
CLOCK=(32 36 97 20)      # Label7, the elapsed-time display
PLAYING=(35 112 30 30)   # Image8, over the play button
STOPPED=(65 112 30 30)   # Image9, over the stop button

# region <png> <x y w h in window coordinates> → checksum of those pixels
region() { local f=$1; shift; crop_sum "$f" $((GX + $1)) $((GY + $2)) "$3" "$4"; }

# lit_pixels <png> → how many bright pixels the clock shows; an empty label leaves a few at most
lit_pixels() {
  local n
  n=$(convert "$1" -crop "${CLOCK[2]}x${CLOCK[3]}+$((GX + CLOCK[0]))+$((GY + CLOCK[1]))" +repage \
    -colorspace gray -threshold 60% -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
  echo "${n:-0}"
}

# press <x> <y>: a click in window coordinates, then the pointer leaves the window so that no
# tooltip covers the face in later screenshots
press() {
  click_at "$win" "$1" "$2"
  xdotool mousemove 0 0
}

# clock_running <label>: two screenshots about 2 s apart (the display counts seconds) whose clocks
# both show something and differ; keeps the pair as artifacts
clock_running() {
  local a b
  a=$(shot "$1-a") || fail "no screenshot"
  sleep 2
  b=$(shot "$1-b") || fail "no screenshot"
  (($(lit_pixels "$a") > 100 && $(lit_pixels "$b") > 100)) &&
    [[ "$(region "$a" "${CLOCK[@]}")" != "$(region "$b" "${CLOCK[@]}")" ]] && LAST_SHOT=$b
}
# wait_clock_running <label> <timeout s>
wait_clock_running() { eventually "$2" clock_running "$1"; }

# region_changed <label> <reference png> <x y w h>: a screenshot in which that region differs from
# the reference
region_changed() {
  local s
  s=$(shot "$1") || fail "no screenshot"
  [[ "$(region "$s" "${@:3}")" != "$(region "$2" "${@:3}")" ]] && LAST_SHOT=$s
}
# wait_region_change <label> <reference png> <timeout s> <x y w h>
wait_region_change() { eventually "$3" region_changed "$1" "$2" "${@:4}"; }

# wait_log <pattern> <count> <timeout s>: until the stand-ins' log holds that many such lines
logged() { (($(grep -c "$1" "$NETLOG") >= $2)); }
wait_log() { eventually "$3" logged "$1" "$2"; }

command -v ffmpeg >/dev/null || fail "ffmpeg is needed to make the test tone"
ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=600 -c:a wmav2 -b:a 64k -f asf \
  "$WORK/tone.asf" || fail "could not make the test tone"
# No sound card on test machines: for the player only, ALSA's default device becomes a null sink,
# and an empty runtime directory hides any PulseAudio or PipeWire server of the desktop the test
# may run on, so the player's audio output falls through to ALSA (and stays silent).
mkdir -p "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
echo 'pcm.!default { type null }' >"$WORK/home/.asoundrc"

xsession_start
start_servers ok --stream-mode mmsh --stream-asf "$WORK/tone.asf"
start_player HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PULSE_SERVER="unix:$WORK/run/no-server"
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 geometry_is "$win" 367 311 290 145  # placed by the window manager a moment after it maps
geometry "$win"

# 1. The default station plays from the start.
wait_clock_running playing 40 || fail "the clock does not advance; requests: $(cat "$NETLOG")"
playing_shot=$LAST_SHOT
wait_log "^$STREAM_PORT GET /cnr3 HTTP/1.1 | NSPlayer/" 2 20 || fail "no MMS-over-HTTP requests: $(cat "$NETLOG")"
if ! grep -q "^mmsh describe" "$NETLOG" || ! grep -q "^mmsh play" "$NETLOG"; then
  fail "the stream was not described and played: $(cat "$NETLOG")"
fi

# 2. Stop: after the next tick the stopped indicator covers the stop button, the playing indicator
# is gone, the stream is closed and the clock stands still.
sessions=$(grep -c "^mmsh play" "$NETLOG")
press 79 126
wait_region_change stopped "$playing_shot" 30 "${STOPPED[@]}" || fail "the stopped indicator did not appear"
stopped_shot=$LAST_SHOT
[[ "$(region "$stopped_shot" "${PLAYING[@]}")" != "$(region "$playing_shot" "${PLAYING[@]}")" ]] ||
  fail "the play button looks the same playing and stopped"
wait_log "^mmsh ended" "$sessions" 30 || fail "the stream stayed open after stop: $(cat "$NETLOG")"
a=$(shot stopped-a) || fail "no screenshot"
sleep 2  # not a wait: the stopped clock is watched across two of its seconds
b=$(shot stopped-b) || fail "no screenshot"
[[ "$(region "$a" "${CLOCK[@]}")" == "$(region "$b" "${CLOCK[@]}")" ]] || fail "the clock moves while stopped"

# 3. Play again: a new pair of requests, the playing indicator is back and the clock runs.
press 49 126
wait_log "^mmsh play" $((sessions + 1)) 30 || fail "play did not request the stream again: $(cat "$NETLOG")"
wait_clock_running resumed 40 || fail "the clock does not advance after play"
[[ "$(region "$LAST_SHOT" "${PLAYING[@]}")" == "$(region "$playing_shot" "${PLAYING[@]}")" ]] ||
  fail "the playing indicator is not back"
[[ "$(region "$LAST_SHOT" "${STOPPED[@]}")" == "$(region "$playing_shot" "${STOPPED[@]}")" ]] ||
  fail "the stopped indicator is still shown"

click_at "$win" 279 9
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the close box: $EXIT_CODE"
e2e_pass
