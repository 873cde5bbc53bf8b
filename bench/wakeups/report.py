#!/usr/bin/env python3
"""Tables of the wake-up matrix (run.sh).

  report.py RESULTS PLAY_SECONDS "name=path ..."
      RESULTS: one line per run, "cell binary round vmhwm_kb playing thread=wakeups_per_s ...";
      threads of the same name are summed within a run. Prints, per cell and binary, the medians of
      all threads' wake-ups per second and of the peak RSS, the ratio of each binary to the first,
      the targets (5 wake-ups a second, 41 MiB), and where the wake-ups go by thread.
"""
import collections
import statistics
import sys

WAKE_TARGET = 5.0
RSS_TARGET_MIB = 41.0


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    results, seconds, bins = argv[1], int(argv[2]), [b.split("=", 1)[0] for b in argv[3].split()]
    runs = collections.defaultdict(list)  # (cell, binary) -> [run]
    cells = []
    with open(results) as f:
        for line in f:
            p = line.split()
            if len(p) < 5:
                continue
            cell, name = p[0], p[1]
            if cell not in cells:
                cells.append(cell)
            threads = collections.Counter()
            for item in p[5:]:
                thread, _, rate = item.rpartition("=")
                threads[thread] += float(rate)
            runs[(cell, name)].append({"hwm": float(p[3]) / 1024 if p[3] else None, "playing": p[4] == "1",
                                       "wakes": sum(threads.values()), "threads": threads})

    def med(values):
        values = [v for v in values if v is not None]
        return statistics.median(values) if values else None

    print("Wake-ups per second (all threads, 10 s -> %d s) and peak RSS (VmHWM, MiB); medians of "
          "interleaved runs." % seconds)
    head = "%-16s" % "cell"
    for b in bins:
        head += "%12s%10s" % (b + " wk/s", "MiB")
    if len(bins) > 1:
        head += "".join("%14s" % ("%s/%s wk" % (b, bins[0])) for b in bins[1:])
    head += "%7s%7s" % ("runs", "met")
    print(head)
    print("-" * len(head))
    verdicts = []
    for cell in cells:
        row = "%-16s" % cell
        wakes = {}
        for b in bins:
            r = runs.get((cell, b), [])
            wakes[b] = med(x["wakes"] for x in r)
            hwm = med(x["hwm"] for x in r)
            row += "%12s%10s" % ("%.1f" % wakes[b] if wakes[b] is not None else "-",
                                 "%.1f" % hwm if hwm is not None else "-")
        for b in bins[1:]:
            ratio = wakes[b] / wakes[bins[0]] if wakes[b] is not None and wakes[bins[0]] else None
            row += "%14s" % ("%.2fx" % ratio if ratio is not None else "-")
        last = runs.get((cell, bins[-1]), [])
        played = sum(1 for x in last if x["playing"])
        lw, lh = med(x["wakes"] for x in last), med(x["hwm"] for x in last)
        met = lw is not None and lh is not None and lw <= WAKE_TARGET and lh <= RSS_TARGET_MIB and played == len(last)
        verdicts.append(met)
        row += "%7s%7s" % ("%d/%d" % (played, len(last)), "yes" if met else "NO")
        print(row)
    print()
    print("(\"met\": the last binary, %s: at most %.0f wake-ups a second and %.0f MiB, and playing in every "
          "run; \"runs\": runs whose sink input was playing at the end.)" % (bins[-1], WAKE_TARGET, RSS_TARGET_MIB))
    print()
    print("Where the wake-ups go: per thread name, median wake-ups per second")
    for cell in cells:
        for b in bins:
            r = runs.get((cell, b), [])
            if not r:
                continue
            names = sorted({t for x in r for t in x["threads"]})
            per = {t: med(x["threads"].get(t, 0.0) for x in r) for t in names}
            shown = ", ".join("%s %.1f" % (t, v) for t, v in sorted(per.items(), key=lambda kv: -kv[1]) if v >= 0.05)
            print("  %-14s %-8s %s" % (cell, b, shown or "-"))
    print()
    print("Runs (cell binary: wake-ups/s, MiB, playing):")
    for cell in cells:
        for b in bins:
            line = "  ".join("%.1f %.1f %s" % (x["wakes"], x["hwm"] or 0, "y" if x["playing"] else "n")
                             for x in runs.get((cell, b), []))
            print("  %-14s %-8s %s" % (cell, b, line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
