#!/usr/bin/env bash
# A Wayland session (headless weston, drawn in software, on a green desktop with no panel; then
# GNOME Shell headless): the player starts with the platform order left to itself, natively on
# Wayland when there is no X server and through XWayland when there is one. The window maps; the expanded view lies whole on the screen
# each time it opens, also on a screen barely taller than it, where growing in place would put the
# station list below the edge; the close button ends the program with 0. With no platform to show a
# window on at all, the program says so and ends with 1 instead of aborting.
# The compositor takes no synthetic input: the face is pressed through the player's remote
# (DrivenVelnor.cpp); what the screen shows is read from the compositor's own screenshots.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

WESTON_PID=""
wayland_cleanup() {
  exec 7>&- 2>/dev/null
  [[ -n "$WESTON_PID" ]] && kill "$WESTON_PID" 2>/dev/null
  e2e_cleanup
}
trap wayland_cleanup EXIT
export XDG_RUNTIME_DIR="$WORK/run" DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velnor-no-session-bus"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$WORK/shots"
printf '[core]\nidle-time=0\n[shell]\nbackground-color=0xff00ff00\npanel-position=none\nanimation=none\nclose-animation=none\nstartup-animation=none\n' >"$WORK/weston.ini"

# weston_start <width> <height> [--xwayland]: sets SOCK, and XW_DISPLAY with --xwayland
weston_start() {
  SOCK="velnor-$$-$RANDOM" SCREEN_W=$1 SCREEN_H=$2
  : >"$WORK/weston.log"
  # --debug lets the screenshot client in.
  weston --backend=headless-backend.so --use-pixman --width="$1" --height="$2" --socket="$SOCK" --debug \
    --config="$WORK/weston.ini" --log="$WORK/weston.log" "${@:3}" >/dev/null 2>&1 &
  WESTON_PID=$!
  eventually 30 test -S "$XDG_RUNTIME_DIR/$SOCK" || fail "weston did not start: $(cat "$WORK/weston.log")"
  XW_DISPLAY=""
  if [[ "${3:-}" == --xwayland ]]; then
    eventually 30 grep -q 'xserver listening on display' "$WORK/weston.log" || fail "weston started no X server"
    XW_DISPLAY=$(grep -o 'xserver listening on display :[0-9]*' "$WORK/weston.log" | grep -o ':[0-9]*$')
  fi
}
weston_stop() {
  kill "$WESTON_PID" 2>/dev/null
  wait "$WESTON_PID" 2>/dev/null
  WESTON_PID=""
}

