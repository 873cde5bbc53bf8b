#!/usr/bin/env bash
# Two monitors side by side on one virtual screen: the window centres on the primary monitor, at
# start and at every mode switch, wherever that monitor lies: right of the other one, and left of the
# desktop's origin (negative coordinates).
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
start_servers ok

# monitors <primary geometry> <other geometry>, as xrandr --setmonitor writes them (WxH+X+Y)
monitors() {
  XS_SCREEN=2048x768x24 xsession_start
  # The monitors take only once a window manager runs, which xsession_start has started.
  xrandr --setmonitor '*P' "1024/270x768/200+${1#*+}" none >/dev/null
  xrandr --setmonitor O "1024/270x768/200+${2#*+}" none >/dev/null
  xrandr --listmonitors
}

# expect_at <what> <x> <y> <w> <h>: the window manager places and resizes the window a moment after
# the program asks, so the place is waited for before it is checked
expect_at() {
  eventually 30 geometry_is "$win" "${@:2}"
  geometry "$win"
  [[ "$GX,$GY,$GW,$GH" == "$2,$3,$4,$5" ]] || fail "$1: ${GW}x${GH} at $GX,$GY, expected ${4}x${5} at $2,$3"
}

run_on() {  # run_on <name> <primary x> <primary geometry> <other geometry>
  local px=$2
  monitors "$3" "$4"
  start_player
  win=$(wait_window '^Velnor$' 30) || fail "$1: the player window did not map"
  expect_at "$1, at start" $((px + 367)) 311 290 145
  shot "$1-start" >/dev/null
  # Dragged elsewhere (and, for a primary monitor left of the origin, into sight of the pointer).
  move_window "$win" 50 50 || fail "$1: the window could not be moved"
  # The schedule button unfolds, the list's close box folds: each time back to the centre.
  click_at "$win" 240 100
  expect_at "$1, expanded" $((px + 222)) 195 580 378
  shot "$1-expanded" >/dev/null
  move_window "$win" 60 60 || fail "$1: the window could not be moved"
  click_at "$win" 279 154
  expect_at "$1, folded" $((px + 367)) 311 290 145
  kill "$PLAYER_PID"; wait "$PLAYER_PID" 2>/dev/null; PLAYER_PID=""
  xsession_stop
}

run_on right-primary 1024 "P+1024+0" "O+0+0"
run_on negative-primary -1024 "P+-1024+0" "O+0+0"
e2e_pass
