# Sourced by the playback benchmark and the soak: the world a player plays in, all private.
#   bench_env_start [--wm]   a virtual display (with a window manager on request), a session bus, a
#                            PulseAudio server whose only sink is a null sink, an Icecast 2 server on
#                            127.0.0.1:18081 whose mount /cnr3 carries a looping 440 Hz MP3 tone at
#                            128 kbit/s (every station path of the player is an alias of it), and the
#                            start-up probe's stand-in on 18080
#   bench_env_stop           ends all of it (also at exit)
# Sets BENCH_WORK, DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, PULSE_PID, STREAM_URL.
# The fixed ports are shared with the end-to-end tests: the caller holds /tmp/velnor-e2e.lock.

BENCH_ENV_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$BENCH_ENV_DIR/../../scripts/xsession.sh"

PROBE_PORT=18080
STREAM_PORT=18081
STREAM_URL=http://127.0.0.1:$STREAM_PORT/cnr3
STATION_PATHS=(/audio3 /live2/ /qqradio /music /daren /fm1077/ /pop/ /oldies/ /country/ /cnr3/)
_BENCH_PIDS=()
ICECAST_PID=""
SOURCE_PID=""
PULSE_PID=""
PROBE_PID=""
DBUS_PID=""
_BENCH_XVFB=""

bench_die() { echo "bench: $*" >&2; exit 1; }

# wait_port <port>: something listens on 127.0.0.1:<port> within 10 s
wait_port() {
  local i
  for i in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

bench_env_start() {
  local with_wm=0
  [[ "${1:-}" == "--wm" ]] && with_wm=1
  for c in Xvfb pulseaudio pactl parec icecast2 ffmpeg python3; do
    command -v $c >/dev/null || bench_die "$c is missing (scripts/install-deps.sh --test)"
  done
  BENCH_WORK=$(mktemp -d /tmp/velnor-bench.XXXXXX)
  # Icecast runs as another user when this runs as root: it must reach its files here.
  chmod 755 "$BENCH_WORK"
  trap bench_env_stop EXIT
  export HOME=$BENCH_WORK/home
  mkdir -p "$HOME"

  if ((with_wm)); then
    xsession_start || bench_die "no virtual display"
  else
    # No window manager: a program's window is then a child of the root, which playmeter watches.
    local n
    for n in $(seq 150 199); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    _BENCH_XVFB=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    xdpyinfo >/dev/null 2>&1 || bench_die "Xvfb did not come up on $DISPLAY"
  fi

  # A session bus, as on a desktop, where there is one to be had; the GTK players register on it.
  local bus
  if command -v dbus-daemon >/dev/null && bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1); then
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 <<<"$bus")
    DBUS_PID=$(sed -n 2p <<<"$bus")
  fi

  # The sound server, in its own runtime directory, answering anyone on its socket.
  mkdir -p "$BENCH_WORK/run"
  chmod 700 "$BENCH_WORK/run"
  local sock=$BENCH_WORK/run/pulse.sock
  env XDG_RUNTIME_DIR="$BENCH_WORK/run" PULSE_RUNTIME_PATH="$BENCH_WORK/run" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=file:"$BENCH_WORK/pulse.log" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$sock" \
    -L "module-null-sink sink_name=bench" -L module-always-sink >/dev/null 2>&1 &
  PULSE_PID=$!
  export PULSE_SERVER=unix:$sock
  for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink bench 2>/dev/null || bench_die "no sound server: $(cat "$BENCH_WORK/pulse.log")"
  # The players' own settings go here, not to a desktop's sound server.
  export XDG_RUNTIME_DIR=$BENCH_WORK/run

  # A minute of tone, looped by the source at its bit rate, as a live station sends it.
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=60' \
    -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 "$BENCH_WORK/tone.mp3" ||
    bench_die "could not make the tone"
  icecast_start
  source_start
  wait_mount || bench_die "the mount never came on air: $(tail -n 5 "$BENCH_WORK/icecast/error.log" 2>/dev/null)"

  probe_restart ok
}

