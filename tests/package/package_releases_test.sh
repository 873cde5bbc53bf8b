#!/usr/bin/env bash
# The package as a listener installs it, on each Debian release it is for: in a fresh minimal root of
# the release (tests/package/debian_root.sh), apt installs the .deb, so its dependencies resolve
# against that release's archive; the installed program, run there as an ordinary user on a virtual
# display with a PulseAudio null sink, maps its window and plays the default station from a local
# stand-in until the tone reaches the sink; its close box ends it with code 0; apt purges it without
# a trace, and autoremove takes back what it brought in but what the fresh root's packages ask for.
#
# The package is the one `make package` gives, byte for byte, but for /usr/bin/velnor: that is the
# same sources built with the local host configuration (velnor-local), whose start-up probe and
# stations are the 127.0.0.1 stand-ins; the test checks both programs need the same libraries.
#   package_releases_test.sh <build dir> <artifacts dir> <release>...
# Needs root (debootstrap, chroot) and the Debian archive; exits 77 (skipped) without root.
source "$(dirname "$0")/../e2e/lib.sh"
BUILD_DIR=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
RELEASES=("${@:3}")
e2e_init /nonexistent "$2"
if [[ $(id -u) != 0 ]]; then
  echo "SKIP [$TEST_NAME]: needs root for debootstrap and chroot"
  exit 77
fi
for c in debootstrap unshare nsenter ip chroot pulseaudio parec ffmpeg; do
  command -v $c >/dev/null || fail "$c is missing (scripts/install-deps.sh --test)"
done

PULSE_PID=""
NET_PID=""
trap 'pulse_stop; e2e_cleanup; [[ -n "$NET_PID" ]] && kill "$NET_PID" 2>/dev/null' EXIT
pulse_stop() { [[ -n "$PULSE_PID" ]] && kill "$PULSE_PID" 2>/dev/null; PULSE_PID=""; }

# A network of the test's own, held by a sleeping process: the stand-ins and the installed program
# meet on a loopback that no other test's servers share (the stand-ins' ports are fixed). apt, in the
# machine's network, still reaches the archive; the display and the sound server are file sockets.
unshare --net sleep 86400 &
NET_PID=$!
# Until unshare has made the new network, the process is still in this one: entering it then would
# bring up this network's loopback, and the stand-ins would later land on a loopback that is down.
own_net() { [[ "$(readlink "/proc/$NET_PID/ns/net")" != "$(readlink /proc/self/ns/net)" ]]; }
eventually 30 own_net || fail "no network of the test's own"
eventually 30 nsenter --target "$NET_PID" --net ip link set lo up 2>/dev/null ||
  fail "the test's own network has no loopback"
innet() { nsenter --target "$NET_PID" --net "$@"; }

