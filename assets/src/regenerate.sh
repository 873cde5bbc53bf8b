#!/bin/sh
# Rebuilds the picture painter and rewrites the pictures in assets/ from it.
# Needs g++, qt6-base-dev and fonts-noto-cjk; runs without a display.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
assets=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -fPIC -Wall -Wextra -DQT_NO_KEYWORDS -o "$work/draw_assets" "$here/draw_assets.cpp" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/draw_assets" "$assets"
