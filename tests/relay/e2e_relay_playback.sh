#!/usr/bin/env bash
# Every station row plays through the station relay: the player built with its stream hosts set
# to the edge of a two-Icecast chain (chain.sh) tunes each of the ten rows with a double click in
# expanded mode; the row's own tone reaches a private PulseAudio null sink, and the edge's log shows
# the row's exact path. Then the row's upstream drops for a few seconds and the audio comes back
# by itself.
#   usage: e2e_relay_playback.sh <velnor-relay binary> <artifacts dir>
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/chain.sh"
e2e_init "$@"
chain_init
trap 'pulse_stop; chain_stop; e2e_cleanup' EXIT
fail() { shot failure >/dev/null 2>&1; chain_fail "[$TEST_NAME] $*"; }

PULSE_PID=""
pulse_stop() { [[ -n "$PULSE_PID" ]] && kill "$PULSE_PID" 2>/dev/null; }

# A private sound server whose only sink records nothing to a speaker: its monitor is what the
# player played.
mkdir -p "$WORK/run" "$WORK/home"
chmod 700 "$WORK/run"
PULSE_SOCKET=$WORK/run/pulse.sock
env HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --log-target=file:"$WORK/pulse.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$PULSE_SOCKET" \
  -L "module-null-sink sink_name=velnor_test" -L "module-always-sink" >/dev/null 2>&1 &
PULSE_PID=$!
eventually 30 pactl -s "unix:$PULSE_SOCKET" info >/dev/null 2>&1
pactl -s "unix:$PULSE_SOCKET" set-default-sink velnor_test || fail "no private PulseAudio: $(cat "$WORK/pulse.log")"

# heard → the main frequency (Hz) of two seconds of what the player sends to the sink
heard() {
  timeout 5 parec -s "unix:$PULSE_SOCKET" -d velnor_test.monitor --raw --format=s16le --rate=22050 --channels=1 \
    2>/dev/null | head -c $((22050 * 2 * 3)) | python3 -c '
import struct, sys
d = sys.stdin.buffer.read()
s = struct.unpack("<%dh" % (len(d) // 2), d)[22050:]
loud = max((abs(x) for x in s), default=0) > 100  # a -18 dBFS tone at volume 50 is about 400
c = sum(1 for a, b in zip(s, s[1:]) if (a < 0) != (b < 0))
print(round(c / 2 / (len(s) / 22050)) if loud and len(s) > 11025 else 0)'
}

# wait_tone <Hz> <timeout s>
wait_tone() {
  local want=$1 deadline=$((SECONDS + $2)) f
  while ((SECONDS < deadline)); do
    f=$(heard)
    ((f > want * 95 / 100 && f < want * 105 / 100)) && return 0
  done
  LAST_HEARD=$f
  return 1
}

chain_start
xsession_start --tray
start_servers connectivity-check
start_player HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PULSE_SERVER="unix:$PULSE_SOCKET"
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
[[ -z "$(find_window '连接失败')" ]] || fail "the probe failed"

# The default station starts by itself from the relay: /cnr3, row 10's tone.
# What the sound server saw of the player, for a failure message.
audio_state() {
  pactl -s "unix:$PULSE_SOCKET" list sink-inputs 2>&1 | grep -E 'Sink Input|Sink:|Corked|Mute|Volume: front|application.name'
  tail -3 "$WORK/player.out"
}

wait_tone "${TONES[9]}" 40 ||
  fail "the default station's tone never came (last heard ${LAST_HEARD:-0} Hz); sound server: $(audio_state)"

move_window "$win" 10 10 || fail "the window could not be moved"
click_at "$win" 240 100   # unfold the list
eventually 30 eval 'geometry "$win" && ((GW == 580))'
((GW == 580)) || fail "the list did not unfold: ${GW}x${GH}"
for i in "${!PATHS[@]}"; do
  row=$((i + 1)) top=$((172 + 20 * i))
  xdotool mousemove $((GX + 120)) $((GY + top + 6)) sleep 0.2 click --repeat 2 --delay 80 1
  xdotool mousemove 0 0
  wait_tone "${TONES[$i]}" 40 ||
    fail "row $row (${PATHS[$i]}): its tone never came (last heard ${LAST_HEARD:-0} Hz); sound server: $(audio_state)"
  shot "row$row" >/dev/null
done

# Row 10 plays; its upstream goes away for five seconds and comes back: so does the sound.
upstream_stop
sleep 5  # not a wait: the outage the player must ride out
upstream_start
wait_tone "${TONES[9]}" 90 || fail "the sound did not come back after the upstream dropped"

click_at "$win" 279 9
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the close box: $EXIT_CODE"

# Icecast writes a listener's line when its connection ends: now every one of them has. Each row's
# exact path reached the edge (and the start-up station's, without its slash).
logged() { grep -q "\"GET $1 HTTP/1.1\"" "$CHAIN_WORK/edge/log/access.log"; }
for p in /cnr3 "${PATHS[@]}"; do
  eventually 30 logged "$p"
  logged "$p" || fail "the edge's log lacks $p"
done
e2e_pass
