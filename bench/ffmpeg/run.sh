#!/usr/bin/env bash
# Resident memory of FFmpeg as the engine uses it, bundled lean static build against Debian's shared
# libraries: network set up, a 60 s MP3 opened, probed and decoded to the end. Prints RSS and peak (kB)
# and how many shared objects each process maps, per stage.
#   bench/ffmpeg/run.sh [BUILD_DIR] [SYSTEM_BUILD_DIR]      (defaults: build, build-system)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
SYSTEM_BUILD=${2:-build-system}

cmake -S "$HERE/../.." -B "$SYSTEM_BUILD" -DVELNOR_FFMPEG=system -DVELNOR_BUILD_TESTS=ON >/dev/null
for b in "$BUILD" "$SYSTEM_BUILD"; do nice -n 10 cmake --build "$b" --target ffmpeg_rss -j2 >/dev/null; done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=60' \
  -ac 2 -c:a libmp3lame -b:a 128k "$tmp/tone.mp3"

printf '%-8s %-13s %8s %8s %8s\n' ffmpeg stage rss_kb peak_kb objects
for v in bundled:"$BUILD" system:"$SYSTEM_BUILD"; do
  "${v#*:}/bench/ffmpeg/ffmpeg_rss" "$tmp/tone.mp3" | while read -r stage rss hwm objects; do
    printf '%-8s %-13s %8s %8s %8s\n' "${v%%:*}" "$stage" "$rss" "$hwm" "$objects"
  done
done
