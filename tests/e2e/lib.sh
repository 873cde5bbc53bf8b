# Shared by the end-to-end tests: a virtual X session, the local network stand-ins, the player
# binary under test, and small helpers for windows and screenshots.
#   usage in a test: source lib.sh; e2e_init "$@"; ...; e2e_pass
set -uo pipefail
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/../../scripts/xsession.sh"

PROBE_PORT=18080
STREAM_PORT=18081
PLAYER_PID=""
SERVER_PID=""

e2e_init() {
  PLAYER_BIN=$1
  ARTIFACTS=$2
  TEST_NAME=$(basename "$0" .sh)
  mkdir -p "$ARTIFACTS"
  WORK=$(mktemp -d)
  NETLOG="$WORK/requests.log"
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  [[ -n "$PLAYER_PID" ]] && kill "$PLAYER_PID" 2>/dev/null
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null
  xsession_stop
  rm -rf "$WORK"
}

fail() {
  echo "FAIL [$TEST_NAME]: $*" >&2
  shot "failure" || true
  exit 1
}

e2e_pass() {
  echo "PASS [$TEST_NAME]"
  exit 0
}

# start_servers <probe mode> [more local_servers.py options]: probe mode ok | fail | delay:SECONDS
start_servers() {
  python3 "$E2E_DIR/local_servers.py" --probe-port $PROBE_PORT --probe-mode "$1" --stream-port $STREAM_PORT \
    --log "$NETLOG" "${@:2}" >"$WORK/servers.out" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 50); do grep -q ready "$WORK/servers.out" 2>/dev/null && return 0; sleep 0.1; done
  fail "local servers did not start: $(cat "$WORK/servers.out")"
}

# start_player [NAME=value ...]: the assignments go to the player's environment only
start_player() {
  env "$@" "$PLAYER_BIN" </dev/null >"$WORK/player.out" 2>&1 &
  PLAYER_PID=$!
}

# Waits for the player to end; sets EXIT_CODE (or "still-running"). Must not run in a subshell:
# only this shell can collect its child's exit status.
wait_player_exit() {
  local timeout=${1:-10}
  EXIT_CODE="still-running"
  for _ in $(seq 1 $((timeout * 10))); do
    kill -0 "$PLAYER_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$PLAYER_PID" 2>/dev/null && return
  wait "$PLAYER_PID"
  EXIT_CODE=$?
  PLAYER_PID=""
}

# find_window <name regex> → id of a mapped window with that name, or nothing. The docked tray
# icon carries the application's title as well; it is told apart by its size.
find_window() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    local width
    width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $NF}')
    [[ -n "$width" && "$width" -gt 40 ]] && { echo "$w"; return 0; }
  done
  return 1
}

# tray_icon → id of the player's icon docked in the tray host, or nothing
tray_icon() {
  xwininfo -root -tree 2>/dev/null | awk '/"velnor[^"]*" "Velnor"/ && $0 ~ /2[0-9]x2[0-9]\+/ {print $1; exit}'
}

wait_window() {
  local name=$1 timeout=${2:-15} w
  for _ in $(seq 1 $((timeout * 10))); do
    w=$(find_window "$name")
    [[ -n "$w" ]] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# geometry <window> → sets GX GY GW GH (position of the client area on the screen, size)
geometry() {
  local info
  # xwininfo without a window id waits for a click on the screen, which never comes here.
  [[ -n "$1" ]] || { echo "geometry: no window given" >&2; GX=0 GY=0 GW=0 GH=0; return 1; }
  info=$(xwininfo -id "$1")
  GX=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  GY=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  GW=$(awk '/Width:/ {print $NF}' <<<"$info")
  GH=$(awk '/Height:/ {print $NF}' <<<"$info")
}

map_state() { [[ -n "$1" ]] && xwininfo -id "$1" 2>/dev/null | awk '/Map State/ {print $NF}'; }

shot() {
  local f="$ARTIFACTS/$TEST_NAME-$1.png"
  timeout 30 import -window root "$f" 2>/dev/null && echo "$f"
}

# crop_sum <png> <x> <y> <w> <h> → a checksum of that rectangle's pixels
crop_sum() {
  convert "$1" -crop "$4x$5+$2+$3" +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

# click_at <window> <x> <y> [button] — in window coordinates
click_at() {
  geometry "$1" || return 1
  xdotool mousemove $((GX + $2)) $((GY + $3)) sleep 0.1 click "${4:-1}"
}

stream_requests() { grep -c "^$STREAM_PORT " "$NETLOG" 2>/dev/null || true; }
probe_requests() { grep -c "^$PROBE_PORT " "$NETLOG" 2>/dev/null || true; }
