#!/bin/sh
# Builds the HTTP response parser's fuzz target with clang (libFuzzer + ASan + UBSan) and runs
# it for the given number of seconds over the seed corpus.
#   run-fuzz.sh <seconds> [build-dir]        build-dir defaults to /tmp/velnor-fuzz
# Exits non-zero when the build fails or the fuzzer finds a crash, leak, undefined behaviour
# or broken invariant; the reproducer is left in the build directory (crash-*, leak-*, ...).
set -eu

seconds=${1:?usage: run-fuzz.sh <seconds> [build-dir]}
build=${2:-/tmp/velnor-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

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
  "$root/net/HttpResponseParser.cpp" "$here/http_response_fuzzer.cpp" \
  -o "$build/http_response_fuzzer"

# New inputs go to the build directory's corpus, the checked-in seeds stay as they are.
cd "$build"
exec ./http_response_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/" -dict="$here/http.dict" corpus "$here/corpus"
