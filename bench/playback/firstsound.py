#!/usr/bin/env python3
"""Prints the wall-clock time (seconds since the epoch) of the first sample above -50 dBFS that
reaches the PulseAudio sink SINK, read from its monitor in 5 ms fragments, then exits.

  firstsound.py SINK
"""
import array
import os
import subprocess
import sys
import time

RATE = 44100
THRESHOLD = int(32768 * 10 ** (-50 / 20))  # -50 dBFS of a 16-bit sample


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    rec = subprocess.Popen(["parec", "-d", argv[1] + ".monitor", "--raw", "--format=s16le", "--rate=%d" % RATE,
                            "--channels=1", "--latency-msec=5"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    fd = rec.stdout.fileno()
    rest = b""
    try:
        while True:
            chunk = os.read(fd, 65536)
            now = time.time()
            if not chunk:
                return 1
            data = rest + chunk
            whole = len(data) - len(data) % 2
            rest = data[whole:]
            samples = array.array("h", data[:whole])
            for i, s in enumerate(samples):
                if abs(s) > THRESHOLD:
                    # The sample left the sink (len - i) samples before the chunk arrived here.
                    print("%.6f" % (now - (len(samples) - i) / RATE), flush=True)
                    return 0
    finally:
        rec.kill()
        rec.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