# The listeners' package, then the test's copy of it with the local-hosts program inside.
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 || fail "cpack: $(tail "$WORK/cpack.log")"
debs=("$WORK"/pkg/velnor_*.deb)
[[ ${#debs[@]} == 1 && -f "${debs[0]}" ]] || fail "expected one velnor_*.deb, got: ${debs[*]}"
RELEASE_DEB=${debs[0]}
depends=$(dpkg-deb -f "$RELEASE_DEB" Depends)
grep -Eq '(^|[ ,|])(libav|libsw)[a-z]*[0-9]' <<<"$depends" && fail "the package depends on an FFmpeg library: $depends"

dpkg-deb -R "$RELEASE_DEB" "$WORK/deb" || fail "cannot unpack the package"
needed() { readelf -d "$1" | awk '/NEEDED/ {print $NF}' | sort; }
[[ "$(needed "$WORK/deb/usr/bin/velnor")" == "$(needed "$BUILD_DIR/app/velnor-local")" ]] ||
  fail "velnor-local needs other libraries than the packaged program"
strip -o "$WORK/deb/usr/bin/velnor" "$BUILD_DIR/app/velnor-local" || fail "cannot strip velnor-local"
(cd "$WORK/deb" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
TEST_DEB=$WORK/velnor_local-hosts.deb
dpkg-deb --root-owner-group -Zxz -b "$WORK/deb" "$TEST_DEB" >/dev/null || fail "cannot build the test package"

# The world outside the roots: a virtual display, the probe's and the station's stand-ins (a WMA
# tone over MMS over HTTP), and a sound server whose only sink is a null sink.
ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=600 -c:a wmav2 -b:a 64k -f asf \
  "$WORK/tone.asf" || fail "could not make the test tone"
mkdir -p "$WORK/run" "$WORK/home"
chmod 700 "$WORK/run"
PULSE_SOCKET=$WORK/run/pulse.sock
env HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --log-target=file:"$WORK/pulse.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$PULSE_SOCKET" \
  -L "module-null-sink sink_name=velnor_test" -L "module-always-sink" >/dev/null 2>&1 &
PULSE_PID=$!
eventually 30 pactl -s "unix:$PULSE_SOCKET" info >/dev/null 2>&1
pactl -s "unix:$PULSE_SOCKET" set-default-sink velnor_test || fail "no private PulseAudio: $(cat "$WORK/pulse.log")"
chmod 666 "$PULSE_SOCKET"
xsession_start
# Started by nsenter itself, not through innet: a function in the background is a subshell of its own,
# and killing that at the end would leave the stand-ins running.
nsenter --target "$NET_PID" --net python3 "$E2E_DIR/local_servers.py" --probe-port $PROBE_PORT --probe-mode ok \
  --stream-port $STREAM_PORT --log "$NETLOG" --stream-mode mmsh --stream-asf "$WORK/tone.asf" >"$WORK/servers.out" 2>&1 &
SERVER_PID=$!
eventually 30 grep -q ready "$WORK/servers.out" 2>/dev/null
grep -q ready "$WORK/servers.out" || fail "local servers did not start: $(cat "$WORK/servers.out")"
XSOCKET=/tmp/.X11-unix/X${DISPLAY#:}

# heard → the main frequency (Hz) of two seconds of what reaches the sink
heard() {
  timeout 5 parec -s "unix:$PULSE_SOCKET" -d velnor_test.monitor --raw --format=s16le --rate=22050 --channels=1 \
    2>/dev/null | head -c $((22050 * 2 * 3)) | python3 -c '
import struct, sys
d = sys.stdin.buffer.read()
s = struct.unpack("<%dh" % (len(d) // 2), d)[22050:]
loud = max((abs(x) for x in s), default=0) > 100
c = sum(1 for a, b in zip(s, s[1:]) if (a < 0) != (b < 0))
print(round(c / 2 / (len(s) / 22050)) if loud and len(s) > 11025 else 0)'
}

# in_root <root> <chroot option or -> <command...>: runs the command in the root, in a mount namespace
# of its own whose mounts (/proc, /dev, apt's download cache, the X and sound sockets) end with it, so
# nothing can stay mounted under the root when it is removed. Every step execs the next, so the
# command keeps the pid this shell gets for it.
IN_ROOT_SCRIPT='
  r=$1 debs=$2 x=$3 pulse=$4 opt=$5; shift 5
  mount -t proc proc "$r/proc" && mount --rbind /dev "$r/dev" &&
    mount --bind "$debs" "$r/var/cache/apt/archives" &&
    mount --bind "$x" "$r$x" && mount --bind "$pulse" "$r/tmp/pulse.sock" || exit 125
  [[ "$opt" == - ]] && exec chroot "$r" "$@"
  exec chroot "$opt" "$r" "$@"'
in_root() {
  unshare --mount --propagation private -- bash -c "$IN_ROOT_SCRIPT" in_root "$1" "$ROOT_DEBS" "$XSOCKET" "$PULSE_SOCKET" "${@:2}"
}

# files <root> → every path of the root but the ones that change by themselves (apt's and dpkg's
# state and caches, logs, the user's home and the temporary and run-time directories)
files() {
  (cd "$1" && find . \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o -path ./run \
    -o -path ./home -o -path ./root -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \
    -o -path ./var/lib/dpkg \) -prune -o -print | sort)
}

# test_release <codename>
test_release() {
  local release=$1 root=$WORK/root-$1 log=$WORK/$1.log
  echo "== $release"
  ROOT_DEBS=$("$HERE/debian_root.sh" "$release" "$root") || fail "$release: no root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/tmp/.X11-unix" && touch "$root$XSOCKET" "$root/tmp/pulse.sock"
  cp "$TEST_DEB" "$root/tmp/velnor.deb"
  # No fsync after each file: the root is thrown away after the test.
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 -o Dpkg::Options::=--force-unsafe-io)

  # Up to date, as a listener's machine is: the package's installation then upgrades nothing, and
  # what it brings in is all its own.
  in_root "$root" - "${apt[@]}" update </dev/null >"$log" 2>&1 || fail "$release: apt-get update: $(tail -n 5 "$log")"
  in_root "$root" - "${apt[@]}" dist-upgrade </dev/null >>"$log" 2>&1 || fail "$release: apt-get dist-upgrade: $(tail -n 5 "$log")"
  in_root "$root" - dpkg-query -W -f '${Package}\n' </dev/null | sort >"$WORK/$release-packages-before"
  in_root "$root" - "${apt[@]}" install --no-install-recommends /tmp/velnor.deb </dev/null >>"$log" 2>&1 ||
    fail "$release: apt could not install the package: $(grep -E '^(E:| )' "$log" | tail -n 12)"
  echo "$release: apt installed $(sed -n '/velnor.deb/,$p' "$log" | grep -c '^Setting up') packages;" \
    "$(grep -E '^(Need to get|After this operation)' "$log" | tail -n 2 | tr '\n' ' ')"
  in_root "$root" - dpkg-query -W -f '${Package} ${Version}\n' </dev/null >"$ARTIFACTS/$TEST_NAME-$release-installed.txt"
  grep -E '^(libav|libsw|fonts-)' "$ARTIFACTS/$TEST_NAME-$release-installed.txt" |
    sed 's/^/  pulled in: /' >"$WORK/$release-notable"
  cat "$WORK/$release-notable"
  grep -q fonts-noto-cjk "$WORK/$release-notable" && fail "$release: the package brought the CJK font package"
  in_root "$root" - dpkg -L velnor </dev/null | sort >"$WORK/$release-velnor-files"
  files "$root" >"$WORK/$release-files-installed"

  # The installed program as an ordinary user: window, sound, close box.
  nsenter --target "$NET_PID" --net unshare --mount --propagation private -- bash -c "$IN_ROOT_SCRIPT" in_root "$root" \
    "$ROOT_DEBS" "$XSOCKET" "$PULSE_SOCKET" --userspec=4242:4242 /usr/bin/env -i HOME=/home/listener USER=listener LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" PULSE_SERVER=unix:/tmp/pulse.sock \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velnor-no-session-bus /usr/bin/velnor \
    </dev/null >"$WORK/player.out" 2>&1 &
  PLAYER_PID=$!
  local win
  win=$(wait_window '^Velnor$' 40) ||
    fail "$release: the installed program's window did not map: $(tail -n 20 "$WORK/player.out"); requests: $(cat "$NETLOG")"
  [[ -z "$(find_window '连接失败')" ]] || fail "$release: the start-up probe failed; requests: $(cat "$NETLOG")"
  local deadline=$((SECONDS + 40)) f=0
  while ((SECONDS < deadline)); do
    f=$(heard)
    ((f > 418 && f < 462)) && break
  done
  ((f > 418 && f < 462)) || fail "$release: the default station's tone never reached the sink (heard $f Hz): $(tail -n 5 "$WORK/player.out")"
  echo "$release: window mapped, the sink hears $f Hz"
  shot "$release-playing" >/dev/null
  click_at "$win" 279 9
  wait_player_exit 30
  [[ "$EXIT_CODE" == 0 ]] || fail "$release: exit code $EXIT_CODE after the close box: $(tail -n 5 "$WORK/player.out")"
  files "$root" >"$WORK/$release-files-ran"
  [[ -z "$(comm -13 "$WORK/$release-files-installed" "$WORK/$release-files-ran")" ]] ||
    fail "$release: running the program left files outside the home: $(comm -13 "$WORK/$release-files-installed" "$WORK/$release-files-ran")"

  # Purge: the package's own files go, nothing new stays, dpkg forgets it; then autoremove takes
  # every package it pulled in.
  in_root "$root" - "${apt[@]}" purge velnor </dev/null >>"$log" 2>&1 || fail "$release: apt purge: $(tail -n 5 "$log")"
  files "$root" >"$WORK/$release-files-purged"
  local added gone_other left
  added=$(comm -13 "$WORK/$release-files-ran" "$WORK/$release-files-purged")
  gone_other=$(comm -23 "$WORK/$release-files-ran" "$WORK/$release-files-purged" | sed 's|^\.||' |
    comm -23 - "$WORK/$release-velnor-files")
  left=$(sed 's|^|.|' "$WORK/$release-velnor-files" | comm -12 - "$WORK/$release-files-purged" |
    while read -r p; do [[ -d "$root/$p" ]] || echo "$p"; done)
  [[ -z "$added" ]] || fail "$release: purging added files: $added"
  [[ -z "$gone_other" ]] || fail "$release: purging removed files that were not the package's: $gone_other"
  [[ -z "$left" ]] || fail "$release: files of the package left after purge: $left"
  [[ -z "$(ls "$root"/var/lib/dpkg/info/velnor.* 2>/dev/null)" ]] || fail "$release: dpkg still has velnor's records"
  in_root "$root" - dpkg-query -W velnor </dev/null >/dev/null 2>&1 && fail "$release: dpkg still knows velnor"
  in_root "$root" - "${apt[@]}" autoremove --purge </dev/null >>"$log" 2>&1 || fail "$release: apt autoremove: $(tail -n 5 "$log")"
  in_root "$root" - dpkg-query -W -f '${Package}\n' </dev/null | sort >"$WORK/$release-packages-after"
  comm -23 "$WORK/$release-packages-before" "$WORK/$release-packages-after" >"$WORK/$release-packages-gone"
  [[ -s "$WORK/$release-packages-gone" ]] && fail "$release: purge and autoremove took packages of the fresh root: $(cat "$WORK/$release-packages-gone")"
  # apt keeps a library that a package of the fresh root asks for once something brought it in (on
  # Debian 13 libc6 recommends libidn2-0); that is the system's choice, not the package's residue.
  # Accepted: what a package of the fresh root asks for, or what such an accepted package asks for.
  local extra rdeps kept="" more=1
  local -a extras
  mapfile -t extras < <(comm -13 "$WORK/$release-packages-before" "$WORK/$release-packages-after")
  cp "$WORK/$release-packages-before" "$WORK/$release-packages-asked"
  while ((more)); do
    more=0
    for extra in "${extras[@]}"; do
      grep -qx "$extra" "$WORK/$release-packages-asked" && continue
      rdeps=$(in_root "$root" - apt-cache rdepends --installed "$extra" </dev/null | tail -n +3 | sed 's/^ *[|]*//' | sort -u)
      if [[ -n "$(comm -12 <(echo "$rdeps") "$WORK/$release-packages-asked")" ]]; then
        echo "$extra" >>"$WORK/$release-packages-asked"
        sort -o "$WORK/$release-packages-asked" "$WORK/$release-packages-asked"
        kept+=" $extra"
        more=1
      fi
    done
  done
  for extra in "${extras[@]}"; do
    grep -qx "$extra" "$WORK/$release-packages-asked" ||
      fail "$release: after purge and autoremove $extra stays, and no package of the fresh root asks for it"
  done
  [[ -n "$kept" ]] && echo "$release: kept by the fresh root's own packages:$kept"
  echo "$release: purged; $(wc -l <"$WORK/$release-velnor-files") paths of the package gone, nothing left"
  rm -rf --one-file-system "$root"
}

((${#RELEASES[@]})) || fail "no release named"
for r in "${RELEASES[@]}"; do test_release "$r"; done
e2e_pass
