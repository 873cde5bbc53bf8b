#!/bin/sh
# Composes the expanded window from the pictures in assets/, to look at.
#   preview.sh [out.png] [active]
# "active" shows the highlight bar, the playing and muted pictures and the knob at full volume;
# A three-times enlargement is written next to out.png.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
assets=$(dirname "$here")
out=${1:-/tmp/velnor-preview.png}
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -fPIC -Wall -Wextra -DQT_NO_KEYWORDS -o "$work/draw_assets" "$here/draw_assets.cpp" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/draw_assets" --preview "$assets" "$out" "$@"
