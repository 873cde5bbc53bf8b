#!/usr/bin/env bash
# Starts the player. Without a display, it runs on a private virtual display with a window
# manager and a tray host, saves a screenshot under the build directory and ends the player.
set -euo pipefail
BUILD=${1:-build}
BIN="$BUILD/app/velnor"
[[ -x "$BIN" ]] || { echo "no player binary at $BIN; run 'make build' first" >&2; exit 1; }

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$BIN"
fi

source "$(dirname "$0")/xsession.sh"
trap xsession_stop EXIT
xsession_start --tray
echo "No display: running the player on the virtual display $DISPLAY"

"$BIN" </dev/null &
pid=$!

# Start-up probes the web first; where it cannot be reached a box says so, and the player window
# appears once the box is dismissed. Wait for one or the other.
win=""
for i in $(seq 1 200); do
  win=$(xdotool search --onlyvisible --name '^Velnor$' 2>/dev/null | head -1 || true)
  [[ -n "$win" ]] && break
  box=$(xdotool search --onlyvisible --name '连接失败' 2>/dev/null | head -1 || true)
  if [[ -n "$box" ]]; then
    sleep 0.5
    import -window root "$BUILD/velnor-connection-box.png" || true
    echo "The probe failed (no internet?): the connection-failure box appeared; screenshot: $BUILD/velnor-connection-box.png"
    xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key --window "$box" Return || true
  fi
  sleep 0.1
done
if [[ -z "$win" ]]; then
  echo "the player window did not appear" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
# Let the first display refreshes run.
sleep 3
shot="$BUILD/velnor-screenshot.png"
import -window root "$shot"
echo "Screenshot of the running player: $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"

# End it the way a user would: the close box at the face's top-right.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 279)) $((Y + 9)) click 1
for i in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the player did not end after its close button; stopping it" >&2
  kill "$pid"
fi
wait "$pid" && echo "The player ended cleanly (exit code 0)."
