#!/usr/bin/env bash
# The station relay: the stock Icecast 2 server serves every path of stations.map, each fed by an
# FFmpeg source process that pulls the path's upstream and sends MP3. A source that drops is
# started again, with a growing pause while its upstream stays away.
#
#   relay.sh start | stop | restart | status
#
# Settings, from the environment (systemd: /etc/velnor-relay/relay.env):
#   RELAY_STATE      state directory: generated config, passwords, pid files, logs
#                    (default /var/lib/velnor-relay as root, else ~/.local/state/velnor-relay)
#   RELAY_MAP        the path → upstream map (default: stations.map beside this script)
#   RELAY_PORT       port Icecast listens on (default 8000)
#   RELAY_BIND       address it listens on (default 0.0.0.0)
#   RELAY_HOSTNAME   the public name of this server, as Icecast's pages show it (default: hostname -f)
#   RELAY_USER       who Icecast and the sources run as when started by root (default icecast2:
#                    Icecast refuses to run as root)
#   RELAY_MASTER     host:port of a master relay. Set, this server starts no sources: it relays every
#                    mount of the master (Icecast's own master/relay chain) and serves the same paths.
#   RELAY_MASTER_PASSWORD  the master's relay password (its RELAY_STATE/passwords, RELAY_PASSWORD)
#   ICECAST_SOURCE_PASSWORD, ICECAST_RELAY_PASSWORD, ICECAST_ADMIN_PASSWORD
#                    fixed passwords; any not given is generated at the first start and kept in
#                    RELAY_STATE/passwords (mode 0600)
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $(id -u) == 0 ]]; then
  STATE=${RELAY_STATE:-/var/lib/velnor-relay}
  RUN_AS=${RELAY_USER:-icecast2}
else
  STATE=${RELAY_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/velnor-relay}
  RUN_AS=""
fi
MAP=${RELAY_MAP:-$HERE/stations.map}
PORT=${RELAY_PORT:-8000}
BIND=${RELAY_BIND:-0.0.0.0}
MASTER=${RELAY_MASTER:-}
LOGS=$STATE/log

die() { echo "relay: $*" >&2; exit 1; }
say() { echo "relay: $*"; }

# map_lines → "path upstream mp3" per station line of the map
map_lines() {
  [[ -r "$MAP" ]] || die "cannot read the station map $MAP"
  awk '!/^[ \t]*(#|$)/ { print $1, ($2 == "" ? "-" : $2), ($3 == "" ? "128k" : $3) }' "$MAP"
}

# mount_of <path>: the Icecast mount that serves a station path
mount_of() { local m=${1%/}; echo "${m:-/}"; }

