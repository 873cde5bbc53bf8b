# A two-Icecast station relay chain on loopback, for the relay's tests: local upstreams (ten MP3
# tones, one of them also cut into a live HLS stream), a master started by deploy/relay/relay.sh
# with one FFmpeg source per station path, and an edge that relays the master, as a station
# relay's listeners would meet it.
#   source chain.sh; chain_init; chain_start; ... ; (chain_stop runs at exit)
set -uo pipefail
CHAIN_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RELAY_SRC=$CHAIN_DIR/../../deploy/relay

UPSTREAM_PORT=18093
MASTER_PORT=18091
EDGE_PORT=18092

# The station paths exactly as the player's table writes them, and the tone each one carries.
PATHS=(/audio3 /live2/ /qqradio /music /daren /fm1077/ /pop/ /oldies/ /country/ /cnr3/)
TONES=(300 400 500 600 700 800 900 1000 1100 1200)
HLS_ROW=6   # this row's upstream is HLS

UPSTREAM_PID=""
HLS_PID=""

chain_fail() {
  echo "FAIL [relay chain]: $*" >&2
  for f in "$CHAIN_WORK"/master/log/error.log "$CHAIN_WORK"/edge/log/error.log "$CHAIN_WORK"/master/log/source_*.log; do
    [[ -r "$f" ]] && { echo "--- $f"; tail -n 15 "$f"; } >&2
  done
  exit 1
}

chain_init() {
  CHAIN_WORK=$(mktemp -d)
  # Icecast and the sources run as another user when the tests run as root: they must reach these.
  chmod 755 "$CHAIN_WORK"
  cp -r "$RELAY_SRC" "$CHAIN_WORK/relay"
  chmod -R a+rX "$CHAIN_WORK/relay"
  trap chain_stop EXIT
  command -v icecast2 >/dev/null || chain_fail "icecast2 is not installed (scripts/install-deps.sh --test)"
  command -v ffmpeg >/dev/null || chain_fail "ffmpeg is not installed"
}

chain_stop() {
  RELAY_STATE=$CHAIN_WORK/edge "$CHAIN_WORK/relay/relay.sh" stop >/dev/null 2>&1
  RELAY_STATE=$CHAIN_WORK/master "$CHAIN_WORK/relay/relay.sh" stop >/dev/null 2>&1
  [[ -n "$HLS_PID" ]] && kill "$HLS_PID" 2>/dev/null
  [[ -n "$UPSTREAM_PID" ]] && kill "$UPSTREAM_PID" 2>/dev/null
  rm -rf "$CHAIN_WORK"
}

upstream_start() {
  python3 "$CHAIN_DIR/tone_server.py" --port $UPSTREAM_PORT --dir "$CHAIN_WORK/up" --rate 8000 &
  UPSTREAM_PID=$!
  for _ in $(seq 1 300); do (exec 3<>/dev/tcp/127.0.0.1/$UPSTREAM_PORT) 2>/dev/null && return 0; sleep 0.1; done
  chain_fail "the upstream server did not start"
}

upstream_stop() { kill "$UPSTREAM_PID" 2>/dev/null; wait "$UPSTREAM_PID" 2>/dev/null; UPSTREAM_PID=""; }

# relay <master|edge> <relay.sh command> [NAME=value...]
relay() {
  local role=$1 cmd=$2
  shift 2
  env RELAY_STATE="$CHAIN_WORK/$role" RELAY_MAP="$CHAIN_WORK/stations.map" RELAY_BIND=127.0.0.1 \
    RELAY_HOSTNAME=127.0.0.1 "$@" "$CHAIN_WORK/relay/relay.sh" "$cmd"
}

# on_air <port> <path>: the path gives MP3 audio there
on_air() {
  [[ "$(timeout 10 ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 \
    "http://127.0.0.1:$1$2" 2>/dev/null)" == mp3 ]]
}

# wait_on_air <port> <timeout s> <path...>
wait_on_air() {
  local port=$1 deadline=$((SECONDS + $2)) p
  shift 2
  for p in "$@"; do
    until on_air "$port" "$p"; do
      ((SECONDS < deadline)) || return 1
      sleep 1
    done
  done
}

# tone_of <url> → the main frequency of two seconds of its audio, in Hz (zero crossings)
tone_of() {
  timeout 15 ffmpeg -nostdin -v error -i "$1" -t 3 -ac 1 -ar 22050 -f s16le - 2>/dev/null | python3 -c '
import struct, sys
d = sys.stdin.buffer.read()
s = struct.unpack("<%dh" % (len(d) // 2), d)[22050:]   # skip the first second
c = sum(1 for a, b in zip(s, s[1:]) if (a < 0) != (b < 0))
print(round(c / 2 / (len(s) / 22050)) if len(s) > 11025 else 0)'
}

chain_start() {
  mkdir -p "$CHAIN_WORK/up"
  local i
  for i in "${!TONES[@]}"; do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=${TONES[$i]}:sample_rate=44100:duration=20" \
      -ac 1 -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3 "$CHAIN_WORK/up/tone$((i + 1)).mp3" ||
      chain_fail "could not make the tones"
  done
  upstream_start
  # A live HLS stream of its row's tone, cut by FFmpeg's own muxer.
  ffmpeg -nostdin -v error -re -stream_loop -1 -i "$CHAIN_WORK/up/tone$HLS_ROW.mp3" -c:a copy -f hls -hls_time 2 \
    -hls_list_size 5 -hls_flags delete_segments "$CHAIN_WORK/up/live.m3u8" &
  HLS_PID=$!

  {
    echo "# path  upstream  mp3"
    for i in "${!PATHS[@]}"; do
      local row=$((i + 1))
      local up="http://127.0.0.1:$UPSTREAM_PORT/tone$row.mp3" mp3=copy
      ((row == HLS_ROW)) && up="http://127.0.0.1:$UPSTREAM_PORT/live.m3u8"
      ((row % 2 == 0)) && mp3=96k   # some rows transcode, some pass MP3 through
      echo "${PATHS[$i]} $up $mp3"
    done
  } >"$CHAIN_WORK/stations.map"

  relay master start RELAY_PORT=$MASTER_PORT >"$CHAIN_WORK/master.out" 2>&1 ||
    chain_fail "relay.sh start (master): $(cat "$CHAIN_WORK/master.out")"
  wait_on_air $MASTER_PORT 60 "${PATHS[@]%/}" || chain_fail "the master does not serve every mount"
  MASTER_RELAY_PASSWORD=$(sed -n 's/^RELAY_PASSWORD=//p' "$CHAIN_WORK/master/passwords")
  relay edge start RELAY_PORT=$EDGE_PORT RELAY_MASTER=127.0.0.1:$MASTER_PORT \
    RELAY_MASTER_PASSWORD="$MASTER_RELAY_PASSWORD" >"$CHAIN_WORK/edge.out" 2>&1 ||
    chain_fail "relay.sh start (edge): $(cat "$CHAIN_WORK/edge.out")"
  wait_on_air $EDGE_PORT 60 "${PATHS[@]}" || chain_fail "the edge does not serve every station path"
}
