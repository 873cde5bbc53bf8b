#!/usr/bin/env python3
"""Tables of the playback benchmark (run.sh).

  report.py table RESULTS PLAY_SECONDS BINARY FFMPEG_VERSION [SERVER_DELAYS]
      RESULTS: one line per run, "player round cpu_s server_cpu_s vmhwm_kb rss10_kb rss_end_kb
      first_audio_s|- mapped_s|- sink_inputs_at_end cpu_from_10s_s wakeups_per_s first_sound_s|-";
      prints the medians, each as a ratio to the best peer, and the targets; SERVER_DELAYS: one
      line per round, seconds from a bare client's request to its first byte of audio
  report.py memory SMAPS
      SMAPS: /proc/PID/smaps_rollup, a line "=== smaps", then /proc/PID/smaps; prints where the
      resident memory is, by kind and by file
"""
import collections
import os
import re
import statistics
import sys

NAMES = {"velnor": "Velnor", "velnor-offline": "V.offline", "floor": "floor", "mpv": "mpv",
         "goodvibes": "Goodvibes", "audacious": "Audacious"}
# Not players: the platform's own floor (floor.cpp), shown beside them but never a peer.
FLOORS = ("floor",)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def table(results, seconds, binary, ffmpeg, server_delays=None):
    runs = collections.defaultdict(list)
    with open(results) as f:
        for line in f:
            p = line.split()
            if len(p) < 13:
                continue
            num = lambda s: None if s in ("-", "") else float(s)
            runs[p[0]].append({
                "round": int(p[1]), "cpu": num(p[2]) * 60 / seconds, "server": num(p[3]) * 60 / seconds,
                "hwm": num(p[4]) / 1024, "growth": num(p[6]) - num(p[5]), "first": num(p[7]),
                "mapped": num(p[8]), "inputs": int(p[9]), "cpu10": num(p[10]) * 60 / (seconds - 10),
                "wakes": num(p[11]), "sound": num(p[12]),
            })
    players = [p for p in NAMES if p in runs]
    peers = [p for p in players if not p.startswith("velnor") and p not in FLOORS]
    med = {p: {k: median(r[k] for r in runs[p]) for k in runs[p][0] if k != "round"} for p in players}

    mpv_first = med.get("mpv", {}).get("first")
    lowest_server = min((med[p]["server"] for p in peers), default=None)
    figures = [
        ("peak RSS (VmHWM), MiB", "hwm", "%.1f", 34.0, "<= 34"),
        ("CPU 10 s -> end, s per minute", "cpu10", "%.3f", 0.10, "<= 0.10"),
        ("wake-ups/s, all threads, 10 s -> end", "wakes", "%.1f", 5.0, "<= 5"),
        ("first sample > -50 dBFS at monitor, s", "sound", "%.3f", 0.35, "<= 0.35"),
        ("process CPU, whole run, s per minute", "cpu", "%.2f", None, ""),
        ("sound-server CPU meanwhile, s/min", "server", "%.2f", lowest_server, "<= lowest peer"),
        ("RSS growth 10 s -> %d s, KiB" % seconds, "growth", "%+.0f", 64.0, "<= 64"),
        ("first sink input, s", "first", "%.3f", mpv_first, "<= mpv's"),
        ("window mapped, s", "mapped", "%.3f", None, ""),
    ]
    count = min(len(runs[p]) for p in players)
    print("Playback, %d run(s) of %d s per player, interleaved; medians. One local Icecast MP3 mount" % (count, seconds))
    print("(440 Hz, 128 kbit/s, 44.1 kHz stereo) into one private PulseAudio null sink.")
    print("Velnor: %s; FFmpeg CLI: %s" % (binary, ffmpeg))
    head = "%-40s" % "figure" + "".join("%11s" % NAMES[p] for p in players) + "%11s%13s%16s%6s" % (
        "best peer", "Velnor/best", "target", "met")
    print(head)
    print("-" * len(head))
    verdicts = []
    for title, key, fmt, limit, target in figures:
        cells = ""
        for p in players:
            v = med[p][key]
            cells += "%11s" % (fmt % v if v is not None else "-")
        peer_values = [med[p][key] for p in peers if med[p][key] is not None]
        best = min(peer_values) if peer_values else None
        mine = med.get("velnor", {}).get(key)
        ratio = "-"
        if mine is not None and best is not None and best > 0:
            ratio = "%.2fx" % (mine / best)
        met = ""
        if limit is not None and mine is not None:
            # After an offline start the same memory, CPU and wake-up targets hold; its sound waits for
            # the first display refresh, a second after the start, by design.
            offline = med.get("velnor-offline", {}).get(key) if key in ("hwm", "cpu10", "wakes") else None
            worst = max(v for v in (mine, offline) if v is not None)
            met = "yes" if worst <= limit else "NO"
            verdicts.append(met)
        print("%-40s%s%11s%13s%16s%6s" % (title, cells, fmt % best if best is not None else "-", ratio, target, met))
    print()
    print("(\"met\": Velnor, and for memory, CPU and wake-ups also Velnor after an offline start.)")
    print()
    print("Runs (player round: peak MiB, cpu 10 s -> end s/min, wake-ups/s, first sample s, cpu s/min, "
          "server s/min, growth KiB, first sink input s, mapped s, sink inputs at the end):")
    opt = lambda v, fmt: fmt % v if v is not None else "-"
    for p in players:
        for r in sorted(runs[p], key=lambda r: r["round"]):
            print("  %-14s %d: %6.1f %6.3f %6.1f %6s %5.2f %5.2f %+6.0f %6s %6s %d" % (
                p, r["round"], r["hwm"], r["cpu10"], r["wakes"], opt(r["sound"], "%.3f"), r["cpu"], r["server"],
                r["growth"], opt(r["first"], "%.3f"), opt(r["mapped"], "%.3f"), r["inputs"]))
    floors(med, server_delays)
    missing = [p for p in players if any(r["sound"] is None for r in runs[p])]
    if missing:
        print("WARNING: no sound at the sink's monitor for: %s" % ", ".join(missing))
    return 0


