#!/usr/bin/env bash
# Playback benchmark: the program (the real binary, local host build) against the mpv command-line
# player and, where installed, Goodvibes and Audacious. Each plays the same local Icecast MP3 mount
# (440 Hz, 128 kbit/s) into the same private PulseAudio null sink for PLAY_SECONDS, interleaved,
# RUNS rounds; the table holds medians and each figure's ratio to the best peer of the same run.
# Figures per run: peak RSS; CPU from 10 s to the end; wake-ups per second over all threads in the
# same span (voluntary context switches summed over /proc/PID/task/*, the threads alive at the end);
# the first sample above -50 dBFS at the sink's monitor and the first sink input, both from the
# start; the window mapped. "velnor-offline" is the program started while the start-up probe
# fails: its failure box is dismissed at 3 s and it plays on from the default station. "floor" is
# the platform alone (floor.cpp: a Qt Widgets window and a PulseAudio tone), and before each round a
# bare client times the stream server's own delay to the first byte of audio: the two floors that
# the program's memory and time to sound are read against.
# Also written: the program's memory by mapping at 30 s and its CPU by thread, for the first round.
#   bench/playback/run.sh [BUILD_DIR]            (default: build; writes BUILD_DIR/bench-playback*.txt)
#   RUNS=3 PLAY_SECONDS=60 VELNOR_BIN=<binary> PLAYERS="velnor floor mpv goodvibes audacious"
set -uo pipefail
# The stand-ins use the end-to-end tests' fixed ports.
if [[ -z "${VELNOR_BENCH_LOCKED:-}" ]]; then
  export VELNOR_BENCH_LOCKED=1
  exec flock /tmp/velnor-e2e.lock "$0" "$@"
fi
BUILD=$(cd "${1:-build}" && pwd) || exit 1
HERE=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-3}
PLAY_SECONDS=${PLAY_SECONDS:-60}
OUT=$BUILD/bench-playback.txt

if [[ -z "${VELNOR_BIN:-}" ]]; then
  cmake --build "$BUILD" --target velnor-local -j2 >/dev/null || { echo "bench: cannot build velnor-local" >&2; exit 1; }
  VELNOR_BIN=$BUILD/app/velnor-local
fi
mkdir -p "$BUILD/bench"
METER=$BUILD/bench/playmeter
cc -O2 -o "$METER" "$HERE/playmeter.c" -lX11 || exit 1
FLOOR=$BUILD/bench/floor
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -fPIC -o "$FLOOR" "$HERE/floor.cpp" $(pkg-config --cflags --libs Qt6Widgets libpulse-simple) ||
  exit 1

# The peers, from Debian's archive.
missing=()
for p in mpv goodvibes audacious; do command -v $p >/dev/null || missing+=($p); done
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null ||
    { $SUDO apt-get update -qq </dev/null && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null; }
fi
if [[ -z "${PLAYERS:-}" ]]; then
  PLAYERS="velnor velnor-offline floor"
  for p in audacious goodvibes mpv; do command -v $p >/dev/null && PLAYERS+=" $p"; done
fi

source "$HERE/env.sh"
bench_env_start
TICK=$(getconf CLK_TCK)

player_command() {
  case $1 in
    velnor | velnor-offline) echo "$VELNOR_BIN" ;;
    floor) echo "$FLOOR" ;;
    mpv) echo "mpv --no-config --no-video --ao=pulse --really-quiet $STREAM_URL" ;;
    goodvibes) echo "goodvibes $STREAM_URL" ;;
    audacious) echo "audacious $STREAM_URL" ;;
    *) bench_die "unknown player $1" ;;
  esac
}

# cpu_ticks <pid>: user + system time of the whole process (the name in field 2 may hold spaces)
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $12 + $13}'; }
# switches <pid>: voluntary context switches of all its threads, that is how often they woke
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '$1 == "voluntary_ctxt_switches:" { n += $2 } END { print n + 0 }'; }
status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status" 2>/dev/null; }
sleep_until() { sleep "$(awk -v t="$1" -v n="$EPOCHREALTIME" 'BEGIN { d = t - n; printf "%.3f", (d > 0 ? d : 0) }')"; }

