#!/usr/bin/env python3
"""A live HLS station on 127.0.0.1: a sliding playlist over segments of a 440 Hz tone that the ffmpeg
program makes at start-up, served the way a CDN serves them (a dozen and more header lines on every
reply). Prints "ready <port>" once it listens.

  hls_server.py --work DIR [--port 0] [--seconds 40] [--log FILE]

Addresses (each a live station that went on air three segments before its first request; a query
string, such as ?listener=7, makes a station of its own that starts afresh):
  /ts.m3u8        2 s AAC segments in MPEG-TS
  /aac.m3u8       2 s packed audio (ADTS .aac segments)
  /fmp4.m3u8      2 s AAC segments in fragmented MP4, with an init section
  /changing.m3u8  MPEG-TS whose segments go from 2 s to 4 s and back every five segments
  /gap.m3u8       MPEG-TS where segment 4 answers 404
  /master.m3u8    a master playlist: two video variants sharing an audio rendition (ts.m3u8)
  /bomb.m3u8?n=N  a master playlist of N variants, each a distinct address
The segments loop once the tone ends, with a discontinuity tag. With --log, every request's path is
appended to FILE, one a line.
"""
import argparse
import glob
import http.server
import math
import os
import subprocess
import sys
import threading
import time
import urllib.parse

WINDOW = 4  # segments in the playlist at a time


def cdn_headers(length, content_type):
    now = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime())
    return [
        ("Content-Type", content_type),
        ("Content-Length", str(length)),
        ("Connection", "keep-alive"),
        ("Date", now),
        ("Last-Modified", now),
        ("Server", "edge-cache/2.4"),
        ("Cache-Control", "max-age=1, public"),
        ("ETag", '"%x-%x"' % (length, int(time.time() * 1000))),
        ("Accept-Ranges", "bytes"),
        ("Access-Control-Allow-Origin", "*"),
        ("Access-Control-Expose-Headers", "Content-Length, Date, Age"),
        ("Age", "0"),
        ("Via", "1.1 varnish, 1.1 edge-cache"),
        ("X-Cache", "MISS, HIT"),
        ("X-Cache-Hits", "0, 3"),
        ("X-Served-By", "cache-pek-1, cache-sha-7"),
        ("X-Timer", "S%.6f,VS0,VE1" % time.time()),
        ("X-Request-Id", os.urandom(8).hex()),
        ("Vary", "Accept-Encoding, Origin"),
        ("Timing-Allow-Origin", "*"),
    ]


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + args, check=True)


def tone(seconds):
    return ["-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=%d" % seconds, "-c:a", "aac", "-b:a", "64k"]


def read_m3u8(path, directory):
    """(duration, file) of each segment an ffmpeg-written playlist lists."""
    segments, duration = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("#EXTINF:"):
                duration = float(line[8:].split(",")[0])
            elif line and not line.startswith("#"):
                segments.append((duration, os.path.join(directory, os.path.basename(line))))
    return segments


