#!/usr/bin/env bash
# Builds the .deb from the build tree into a private directory, checks its contents and control
# data, runs lintian on it (errors fail, warnings are shown), unpacks it with dpkg-deb -x and
# starts the unpacked program on a virtual display. That program probes the real internet host,
# which cannot answer here: the connection-failure box comes first, then the window.
# The build either embeds the lean FFmpeg (what `make package` ships) or links Debian's shared one
# (the distribution packager's way); the dependencies, the copyright and lintian's verdict differ.
#   package_test.sh <build dir> <artifacts dir> <bundled|system>
source "$(dirname "$0")/../e2e/lib.sh"
BUILD_DIR=$(cd "$1" && pwd)
FFMPEG=$3
e2e_init /nonexistent "$2"

cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 || fail "cpack: $(cat "$WORK/cpack.log")"
debs=("$WORK"/pkg/velnor_*.deb)
[[ ${#debs[@]} == 1 && -f "${debs[0]}" ]] || fail "expected one velnor_*.deb, got: ${debs[*]}"
DEB=${debs[0]}

# Control data: the section, and library dependencies that dpkg-shlibdeps found in the binary.
control=$(dpkg-deb -f "$DEB")
grep -qx 'Section: sound' <<<"$control" || fail "section: $control"
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libqt6widgets6 libqt6dbus6 libc6 libstdc++6; do
  [[ ",$depends" == *", $lib ("* || ",$depends" == *",$lib ("* ]] || fail "no computed dependency on $lib: $depends"
done
# The face's font is inside the program.
[[ "$depends" == *fonts-* ]] && fail "the package depends on a font package: $depends"
# Qt finds its X11 platform plugin at run time, so no library dependency brings it.
[[ ",$depends," == *", qt6-qpa-plugins,"* || ",$depends," == *",qt6-qpa-plugins,"* ]] ||
  fail "no dependency on Qt's platform plugins: $depends"
# ... and its Wayland platform, for a Wayland session without XWayland.
recommends=$(dpkg-deb -f "$DEB" Recommends)
[[ ",$recommends," == *qt6-wayland,* ]] || fail "qt6-wayland is not recommended: '$recommends'"
ffmpeg_deps=$(tr ',' '\n' <<<"$depends" | grep -E '^ ?(libavformat|libavcodec|libswresample|libavutil)[0-9]' || true)
case $FFMPEG in
  bundled) [[ -z "$ffmpeg_deps" ]] || fail "the lean FFmpeg is inside, yet the package depends on: $ffmpeg_deps" ;;
  system) [[ $(wc -l <<<"$ffmpeg_deps") == 4 ]] || fail "expected dependencies on Debian's four FFmpeg libraries: $depends" ;;
  *) fail "third argument: bundled or system, not '$FFMPEG'" ;;
esac

# Contents: the program, its menu entry, the icon at every size and scalable, the metainfo, the docs.
dpkg-deb -c "$DEB" | awk '{print $NF}' | sed 's|^\./|/|' >"$WORK/contents"
expected=(/usr/bin/velnor /usr/share/applications/velnor.desktop /usr/share/metainfo/net.velnor.Velnor.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/velnor.svg /usr/share/doc/velnor/copyright /usr/share/doc/velnor/changelog.gz
  /usr/share/man/man1/velnor.1.gz)
for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/velnor.png"); done
for f in "${expected[@]}"; do grep -qx "$f" "$WORK/contents" || fail "missing from the package: $f"; done
if [[ $FFMPEG == bundled ]]; then
  for f in /usr/share/doc/velnor/ffmpeg-configure.txt /usr/share/lintian/overrides/velnor; do
    grep -qx "$f" "$WORK/contents" || fail "missing from the package: $f"
  done
fi
dpkg-deb -x "$DEB" "$WORK/root"
# The copyright names the embedded FFmpeg by its exact Debian source version and licence, and only
# when it is embedded.
copyright=$WORK/root/usr/share/doc/velnor/copyright
ffmpeg_version=$(sed -n 's/^debian-version=\([^ ]*\) .*/\1/p' "$BUILD_DIR/ffmpeg-lean/prefix/.stamp" 2>/dev/null)
if [[ $FFMPEG == bundled ]]; then
  [[ -n "$ffmpeg_version" ]] || fail "no Debian version in the lean FFmpeg's stamp"
  grep -qF "package ffmpeg $ffmpeg_version " "$copyright" || fail "the copyright does not name ffmpeg $ffmpeg_version"
  grep -q '^License: LGPL-2.1+$' "$copyright" || fail "the copyright has no LGPL-2.1+ licence paragraph"
  cmp -s "$WORK/root/usr/share/doc/velnor/ffmpeg-configure.txt" "$BUILD_DIR/ffmpeg-lean/prefix/configure-line.txt" ||
    fail "the packaged configure line is not the one the lean FFmpeg was built with"
  readelf --dyn-syms -W "$WORK/root/usr/bin/velnor" | awk '$7 != "UND"' | grep -Eq ' (av|avformat|avcodec|swr)_' &&
    fail "the packaged program exports FFmpeg symbols"
else
  grep -q 'LGPL' "$copyright" && fail "the copyright names an embedded FFmpeg, yet none is inside"
fi
for size in 16 22 24 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$WORK/root/usr/share/icons/hicolor/${size}x${size}/apps/velnor.png" 2>/dev/null)
  [[ "$got" == "${size}x${size}" ]] || fail "icon for ${size}x${size} is $got"
done
# Installed files are validated too: what lands in the menu is what was checked in the source.
desktop-file-validate "$WORK/root/usr/share/applications/velnor.desktop" || fail "installed desktop entry invalid"
appstreamcli validate --no-net "$WORK/root/usr/share/metainfo/net.velnor.Velnor.metainfo.xml" >"$WORK/as.log" 2>&1 ||
  fail "installed metainfo invalid: $(cat "$WORK/as.log")"

# lintian: no errors; whatever else it says goes to the log and an artifact.
lintian --info --display-info "$DEB" >"$WORK/lintian.log" 2>&1
grep -v 'running with root privileges' "$WORK/lintian.log" | tee "$ARTIFACTS/$TEST_NAME-lintian.txt"
if grep -q '^E: ' "$WORK/lintian.log"; then fail "lintian errors: $(grep '^E: ' "$WORK/lintian.log")"; fi
echo "lintian: $(grep -c '^W: ' "$WORK/lintian.log") warning(s), $(grep -c '^I: ' "$WORK/lintian.log") info(s)"

# The unpacked program on a virtual display, no session bus.
PLAYER_BIN="$WORK/root/usr/bin/velnor"
ldd "$PLAYER_BIN" | grep -q "$BUILD_DIR" && fail "the packaged binary still looks into the build tree: $(ldd "$PLAYER_BIN")"
xsession_start
start_player
box=$(wait_window '连接失败' 60) || fail "neither the connection-failure box nor the window appeared: $(cat "$WORK/player.out")"
xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return
win=$(wait_window '^Velnor$' 30) || fail "the main window did not map after the box"
[[ $(map_state "$win") == IsViewable ]] || fail "main window not viewable"
# Sized and placed by the window manager a moment after it maps, and drawn after that.
eventually 30 eval 'geometry "$win" && [[ "$GW" == 290 && "$GH" == 145 ]]'
geometry "$win"
[[ "$GW" == 290 && "$GH" == 145 ]] || fail "main window is ${GW}x${GH}, expected 290x145"
eventually 30 painted "$win" unpacked-window
click_at "$win" 279 9
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code $EXIT_CODE after the close button"
e2e_pass
