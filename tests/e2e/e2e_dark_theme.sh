#!/usr/bin/env bash
# A dark desktop palette (qt6ct with one of its dark colour schemes) darkens the player's menu but
# not its face: the display's texts stay white on the blue, the volume text black on the silver,
# pixel for pixel as under the default palette.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
start_servers ok

mkdir -p "$WORK/config/qt6ct"
cat >"$WORK/config/qt6ct/qt6ct.conf" <<CONF
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion
CONF

# brightest <png> <x> <y> <w> <h> / darkest ...: 0..255
brightest() { convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:int(255*maxima)]' info:; }
darkest() { convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:int(255*minima)]' info:; }
mean() { convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:int(255*mean)]' info:; }

# tray_menu → WxH+X+Y of the player's popup on the screen that is the size of the three-entry menu
# (the root's list holds unmapped windows as well)
tray_menu() {
  local id geo
  while read -r id geo; do
    [[ "$geo" =~ ^[0-9]+x([0-9]+)\+ ]] || continue
    ((BASH_REMATCH[1] > 50 && BASH_REMATCH[1] < 120)) && shown "$id" && { echo "$geo"; return 0; }
  done < <(xwininfo -root -children | awk '/"velnor[^"]*" "Velnor"/ {print $1, $(NF-1)}')
}
# menu_painted <name>: the tray menu is mapped and its screenshot (SHOT) shows its entries' text,
# not the blank of a popup the toolkit has not drawn into yet; sets MENU
menu_painted() {
  MENU=$(tray_menu)
  [[ -n "$MENU" ]] || return 1
  SHOT=$(shot "$1") || return 1
  local w h x y n
  IFS='x+' read -r w h x y <<<"$MENU"
  n=$(convert "$SHOT" -crop "${w}x${h}+${x}+${y}" +repage -format %k info: 2>/dev/null)
  ((${n:-0} > 10))
}

run() {  # run <name> [environment...]
  xsession_start --tray
  start_player "${@:2}"
  win=$(wait_window '^Velnor$' 30) || fail "$1: the player window did not map"
  # Placed by the window manager and drawn by the toolkit a moment after it maps.
  eventually 30 geometry_is "$win" 367 311 290 145
  eventually 30 painted "$win" "$1"
  geometry "$win"
  local f=$SHOT
  [[ -n "$f" ]] || fail "no screenshot"
  FACE=$f FX=$GX FY=$GY
  # The tray menu shows the desktop's palette.
  local icon=""
  eventually 30 eval 'icon=$(tray_icon); [[ -n "$icon" ]]'
  [[ -n "$icon" ]] || fail "$1: no tray icon"
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.3 click 3
  MENU=""
  eventually 30 menu_painted "$1-menu"
  local menu=$MENU
  [[ -n "$menu" ]] || fail "$1: no tray menu"
  local m=$SHOT
  IFS='x+' read -r mw mh mx my <<<"$menu"
  MENU_GEO="${mw}x${mh}+${mx}+${my}"
  MENU_MEAN=$(mean "$m" "$mx" "$my" "$mw" "$mh")
  xdotool key Escape
  # The three display labels that never change at start, and the volume text.
  STEREO=$(crop_sum "$f" $((FX + 144)) $((FY + 32)) 41 13)
  STATION=$(crop_sum "$f" $((FX + 24)) $((FY + 68)) 201 13)
  VOLUME=$(crop_sum "$f" $((FX + 176)) $((FY + 116)) 65 13)
  echo "$1: menu mean $MENU_MEAN, stereo text max $(brightest "$f" $((FX + 144)) $((FY + 32)) 41 13)"
  kill "$PLAYER_PID"; wait "$PLAYER_PID" 2>/dev/null; PLAYER_PID=""
  xsession_stop
}

run default
light_menu=$MENU_MEAN light=("$STEREO" "$STATION" "$VOLUME")
run dark QT_QPA_PLATFORMTHEME=qt6ct XDG_CONFIG_HOME="$WORK/config"
dark=("$STEREO" "$STATION" "$VOLUME")

((MENU_MEAN < 100 && light_menu > 150)) || fail "the dark scheme did not take: menu mean $MENU_MEAN (default $light_menu)"
# White text on the blue display, black text on the silver body.
(($(brightest "$FACE" $((FX + 144)) $((FY + 32)) 41 13) >= 240)) || fail "stereo text is not white"
(($(brightest "$FACE" $((FX + 24)) $((FY + 68)) 201 13) >= 240)) || fail "station text is not white"
(($(darkest "$FACE" $((FX + 176)) $((FY + 116)) 65 13) <= 40)) || fail "volume text is not black"
[[ "${dark[*]}" == "${light[*]}" ]] || fail "the labels differ from the default palette's"
convert \( "$ARTIFACTS/$TEST_NAME-default.png" -crop "290x145+$FX+$FY" +repage \) \
  \( "$ARTIFACTS/$TEST_NAME-dark.png" -crop "290x145+$FX+$FY" +repage \) \
  \( "$ARTIFACTS/$TEST_NAME-dark-menu.png" -crop "$MENU_GEO" +repage \) -background black +append \
  "$ARTIFACTS/$TEST_NAME-faces.png"
echo "faces side by side: $ARTIFACTS/$TEST_NAME-faces.png"
e2e_pass