def make_sets(work, seconds):
    os.makedirs(work, exist_ok=True)
    sets = {}
    for name, length, extra in (("ts2", 2, []), ("ts4", 4, []),
                                ("fmp4", 2, ["-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "fmp4_init.mp4"])):
        ext = "m4s" if name == "fmp4" else "ts"
        ffmpeg(tone(seconds) + ["-f", "hls", "-hls_time", str(length), "-hls_list_size", "0"] + extra +
               ["-hls_segment_filename", os.path.join(work, name + "_%05d." + ext), os.path.join(work, name + ".m3u8")])
        sets[name] = read_m3u8(os.path.join(work, name + ".m3u8"), work)
    ffmpeg(tone(seconds) + ["-f", "segment", "-segment_time", "2", "-segment_format", "adts", "-segment_list",
                            os.path.join(work, "aac.m3u8"), "-segment_list_type", "m3u8",
                            os.path.join(work, "aac_%05d.aac")])
    sets["aac"] = read_m3u8(os.path.join(work, "aac.m3u8"), work)
    # Five segments of 2 s, then five of 4 s (the same tone, cut longer), and again.
    changing, a, b = [], sets["ts2"], sets["ts4"]
    i = j = 0
    while i + 5 <= len(a) and j + 5 <= len(b):
        changing += a[i:i + 5] + b[j:j + 5]
        i, j = i + 5, j + 5
    sets["changing"] = changing or a
    return sets


class Station:
    """A live programme: segment k (k counts on for ever) is a set's segment k mod its length."""

    def __init__(self, segments, ext, init=None, missing=None):
        self.segments = segments
        self.ext = ext
        self.init = init
        self.missing = missing
        self.starts = [0.0]
        for d, _ in segments:
            self.starts.append(self.starts[-1] + d)
        self.target = math.ceil(max(d for d, _ in segments))
        self.epochs = {}

    def start_of(self, k):
        loops, i = divmod(k, len(self.segments))
        return loops * self.starts[-1] + self.starts[i]

    def playlist(self, prefix, key):
        # On air three segments before the first listener came.
        epoch = self.epochs.setdefault(key, time.monotonic() - sum(d for d, _ in self.segments[:3]) - 0.05)
        now = time.monotonic() - epoch
        # Segments whose end has passed are on the air.
        k = 0
        loop = self.starts[-1]
        k = int(now // loop) * len(self.segments)
        while self.start_of(k + 1) <= now:
            k += 1
        first = max(0, k - WINDOW)
        lines = ["#EXTM3U", "#EXT-X-VERSION:%d" % (7 if self.init else 3), "#EXT-X-TARGETDURATION:%d" % self.target,
                 "#EXT-X-MEDIA-SEQUENCE:%d" % first]
        if self.init:
            lines.append('#EXT-X-MAP:URI="%s_init.mp4"' % prefix)
        for n in range(first, k):
            if n > 0 and n % len(self.segments) == 0:
                lines.append("#EXT-X-DISCONTINUITY")
            lines.append("#EXTINF:%.3f," % self.segments[n % len(self.segments)][0])
            lines.append("%s/%d.%s" % (prefix, n, self.ext))
        return ("\n".join(lines) + "\n").encode()

    def segment(self, n):
        if n == self.missing:
            return None
        with open(self.segments[n % len(self.segments)][1], "rb") as f:
            return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--seconds", type=int, default=80)
    parser.add_argument("--log")
    args = parser.parse_args()
    sets = make_sets(args.work, args.seconds)
    stations = {
        "ts": Station(sets["ts2"], "ts"),
        "aac": Station(sets["aac"], "aac"),
        "fmp4": Station(sets["fmp4"], "m4s", init=os.path.join(args.work, "fmp4_init.mp4")),
        "changing": Station(sets["changing"], "ts"),
        "gap": Station(sets["ts2"], "ts", missing=4),
    }
    types = {"ts": "video/mp2t", "aac": "audio/aac", "fmp4": "video/iso.segment", "changing": "video/mp2t",
             "gap": "video/mp2t"}
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, code, body, content_type):
            self.send_response_only(code)
            for k, v in cdn_headers(len(body), content_type):
                self.send_header(k, v)
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # a client that refuses a bomb hangs up in the middle of it

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            path = url.path.lstrip("/")
            if args.log:
                with log_lock, open(args.log, "a") as f:
                    f.write(url.path + "\n")
            name, _, rest = path.partition("/")
            if path == "master.m3u8":
                body = ("#EXTM3U\n#EXT-X-VERSION:4\n"
                        '#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="main",DEFAULT=YES,URI="ts.m3u8"\n'
                        '#EXT-X-STREAM-INF:BANDWIDTH=1600000,CODECS="avc1.4d401f,mp4a.40.2",AUDIO="aud"\n'
                        "video_hi.m3u8\n"
                        '#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS="avc1.4d401f,mp4a.40.2",AUDIO="aud"\n'
                        "video_lo.m3u8\n")
                return self.reply(200, body.encode(), "application/vnd.apple.mpegurl")
            if path == "bomb.m3u8":
                n = int(urllib.parse.parse_qs(url.query).get("n", ["100000"])[0])
                lines = ["#EXTM3U"]
                for i in range(n):
                    lines.append("#EXT-X-STREAM-INF:BANDWIDTH=%d,CODECS=\"mp4a.40.2\"" % (64000 + i))
                    lines.append("v%d.m3u8" % i)
                return self.reply(200, ("\n".join(lines) + "\n").encode(), "application/vnd.apple.mpegurl")
            if path == "fmp4_init.mp4":
                with open(stations["fmp4"].init, "rb") as f:
                    return self.reply(200, f.read(), "video/mp4")
            station = stations.get(path[:-5] if path.endswith(".m3u8") else name)
            if station is None:
                return self.reply(404, b"not found", "text/plain")
            if path.endswith(".m3u8"):
                return self.reply(200, station.playlist(name if "/" in path else path[:-5], url.query),
                                  "application/vnd.apple.mpegurl")
            try:
                n = int(rest.split(".")[0])
            except ValueError:
                return self.reply(404, b"not found", "text/plain")
            body = station.segment(n)
            if body is None:
                return self.reply(404, b"not found", "text/plain")
            self.reply(200, body, types[name])

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            pass  # a client that hangs up (one refusing a bomb, say) is no fault of the station

    httpd = Server(("127.0.0.1", args.port), Handler)
    httpd.daemon_threads = True
    print("ready", httpd.server_address[1], flush=True)
    httpd.serve_forever()


if __name__ == "__main__":
    main()