check_map() {
  local path upstream mp3
  while read -r path upstream mp3; do
    [[ "$path" =~ ^/[A-Za-z0-9._~/-]+$ && "$path" != *//* ]] || die "$MAP: bad station path '$path'"
    [[ "$mp3" == copy || "$mp3" =~ ^[0-9]+k$ ]] || die "$MAP: '$mp3' for $path is neither copy nor a bit rate"
  done < <(map_lines)
}

# The passwords: from the environment, else those generated at the first start.
load_passwords() {
  local f=$STATE/passwords
  if [[ ! -e "$f" ]]; then
    (
      umask 077
      for name in SOURCE RELAY ADMIN; do
        echo "${name}_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)"
      done >"$f.new"
      mv "$f.new" "$f"
    )
    say "generated passwords in $f"
  fi
  [[ $(stat -c %a "$f") == 600 ]] || chmod 600 "$f"
  # shellcheck disable=SC1090
  source "$f"
  SOURCE_PASSWORD=${ICECAST_SOURCE_PASSWORD:-$SOURCE_PASSWORD}
  RELAY_PASSWORD=${ICECAST_RELAY_PASSWORD:-$RELAY_PASSWORD}
  ADMIN_PASSWORD=${ICECAST_ADMIN_PASSWORD:-$ADMIN_PASSWORD}
  local p
  for p in "$SOURCE_PASSWORD" "$RELAY_PASSWORD" "$ADMIN_PASSWORD" "${RELAY_MASTER_PASSWORD:-x}"; do
    [[ "$p" =~ ^[A-Za-z0-9._~-]+$ ]] || die "passwords may hold only letters, digits and . _ ~ -"
  done
}

write_config() {
  local tpl aliases="" master="" owner="" path upstream mp3
  tpl=$(<"$HERE/icecast.xml.in")
  while read -r path upstream mp3; do
    if [[ "$path" == */ ]]; then
      aliases+="        <alias source=\"$path\" destination=\"$(mount_of "$path")\"/>"$'\n'
    fi
  done < <(map_lines)
  if [[ -n "$MASTER" ]]; then
    [[ "$MASTER" =~ ^([A-Za-z0-9.-]+):([0-9]+)$ ]] || die "RELAY_MASTER must be host:port, not '$MASTER'"
    [[ -n "${RELAY_MASTER_PASSWORD:-}" ]] || die "RELAY_MASTER needs RELAY_MASTER_PASSWORD, the master's relay password"
    master="    <!-- Relay every mount of the master, checking its list of mounts every 30 s. -->
    <master-server>${BASH_REMATCH[1]}</master-server>
    <master-server-port>${BASH_REMATCH[2]}</master-server-port>
    <master-update-interval>30</master-update-interval>
    <master-username>relay</master-username>
    <master-password>$RELAY_MASTER_PASSWORD</master-password>
    <relays-on-demand>0</relays-on-demand>"
  fi
  if [[ -n "$RUN_AS" ]]; then
    owner="        <changeowner><user>$RUN_AS</user><group>$(id -gn "$RUN_AS")</group></changeowner>"
  fi
  tpl=${tpl//@LOCATION@/${RELAY_LOCATION:-Earth}}
  tpl=${tpl//@ADMIN_EMAIL@/${RELAY_ADMIN_EMAIL:-icemaster@localhost}}
  tpl=${tpl//@MAX_LISTENERS@/${RELAY_MAX_LISTENERS:-1000}}
  tpl=${tpl//@SOURCE_PASSWORD@/$SOURCE_PASSWORD}
  tpl=${tpl//@RELAY_PASSWORD@/$RELAY_PASSWORD}
  tpl=${tpl//@ADMIN_PASSWORD@/$ADMIN_PASSWORD}
  tpl=${tpl//@MASTER@/$master}
  tpl=${tpl//@HOSTNAME@/${RELAY_HOSTNAME:-$(hostname -f 2>/dev/null || hostname)}}
  tpl=${tpl//@PORT@/$PORT}
  tpl=${tpl//@BIND@/$BIND}
  tpl=${tpl//@LOGDIR@/$LOGS}
  tpl=${tpl//@ALIASES@/${aliases%$'\n'}}
  tpl=${tpl//@CHANGEOWNER@/$owner}
  (umask 077 && echo "$tpl" >"$STATE/icecast.xml")
}

alive() { [[ -r "$1" ]] && kill -0 "$(<"$1")" 2>/dev/null; }

port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# The loop that keeps one source going: ffmpeg until it ends, then a pause that doubles (up to
# 30 s) while the upstream keeps failing fast, and is short again after a run of a minute or more.
source_loop() {
  local mount=$1 upstream=$2 mp3=$3 port=$4 pause=1 began codec reconnect=()
  if [[ "$mp3" == copy ]]; then codec=(-c:a copy); else codec=(-c:a libmp3lame -b:a "$mp3"); fi
  # Over HTTP, FFmpeg itself reconnects after a short drop without the mount going away.
  [[ "$upstream" == http://* || "$upstream" == https://* ]] &&
    reconnect=(-reconnect 1 -reconnect_streamed 1 -reconnect_on_network_error 1 -reconnect_delay_max 4)
  while true; do
    began=$SECONDS
    echo "$(date '+%F %T') start: $upstream"
    ffmpeg -nostdin -hide_banner -loglevel warning "${reconnect[@]}" -i "$upstream" -vn -map 0:a:0 "${codec[@]}" \
      -f mp3 -content_type audio/mpeg -ice_name "$mount" \
      "icecast://source:$SOURCE_PASSWORD@127.0.0.1:$port$mount" || true
    ((SECONDS - began >= 60)) && pause=1
    echo "$(date '+%F %T') ended after $((SECONDS - began)) s; again in $pause s"
    sleep "$pause"
    pause=$((pause * 2 > 30 ? 30 : pause * 2))
  done
}

start() {
  command -v icecast2 >/dev/null || die "icecast2 is not installed (apt-get install icecast2)"
  [[ -n "$MASTER" ]] || command -v ffmpeg >/dev/null || die "ffmpeg is not installed (apt-get install ffmpeg)"
  check_map
  alive "$STATE/icecast.pid" && die "already running (pid $(<"$STATE/icecast.pid")); relay.sh stop first"
  mkdir -p "$STATE" "$LOGS"
  chmod 700 "$STATE"
  load_passwords
  write_config
  if [[ -n "$RUN_AS" ]]; then
    id "$RUN_AS" >/dev/null 2>&1 || die "no user $RUN_AS to run Icecast as"
    chown -R "$RUN_AS:" "$STATE"
  fi
  setsid icecast2 -c "$STATE/icecast.xml" </dev/null >>"$LOGS/icecast.out" 2>&1 &
  echo $! >"$STATE/icecast.pid"
  local host=$BIND
  [[ "$host" == 0.0.0.0 ]] && host=127.0.0.1
  for _ in $(seq 1 100); do port_open "$host" "$PORT" && break; sleep 0.1; done
  port_open "$host" "$PORT" || die "Icecast did not come up on $host:$PORT; see $LOGS/error.log and $LOGS/icecast.out"
  say "Icecast listens on $BIND:$PORT (pid $(<"$STATE/icecast.pid"))"

  if [[ -n "$MASTER" ]]; then
    say "relaying every mount of the master $MASTER"
    return 0
  fi
  local path upstream mp3 mount name n=0
  while read -r path upstream mp3; do
    mount=$(mount_of "$path")
    if [[ "$upstream" == - ]]; then
      say "$path: no upstream in $MAP, not served"
      continue
    fi
    name=source${mount//\//_}
    if [[ -n "$RUN_AS" ]]; then
      setsid runuser -u "$RUN_AS" -- env SOURCE_PASSWORD="$SOURCE_PASSWORD" \
        "$HERE/relay.sh" _source "$mount" "$upstream" "$mp3" "$PORT" </dev/null >>"$LOGS/$name.log" 2>&1 &
    else
      SOURCE_PASSWORD=$SOURCE_PASSWORD setsid "$HERE/relay.sh" _source "$mount" "$upstream" "$mp3" "$PORT" \
        </dev/null >>"$LOGS/$name.log" 2>&1 &
    fi
    echo $! >"$STATE/$name.pid"
    n=$((n + 1))
  done < <(map_lines)
  say "$n sources started; logs in $LOGS"
}

# stop_group <pid file>: ends the process group that the pid file's process leads
stop_group() {
  local f=$1 pid
  [[ -r "$f" ]] || return 0
  pid=$(<"$f")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$f"
}

stop() {
  local f
  for f in "$STATE"/source_*.pid; do [[ -e "$f" ]] && stop_group "$f"; done
  stop_group "$STATE/icecast.pid"
  say "stopped"
}

status() {
  local rc=0 f host=$BIND
  [[ "$host" == 0.0.0.0 ]] && host=127.0.0.1
  if alive "$STATE/icecast.pid"; then
    say "Icecast: running (pid $(<"$STATE/icecast.pid")) on $BIND:$PORT"
  else
    say "Icecast: not running"
    rc=3
  fi
  for f in "$STATE"/source_*.pid; do
    [[ -e "$f" ]] || continue
    local name=${f##*/}
    name=${name%.pid}
    if alive "$f"; then say "${name#source}: source loop running"; else say "${name#source}: source loop gone"; rc=3; fi
  done
  if ((rc == 0)) && command -v curl >/dev/null; then
    say "mounts on air:"
    curl -fsS "http://$host:$PORT/status-json.xsl" 2>/dev/null |
      grep -o '"listenurl":"[^"]*"' | sed 's/.*:"\(.*\)"/  \1/' || true
  fi
  return $rc
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  restart) stop; start ;;
  status) status ;;
  _source) source_loop "$2" "$3" "$4" "$5" ;;
  *) echo "usage: $0 start|stop|restart|status" >&2; exit 2 ;;
esac
