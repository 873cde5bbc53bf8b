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
  # Emptied here, not by the background job's own redirection: that happens some time after this
  # function goes on, and an earlier start's "ready" would be read as this one's.
  : >"$WORK/servers.out"
  python3 "$E2E_DIR/local_servers.py" --probe-port $PROBE_PORT --probe-mode "$1" --stream-port $STREAM_PORT \
    --log "$NETLOG" "${@:2}" >"$WORK/servers.out" 2>&1 &
  SERVER_PID=$!
  eventually 30 grep -q ready "$WORK/servers.out" 2>/dev/null || fail "local servers did not start: $(cat "$WORK/servers.out")"
}

# start_player [NAME=value ...]: the assignments go to the player's environment only
start_player() {
  env "$@" "$PLAYER_BIN" </dev/null >"$WORK/player.out" 2>&1 &
  PLAYER_PID=$!
}

# eventually <timeout s> <command...>: runs the command every 0.2 s until it succeeds or the bound
# passes, and returns its last status. Tests wait for the event they need this way, never for a
# fixed time: on a loaded CI machine an event comes late, and a fixed pause then fails at random.
# The command runs in this shell, so it may set variables for the caller.
eventually() {
  local deadline=$((SECONDS + $1)) rc
  shift
  while :; do
    "$@" && return 0
    rc=$?
    ((SECONDS < deadline)) || return $rc
    sleep 0.2
  done
}

# Waits for the player to end; sets EXIT_CODE (or "still-running"). Must not run in a subshell:
# only this shell can collect its child's exit status.
player_gone() { ! kill -0 "$PLAYER_PID" 2>/dev/null; }
wait_player_exit() {
  local timeout=${1:-30}
  EXIT_CODE="still-running"
  eventually "$timeout" player_gone || return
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

# wait_window <name regex> [timeout s] → id of the mapped window, once there is one
_window_found() { FOUND_WINDOW=$(find_window "$1"); }
wait_window() {
  eventually "${2:-30}" _window_found "$1" && echo "$FOUND_WINDOW"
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

# geometry_is <window> <x> <y> <w> <h>: the window is there now (sets GX GY GW GH either way), for
# waiting until the window manager has carried out a move or resize
geometry_is() { geometry "$1" && [[ "$GX,$GY,$GW,$GH" == "$2,$3,$4,$5" ]]; }
# moved_from <window> <x> <y>: the window is no longer at that position
moved_from() { geometry "$1" && [[ "$GX,$GY" != "$2,$3" ]]; }
# move_window <window> <x> <y>: moves it and waits for the window manager to do so, so that a click
# computed from its position afterwards lands where it is meant to
move_window() {
  geometry "$1" || return 1
  local x0=$GX y0=$GY
  xdotool windowmove "$1" "$2" "$3"
  eventually 20 moved_from "$1" "$x0" "$y0" || { echo "move_window: $1 stayed at $x0,$y0" >&2; return 1; }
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

shown() { [[ "$(map_state "$1")" == IsViewable ]]; }
hidden() { ! shown "$1"; }
# wait_mapped <window> <yes|no>: until the window is shown / no longer shown
wait_mapped() {
  if [[ "$2" == yes ]]; then eventually 20 shown "$1"; else eventually 20 hidden "$1"; fi
}

# painted <window> <shot name>: takes a screenshot (SHOT) in which the window's area is far from one
# flat colour; a window can be mapped a while before the toolkit has drawn into it
painted() {
  geometry "$1" || return 1
  SHOT=$(shot "$2") || return 1
  local n
  n=$(convert "$SHOT" -crop "${GW}x${GH}+$GX+$GY" +repage -format %k info: 2>/dev/null)
  ((${n:-0} > 100))
}

# sni_icon_drawn <shot name>: a screenshot (SHOT) in which the player's icon is drawn in the tray of
# the StatusNotifierItem panel (xsession_start --sni), at the bottom left: PANEL_BLUE of its blue
# notes stand out of the panel's grey. The panel draws an item a while after it registers.
sni_icon_drawn() {
  SHOT=$(shot "$1") || return 1
  PANEL_BLUE=$(convert "$SHOT" -crop 220x40+0+728 +repage -fx 'b > r + 0.25 ? 1 : 0' -format '%[fx:mean*w*h]' info:)
  ((${PANEL_BLUE%.*} > 20))
}

stream_requests() { grep -c "^$STREAM_PORT " "$NETLOG" 2>/dev/null || true; }
probe_requests() { grep -c "^$PROBE_PORT " "$NETLOG" 2>/dev/null || true; }
