#!/usr/bin/env bash
# Start-up benchmark: time from process start to the window being mapped, median of 10 runs on a
# virtual display, for the player and for a minimal Qt window built in the same tree.
# Target: player / minimal <= 1.5.
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-10}
source "$HERE/../../scripts/xsession.sh"

WAITMAP="$BUILD/bench/waitmap"
mkdir -p "$BUILD/bench"
cc -O2 -o "$WAITMAP" "$HERE/waitmap.c" -lX11

# A display without a window manager: the program's window is then a direct child of the root.
n=$(for i in $(seq 150 199); do [[ -e /tmp/.X11-unix/X$i ]] || { echo $i; break; }; done)
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$n"
# The player probes the web before its window appears; answer it locally and at once.
python3 "$HERE/../../tests/e2e/local_servers.py" --probe-port 18080 --stream-port 18081 --log /dev/null >/dev/null 2>&1 &
servers=$!
trap 'kill $servers $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
measure() {
  local i
  "$WAITMAP" "$@" >/dev/null  # warm the page cache
  for i in $(seq 1 "$RUNS"); do "$WAITMAP" "$@"; done | median
}

player=$(measure "$BUILD/app/velnor-local")
minimal=$(measure "$BUILD/bench/startup/bench_minimal_window")
ratio=$(awk -v a="$player" -v b="$minimal" 'BEGIN { printf "%.2f", a / b }')
echo "start-up to mapped window, median of $RUNS: player ${player} ms, minimal Qt window ${minimal} ms, ratio ${ratio} (target <= 1.5)"
