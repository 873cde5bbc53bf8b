#!/usr/bin/env bash
# The engine against every mode of the hostile stream server, SECONDS (default 30) each, with the
# program's own deadlines, bounds and back-off: CPU (bound: a tenth of a core), memory after start
# against the peak and the end (bound: flat within 1 MiB), and the statuses the listener saw.
#   bench/hostile/run.sh [BUILD_DIR]
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_EACH=${SECONDS_EACH:-30}
HERE=$(cd "$(dirname "$0")" && pwd)
cmake --build "$BUILD" --target hostile_bench -j2 >/dev/null || exit 1
BIN=$BUILD/bench/hostile/hostile_bench
SERVER=$HERE/../../tests/servers/hostile_server.py
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=20' \
  -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 "$work/tone.mp3" || exit 1

MODES=(ok garbage-after-head endless-header trickle-header huge-length silent redirect-loop redirect-chain:3
  random reset not-found drop-after:5 stall-after:5 mmsh-reject playlist:pls endless-chunks)
printf '%-20s %7s %7s %9s %9s %s\n' mode "cpu s" "core" "rss kB" "growth" "statuses"
for mode in "${MODES[@]}"; do
  python3 "$SERVER" --port 0 --mode "$mode" --tone "$work/tone.mp3" >"$work/port" 2>/dev/null &
  spid=$!
  for _ in $(seq 1 50); do grep -q ready "$work/port" && break; sleep 0.1; done
  port=$(awk '/ready/ {print $2}' "$work/port")
  scheme=http
  [[ $mode == mmsh-reject ]] && scheme=mms
  read -r cpu start peak end statuses < <("$BIN" "$scheme://127.0.0.1:$port/live" "$SECONDS_EACH")
  kill "$spid" 2>/dev/null; wait "$spid" 2>/dev/null
  awk -v m="$mode" -v c="$cpu" -v s="$start" -v p="$peak" -v e="$end" -v t="$SECONDS_EACH" -v st="$statuses" \
    'BEGIN { g = (p > e ? p : e) - s; printf "%-20s %7.2f %6.1f%% %9d %+8dk %s%s\n", m, c, 100 * c / t, p, g, st,
      (c / t > 0.1 || g > 1024 ? "   <-- over bound" : "") }'
done | tee "$BUILD/bench-hostile.txt"
