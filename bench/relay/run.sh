#!/usr/bin/env bash
# First audio of a station through the two-Icecast relay chain, as the player's table addresses it
# (mms://, rolled over to the mount) and as the same mount opened over http:// directly;
# interleaved runs, medians and their ratio (target: mms:// within 1.2x of http://).
#   bench/relay/run.sh [BUILD_DIR]      RUNS=7 by default
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${RUNS:-7}
HERE=$(cd "$(dirname "$0")" && pwd)
# The chain uses the relay tests' ports.
if [[ -z "${VELNOR_BENCH_LOCKED:-}" ]]; then
  exec env VELNOR_BENCH_LOCKED=1 flock /tmp/velnor-e2e.lock "$0" "$@"
fi
cmake --build "$BUILD" --target first_audio -j2 >/dev/null || exit 1
BIN=$BUILD/bench/relay/first_audio
source "$HERE/../../tests/relay/chain.sh"
chain_init
chain_start >/dev/null
PATH_UNDER_TEST=/cnr3/
mms=() http=()
for _ in $(seq 1 "$RUNS"); do
  mms+=("$("$BIN" "mms://127.0.0.1:$EDGE_PORT$PATH_UNDER_TEST")")
  http+=("$("$BIN" "http://127.0.0.1:$EDGE_PORT$PATH_UNDER_TEST")")
done
median() { printf '%s\n' "$@" | grep -v none | sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "none"}'; }
m=$(median "${mms[@]}") h=$(median "${http[@]}")
{
  echo "first audio through the relay chain, $RUNS runs each, interleaved (seconds)"
  echo "  mms://  ${mms[*]}  median $m"
  echo "  http:// ${http[*]}  median $h"
  awk -v m="$m" -v h="$h" 'BEGIN { if (h > 0) printf "  ratio mms/http %.2f (target <= 1.20)\n", m / h }'
} | tee "$BUILD/bench-relay.txt"
