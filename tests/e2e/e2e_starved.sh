#!/usr/bin/env bash
# A starved machine: the real program, playing the default station from a local stand-in, run as an
# unprivileged user under a low limit on processes/threads (RLIMIT_NPROC) and, separately, on open
# files (RLIMIT_NOFILE). In every case the process must not crash, the window must keep answering
# (a click on its close box ends it with exit code 0 within a few seconds, once any box is
# dismissed), the status line must show something, and a failure must not bring its error box back
# second after second, and the face's fixed texts must look exactly as they do in an unlimited run:
# drawn in the face's own font, never as empty boxes or in a symbol face because the font could not
# be read. The limits are derived from what an unlimited run of the same build uses.
# A run that cannot even build its window may end with exit code 1, as the program does then.
# Each failing case leaves a screenshot and, if the process still lives, its threads' stacks.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

STATUS=(120 52 121 13)  # Label1, the status line, in window coordinates
# Labels whose text does not change whatever the limits do to playback or the probe, in window
# coordinates: the default station's name (Latin) and "立体声" (Chinese).
FIXED_TEXTS=("24 68 201 13" "144 32 41 13")
RUN_USER=velnor-test
OBSERVE=10              # seconds of watching each case after its window mapped
MAX_BOXES=3             # boxes over those seconds; a box a second is the fault this looks for

command -v ffmpeg >/dev/null || fail "ffmpeg is needed to make the test tone"
command -v prlimit >/dev/null || fail "prlimit (util-linux) is needed"
ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=600 -c:a wmav2 -b:a 64k -f asf \
  "$WORK/tone.asf" || fail "could not make the test tone"

# The program runs as an unprivileged user: root is exempt from RLIMIT_NPROC. CI runs as root and
# creates the user; a developer's own account is unprivileged already.
if ((EUID == 0)); then
  id -u "$RUN_USER" >/dev/null 2>&1 || useradd -r -M -d /nonexistent -s /usr/sbin/nologin "$RUN_USER" ||
    fail "could not create the user $RUN_USER"
  AS_USER=(setpriv --reuid="$RUN_USER" --regid="$RUN_USER" --init-groups --)
  chmod 711 "$WORK"
else
  RUN_USER=$(id -un)
  AS_USER=()
fi
# Its own home and runtime directory: ALSA's default device is a null sink and no sound server of
# the machine's desktop is found, as in the playback test.
mkdir -p "$WORK/home" "$WORK/run"
echo 'pcm.!default { type null }' >"$WORK/home/.asoundrc"
chmod 700 "$WORK/run"
((EUID == 0)) && chown -R "$RUN_USER:" "$WORK/home" "$WORK/run"
cp "$PLAYER_BIN" "$WORK/velnor" && chmod 755 "$WORK/velnor"  # reachable whatever the build tree's modes

xsession_start
start_servers ok --stream-mode mmsh --stream-asf "$WORK/tone.asf"

user_tasks() { ps -L -u "$RUN_USER" --no-headers 2>/dev/null | wc -l; }

# launch [prlimit options]: the player as the unprivileged user under those limits, with EXTRA_ENV
EXTRA_ENV=()
launch() {
  prlimit "$@" -- "${AS_USER[@]}" env HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" \
    PULSE_SERVER="unix:$WORK/run/no-server" DISPLAY="$DISPLAY" "${EXTRA_ENV[@]}" "$WORK/velnor" </dev/null \
    >"$WORK/player.out" 2>&1 &
  PLAYER_PID=$!
}

# player_windows → "id width height" of each visible top-level window of the player
player_windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PLAYER_PID" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | awk -v id="$w" '/Width:/ {w = $NF} /Height:/ {h = $NF} END {print id, w, h}'
  done
}

main_window() { player_windows | awk '$2 == 290 && $3 == 145 {print $1; exit}'; }

