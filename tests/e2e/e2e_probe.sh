#!/usr/bin/env bash
# Start-up probe against local stand-ins: the window maps only after the probe has answered; a
# failed probe shows the connection-failure box first; the default station starts by the first
# display refresh either way, while the probe or the box is still waiting. A stand-in that answers
# as the release build's probe host does (204, no body, connection kept open) is a success.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
xsession_start

# 1. A probe that takes 4 s to answer, well inside the probe's 5 s read time-out.
start_servers delay:4
t0=$(date +%s.%N)
start_player
elapsed() { awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
# Timer ticks run during the probe: the first use of the player starts the default station, and
# the window stays unmapped all the while. What counts is the order of the two events, so the loop
# waits for whichever comes first, however slow the machine.
win=""
while (( $(stream_requests) < 1 )) && awk -v e="$(elapsed)" 'BEGIN { exit !(e < 60) }'; do
  win=$(find_window '^Velnor$') && break
  sleep 0.1
done
[[ -z "$win" ]] || fail "the window mapped before the player started the default station; requests: $(cat "$NETLOG")"
(( $(stream_requests) >= 1 )) || fail "no stream request during the probe; requests: $(cat "$NETLOG")"
win=$(wait_window '^Velnor$' 30) || fail "the window did not map after the probe"
awk -v e="$(elapsed)" 'BEGIN { exit !(e >= 4) }' || fail "window mapped too early"
[[ $(probe_requests) == 1 ]] || fail "expected exactly one probe request: $(cat "$NETLOG")"
grep -q "^$PROBE_PORT GET / HTTP/1.1 | Mozilla/3.0 (compatible; Indy Library)$" "$NETLOG" || fail "probe request: $(cat "$NETLOG")"
grep -q "^$STREAM_PORT .*/cnr3 .*| NSPlayer" "$NETLOG" || fail "default station not requested over MMS-over-HTTP: $(cat "$NETLOG")"
shot after-probe >/dev/null
click_at "$win" 279 9
wait_player_exit 30; [[ "$EXIT_CODE" == 0 ]] || fail "bad exit after close"
kill "$SERVER_PID"; SERVER_PID=""
: >"$NETLOG"

# 2. A probe that fails: the box comes first, the window after it is dismissed.
start_servers fail
start_player
box=$(wait_window '连接失败' 30) || fail "the connection-failure box did not appear"
[[ -z "$(find_window '^Velnor$')" ]] || fail "the main window is visible while the box is open"
for _ in $(seq 1 300); do (( $(stream_requests) >= 1 )) && break; sleep 0.1; done
shot failure-box >/dev/null
(( $(stream_requests) >= 1 )) || fail "default station did not start while the box was open"
[[ -z "$(find_window '^Velnor$')" ]] || fail "the main window is visible while the box is open"
xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return
win=$(wait_window '^Velnor$' 30) || fail "the window did not map after the box was dismissed"
click_at "$win" 279 9
wait_player_exit 30; [[ "$EXIT_CODE" == 0 ]] || fail "bad exit after close"
kill "$SERVER_PID"; SERVER_PID=""
: >"$NETLOG"

# 3. The connectivity check's answer: the window maps without a box, and without waiting for the
# connection, which the stand-in keeps open, to close. Waiting for it would end in the probe's read
# time-out, whose box is what the test looks for; so the bound here only guards against a hang.
start_servers connectivity-check
start_player
t0=$(date +%s.%N)
win=""
while [[ -z "$win" ]] && awk -v e="$(elapsed)" 'BEGIN { exit !(e < 30) }'; do
  [[ -z "$(find_window '连接失败')" ]] || fail "the connectivity check's 204 failed the probe"
  win=$(find_window '^Velnor$')
  sleep 0.1
done
[[ -n "$win" ]] || fail "the window did not map after a 204; requests: $(cat "$NETLOG")"
[[ -z "$(find_window '连接失败')" ]] || fail "the connectivity check's 204 failed the probe"
[[ $(probe_requests) == 1 ]] || fail "expected exactly one probe request: $(cat "$NETLOG")"
shot after-connectivity-check >/dev/null
click_at "$win" 279 9
wait_player_exit 30; [[ "$EXIT_CODE" == 0 ]] || fail "bad exit after close"
e2e_pass
