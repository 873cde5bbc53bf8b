#!/usr/bin/env bash
# The station relay as an operator runs it: relay.sh starts a master Icecast with one FFmpeg source
# per station path (MP3 and HLS upstreams, passed through or transcoded) and an edge Icecast that
# relays the master. Every station path, exactly as the player's table writes it, must give MP3
# audio with its own tone from the edge, and the edge's log must show the path as asked. The
# script's own start, status and stop are checked on the way, and an upstream that drops for a few
# seconds comes back by itself.
source "$(dirname "$0")/chain.sh"
chain_init
chain_start

for i in "${!PATHS[@]}"; do
  p=${PATHS[$i]}
  on_air $EDGE_PORT "$p" || chain_fail "$p: no MP3 audio from the edge"
  f=$(tone_of "http://127.0.0.1:$EDGE_PORT$p")
  ((f > TONES[i] * 95 / 100 && f < TONES[i] * 105 / 100)) || chain_fail "$p: a tone of $f Hz, not ${TONES[$i]} Hz"
  grep -q "\"GET $p HTTP/1.1\"" "$CHAIN_WORK/edge/log/access.log" || chain_fail "$p is not in the edge's access log"
done
# The player's initial address is row 10's path without its slash.
on_air $EDGE_PORT /cnr3 || chain_fail "/cnr3: no MP3 audio from the edge"

relay master status >"$CHAIN_WORK/status.out" 2>&1 || chain_fail "status of a running relay: $(cat "$CHAIN_WORK/status.out")"
(($(grep -c "source loop running" "$CHAIN_WORK/status.out") == 10)) || chain_fail "status: $(cat "$CHAIN_WORK/status.out")"
perms=$(stat -c %a "$CHAIN_WORK/master/passwords")
[[ "$perms" == 600 ]] || chain_fail "the generated passwords are mode $perms"
if grep -rq "hackme" "$CHAIN_WORK/master/icecast.xml"; then chain_fail "the stock password is still in use"; fi

# The upstream server goes away for five seconds: every path comes back by itself.
upstream_stop
sleep 5  # not a wait: the outage every path must come back from
upstream_start
wait_on_air $EDGE_PORT 90 "${PATHS[@]}" || chain_fail "a station path did not come back after its upstream dropped"
f=$(tone_of "http://127.0.0.1:$EDGE_PORT/audio3")
((f > 285 && f < 315)) || chain_fail "/audio3 after the drop: a tone of $f Hz"

relay master stop >/dev/null 2>&1
relay master status >/dev/null 2>&1 && chain_fail "status reports a stopped relay as running"
on_air $MASTER_PORT /audio3 && chain_fail "the master still serves after stop"
echo "PASS [relay chain]"