# dismiss_boxes: presses Return in every message box of the player (its dialog windows); adds their
# number to BOXES and keeps a picture of the first few
dismiss_boxes() {
  local id w h
  while read -r id w h; do
    [[ -n "$id" ]] || continue
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG || continue
    BOXES=$((BOXES + 1))
    ((BOXES <= 3)) && shot "$CASE-box-$BOXES" >/dev/null
    xdotool windowactivate --sync "$id" key --window "$id" Return 2>/dev/null ||
      xdotool key --window "$id" Return 2>/dev/null
  done < <(player_windows)
}

alive() { kill -0 "$PLAYER_PID" 2>/dev/null; }

# The player died on its own: DEATH tells how (a signal shows as 128 + its number). Not in a
# subshell: only this shell can collect its child's exit status.
death() {
  wait "$PLAYER_PID"
  local rc=$?
  PLAYER_PID=""
  DEATH="died with exit code $rc$( ((rc > 128)) && echo " (signal $((rc - 128)))"); output: $(tail -c 600 "$WORK/player.out")"
}

# lit <png> <window> → bright pixels in the status line; the empty label leaves none
lit() {
  geometry "$2"
  local n
  n=$(convert "$1" -crop "${STATUS[2]}x${STATUS[3]}+$((GX + STATUS[0]))+$((GY + STATUS[1]))" +repage \
    -colorspace gray -threshold 60% -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
  echo "${n:-0}"
}

# fixed_texts <png> <window> → one checksum per label of FIXED_TEXTS
fixed_texts() {
  geometry "$2"
  local r x y w h out=""
  for r in "${FIXED_TEXTS[@]}"; do
    read -r x y w h <<<"$r"
    out+="$(crop_sum "$1" $((GX + x)) $((GY + y)) "$w" "$h") "
  done
  echo "$out"
}

# stacks: where a live player's threads are, kept as an artifact (a frozen window says why here)
stacks() {
  command -v gdb >/dev/null || return 0
  local f="$ARTIFACTS/$TEST_NAME-$CASE-stacks.txt"
  timeout 30 gdb -p "$PLAYER_PID" -batch -ex "thread apply all bt 20" >"$f" 2>&1
  echo "  stacks of the live player: $f" >&2
  grep -m 8 -E '^#[0-9]+ ' "$f" | sed 's/^/    /' >&2
}

FAILED=()
case_fail() {
  echo "  FAIL [$CASE]: $*" >&2
  FAILED+=("$CASE: $*")
  alive && stacks
  [[ -n "$PLAYER_PID" ]] && { kill -9 "$PLAYER_PID" 2>/dev/null; wait "$PLAYER_PID" 2>/dev/null; PLAYER_PID=""; }
}

# run_case <name> [prlimit options]
run_case() {
  CASE=$1
  shift
  BOXES=0
  echo "case $CASE: prlimit $*"
  launch "$@"
  local win="" deadline=$((SECONDS + 25))
  while ((SECONDS < deadline)); do
    if ! alive; then
      death
      # Below what the toolkit needs to build a window the program ends as it does whenever its
      # window cannot be built; anything else (a signal, another code) is a crash.
      [[ $DEATH == "died with exit code 1;"* ]] && { echo "  ok: no window could be built, exit code 1"; return; }
      case_fail "before its window mapped: $DEATH"
      return
    fi
    dismiss_boxes
    win=$(main_window)
    [[ -n "$win" ]] && break
    sleep 0.5
  done
  [[ -n "$win" ]] || { case_fail "no window within 25 s; output: $(tail -c 600 "$WORK/player.out")"; return; }
  BOXES=0  # count only what comes back once the window is up
  deadline=$((SECONDS + OBSERVE))
  while ((SECONDS < deadline)); do
    alive || { death; case_fail "crashed while running: $DEATH"; return; }
    dismiss_boxes
    sleep 0.5
  done
  local png
  png=$(shot "$CASE") || { case_fail "no screenshot"; return; }
  local lit_px
  lit_px=$(lit "$png" "$win")
  echo "  status line: $lit_px lit pixels; boxes after the window mapped: $BOXES; threads of the player:" \
    "$(awk '/^Threads/ {print $2}' /proc/"$PLAYER_PID"/status 2>/dev/null); open files:" \
    "$(ls /proc/"$PLAYER_PID"/fd 2>/dev/null | wc -l)"
  ((lit_px > 15)) || { case_fail "the status line shows nothing ($png)"; return; }
  [[ "$(fixed_texts "$png" "$win")" == "$BASE_TEXTS" ]] ||
    { case_fail "the face's text is not drawn as without limits: its font is missing ($png)"; return; }
  ((BOXES <= MAX_BOXES)) || { case_fail "$BOXES error boxes in $OBSERVE s: a failure keeps opening its box"; return; }
  dismiss_boxes
  click_at "$win" 279 9
  wait_player_exit 30
  [[ "$EXIT_CODE" == 0 ]] || {
    [[ "$EXIT_CODE" == still-running ]] && case_fail "the close box did not end it within 30 s: the window froze" ||
      case_fail "exit code $EXIT_CODE after the close box"
    return
  }
  echo "  ok"
}

# 1. The baseline: what the program uses unhindered, playing.
CASE=baseline
launch
for _ in $(seq 1 50); do base_win=$(main_window); [[ -n "$base_win" ]] && break; sleep 0.5; done
[[ -n "$base_win" ]] || fail "the player window did not map without limits"
sleep 8
alive || { death; fail "the player died without limits: $DEATH"; }
THREADS=$(awk '/^Threads/ {print $2}' /proc/"$PLAYER_PID"/status)
FILES=$(ls /proc/"$PLAYER_PID"/fd | wc -l)
png=$(shot baseline)
((THREADS > 0 && FILES > 0)) || fail "could not read the player's threads and files"
base_lit=$(lit "$png" "$base_win")
BASE_TEXTS=$(fixed_texts "$png" "$base_win")
dismiss_boxes
click_at "$base_win" 279 9
wait_player_exit 30
[[ "$EXIT_CODE" == 0 ]] || fail "exit code $EXIT_CODE without limits"
echo "baseline: $THREADS threads, $FILES open files, status line $base_lit lit pixels"

# 2. The starved runs: "nproc:N" leaves the player N tasks (threads included) beyond whatever else
# the user runs; "nofile:N" allows N open files. STARVED_CASES overrides the list, to explore.
# Threads: the main thread and one more; half of what it wants; all but one. Files: every count
# from one fewer than it holds while playing down to six fewer, where start-up itself runs short
# (each one moves the point where the first descriptor is refused to another part of the program:
# the font configuration, the sound output, the probe, the stream). Far lower, the toolkit itself
# gives up (Debian 12's Qt 6.4 under Xvfb: at 8-9 files its shared-memory backing store waits for
# ever unless QT_XCB_NO_MITSHM is set, at 7 GLib aborts its main loop); STARVED_CASES can still try
# those. "fonts:broken" gives it a font configuration that cannot be parsed, as a damaged system
# or sandbox does: the system's fonts are then out of reach, the face's own must still draw.
nofile_cases=""
for d in 1 2 3 4 5 6; do ((FILES - d >= 8)) && nofile_cases+=" nofile:$((FILES - d))"; done
cases=${STARVED_CASES:-"nproc:2 nproc:$(((THREADS + 1) / 2)) nproc:$((THREADS - 1))$nofile_cases fonts:broken"}
echo '<fontconfig><this is not' >"$WORK/broken-fonts.conf"
chmod 644 "$WORK/broken-fonts.conf"
for c in $cases; do
  kind=${c%%:*} n=${c#*:}
  if [[ $kind == nproc ]]; then
    sleep 0.5  # the previous run's last threads are gone
    run_case "nproc-$n" --nproc=$(($(user_tasks) + n))
  elif [[ $kind == fonts ]]; then
    EXTRA_ENV=(FONTCONFIG_FILE="$WORK/broken-fonts.conf")
    run_case "fonts-$n"
    EXTRA_ENV=()
  else
    run_case "nofile-$n" --nofile="$n"
  fi
done

if ((${#FAILED[@]})); then
  printf '%s\n' "${FAILED[@]}" >&2
  fail "${#FAILED[@]} starved case(s) failed"
fi
e2e_pass
