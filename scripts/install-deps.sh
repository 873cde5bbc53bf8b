#!/usr/bin/env bash
# Installs what Velnor needs on Debian 12, only what is missing. Safe to run again.
#   scripts/install-deps.sh          build + run dependencies
#   scripts/install-deps.sh --test   also what the tests need (virtual X server, window manager, tray host...)
set -euo pipefail

build_pkgs=(
  g++ make cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libqt6opengl6-dev
  libpulse-dev libasound2-dev
  # internationalized host names in their ASCII form (text/Url.cpp)
  libidn2-dev
  # the bundled lean FFmpeg (scripts/build-ffmpeg.sh): Debian's source package, its assembler and TLS,
  # and the patch tool for our own fixes on top
  dpkg-dev xz-utils nasm libssl-dev zlib1g-dev patch
  # the system's trust store every https certificate is checked against
  ca-certificates
  # the same engine against Debian's shared FFmpeg (make build-system-ffmpeg)
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libgtest-dev libgmock-dev
  # the face's font, cut at build time to the characters the program draws (assets/font)
  fonts-noto-cjk fonttools
  # the icon is drawn from its SVG source at build time; make package
  libqt6svg6 dpkg-dev file
  # make run on a machine without a display
  xvfb openbox imagemagick x11-utils
)
test_pkgs=(
  xvfb openbox trayer xdotool imagemagick x11-utils libx11-dev
  ffmpeg
  clang libclang-rt-14-dev
  procps python3
  # the TLS tests' own certificate authority; test host names resolved both ways from a file
  openssl libnss-wrapper
  icecast2 curl util-linux pulseaudio pulseaudio-utils
  # desktop files, the package, media controls over a private session bus, a titled Icecast mount
  desktop-file-utils xdg-utils libfile-mimeinfo-perl appstream lintian dbus-daemon dbus-bin playerctl icecast2 strace systemd
  # fresh Debian 12 and 13 roots for the installed package (tests/package/debian_root.sh)
  debootstrap
  # the code style test (tests/style)
  clang-format
  # a StatusNotifierItem tray host on a private session bus; a second monitor; a dark desktop palette
  xfce4-panel dbus-daemon dbus-bin x11-xserver-utils qt6ct
  # GNOME Shell with the AppIndicator extension, as the X11 window manager of a virtual display
  gnome-shell gnome-shell-extension-appindicator libglib2.0-bin
  # the window read and worked as a screen reader does: the AT-SPI bus and registry, and pyatspi
  at-spi2-core python3-pyatspi
  # a headless Wayland session: the compositor (with its screenshot client), its X server, Qt's Wayland platform
  weston xwayland qt6-wayland
  # the wake-up benchmark's relay, which passes a station's bytes on in other chunks
  socat
)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# de-duplicate
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
