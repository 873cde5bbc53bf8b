#!/usr/bin/env bash
# Soak: the program (the real binary, local host build) plays the local Icecast mount for
# SOAK_MINUTES while a user retunes it every 10 s (a double click on the next station row of the
# unfolded list). A third of the way in comes a burst of 50 fast retunes; from then on the server
# also goes away every 30 s (alternately the mount's source and the whole Icecast restart). RSS is
# recorded every second. Target: the peak RSS after the burst and the reconnects stays within
# 1 MiB of the peak before them.
#   bench/playback/soak.sh [BUILD_DIR]     (default: build; writes BUILD_DIR/soak.txt, soak-rss.txt)
#   SOAK_MINUTES=30 VELNOR_BIN=<binary>
set -uo pipefail
if [[ -z "${VELNOR_BENCH_LOCKED:-}" ]]; then
  export VELNOR_BENCH_LOCKED=1
  exec flock /tmp/velnor-e2e.lock "$0" "$@"
fi
BUILD=$(cd "${1:-build}" && pwd) || exit 1
HERE=$(cd "$(dirname "$0")" && pwd)
MINUTES=${SOAK_MINUTES:-30}
TOTAL=$((MINUTES * 60))
BURST_AT=$((TOTAL / 3))
OUT=$BUILD/soak.txt
SERIES=$BUILD/soak-rss.txt

if [[ -z "${VELNOR_BIN:-}" ]]; then
  cmake --build "$BUILD" --target velnor-local -j2 >/dev/null || { echo "soak: cannot build velnor-local" >&2; exit 1; }
  VELNOR_BIN=$BUILD/app/velnor-local
fi
source "$HERE/env.sh"
source "$HERE/../../tests/e2e/lib.sh"   # find_window, geometry
bench_env_start --wm
TICK=$(getconf CLK_TCK)

# Loudness of what reaches the sink, one line per second: 1 when the tone is there (the null sink
# gives exact silence otherwise; the stream volume may scale the tone well down).
parec -d bench.monitor --raw --format=s16le --rate=8000 --channels=1 2>/dev/null | python3 -u -c '
import struct, sys
while True:
    d = sys.stdin.buffer.read(16000)
    if len(d) < 16000:
        break
    s = struct.unpack("<8000h", d)
    print(1 if max(abs(x) for x in s) > 100 else 0)' >"$BENCH_WORK/loud" &
_BENCH_PIDS+=($!)

"$VELNOR_BIN" >"$BENCH_WORK/velnor.out" 2>&1 &
PID=$!
_BENCH_PIDS+=($PID)
START=$EPOCHREALTIME
win=$(wait_window '^Velnor$' 20) || bench_die "the window did not map"
xdotool windowmove "$win" 10 10
sleep 0.5
geometry "$win"
xdotool mousemove $((GX + 240)) $((GY + 100)) click 1   # unfold the station list
sleep 0.5
geometry "$win"
((GW == 580)) || bench_die "the station list did not unfold (${GW}x${GH})"

row=0
tune_next() {
  row=$(((row + 1) % 10))
  xdotool mousemove $((GX + 120)) $((GY + 178 + 20 * row)) click --repeat 2 --delay 60 1
}
reconnects=0
reconnect() {
  if ((reconnects % 2 == 0)); then
    source_stop
    source_start
  else
    icecast_stop
    icecast_start
  fi
  reconnects=$((reconnects + 1))
}
sleep_until() { sleep "$(awk -v t="$1" -v n="$EPOCHREALTIME" 'BEGIN { d = t - n; printf "%.3f", (d > 0 ? d : 0) }')"; }
rss() { awk '$1 == "VmRSS:" {print $2}' "/proc/$PID/status" 2>/dev/null; }

echo "soak: $MINUTES min; a retune every 10 s; a burst of 50 retunes at ${BURST_AT} s; then a reconnect every 30 s" >&2
: >"$SERIES"
retunes=0
for t in $(seq 1 "$TOTAL"); do
  sleep_until "$(awk -v s="$START" -v t="$t" 'BEGIN { printf "%.6f", s + t }')"
  kill -0 "$PID" 2>/dev/null || bench_die "the program ended at $t s: $(tail -n 5 "$BENCH_WORK/velnor.out")"
  phase=before
  ((t > BURST_AT)) && phase=after
  echo "$t $(rss) $phase" >>"$SERIES"
  if ((t == BURST_AT)); then
    for _ in $(seq 1 50); do tune_next; done
    retunes=$((retunes + 50))
  elif ((t % 10 == 0)); then
    tune_next
    retunes=$((retunes + 1))
  fi
  ((t > BURST_AT && t % 30 == 15)) && reconnect
done
cpu=$(sed 's/.*) //' "/proc/$PID/stat" | awk -v k="$TICK" '{ printf "%.1f", ($12 + $13) / k }')
hwm=$(awk '$1 == "VmHWM:" {print $2}' "/proc/$PID/status")
requests=$(grep -c '"GET /' "$BENCH_WORK/icecast/access.log" 2>/dev/null || echo 0)

{
  echo "Soak: $MINUTES min of Velnor ($VELNOR_BIN) on the local Icecast mount"
  echo "  $retunes retunes (one every 10 s, a burst of 50 at $BURST_AT s), $reconnects server drops after the burst"
  echo "  (source and Icecast restarts alternately, every 30 s); $requests stream requests logged by Icecast;"
  echo "  CPU ${cpu} s in all; VmHWM $((hwm / 1024)) MiB."
  awk -v loud="$BENCH_WORK/loud" -v burst="$BURST_AT" '
    { rss[$1] = $2; if ($3 == "before") { if ($2 > b) b = $2 } else { if ($2 > a) a = $2; n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2 } }
    END {
      while ((getline l < loud) > 0) { s++; if (l == 1) on++ }
      slope = (n > 1) ? (n * sxy - sx * sy) / (n * sxx - sx * sx) * 60 : 0
      printf "  RSS: at 60 s %d KiB, at the burst %d KiB, at the end %d KiB\n", rss[60], rss[burst], rss[NR]
      printf "  peak before the burst and the reconnects %d KiB, peak after %d KiB: growth %+d KiB (target < 1024 KiB) %s\n",
        b, a, a - b, (a - b < 1024) ? "met" : "NOT MET"
      printf "  trend after the burst: %+.1f KiB per minute\n", slope
      printf "  sound at the sink in %d of %d seconds\n", on, s
    }' "$SERIES"
} | tee "$OUT"
