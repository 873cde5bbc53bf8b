#!/usr/bin/env bash
# A stream from outside the window: on the command line, from a second start handed over to the
# running player on a private session bus, through the media controls' OpenUri (playerctl), and by
# the desktop's own openers (xdg-mime, xdg-open) with the installed desktop entry. Bad input gets a
# box and the normal start goes on.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

OPEN_PORT=18581      # the streams asked for; their requests are what the test looks for
DEFAULT_PORT=$STREAM_PORT  # the local build's default station
BUS_PID=""
EXTRA_PID=""
open_cleanup() {
  [[ -n "$BUS_PID" ]] && kill "$BUS_PID" 2>/dev/null
  [[ -n "$EXTRA_PID" ]] && kill "$EXTRA_PID" 2>/dev/null
  e2e_cleanup
}
trap open_cleanup EXIT

requested() { grep -q "^$OPEN_PORT GET $1 " "$NETLOG"; }
pctl() { playerctl -p velnor "$@" 2>/dev/null; }
artist_is() { [[ "$(pctl metadata artist)" == "$1" ]]; }
player_windows() { # how many player windows are mapped (the docked tray icon is not one)
  local w n=0 width
  for w in $(xdotool search --onlyvisible --name '^Velnor$' 2>/dev/null); do
    width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $NF}')
    [[ -n "$width" && "$width" -gt 40 ]] && n=$((n + 1))
  done
  echo $n
}
close_player() {
  local w
  w=$(wait_window '^Velnor$' 30) || fail "$1: the window is gone before its close box was clicked"
  click_at "$w" 279 9
  wait_player_exit 30
  [[ "$EXIT_CODE" == 0 ]] || fail "$1: exit code $EXIT_CODE"
}

mkdir -p "$WORK/home" "$WORK/run" "$WORK/config" "$WORK/data/applications" "$WORK/elsewhere"
chmod 700 "$WORK/run"
echo 'pcm.!default { type null }' >"$WORK/home/.asoundrc"
PLAYER_ENV=(HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
  XDG_DATA_HOME="$WORK/data" PULSE_SERVER="unix:$WORK/run/no-server")
NO_BUS=(-u DBUS_SESSION_BUS_ADDRESS)

xsession_start --tray
start_servers ok
python3 "$E2E_DIR/local_servers.py" --stream-port $OPEN_PORT --log "$NETLOG" >"$WORK/open.out" 2>&1 &
EXTRA_PID=$!
eventually 30 grep -q ready "$WORK/open.out" || fail "the stream stand-in did not start"

# 1. A URL on the command line plays in place of the default station. Which connections this
# player makes is read from its own connect calls: other players on the machine may use the
# default station's port too.
strace -f -qq -e trace=connect -o "$WORK/connect.log" env "${NO_BUS[@]}" "${PLAYER_ENV[@]}" "$PLAYER_BIN" \
  "http://127.0.0.1:$OPEN_PORT/cli" </dev/null >"$WORK/player.out" 2>&1 &
PLAYER_PID=$!
wait_window '^Velnor$' 30 >/dev/null || fail "the window did not map: $(cat "$WORK/player.out")"
eventually 30 requested /cli || fail "the command line's stream was not asked for: $(cat "$NETLOG")"
# Not a wait: the stream asked for has been requested; the default station must not follow it.
sleep 3
grep -q "sin_port=htons($OPEN_PORT)" "$WORK/connect.log" || fail "no connection to the stream seen"
grep -q "sin_port=htons($DEFAULT_PORT)" "$WORK/connect.log" && fail "the default station was started as well"
shot cli >/dev/null
close_player "command line"

# 2. Bad input: a box says why, and the normal start goes on with the default station.
for bad in "$WORK/missing.pls" "gopher://127.0.0.1/x" "http://127.0.0.1/$(head -c 2100 /dev/zero | tr '\0' a)"; do
  strace -f -qq -e trace=connect -o "$WORK/connect.log" env "${NO_BUS[@]}" "${PLAYER_ENV[@]}" "$PLAYER_BIN" "$bad" \
    </dev/null >"$WORK/player.out" 2>&1 &
  PLAYER_PID=$!
  box=$(wait_window '^无法播放$' 30) || fail "no box for '${bad:0:60}'"
  [[ -n "$(find_window '^Velnor$')" ]] || fail "the box came before the window"
  eventually 30 grep -q "sin_port=htons($DEFAULT_PORT)" "$WORK/connect.log" ||
    fail "the default station did not start after '${bad:0:60}'"
  shot "bad-input" >/dev/null
  xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return
  eventually 30 eval '[[ -z "$(find_window "^无法播放$")" ]]' || fail "the box did not close"
  close_player "bad input"
done

# 3. One player per session: a second start hands its stream over and ends with 0.
dbus-daemon --session --fork --nopidfile --address="unix:path=$WORK/bus" --print-address=3 --print-pid=4 \
  3>"$WORK/bus.address" 4>"$WORK/bus.pid" || fail "dbus-daemon did not start"
