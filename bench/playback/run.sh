#!/usr/bin/env bash
# Playback benchmark: plays the same local stream for 30 s through the player facade (under a
# visible Qt window) and through `mpv --no-video --ao=null`, and compares CPU time and peak memory.
# Targets: CPU <= 1.0x, peak RSS <= 1.25x of the command-line player; the facade's RSS stays flat.
#   bench/playback/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
PLAY_SECONDS=${PLAY_SECONDS:-30}

cmake --build "$BUILD" --target playback_bench -j2 >/dev/null
BENCH="$BUILD/bench/playback/playback_bench"
if ! command -v mpv >/dev/null; then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends mpv </dev/null >/dev/null ||
    { $SUDO apt-get update -qq </dev/null && $SUDO apt-get install -y -qq --no-install-recommends mpv </dev/null >/dev/null; }
fi

tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT

# A minute of 440 Hz at 128 kbit/s; the server loops it at its bit rate, as a live station does.
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=60' \
  -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 "$tmp/tone.mp3"
"$BENCH" serve "$tmp/tone.mp3" "$tmp/port" &
pids+=($!)
for _ in $(seq 1 50); do [[ -s "$tmp/port" ]] && break; sleep 0.1; done
URL="http://127.0.0.1:$(cat "$tmp/port")/live"

# A visible window needs a display: a virtual one when there is none.
if [[ -z "${DISPLAY:-}" ]]; then
  if command -v Xvfb >/dev/null; then
    n=$(for i in $(seq 150 199); do [[ -e /tmp/.X11-unix/X$i ]] || { echo "$i"; break; }; done)
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    sleep 1
  else
    export QT_QPA_PLATFORM=offscreen
  fi
fi

TICK=$(getconf CLK_TCK)
# measure NAME COMMAND...: runs COMMAND for PLAY_SECONDS, sampling its RSS every second, then
# prints "NAME cpu_seconds peak_rss_kb rss_at_10s_kb rss_at_end_kb".
measure() {
  local name=$1; shift
  "$@" >"$tmp/$name.out" 2>&1 &
  local pid=$! rss10=0 rss=0 i
  for i in $(seq 1 "$PLAY_SECONDS"); do
    sleep 1
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    [[ $i -eq 10 ]] && rss10=$rss
  done
  local ticks hwm
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$name $(awk -v t="$ticks" -v k="$TICK" 'BEGIN { printf "%.2f", t / k }') $hwm $rss10 $rss"
}

# The facade quits by itself a little after the measurement window.
facade=$(measure facade "$BENCH" play "$URL" $((PLAY_SECONDS + 5)))
cli=$(measure mpv mpv --no-config --no-video --ao=null --really-quiet "$URL")

read -r _ f_cpu f_rss f_rss10 f_rss_end <<<"$facade"
read -r _ m_cpu m_rss _ _ <<<"$cli"
printf '%-8s %8s %12s\n' "" "CPU s" "peak RSS MB"
awk -v c="$f_cpu" -v r="$f_rss" 'BEGIN { printf "%-8s %8s %12.1f\n", "facade", c, r / 1024 }'
awk -v c="$m_cpu" -v r="$m_rss" 'BEGIN { printf "%-8s %8s %12.1f\n", "mpv", c, r / 1024 }'
awk -v fc="$f_cpu" -v mc="$m_cpu" -v fr="$f_rss" -v mr="$m_rss" 'BEGIN {
  printf "ratio    CPU %.2fx (target <= 1.0), peak RSS %.2fx (target <= 1.25)\n", (mc > 0 ? fc / mc : 0), fr / mr }'
awk -v a="$f_rss10" -v b="$f_rss_end" -v s="$PLAY_SECONDS" 'BEGIN {
  printf "facade RSS from 10 s to %d s: %+d kB (%.1f kB/s)\n", s, b - a, (b - a) / (s - 10) }'
# The facade's last refresh, to show that it was playing all along.
grep '^facade:' "$tmp/facade.out" | tail -n 1 || true
