#!/usr/bin/env bash
# At a device-pixel ratio of 2 (QT_SCALE_FACTOR=2, and Xft.dpi 192) the window is twice its logical
# size in screen pixels, centred in logical terms, and sharp: its pictures are the twins drawn at
# twice the resolution, not the 1x pictures blown up. Hot zones keep their logical places.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
start_servers ok

# steady_face <name>: a painted screenshot (SHOT) whose window area is the same in one taken after
# the next refresh of the face (every second): the status line has settled, so that every run's
# picture shows the same state
steady_face() {
  painted "$win" "$1" || return 1
  local a
  a=$(crop_sum "$SHOT" "$GX" "$GY" "$GW" "$GH")
  sleep 1.5
  painted "$win" "$1" && [[ "$(crop_sum "$SHOT" "$GX" "$GY" "$GW" "$GH")" == "$a" ]]
}

# run <name> <expected w> <expected h> <expected x> <expected y> [environment...]
run() {
  xsession_start
  if [[ "$1" == xft-dpi ]]; then
    xrdb -merge <<<"Xft.dpi: 192"
    # The toolkit reads the resources once, at start: they must be there before the player starts.
    eventually 30 eval '[[ "$(xrdb -query)" == *"Xft.dpi:"*192* ]]'
  fi
  local requests
  requests=$(stream_requests)
  start_player "${@:6}"
  win=$(wait_window '^Velnor$' 30) || fail "$1: the player window did not map"
  # The window manager places the window a moment after it maps.
  eventually 30 geometry_is "$win" "$4" "$5" "$2" "$3"
  geometry "$win"
  [[ "$GW,$GH,$GX,$GY" == "$2,$3,$4,$5" ]] || fail "$1: ${GW}x${GH} at $GX,$GY, expected ${2}x${3} at $4,$5"
  # The picture is taken once the stand-in has answered the station's request and the face shows it.
  eventually 30 eval '(($(stream_requests) > requests))'
  eventually 30 steady_face "$1"
  local f=$SHOT
  [[ -n "$f" ]] || fail "no screenshot"
  convert "$f" -crop "${GW}x${GH}+$GX+$GY" +repage "$WORK/$1.png"
  # The close box, at its logical place scaled to the screen.
  local s=$((GW / 290))
  click_at "$win" $((279 * s)) $((9 * s))
  wait_player_exit 30
  [[ "$EXIT_CODE" == 0 ]] || fail "$1: the close box at ${s}x did not end the program ($EXIT_CODE)"
  xsession_stop
}

# different_pixels <a.png> <b.png> → how many pixels differ
different_pixels() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

run one 290 145 367 311
# 1024x768 screen pixels are 512x384 logical ones: centred at 111,119 logical.
run two 580 290 222 238 QT_SCALE_FACTOR=2
run xft-dpi 580 290 222 238 QT_ENABLE_HIGHDPI_SCALING=1

# The transport buttons and the speaker: picture only, no text (logical 4..160 x 108..143).
region() { convert "$1" -crop "$(($2 * 156))x$(($2 * 35))+$(($2 * 4))+$(($2 * 108))" +repage "$3"; }
region "$WORK/one.png" 1 "$WORK/one-r.png"
convert "$WORK/one-r.png" -sample 200% "$WORK/one-r-enlarged.png"
for shot2 in two xft-dpi; do
  region "$WORK/$shot2.png" 2 "$WORK/$shot2-r.png"
  total=$((312 * 70))
  # Not the 1x face enlarged...
  d=$(different_pixels "$WORK/$shot2-r.png" "$WORK/one-r-enlarged.png")
  echo "$shot2: $d of $total pixels differ from the enlarged 1x face"
  ((d > total / 5)) || fail "$shot2: the 2x face is the 1x face enlarged ($d of $total pixels differ)"
  # ...but drawn with detail finer than a logical pixel: many 2x2 blocks are not of one colour.
  convert "$WORK/$shot2-r.png" -sample 50% -sample 200% "$WORK/$shot2-blocks.png"
  b=$(different_pixels "$WORK/$shot2-r.png" "$WORK/$shot2-blocks.png")
  echo "$shot2: $b pixels differ from their own 2x2 blocks"
  ((b > total / 10)) || fail "$shot2: the 2x face has no detail finer than a logical pixel ($b)"
done
[[ "$(different_pixels "$WORK/two.png" "$WORK/xft-dpi.png")" -lt 2000 ]] || fail "Xft.dpi 192 and QT_SCALE_FACTOR=2 look different"

convert "$WORK/one.png" "$WORK/two.png" -background black +append "$ARTIFACTS/$TEST_NAME-1x-2x.png"
convert "$WORK/one.png" -sample 200% "$WORK/two.png" -background black +append "$ARTIFACTS/$TEST_NAME-enlarged-vs-2x.png"
echo "side by side: $ARTIFACTS/$TEST_NAME-1x-2x.png"
e2e_pass