def floors(med, server_delays):
    """What the program's memory and time to sound are read against, from the same run."""
    delays = []
    if server_delays and os.path.exists(server_delays):
        with open(server_delays) as f:
            delays = [float(x) for x in f.read().split() if re.match(r"^[0-9.]+$", x)]
    mine, floor = med.get("velnor"), med.get("floor")
    if not delays and not floor:
        return
    print()
    print("Floors, measured in the same run:")
    if floor:
        print("  platform alone (floor.cpp: Qt Widgets window + PulseAudio tone): peak %.1f MiB, first sample %s s" % (
            floor["hwm"], "%.3f" % floor["sound"] if floor["sound"] is not None else "-"))
        if mine:
            print("  Velnor above it: %+.1f MiB peak" % (mine["hwm"] - floor["hwm"]))
    if delays:
        delay = statistics.median(delays)
        print("  stream server, bare client's request -> first byte of audio: %.3f s (median of %d, %.3f..%.3f)" % (
            delay, len(delays), min(delays), max(delays)))
        if mine and mine["sound"] is not None:
            print("  Velnor's first sample less the server's delay: %.3f s" % (mine["sound"] - delay))


def lib_family(path):
    base = os.path.basename(path)
    for pattern, family in [(r"^libQt6", "Qt 6"), (r"^lib(av|sw)", "FFmpeg (libav*, libsw*)"),
                            (r"^libicu", "ICU"), (r"^libpulse|^libasound", "PulseAudio/ALSA client"),
                            (r"^lib(stdc\+\+|c|m|gcc_s)[.-]", "C/C++ runtime"),
                            (r"^lib(GL|EGL|GLX|GLdispatch|drm|gbm)|dri", "GL/DRM"),
                            (r"^lib(x|X)", "X11/xcb")]:
        if re.search(pattern, base):
            return family
    return "other libraries"


def memory(path):
    with open(path) as f:
        text = f.read()
    rollup, _, maps = text.partition("=== smaps\n")
    mappings = collections.defaultdict(lambda: collections.Counter())
    current = None
    for line in maps.splitlines():
        head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$", line)
        if head:
            current = head.group(1) or "[anonymous]"
            continue
        field = re.match(r"^(\w+):\s+(\d+) kB", line)
        if field and current is not None:
            mappings[current][field.group(1)] += int(field.group(2))

    kinds = collections.Counter()
    private_anon = collections.Counter()
    libs = {}
    for name, c in mappings.items():
        if name.startswith("/") and re.search(r"\.so(\.|$)", name):
            kind = "shared libraries"
            libs[name] = c
        elif name in ("[heap]", "[anonymous]", "[stack]") or name.startswith("[anon:"):
            kind = "anonymous (heap, thread stacks, other)"
            private_anon[name if not name.startswith("[anon:") else "[anon:*]"] += c["Rss"]
        elif "memfd:" in name or name.startswith("/dev/shm") or "pulse-shm" in name:
            kind = "shared memory (sound server pool, X)"
        elif re.search(r"\.(ttf|ttc|otf|pcf|pfb)(\.gz)?$", name):
            kind = "fonts"
        elif name.startswith("/"):
            kind = "the program and other files"
        else:
            kind = "kernel ([vdso], [vvar], ...)"
        kinds[kind] += c["Rss"]

    print("Velnor's resident memory at 30 s (kB; RSS counts shared pages in full):")
    for line in rollup.splitlines():
        if re.match(r"^(Rss|Pss|Shared_Clean|Shared_Dirty|Private_Clean|Private_Dirty|Anonymous):", line):
            print("  " + line)
    print("By kind (RSS):")
    for kind, kb in kinds.most_common():
        print("  %8d  %s" % (kb, kind))
    print("  Anonymous by mapping: " + ", ".join("%s %d" % (k, v) for k, v in private_anon.most_common()))
    families = collections.Counter()
    counts = collections.Counter()
    for name, c in libs.items():
        families[lib_family(name)] += c["Rss"]
        counts[lib_family(name)] += 1
    print("Shared libraries: %d mapped, %d kB resident, by family:" % (len(libs), sum(families.values())))
    for fam, kb in families.most_common():
        print("  %8d  %-28s (%d)" % (kb, fam, counts[fam]))
    print("The 30 largest libraries (RSS, private part):")
    for name, c in sorted(libs.items(), key=lambda kv: -kv[1]["Rss"])[:30]:
        print("  %8d %6d  %s" % (c["Rss"], c["Private_Clean"] + c["Private_Dirty"], os.path.basename(name)))
    return 0


def main(argv):
    if len(argv) in (6, 7) and argv[1] == "table":
        return table(argv[2], int(argv[3]), argv[4], argv[5], argv[6] if len(argv) == 7 else None)
    if len(argv) == 3 and argv[1] == "memory":
        return memory(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
