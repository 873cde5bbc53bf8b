#!/usr/bin/env bash
# The media controls' title is the stream's own "now playing" text when the station sends one:
# first an ASF title from the MMS-over-HTTP stand-in, then an ICY title from a local Icecast mount
# (set through Icecast's admin interface, then changed). Needs an engine that reports the stream's
# title; not registered while the player runs on an engine that does not.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

TITLE_ASF="Tone in A – 测试"
TITLE_ICY1="First Song – 第一首"
TITLE_ICY2="Second Song – 第二首"
BUS_PID=""
ICECAST_PID=""
FEED_PID=""
title_cleanup() {
  local p
  for p in "$FEED_PID" "$ICECAST_PID" "$BUS_PID"; do [[ -n "$p" ]] && kill "$p" 2>/dev/null; done
  e2e_cleanup
}
trap title_cleanup EXIT

pctl() { playerctl -p velnor "$@" 2>/dev/null; }
title_is() { [[ "$(pctl metadata title)" == "$1" ]]; }

mkdir -p "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
echo 'pcm.!default { type null }' >"$WORK/home/.asoundrc"
PLAYER_ENV=(HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PULSE_SERVER="unix:$WORK/run/no-server")

xsession_start --tray
dbus-daemon --session --fork --nopidfile --address="unix:path=$WORK/bus" --print-address=3 --print-pid=4 \
  3>"$WORK/bus.address" 4>"$WORK/bus.pid" || fail "dbus-daemon did not start"
BUS_PID=$(head -1 "$WORK/bus.pid")
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$WORK/bus.address")

# 1. An ASF stream whose header carries a title.
ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=600 -c:a wmav2 -b:a 64k \
  -metadata title="$TITLE_ASF" -f asf "$WORK/tone.asf" || fail "could not make the test tone"
start_servers ok --stream-mode mmsh --stream-asf "$WORK/tone.asf"
start_player "${PLAYER_ENV[@]}"
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 title_is "$TITLE_ASF" || fail "ASF title: '$(pctl metadata title)'"
[[ "$(pctl metadata artist)" == "Velnor Quelfa！" ]] || fail "artist: $(pctl metadata artist)"
click_at "$win" 279 9
wait_player_exit 30
kill "$SERVER_PID"; SERVER_PID=""

# 2. A local Icecast on the station's port, its mount named like the default station's path; the
# probe stand-in alone answers the start-up request.
start_servers ok --stream-port 18099
mkdir -p "$WORK/icecast/log"
run_as=""
if [[ $(id -u) == 0 ]]; then
  # Icecast refuses to run as root; it drops to nobody, which must be able to write its log.
  run_as="<security><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>"
  chown -R nobody:nogroup "$WORK/icecast"
  chmod 755 "$WORK"
fi
cat >"$WORK/icecast/icecast.xml" <<XML
<icecast>
  <limits><sources>2</sources></limits>
  <authentication>
    <source-password>e2e-source</source-password>
    <admin-user>admin</admin-user><admin-password>e2e-admin</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$STREAM_PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <mount><mount-name>/cnr3</mount-name></mount>
  <paths>
    <basedir>/usr/share/icecast2</basedir><logdir>$WORK/icecast/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog><loglevel>3</loglevel></logging>
  $run_as
</icecast>
XML
icecast2 -c "$WORK/icecast/icecast.xml" >"$WORK/icecast/out" 2>&1 &
ICECAST_PID=$!
eventually 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/$STREAM_PORT" 2>/dev/null || fail "icecast did not start: $(cat "$WORK/icecast/out")"
ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440 -c:a libmp3lame -b:a 64k -content_type audio/mpeg \
  -ice_name "Velnor e2e" -f mp3 "icecast://source:e2e-source@127.0.0.1:$STREAM_PORT/cnr3" &
FEED_PID=$!
set_icy_title() {
  python3 - "$STREAM_PORT" "$1" <<'PY'
import base64, sys, urllib.parse, urllib.request
port, song = sys.argv[1], sys.argv[2]
url = f"http://127.0.0.1:{port}/admin/metadata?" + urllib.parse.urlencode({"mount": "/cnr3", "mode": "updinfo", "song": song})
req = urllib.request.Request(url, headers={"Authorization": "Basic " + base64.b64encode(b"admin:e2e-admin").decode()})
sys.exit(0 if b"successful" in urllib.request.urlopen(req, timeout=5).read() else 1)
PY
}
eventually 30 set_icy_title "$TITLE_ICY1" || fail "could not set the mount's title: $(cat "$WORK/icecast/log/error.log")"

start_player "${PLAYER_ENV[@]}"
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 title_is "$TITLE_ICY1" || fail "ICY title: '$(pctl metadata title)'"
set_icy_title "$TITLE_ICY2" || fail "could not change the mount's title"
eventually 30 title_is "$TITLE_ICY2" || fail "changed ICY title: '$(pctl metadata title)'"
shot icy-title >/dev/null
click_at "$win" 279 9
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code: $EXIT_CODE"
e2e_pass
