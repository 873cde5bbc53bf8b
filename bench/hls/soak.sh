#!/usr/bin/env bash
# Live-HLS soak: the engine plays a live HLS stand-in (2 s AAC segments in MPEG-TS, a sliding
# playlist, a CDN's twenty header lines on every reply) for SOAK_MINUTES. Target: no reconnect, and
# the audio keeps pace with the wall clock (the worst shortfall stays within a few segments).
#   bench/hls/soak.sh [BUILD_DIR]     (default: build; writes BUILD_DIR/hls-soak.txt)
#   SOAK_MINUTES=30 HLS_PATH=/ts.m3u8
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd) || exit 1
HERE=$(cd "$(dirname "$0")" && pwd)
MINUTES=${SOAK_MINUTES:-30}
STATION=${HLS_PATH:-/ts.m3u8}
OUT=$BUILD/hls-soak.txt
cmake --build "$BUILD" --target hls_soak -j2 >/dev/null || { echo "hls soak: cannot build hls_soak" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'kill "$SERVER" 2>/dev/null; rm -rf "$WORK"' EXIT
python3 "$HERE/../../tests/servers/hls_server.py" --work "$WORK/segments" --seconds 120 >"$WORK/ready" &
SERVER=$!
for _ in $(seq 1 120); do grep -q ready "$WORK/ready" && break; sleep 1; done
PORT=$(awk '/ready/ {print $2}' "$WORK/ready")
[[ -n "$PORT" ]] || { echo "hls soak: the stand-in did not start" >&2; exit 1; }
echo "hls soak: $MINUTES min of http://127.0.0.1:$PORT$STATION" >&2
read -r audio wall shortfall reconnects peak statuses < <(QT_QPA_PLATFORM=offscreen \
  "$BUILD/bench/hls/hls_soak" "http://127.0.0.1:$PORT$STATION" $((MINUTES * 60)))
{
  echo "minutes: $MINUTES  station: $STATION"
  echo "audio: ${audio} s in ${wall} s; worst shortfall: ${shortfall} s; reconnects: ${reconnects}; peak RSS: ${peak} kB"
  echo "statuses: ${statuses}"
} | tee "$OUT"
ok=$(awk -v r="$reconnects" -v s="$shortfall" 'BEGIN { print (r == 0 && s < 8) ? 1 : 0 }')
((ok)) || { echo "hls soak: FAILED (a reconnect, or audio fell behind)" >&2; exit 1; }
