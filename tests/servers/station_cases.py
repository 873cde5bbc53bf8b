#!/usr/bin/env python3
"""Stations as real servers and CDNs send them, one address each, on 127.0.0.1: status lines of
SHOUTcast v1 servers, a stream behind a password, a stream that only answers to its own host name,
remote XSPF playlists, HLS with extension-less segment addresses, a playlist that ends, segments and
keys only for the program's own User-Agent with the cookie of the playlist's reply, and the
containers and codecs stations use beyond MP3 and AAC. Every stream is a 440 Hz tone the ffmpeg
program makes at start-up. Prints "ready <port>" once it listens.

  station_cases.py --work DIR [--port 0] [--host-name NAME]

Addresses:
  /stream            MP3 at 128 kbit/s, after a second's burst (the target of the playlists)
  /icy/200           "ICY 200 OK" and the MP3 stream
  /icy/400           "ICY 400 Server Full", then the connection closes
  /icy/404           "ICY 404 Resource Not Found", then the connection closes
  /auth/stream       the MP3 stream for Basic credentials listener:secret only, else 401
  /named/stream      the MP3 stream when the Host header names --host-name, else 400
  /list.xspf         an XSPF playlist (application/xspf+xml) whose track is /stream
  /guarded.pls       a PLS whose reply sets a cookie; its entry, /guarded/stream, answers 403 without it
  /leak.pls          a PLS whose reply sets a cookie; its entry is on --host-name, whose /leak/stream
                     answers 403 to a request that carries any cookie
  /hls/noext.m3u8    finite HLS whose segments are /hls/seg?id=N
  /hls/finite.m3u8   HLS of three 2 s segments and #EXT-X-ENDLIST
  /hls/gone.m3u8     the same playlist, every segment of which answers 404
  /hls/guarded.m3u8  AES-128 HLS; the playlist's reply sets a cookie; segments and the key answer 403
                     unless the request carries that cookie and a User-Agent starting "Velnor/"
  /webm  /mka        Opus in WebM, Vorbis in Matroska
  /ac3.ts  /eac3.ts  AC-3 and E-AC-3 in MPEG-TS
  /loas              AAC in LOAS/LATM
  /plain             MP3 at 32 kbit/s served as text/plain, at its own pace after a second's burst
Each request is logged on stderr with its path, User-Agent, Cookie and Host.
"""
import argparse
import base64
import os
import re
import socket
import subprocess
import sys
import threading
import time

SECONDS = 12
COOKIE = "cdn=token42"


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=%d" % SECONDS] + args, check=True)


