#!/bin/sh
# Builds a fuzz target with clang (libFuzzer + ASan + UBSan) and runs it for the given number of
# seconds over its seed corpus.
#   run-fuzz.sh <seconds> [build-dir] [target]
# build-dir defaults to /tmp/velnor-fuzz; target is http_response (the default) or playlist.
# Exits non-zero when the build fails or the fuzzer finds a crash, leak, undefined behaviour
# or broken invariant; the reproducer is left in the build directory (crash-*, leak-*, ...).
set -eu

seconds=${1:?usage: run-fuzz.sh <seconds> [build-dir] [http_response|playlist]}
build=${2:-/tmp/velnor-fuzz}
target=${3:-http_response}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

case $target in
  http_response) sources="$root/net/HttpResponseParser.cpp"; libs=""; dict=http.dict; seeds=corpus ;;
  playlist) sources="$root/engine/Playlist.cpp $root/text/Url.cpp"; libs="-lidn2"; dict=playlist.dict
    seeds=playlist-corpus ;;
  *) echo "run-fuzz.sh: unknown target $target" >&2; exit 2 ;;
esac

cxx=""
for candidate in ${CXX_FUZZ:-} clang++ clang++-14; do
  if command -v "$candidate" >/dev/null 2>&1; then cxx=$candidate; break; fi
done
if [ -z "$cxx" ]; then
  echo "run-fuzz.sh: clang++ not found; install clang and libclang-rt-dev to run the fuzzer" >&2
  exit 2
fi

mkdir -p "$build/corpus"
"$cxx" -std=c++20 -g -O1 -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root" \
  $sources "$here/${target}_fuzzer.cpp" $libs \
  -o "$build/${target}_fuzzer"

# New inputs go to the build directory's corpus, the checked-in seeds stay as they are.
cd "$build"
exec "./${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/" -dict="$here/$dict" corpus "$here/$seeds"