# snapshot_memory <pid> <file>: the mappings as the kernel counts them, for report.py
snapshot_memory() {
  { cat "/proc/$1/smaps_rollup"; echo "=== smaps"; cat "/proc/$1/smaps"; } >"$2" 2>/dev/null
  pmap -X "$1" >"$2.pmap" 2>/dev/null
}

# snapshot_threads <pid> <file>: "ticks name" per thread
snapshot_threads() {
  local t
  for t in /proc/$1/task/*; do
    printf '%s %s\n' "$(sed 's/.*) //' "$t/stat" | awk '{print $12 + $13}')" "$(cat "$t/comm")"
  done 2>/dev/null >"$2"
}

# measure <player> <round>: one run; appends a line to results
measure() {
  local name=$1 round=$2 dir=$BENCH_WORK/$1-$2
  mkdir -p "$dir/home"
  # The first sink input after the start is the player's first audio.
  mkfifo "$dir/events"
  pactl subscribe >"$dir/events" 2>/dev/null &
  local sub=$!
  {
    while IFS= read -r line; do
      if [[ $line == *"'new' on sink-input"* ]]; then echo "$EPOCHREALTIME" >"$dir/first_audio"; break; fi
    done
    cat >/dev/null
  } <"$dir/events" &
  local reader=$!
  python3 "$HERE/firstsound.py" bench >"$dir/first_sound" 2>/dev/null &
  local listener=$!
  [[ $name == velnor-offline ]] && probe_restart fail
  # The listener's own record stream must be settled at the server before the player starts: with
  # half a second, a tone that reached the sink at once still showed at the monitor a second late.
  sleep 2
  local server0 server1
  server0=$(cpu_ticks "$PULSE_PID")
  # shellcheck disable=SC2046
  (cd "$dir" && exec env HOME="$dir/home" "$METER" $(player_command "$name") >"$dir/meter" 2>"$dir/stderr") &
  local meter=$! pid="" start="" i
  for i in $(seq 1 100); do
    pid=$(awk '$1 == "pid" {print $2}' "$dir/meter" 2>/dev/null)
    [[ -n "$pid" ]] && break
    sleep 0.05
  done
  [[ -n "$pid" ]] || bench_die "$name did not start"
  start=$(awk '$1 == "start" {print $2}' "$dir/meter")
  local rss10="" ticks="" hwm="" rss_end="" alive=1 ticks10="" wakes10="" wakes=""
  for i in $(seq 1 "$PLAY_SECONDS"); do
    sleep_until "$(awk -v s="$start" -v i="$i" 'BEGIN { printf "%.6f", s + i }')"
    [[ -s "$dir/first_audio" && -n "$sub" ]] && { kill "$sub" 2>/dev/null; sub=""; }
    if ! kill -0 "$pid" 2>/dev/null; then alive=0; break; fi
    if [[ $name == velnor-offline ]] && ((i == 3)); then
      local box
      box=$(xdotool search --onlyvisible --name '连接失败' 2>/dev/null | head -n 1)
      [[ -n "$box" ]] && { xdotool windowfocus --sync "$box" 2>/dev/null; xdotool key Return 2>/dev/null; }
      probe_restart ok
    fi
    if ((i == 10)); then
      rss10=$(status_kb "$pid" VmRSS)
      ticks10=$(cpu_ticks "$pid")
      wakes10=$(switches "$pid")
    fi
    if ((i == 30 && round == 1)) && [[ $name == velnor* ]]; then snapshot_memory "$pid" "$BUILD/bench-playback-$name-smaps.txt"; fi
  done
  if ((alive)); then
    ticks=$(cpu_ticks "$pid")
    wakes=$(switches "$pid")
    server1=$(cpu_ticks "$PULSE_PID")
    hwm=$(status_kb "$pid" VmHWM)
    rss_end=$(status_kb "$pid" VmRSS)
    ((round == 1)) && [[ $name == velnor ]] && snapshot_threads "$pid" "$BENCH_WORK/velnor-threads"
  fi
  local inputs
  inputs=$(pactl list short sink-inputs 2>/dev/null | wc -l)
  if ((alive)) && [[ ! -s "$dir/first_audio" ]]; then
    # Never played: what its threads wait on and what it is connected to, for the report.
    { grep -H . /proc/"$pid"/task/*/comm /proc/"$pid"/task/*/wchan; ss -tnp; } >"$dir/silent.txt" 2>&1
    cp "$dir/silent.txt" "$BUILD/bench-playback-$name-$round-silent.txt"
  fi
  kill -TERM "$pid" 2>/dev/null
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$meter" 2>/dev/null
  [[ -n "$sub" ]] && kill "$sub" 2>/dev/null
  wait "$reader" 2>/dev/null
  kill "$listener" 2>/dev/null
  wait "$listener" 2>/dev/null
  ((alive)) || { echo "bench: $name (round $round) ended early: $(tail -n 3 "$dir/stderr")" >&2; return; }
  local first=- sound=- mapped
  [[ -s "$dir/first_audio" ]] && first=$(awk -v s="$start" '{ printf "%.3f", $1 - s }' "$dir/first_audio")
  [[ -s "$dir/first_sound" ]] && sound=$(awk -v s="$start" '{ printf "%.3f", $1 - s }' "$dir/first_sound")
  mapped=$(awk '$1 == "mapped" { printf "%.3f", $2 / 1000 }' "$dir/meter")
  echo "$name $round $(awk -v t="$ticks" -v k="$TICK" 'BEGIN { printf "%.2f", t / k }') \
$(awk -v t="$((server1 - server0))" -v k="$TICK" 'BEGIN { printf "%.2f", t / k }') $hwm $rss10 $rss_end $first \
${mapped:--} $inputs $(awk -v t="$((ticks - ticks10))" -v k="$TICK" 'BEGIN { printf "%.2f", t / k }') \
$(awk -v w="$((wakes - wakes10))" -v n="$((PLAY_SECONDS - 10))" 'BEGIN { printf "%.1f", w / n }') $sound" >>"$BENCH_WORK/results"
  sleep 2
}

# server_delay: seconds from a bare client's request to the first byte of audio in its reply, the
# part of every player's time to sound that is the stream server's own (Icecast hands a new listener
# its head and its burst only when the source's next read completes)
server_delay() {
  python3 - "$STREAM_PORT" <<'PY'
import socket, sys, time
start = time.time()
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET /cnr3 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
data = b""
while b"\r\n\r\n" not in data:
    data += s.recv(65536)
if len(data) == data.index(b"\r\n\r\n") + 4:
    s.recv(65536)
print("%.3f" % (time.time() - start))
PY
}

read -r -a order <<<"$PLAYERS"
echo "bench: ${#order[@]} players x $RUNS runs x $PLAY_SECONDS s (about $(( (${#order[@]} * RUNS * (PLAY_SECONDS + 4) + 59) / 60 )) min)" >&2
for round in $(seq 1 "$RUNS"); do
  echo "$(server_delay)" >>"$BENCH_WORK/server-delay"
  sleep 1
  for name in "${order[@]}"; do
    echo "bench: round $round, $name" >&2
    measure "$name" "$round"
  done
  # Each round starts with another player, so no player always follows the same one.
  order=("${order[@]:1}" "${order[0]}")
done

{
  python3 "$HERE/report.py" table "$BENCH_WORK/results" "$PLAY_SECONDS" \
    "$VELNOR_BIN" "$(ffmpeg -version 2>/dev/null | head -n 1)" "$BENCH_WORK/server-delay"
  if [[ -s "$BENCH_WORK/velnor-threads" ]]; then
    echo
    echo "Velnor's CPU by thread, 0-$PLAY_SECONDS s of the first run (s):"
    sort -k1,1nr "$BENCH_WORK/velnor-threads" | awk -v k="$TICK" '{ t = $1; $1 = ""; printf "  %6.2f %s\n", t / k, $0 }'
  fi
} | tee "$OUT"
if [[ -s "$BUILD/bench-playback-velnor-smaps.txt" ]]; then
  python3 "$HERE/report.py" memory "$BUILD/bench-playback-velnor-smaps.txt" | tee "$BUILD/bench-playback-memory.txt"
fi
echo "bench: written $OUT${BENCH_KEEP:+ (work files kept in $BENCH_WORK)}" >&2