BUS=$(head -1 "$WORK/bus.address")
BUS_PID=$(head -1 "$WORK/bus.pid")
export DBUS_SESSION_BUS_ADDRESS=$BUS
start_player "${PLAYER_ENV[@]}"
win=$(wait_window '^Velnor$' 30) || fail "the player window did not map"
eventually 30 artist_is "Velnor Quelfa！" || fail "media controls: $(pctl metadata artist)"

handover() { # <argument> [cwd]: runs a second start, which must end with 0 and open no window
  (cd "${2:-$WORK}" && timeout 30 env "${PLAYER_ENV[@]}" "$PLAYER_BIN" "$1" </dev/null >"$WORK/second.out" 2>&1)
  local rc=$?
  [[ $rc == 0 ]] || fail "the second start ended with $rc: $(cat "$WORK/second.out")"
  [[ "$(player_windows)" == 1 ]] || fail "a second window opened"
}
handover "http://127.0.0.1:$OPEN_PORT/handed"
eventually 30 requested /handed || fail "the running player did not tune to the handed stream"
eventually 30 artist_is "127.0.0.1" || fail "the face names a stream without a title by its host: $(pctl metadata artist)"
kill -0 "$PLAYER_PID" || fail "the running player ended"

printf '[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:%s/fromfile\nTitle1=手动电台\n' $OPEN_PORT \
  >"$WORK/elsewhere/my list.pls"
handover "my list.pls" "$WORK/elsewhere"
eventually 30 requested /fromfile || fail "the running player did not play the handed playlist"
eventually 30 artist_is "手动电台" || fail "the playlist's title is not shown: $(pctl metadata artist)"

# A bad request handed over is said by the running player.
handover "$WORK/missing.pls"
box=$(wait_window '^无法播放$' 30) || fail "the running player said nothing about a bad request"
xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return
artist_is "手动电台" || fail "a bad request changed what plays"

# 4. The media controls' OpenUri, as playerctl sends it.
schemes=$(busctl --address="$BUS" get-property org.mpris.MediaPlayer2.velnor /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2 SupportedUriSchemes)
for s in http https mms mmsh mmst file; do [[ "$schemes" == *"\"$s\""* ]] || fail "SupportedUriSchemes: $schemes"; done
mimes=$(busctl --address="$BUS" get-property org.mpris.MediaPlayer2.velnor /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2 SupportedMimeTypes)
[[ "$mimes" == *'"audio/x-scpls"'* && "$mimes" == *'"audio/x-mpegurl"'* ]] || fail "SupportedMimeTypes: $mimes"
pctl open "mmsh://127.0.0.1:$OPEN_PORT/openuri" || fail "playerctl open failed"
eventually 30 requested /openuri || fail "OpenUri did not tune"
eventually 30 artist_is "127.0.0.1" || fail "OpenUri's stream is not named: $(pctl metadata artist)"

# 5. The desktop's openers, with the entry installed in a private data directory.
sed "s|^Exec=velnor |Exec=$PLAYER_BIN |" "$E2E_DIR/../../desktop/velnor.desktop" >"$WORK/data/applications/velnor.desktop"
desktop-file-validate "$WORK/data/applications/velnor.desktop" || fail "the desktop entry does not validate"
update-desktop-database "$WORK/data/applications" || fail "update-desktop-database failed"
# Ours come first (the user's data directory); the system's directories give the MIME database.
XDG=(env "${PLAYER_ENV[@]}" XDG_DATA_DIRS="$WORK/data:/usr/share" XDG_CURRENT_DESKTOP= DE=generic)
for t in audio/x-scpls audio/x-mpegurl application/vnd.apple.mpegurl audio/x-ms-asx x-scheme-handler/mms \
  x-scheme-handler/mmsh; do
  [[ "$("${XDG[@]}" xdg-mime query default "$t")" == velnor.desktop ]] || fail "xdg-mime: $t is not ours"
done
printf '#EXTM3U\n#EXTINF:-1,桌面电台\nhttp://127.0.0.1:%s/xdgfile\n' $OPEN_PORT >"$WORK/desk.m3u"
(cd "$WORK" && timeout 30 "${XDG[@]}" xdg-open "$WORK/desk.m3u" >"$WORK/xdg.out" 2>&1) || fail "xdg-open: $(cat "$WORK/xdg.out")"
eventually 30 requested /xdgfile || fail "xdg-open of a playlist did not reach the player: $(cat "$WORK/xdg.out")"
eventually 30 artist_is "桌面电台" || fail "xdg-open's playlist title: $(pctl metadata artist)"
(cd "$WORK" && timeout 30 "${XDG[@]}" xdg-open "mms://127.0.0.1:$OPEN_PORT/xdglink" >"$WORK/xdg.out" 2>&1) || fail "xdg-open of a link"
eventually 30 requested /xdglink || fail "xdg-open of an mms:// link did not reach the player"
shot handed >/dev/null
[[ "$(player_windows)" == 1 ]] || fail "xdg-open started a second player"

call_quit() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.velnor /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null
}
call_quit || fail "Quit failed"
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code: $EXIT_CODE"
[[ -z "$(ls -A "$WORK/config")" ]] || fail "something was written to the configuration: $(ls -R "$WORK/config")"
e2e_pass