def make(work):
    hls = os.path.join(work, "hls")
    os.makedirs(hls, exist_ok=True)
    p = lambda name: os.path.join(work, name)  # noqa: E731
    ffmpeg(["-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0",
            "-f", "mp3", p("tone.mp3")])
    ffmpeg(["-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0",
            "-id3v2_version", "0", "-f", "mp3", p("tone32.mp3")])
    ffmpeg(["-c:a", "libopus", "-b:a", "64k", "-f", "webm", p("tone.webm")])
    ffmpeg(["-c:a", "libvorbis", "-b:a", "64k", "-f", "matroska", p("tone.mka")])
    ffmpeg(["-c:a", "ac3", "-b:a", "128k", "-f", "mpegts", p("ac3.ts")])
    ffmpeg(["-c:a", "eac3", "-b:a", "128k", "-f", "mpegts", p("eac3.ts")])
    ffmpeg(["-c:a", "aac", "-b:a", "64k", "-f", "latm", p("tone.latm")])
    ffmpeg(["-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
            "-hls_segment_filename", os.path.join(hls, "s%d.ts"), os.path.join(hls, "plain.m3u8")])
    with open(os.path.join(hls, "key.bin"), "wb") as f:
        f.write(bytes(range(16)))
    with open(os.path.join(hls, "key.info"), "w") as f:
        f.write("/hls/key\n%s\n" % os.path.join(hls, "key.bin"))
    ffmpeg(["-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
            "-hls_key_info_file", os.path.join(hls, "key.info"),
            "-hls_segment_filename", os.path.join(hls, "g%d.ts"), os.path.join(hls, "guarded.m3u8")])


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Cases:
    def __init__(self, work, host_name):
        self.work, self.host_name = work, host_name
        make(work)
        self.files = {name: read(os.path.join(work, name)) for name in
                      ("tone.mp3", "tone32.mp3", "tone.webm", "tone.mka", "ac3.ts", "eac3.ts", "tone.latm")}
        plain = read(os.path.join(work, "hls", "plain.m3u8")).decode()
        self.noext = re.sub(r"^s(\d+)\.ts$", r"/hls/seg?id=\1", plain, flags=re.M)
        head, _, _ = plain.partition("s3.ts")
        self.finite = head.rstrip("\n").rsplit("\n", 1)[0] + "\n#EXT-X-ENDLIST\n"
        self.guarded = read(os.path.join(work, "hls", "guarded.m3u8")).decode()

    def answer(self, sock, path, headers):
        def send(status, body=b"", ctype="text/html", extra=""):
            sock.sendall(("HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n"
                          % (status, ctype, len(body), extra)).encode() + body)

        hls = os.path.join(self.work, "hls")
        allowed = headers.get("user-agent", "").startswith("Velnor/") and COOKIE in headers.get("cookie", "")
        if path == "/stream":
            self.stream(sock, "HTTP/1.0 200 OK", "audio/mpeg", self.files["tone.mp3"], 16000)
        elif path == "/icy/200":
            self.stream(sock, "ICY 200 OK", "audio/mpeg", self.files["tone.mp3"], 16000)
        elif path == "/icy/400":
            sock.sendall(b"ICY 400 Server Full\r\n\r\n")
        elif path == "/icy/404":
            sock.sendall(b"ICY 404 Resource Not Found\r\n\r\n")
        elif path == "/auth/stream":
            if headers.get("authorization", "") == "Basic " + base64.b64encode(b"listener:secret").decode():
                self.stream(sock, "HTTP/1.0 200 OK", "audio/mpeg", self.files["tone.mp3"], 16000)
            else:
                send("401 Unauthorized", b"<html>401</html>", extra='WWW-Authenticate: Basic realm="radio"\r\n')
        elif path == "/named/stream":
            host = headers.get("host", "").rsplit(":", 1)[0]
            if host == self.host_name:
                self.stream(sock, "HTTP/1.0 200 OK", "audio/mpeg", self.files["tone.mp3"], 16000)
            else:
                send("400 Bad Request", b"<html>no such virtual host</html>")
        elif path == "/list.xspf":
            body = ('<?xml version="1.0" encoding="UTF-8"?>\n<playlist version="1" xmlns="http://xspf.org/ns/0/">\n'
                    "  <title>Test</title>\n  <trackList>\n    <track>\n      <title>Tone</title>\n"
                    "      <location>http://%s/stream</location>\n    </track>\n  </trackList>\n</playlist>\n"
                    % headers.get("host", ""))
            send("200 OK", body.encode(), "application/xspf+xml")
        elif path == "/guarded.pls":
            body = "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://%s/guarded/stream\r\n" % headers.get("host", "")
            send("200 OK", body.encode(), "audio/x-scpls", "Set-Cookie: %s; Path=/\r\n" % COOKIE)
        elif path == "/guarded/stream":
            if allowed:
                self.stream(sock, "HTTP/1.0 200 OK", "audio/mpeg", self.files["tone.mp3"], 16000)
            else:
                send("403 Forbidden", b"<html>403</html>")
        elif path == "/leak.pls":
            port = headers.get("host", "").rsplit(":", 1)[-1]
            body = "[playlist]\r\nFile1=http://%s:%s/leak/stream\r\n" % (self.host_name, port)
            send("200 OK", body.encode(), "audio/x-scpls", "Set-Cookie: %s; Path=/\r\n" % COOKIE)
        elif path == "/leak/stream":
            if "cookie" in headers:
                send("403 Forbidden", b"<html>a cookie of another host</html>")
            else:
                self.stream(sock, "HTTP/1.0 200 OK", "audio/mpeg", self.files["tone.mp3"], 16000)
        elif path == "/hls/noext.m3u8":
            send("200 OK", self.noext.encode(), "application/vnd.apple.mpegurl")
        elif path == "/hls/finite.m3u8":
            send("200 OK", self.finite.encode(), "application/vnd.apple.mpegurl")
        elif path == "/hls/gone.m3u8":
            send("200 OK", re.sub(r"^s(\d+)\.ts$", r"gone/s\1.ts", self.finite, flags=re.M).encode(), "application/vnd.apple.mpegurl")
        elif path == "/hls/guarded.m3u8":
            send("200 OK", self.guarded.encode(), "application/vnd.apple.mpegurl",
                 "Set-Cookie: %s; Path=/\r\n" % COOKIE)
        elif re.fullmatch(r"/hls/seg\?id=\d+", path):
            send("200 OK", read(os.path.join(hls, "s%s.ts" % path.split("=")[1])), "video/mp2t")
        elif re.fullmatch(r"/hls/s\d+\.ts", path):
            send("200 OK", read(os.path.join(hls, path[5:])), "video/mp2t")
        elif re.fullmatch(r"/hls/g\d+\.ts", path) or path == "/hls/key":
            if not allowed:
                send("403 Forbidden", b"<html>403</html>")
            elif path == "/hls/key":
                send("200 OK", read(os.path.join(hls, "key.bin")), "application/octet-stream")
            else:
                send("200 OK", read(os.path.join(hls, path[5:])), "video/mp2t")
        elif path in ("/webm", "/mka", "/ac3.ts", "/eac3.ts", "/loas"):
            name, ctype = {"/webm": ("tone.webm", "audio/webm"), "/mka": ("tone.mka", "audio/x-matroska"),
                           "/ac3.ts": ("ac3.ts", "video/mp2t"), "/eac3.ts": ("eac3.ts", "video/mp2t"),
                           "/loas": ("tone.latm", "audio/aacp")}[path]
            data = self.files[name]
            self.stream(sock, "HTTP/1.0 200 OK", ctype, data, len(data) // SECONDS, loop=False)
        elif path == "/plain":
            self.stream(sock, "HTTP/1.0 200 OK", "text/plain", self.files["tone32.mp3"], 4000)
        else:
            send("404 Not Found", b"<html>404</html>")

    @staticmethod
    def stream(sock, status, ctype, data, rate, loop=True):
        """The head, a second's worth at once, then the rest at `rate` bytes a second."""
        sock.sendall(("%s\r\nContent-Type: %s\r\nicy-name: Case\r\n\r\n" % (status, ctype)).encode())
        start, sent = time.monotonic(), 0
        while True:
            due = int((1 + time.monotonic() - start) * rate) - sent
            while due > 0:
                at = sent % len(data) if loop else sent
                if at >= len(data):
                    return
                piece = data[at:at + min(due, len(data) - at)]
                sock.sendall(piece)
                sent += len(piece)
                due -= len(piece)
            time.sleep(0.1)


def handle(cases, sock):
    path = "-"
    try:
        sock.settimeout(10)
        buf = b""
        while b"\r\n\r\n" not in buf:
            chunk = sock.recv(4096)
            if not chunk or len(buf) > 65536:
                return
            buf += chunk
        sock.settimeout(None)
        lines = buf.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        parts = lines[0].split()
        path = parts[1] if len(parts) > 1 else "/"
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        print("request %s ua=%s cookie=%s host=%s" % (path, headers.get("user-agent", "-"),
                                                      headers.get("cookie", "-"), headers.get("host", "-")),
              file=sys.stderr, flush=True)
        cases.answer(sock, path, headers)
    except OSError:
        pass
    finally:
        sock.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--work", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--host-name", default="localhost")
    args = ap.parse_args()
    cases = Cases(args.work, args.host_name)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    print("ready %d" % listener.getsockname()[1], flush=True)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=handle, args=(cases, sock), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