# probe_restart ok|fail: the start-up probe's stand-in (again), answering as asked
probe_restart() {
  if [[ -n "$PROBE_PID" ]]; then
    kill "$PROBE_PID" 2>/dev/null
    wait "$PROBE_PID" 2>/dev/null
  fi
  python3 "$BENCH_ENV_DIR/../../tests/e2e/local_servers.py" --probe-port $PROBE_PORT --probe-mode "$1" \
    --log "$BENCH_WORK/probe.log" >"$BENCH_WORK/probe.out" 2>&1 &
  PROBE_PID=$!
  wait_port $PROBE_PORT || bench_die "the probe stand-in did not start: $(cat "$BENCH_WORK/probe.out")"
}

icecast_start() {
  local owner="" aliases="" p
  mkdir -p "$BENCH_WORK/icecast"
  if [[ $(id -u) == 0 ]]; then
    local user=icecast2
    id "$user" >/dev/null 2>&1 || user=nobody
    owner="<changeowner><user>$user</user><group>$(id -gn "$user")</group></changeowner>"
    chown "$user" "$BENCH_WORK/icecast"
  fi
  for p in "${STATION_PATHS[@]}"; do
    [[ "$p" == /cnr3 ]] || aliases+="<alias source=\"$p\" destination=\"/cnr3\"/>"
  done
  cat >"$BENCH_WORK/icecast.xml" <<EOF
<icecast>
  <limits>
    <clients>100</clients><sources>4</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size>
  </limits>
  <authentication>
    <source-password>bench</source-password><admin-user>admin</admin-user><admin-password>bench</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$STREAM_PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths>
    <basedir>/usr/share/icecast2</basedir><logdir>$BENCH_WORK/icecast</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
    $aliases
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
EOF
  chmod 644 "$BENCH_WORK/icecast.xml"
  icecast2 -c "$BENCH_WORK/icecast.xml" >"$BENCH_WORK/icecast.out" 2>&1 &
  ICECAST_PID=$!
  wait_port $STREAM_PORT || bench_die "Icecast did not start: $(cat "$BENCH_WORK/icecast.out")"
}

icecast_stop() {
  [[ -n "$ICECAST_PID" ]] || return 0
  kill "$ICECAST_PID" 2>/dev/null
  wait "$ICECAST_PID" 2>/dev/null
  ICECAST_PID=""
}

# The source reconnects by itself when Icecast goes away and comes back.
source_start() {
  (
    child=""
    trap '[[ -n "$child" ]] && kill "$child" 2>/dev/null; exit 0' TERM
    while true; do
      ffmpeg -nostdin -hide_banner -loglevel error -re -stream_loop -1 -i "$BENCH_WORK/tone.mp3" -c:a copy \
        -f mp3 -content_type audio/mpeg "icecast://source:bench@127.0.0.1:$STREAM_PORT/cnr3" &
      child=$!
      wait "$child"
      sleep 0.2
    done
  ) >>"$BENCH_WORK/source.log" 2>&1 &
  SOURCE_PID=$!
}

source_stop() {
  [[ -n "$SOURCE_PID" ]] || return 0
  kill "$SOURCE_PID" 2>/dev/null
  wait "$SOURCE_PID" 2>/dev/null
  SOURCE_PID=""
}

# wait_mount: /cnr3 gives audio within 60 s (a loaded machine starts the source slowly)
wait_mount() {
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    [[ "$(timeout 5 ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 \
      "$STREAM_URL" 2>/dev/null)" == mp3 ]] && return 0
    sleep 0.3
  done
  return 1
}

bench_env_stop() {
  local p
  source_stop
  icecast_stop
  for p in "${_BENCH_PIDS[@]}" $PROBE_PID $PULSE_PID $DBUS_PID $_BENCH_XVFB; do kill "$p" 2>/dev/null; done
  for p in "${_BENCH_PIDS[@]}" $PROBE_PID $PULSE_PID $_BENCH_XVFB; do wait "$p" 2>/dev/null; done
  _BENCH_PIDS=()
  PROBE_PID="" PULSE_PID="" DBUS_PID="" _BENCH_XVFB=""
  xsession_stop
  [[ -n "${BENCH_WORK:-}" && -z "${BENCH_KEEP:-}" ]] && rm -rf "$BENCH_WORK"
}
