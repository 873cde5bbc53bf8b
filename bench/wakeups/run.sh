#!/usr/bin/env bash
# Wake-up matrix: the program (the real binary, local host build) plays each kind of station into a
# private PulseAudio null sink, and its wake-ups per second (voluntary context switches of every
# thread, 10 s to the end) and peak RSS are read. Cells:
#   mp3-128, mp3-320   Icecast MP3 mounts with Icecast's default burst (64 KiB), the player connected
#                      directly
#   mp3-128-relay, mp3-320-relay   the same mounts through a TCP relay (socat), which passes the
#                      bytes on in chunks of its own, as a proxy or load balancer in front of a station does
#   aac-48             an Icecast ADTS mount at 48 kbit/s (AAC-LC: Debian's ffmpeg has no HE-AAC encoder)
#   opus-96            an Icecast Ogg Opus mount at 96 kbit/s
#   hls                a live HLS station (2 s AAC segments in MPEG-TS), reached through a redirect
# Several binaries (VELNOR_BINS="before=PATH after=PATH") are measured side by side, interleaved:
# every round plays each cell with each binary in turn, the binaries' order rotating per round.
#   bench/wakeups/run.sh [BUILD_DIR]     (default: build; writes BUILD_DIR/bench-wakeups.txt)
#   RUNS=3 PLAY_SECONDS=40 CELLS="mp3-128 ..." VELNOR_BINS="name=path ..."
set -uo pipefail
# The stand-ins use the end-to-end tests' fixed ports.
if [[ -z "${VELNOR_BENCH_LOCKED:-}" ]]; then
  export VELNOR_BENCH_LOCKED=1
  exec flock /tmp/velnor-e2e.lock "$0" "$@"
fi
BUILD=$(cd "${1:-build}" && pwd) || exit 1
HERE=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-3}
PLAY_SECONDS=${PLAY_SECONDS:-40}
CELLS=${CELLS:-"mp3-128 mp3-128-relay mp3-320 mp3-320-relay aac-48 opus-96 hls"}
OUT=$BUILD/bench-wakeups.txt
RELAY_PORT=18091

if [[ -z "${VELNOR_BINS:-}" ]]; then
  cmake --build "$BUILD" --target velnor-local -j2 >/dev/null || { echo "bench: cannot build velnor-local" >&2; exit 1; }
  VELNOR_BINS="velnor=$BUILD/app/velnor-local"
fi
command -v socat >/dev/null || { echo "bench: socat is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
mkdir -p "$BUILD/bench"
METER=$BUILD/bench/playmeter
cc -O2 -o "$METER" "$HERE/../playback/playmeter.c" -lX11 || exit 1

source "$HERE/../playback/env.sh"
bench_env_start
icecast_stop
source_stop
STATION_PORT=$STREAM_PORT
CELL_PIDS=()

# The stations' sound: a minute of tone in each format, looped by the source at its own rate.
tone() { ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=60' "$@"; }
cp "$BENCH_WORK/tone.mp3" "$BENCH_WORK/mp3-128" || bench_die "no MP3 tone"
tone -ac 2 -ar 44100 -c:a libmp3lame -b:a 320k -write_xing 0 -id3v2_version 0 -f mp3 "$BENCH_WORK/mp3-320" || bench_die "no 320k tone"
tone -ac 2 -c:a aac -b:a 48k -f adts "$BENCH_WORK/aac-48" || bench_die "no AAC tone"
tone -ac 2 -c:a libopus -b:a 96k -f ogg "$BENCH_WORK/opus-96" || bench_die "no Opus tone"

# cell_source FILE FORMAT CONTENT_TYPE: the mount /cnr3 of the Icecast on $STREAM_PORT carries FILE
cell_source() {
  (
    child=""
    trap '[[ -n "$child" ]] && kill "$child" 2>/dev/null; exit 0' TERM
    while true; do
      ffmpeg -nostdin -hide_banner -loglevel error -re -stream_loop -1 -i "$1" -c:a copy -f "$2" \
        -content_type "$3" "icecast://source:bench@127.0.0.1:$STREAM_PORT/cnr3" &
      child=$!
      wait "$child"
      sleep 0.2
    done
  ) >>"$BENCH_WORK/source.log" 2>&1 &
  SOURCE_PID=$!
}

# cell_start CELL: the station the player's default address (127.0.0.1:18081/cnr3) reaches
cell_start() {
  local cell=$1 file="" format="" type=""
  case $cell in
    mp3-128* | mp3-320*) file=${cell%-relay} format=mp3 type=audio/mpeg ;;
    aac-48) file=aac-48 format=adts type=audio/aac ;;
    opus-96) file=opus-96 format=ogg type=audio/ogg ;;
    hls)
      python3 "$HERE/../../tests/servers/hls_server.py" --work "$BENCH_WORK/hls" --seconds 60 >"$BENCH_WORK/hls.out" 2>&1 &
      CELL_PIDS+=($!)
      local i port=""
      for i in $(seq 1 600); do
        port=$(awk '/ready/ {print $2}' "$BENCH_WORK/hls.out")
        [[ -n "$port" ]] && break
        sleep 0.1
      done
      [[ -n "$port" ]] || bench_die "the HLS stand-in did not start: $(cat "$BENCH_WORK/hls.out")"
      python3 - "$STATION_PORT" "http://127.0.0.1:$port/ts.m3u8" >"$BENCH_WORK/redirect.out" 2>&1 <<'PY' &
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(302)
        self.send_header("Location", sys.argv[2])
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY
      CELL_PIDS+=($!)
      wait_port "$STATION_PORT" || bench_die "the redirect did not start"
      return
      ;;
    *) bench_die "unknown cell $cell" ;;
  esac
  if [[ $cell == *-relay ]]; then
    STREAM_PORT=$RELAY_PORT
    socat TCP-LISTEN:"$STATION_PORT",bind=127.0.0.1,reuseaddr,fork TCP:127.0.0.1:"$RELAY_PORT" &
    CELL_PIDS+=($!)
  else
    STREAM_PORT=$STATION_PORT
  fi
  STREAM_URL=http://127.0.0.1:$STREAM_PORT/cnr3
  icecast_start
  cell_source "$BENCH_WORK/$file" "$format" "$type"
  wait_mount_any || bench_die "$cell: the mount never came on air: $(tail -n 5 "$BENCH_WORK/source.log")"
}