# wl_shot <name> → SHOT, the compositor's picture of the whole screen
wl_shot() {
  rm -f "$WORK/shots"/*.png
  (cd "$WORK/shots" && WAYLAND_DISPLAY=$SOCK timeout 30 weston-screenshooter) >/dev/null 2>&1 || return 1
  local f
  f=$(ls "$WORK/shots"/*.png 2>/dev/null | head -1)
  [[ -n "$f" ]] || return 1
  SHOT="$ARTIFACTS/$TEST_NAME-$1.png"
  mv "$f" "$SHOT"
}
# shows_whole <name> <w> <h>: a screenshot in which the window (everything that is not the desktop's
# green) is that large: a window reaching past an edge shows only its part on the screen. Weston
# draws a shadow of up to 16 px round an X window.
shows_whole() {
  wl_shot "$1" || return 1
  read -r BW BH BX BY < <(convert "$SHOT" -fuzz 10% -transparent '#00ff00' -trim -format '%w %h %X %Y\n' info: 2>/dev/null)
  ((BW >= $2 && BW <= $2 + 16 && BH >= $3 && BH <= $3 + 16)) || return 1
  # ... and drawn: the face, and in the expanded view the station list below it, are far from flat.
  local face list
  face=$(convert "$SHOT" -crop "290x145+${BX#+}+${BY#+}" +repage -format %k info: 2>/dev/null)
  ((${face:-0} > 100)) || return 1
  (($3 < 300)) && return 0
  list=$(convert "$SHOT" -crop "288x230+${BX#+}+$((${BY#+} + 146))" +repage -format %k info: 2>/dev/null)
  ((${list:-0} > 100))
}
say() { echo "$1" >&7; }
said() { grep -q "$1" "$WORK/player.out"; }

# run_face <case> <platform> <env...>: starts the player, checks the platform it chose, opens and
# closes the expanded view three times and closes the player with its close button
run_face() {
  local name=$1 want=$2 i
  rm -f "$WORK/remote"
  mkfifo "$WORK/remote"
  # Emptied here: the background job's own redirection comes some time later, and the last run's
  # lines would be read as this one's.
  : >"$WORK/player.out"
  env "${@:3}" "$PLAYER_BIN" <"$WORK/remote" >"$WORK/player.out" 2>&1 &
  PLAYER_PID=$!
  exec 7>"$WORK/remote"
  eventually 30 said '^platform ' || fail "$name: the player did not start: $(cat "$WORK/player.out")"
  said "^platform $want\$" || fail "$name: want platform $want: $(cat "$WORK/player.out")"
  eventually 30 shows_whole "$name-compact" 290 145 || fail "$name: the window did not map whole: ${BW}x$BH$BX$BY"
  for i in 1 2 3; do
    say expand
    eventually 30 shows_whole "$name-expanded" 580 378 ||
      fail "$name: expanded view $i not whole on the ${SCREEN_W}x$SCREEN_H screen: ${BW}x$BH$BX$BY shown"
    say compact
    eventually 30 shows_whole "$name-compact" 290 145 || fail "$name: compact view $i: ${BW}x$BH$BX$BY shown"
  done
  say expand
  eventually 30 shows_whole "$name-expanded" 580 378 || fail "$name: expanded view: ${BW}x$BH$BX$BY shown"
  say quit
  wait_player_exit 30
  exec 7>&-
  [[ "$EXIT_CODE" == 0 ]] || fail "$name: exit code $EXIT_CODE after the close button: $(cat "$WORK/player.out")"
}

start_servers ok

# 1. Natively: no X server, Qt's Wayland platform. A screen 400 px tall, so a window grown in place
#    from wherever the compositor first put it would most likely reach past the bottom edge.
weston_start 1024 400
run_face native wayland -u DISPLAY WAYLAND_DISPLAY="$SOCK"
weston_stop

# 2. Through XWayland: with an X server the program prefers it (its window places itself there).
weston_start 1024 768 --xwayland
run_face xwayland xcb DISPLAY="$XW_DISPLAY" WAYLAND_DISPLAY="$SOCK"
weston_stop

# 3. GNOME Shell as a headless Wayland session (private buses and directories), with XWayland.
gnome_start() {
  local h=$WORK/gnome
  mkdir -p "$h/home" "$h/run" && chmod 700 "$h/run"
  export HOME="$h/home" XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_DATA_HOME="$h/data"
  export XDG_RUNTIME_DIR="$h/run" NO_AT_BRIDGE=1
  dbus-daemon --session --nofork --address="unix:path=$h/bus" >/dev/null 2>&1 &
  _XS_PIDS+=($!)
  # The shell asks the system bus for the login manager and fails to start without one.
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --nofork --address="unix:path=$h/sysbus" >/dev/null 2>&1 &
  _XS_PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$h/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$h/sysbus"
  eventually 30 eval '[[ -S "$h/bus" && -S "$h/sysbus" ]]' || fail "GNOME: the buses did not start"
  SOCK="velnor-gnome-$$"
  env -u DISPLAY gnome-shell --wayland --headless --virtual-monitor 1024x768 --wayland-display="$SOCK" \
    >"$WORK/shell.log" 2>&1 &
  _XS_PIDS+=($!)
  eventually 60 grep -q 'Using public X11 display' "$WORK/shell.log" || fail "GNOME did not start: $(tail "$WORK/shell.log")"
  XW_DISPLAY=$(grep -o 'Using public X11 display :[0-9]*' "$WORK/shell.log" | grep -o ':[0-9]*$')
  # XWayland under the shell admits the clients that hold its key.
  eventually 30 eval 'ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* >/dev/null 2>&1' || fail "GNOME: no X authority"
  XW_AUTH=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -1)
}
# gnome_face <case> <platform> <env...>: the window maps; on X11 the expanded view lies whole within
# the screen, below the shell's top bar; the close button ends the program with 0
gnome_face() {
  local name=$1 want=$2 win=""
  rm -f "$WORK/remote"
  mkfifo "$WORK/remote"
  # Emptied here: the background job's own redirection comes some time later, and the last run's
  # lines would be read as this one's.
  : >"$WORK/player.out"
  env "${@:3}" "$PLAYER_BIN" <"$WORK/remote" >"$WORK/player.out" 2>&1 &
  PLAYER_PID=$!
  exec 7>"$WORK/remote"
  eventually 60 said '^platform ' || fail "$name: the player did not start: $(cat "$WORK/player.out")"
  said "^platform $want\$" || fail "$name: want platform $want: $(cat "$WORK/player.out")"
  if [[ $want == xcb ]]; then
    win=$(DISPLAY=$XW_DISPLAY XAUTHORITY=$XW_AUTH wait_window '^Velnor$' 30) || fail "$name: the window did not map"
  fi
  say expand
  if [[ -n "$win" ]]; then
    export DISPLAY=$XW_DISPLAY XAUTHORITY=$XW_AUTH
    eventually 30 eval 'geometry "$win"; ((GW == 580 && GH == 378))' || fail "$name: not expanded: ${GW}x$GH"
    eventually 30 eval 'geometry "$win"; ((GX >= 0 && GY >= 20 && GX + GW <= 1024 && GY + GH <= 768))' ||
      fail "$name: the expanded view lies at ${GW}x$GH+$GX+$GY, not within the 1024x768 screen below the top bar"
    # XWayland has no picture of its root window: the window's own contents are read.
    eventually 30 window_drawn "$win" "$name-expanded" || fail "$name: the expanded view is not drawn"
    unset DISPLAY XAUTHORITY
  else
    eventually 30 said '^size 580x378' || fail "$name: not expanded: $(cat "$WORK/player.out")"
  fi
  say compact
  say quit
  wait_player_exit 30
  exec 7>&-
  [[ "$EXIT_CODE" == 0 ]] || fail "$name: exit code $EXIT_CODE after the close button: $(cat "$WORK/player.out")"
}
# window_drawn <window> <name>: its picture (SHOT) shows the face and the station list
window_drawn() {
  SHOT="$ARTIFACTS/$TEST_NAME-$2.png"
  timeout 30 import -window "$1" "$SHOT" 2>/dev/null || return 1
  local face list
  face=$(convert "$SHOT" -crop 290x145+0+0 +repage -format %k info: 2>/dev/null)
  list=$(convert "$SHOT" -crop 288x230+0+146 +repage -format %k info: 2>/dev/null)
  ((${face:-0} > 100 && ${list:-0} > 100))
}
if command -v gnome-shell >/dev/null; then
  gnome_start
  gnome_face gnome-xwayland xcb DISPLAY="$XW_DISPLAY" XAUTHORITY="$XW_AUTH" WAYLAND_DISPLAY="$SOCK"
  gnome_face gnome-native wayland -u DISPLAY WAYLAND_DISPLAY="$SOCK"
fi

# 4. Nothing to show a window on (no X server, no compositor: as without XWayland and qt6-wayland).
env -u DISPLAY WAYLAND_DISPLAY="velnor-nothing-$$" timeout 60 "$PLAYER_BIN" </dev/null >"$WORK/player.out" 2>&1
rc=$?
[[ "$rc" == 1 ]] || fail "no display: exit code $rc, want 1: $(cat "$WORK/player.out")"
grep -q 'qt6-wayland' "$WORK/player.out" || fail "no display: the reason was not given: $(cat "$WORK/player.out")"
e2e_pass
