#!/usr/bin/env bash
# The real binary on a virtual display with a window manager: a borderless 290x145 window,
# centred, titled "Velnor"; its close box ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
xsession_start
start_servers ok
start_player

win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
# The window manager places the window a moment after it maps.
eventually 30 geometry_is "$win" 367 311 290 145
geometry "$win"
[[ "$GW" == 290 && "$GH" == 145 ]] || fail "window is ${GW}x${GH}, expected 290x145"
# 1024x768 screen: ((1024-290)/2, (768-145)/2)
[[ "$GX" == 367 && "$GY" == 311 ]] || fail "window at $GX,$GY, expected 367,311 (centred)"
extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/.*= //')
[[ -z "$extents" || "$extents" == *"not found"* || "$extents" == "0, 0, 0, 0" ]] || fail "window has a frame: $extents"
# The window manager must see it as undecorated.
title=$(xdotool getwindowname "$win")
[[ "$title" == "Velnor" ]] || fail "title is '$title'"

eventually 30 painted "$win" face
f=$SHOT
[[ -n "$f" ]] || fail "no screenshot"
echo "screenshot: $f"
# The face is painted: the window area is far from one flat colour.
colours=$(convert "$f" -crop "290x145+$GX+$GY" +repage -format %k info:)
((colours > 100)) || fail "the window shows only $colours colours"

# The title strip hands the window to the window manager's move, with any button.
for button in 3 1; do
  geometry "$win"
  x0=$GX y0=$GY
  xdotool mousemove $((GX + 100)) $((GY + 7)) sleep 0.2 mousedown $button sleep 0.3 \
    mousemove $((GX + 120)) $((GY + 20)) sleep 0.2 mousemove $((GX + 160)) $((GY + 47)) sleep 0.3 mouseup $button
  eventually 20 moved_from "$win" "$x0" "$y0"
  geometry "$win"
  (( GX != x0 || GY != y0 )) || fail "dragging the title strip with button $button did not move the window"
done
shot moved >/dev/null

click_at "$win" 279 9
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code after the close box: $EXIT_CODE"
e2e_pass