# The mount gives its first bytes of audio within 60 s.
wait_mount_any() {
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    timeout 5 ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$STREAM_URL" 2>/dev/null | grep -q . &&
      return 0
    sleep 0.3
  done
  return 1
}

cell_stop() {
  local p
  source_stop
  icecast_stop
  for p in "${CELL_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${CELL_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  CELL_PIDS=()
  STREAM_PORT=$STATION_PORT
  rm -rf "$BENCH_WORK/hls"
}

# threads <pid>: "tid name voluntary_switches" per thread
threads() {
  local t
  for t in /proc/$1/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" \
      "$(awk '$1 == "voluntary_ctxt_switches:" {print $2}' "$t/status")"
  done 2>/dev/null
}

# measure <cell> <binary name> <path> <round>: one run; appends a line to results
measure() {
  local cell=$1 name=$2 bin=$3 round=$4 dir=$BENCH_WORK/$1-$2-$4
  mkdir -p "$dir/home"
  (cd "$dir" && exec env HOME="$dir/home" "$METER" "$bin" >"$dir/meter" 2>"$dir/stderr") &
  local meter=$! pid="" start="" i alive=1
  for i in $(seq 1 100); do
    pid=$(awk '$1 == "pid" {print $2}' "$dir/meter" 2>/dev/null)
    [[ -n "$pid" ]] && break
    sleep 0.05
  done
  [[ -n "$pid" ]] || bench_die "$name did not start"
  start=$(awk '$1 == "start" {print $2}' "$dir/meter")
  for i in $(seq 1 "$PLAY_SECONDS"); do
    sleep "$(awk -v s="$start" -v i="$i" -v n="$EPOCHREALTIME" 'BEGIN { d = s + i - n; printf "%.3f", (d > 0 ? d : 0) }')"
    if ! kill -0 "$pid" 2>/dev/null; then alive=0; break; fi
    ((i == 10)) && threads "$pid" >"$dir/threads10"
  done
  local hwm="" playing=0
  if ((alive)); then
    threads "$pid" >"$dir/threads-end"
    hwm=$(awk '$1 == "VmHWM:" {print $2}' "/proc/$pid/status")
    # Playing: a sink input of the player's that the server runs.
    pactl list sink-inputs 2>/dev/null | grep -q 'Corked: no' && playing=1
  fi
  kill -TERM "$pid" 2>/dev/null
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$meter" 2>/dev/null
  ((alive)) || { echo "bench: $cell/$name (round $round) ended early: $(tail -n 3 "$dir/stderr")" >&2; return; }
  # Per thread: switches from 10 s to the end (a thread started later counts from 0).
  local per
  per=$(awk -v n="$((PLAY_SECONDS - 10))" 'NR == FNR { at10[$1] = $3; next }
    { printf "%s=%.2f ", $2, ($3 - ($1 in at10 ? at10[$1] : 0)) / n }' "$dir/threads10" "$dir/threads-end")
  echo "$cell $name $round $hwm $playing $per" >>"$BENCH_WORK/results"
  sleep 1
}

read -r -a bins <<<"$VELNOR_BINS"
read -r -a cells <<<"$CELLS"
echo "bench: ${#cells[@]} cells x ${#bins[@]} binaries x $RUNS runs x $PLAY_SECONDS s" \
  "(about $(((${#cells[@]} * ${#bins[@]} * RUNS * (PLAY_SECONDS + 3) + ${#cells[@]} * RUNS * 8 + 59) / 60)) min)" >&2
for round in $(seq 1 "$RUNS"); do
  for cell in "${cells[@]}"; do
    cell_start "$cell"
    for b in "${bins[@]}"; do
      echo "bench: round $round, $cell, ${b%%=*}" >&2
      measure "$cell" "${b%%=*}" "${b#*=}" "$round"
    done
    cell_stop
  done
  # Each round starts with another binary, so that none always plays first on a fresh mount.
  bins=("${bins[@]:1}" "${bins[0]}")
done

python3 "$HERE/report.py" "$BENCH_WORK/results" "$PLAY_SECONDS" "$VELNOR_BINS" | tee "$OUT"
echo "bench: written $OUT${BENCH_KEEP:+ (work files kept in $BENCH_WORK)}" >&2
