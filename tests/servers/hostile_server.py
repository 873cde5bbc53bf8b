#!/usr/bin/env python3
"""A stream server that misbehaves on purpose, one way per run, on 127.0.0.1.

  hostile_server.py --port 0 --mode MODE [--tone FILE]

Prints "ready <port>" on stdout once it listens; one line per connection on stderr
("conn <n> mode=... open" at accept, then
"conn <n> mode=... path=... ua=... sent=<bytes> secs=<s> end=<why>" when it ends). Runs until killed.
The table of modes, with what the player must make of each, is in hostile_modes.md next to it.

--tone FILE is an MP3 file looped at its own bit rate by every mode that sends a valid stream;
without it those modes send silent MPEG-1 Layer III frames at 128 kbit/s.
"""
import argparse
import itertools
import os
import random
import socket
import struct
import sys
import threading
import time

REQUEST_LIMIT = 64 * 1024
BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]  # MPEG-1 Layer III
RATES = [44100, 48000, 32000, 0]
KBIT128 = 128_000 // 8  # bytes per second


def log(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()


def silent_frames():
    # 128 kbit/s, 44.1 kHz, no padding, no CRC: 417 bytes a frame; zero side info decodes to silence.
    frame = b"\xff\xfb\x90\x64" + bytes(413)
    return frame * 64, 128_000


def load_tone(path):
    with open(path, "rb") as f:
        data = f.read()
    start = 0
    if data[:3] == b"ID3" and len(data) >= 10:
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        start = 10 + size
    for i in range(start, min(len(data) - 4, start + 64 * 1024)):
        if data[i] == 0xFF and data[i + 1] & 0xE0 == 0xE0:
            bitrate = BITRATES[data[i + 2] >> 4] * 1000
            if bitrate and RATES[(data[i + 2] >> 2) & 3]:
                return data[i:], bitrate
    raise ValueError(f"{path}: no MPEG audio frame found")


class Conn:
    """One accepted connection: counts what it sends and knows how to pace."""

    ids = itertools.count(1)

    def __init__(self, server, sock):
        self.server, self.sock = server, sock
        self.id = next(Conn.ids)
        self.sent = 0
        self.path, self.ua, self.headers, self.host = "", "", {}, ""
        self.started = time.monotonic()

    def send(self, data):
        self.sock.sendall(data)
        self.sent += len(data)

    def read_request(self, timeout=10.0):
        self.sock.settimeout(timeout)
        buf = b""
        while b"\r\n\r\n" not in buf and b"\n\n" not in buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed before the request ended")
            buf += chunk
            if len(buf) > REQUEST_LIMIT:
                raise ConnectionError("request too large")
        self.sock.settimeout(None)
        lines = buf.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        parts = lines[0].split()
        self.path = parts[1] if len(parts) > 1 else "/"
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        self.ua = self.headers.get("user-agent", "")
        self.host = self.headers.get("host", f"127.0.0.1:{self.server.port}")

    def wait_for_close(self):
        # Sends nothing; returns when the peer goes away.
        self.sock.settimeout(None)
        while self.sock.recv(4096):
            pass

    def paced(self, source, bytes_per_second, seconds=None, burst_seconds=0.5):
        """Sends blocks from the iterator at the given rate, after a short burst as radio servers
        send one, for the given time or for ever."""
        start = time.monotonic()
        sent = 0
        pending = b""
        while seconds is None or time.monotonic() - start < seconds:
            due = int((burst_seconds + time.monotonic() - start) * bytes_per_second) - sent
            while due > 0:
                if not pending:
                    pending = next(source)
                piece, pending = pending[:due], pending[due:]
                self.send(piece)
                sent += len(piece)
                due -= len(piece)
            time.sleep(0.1)

    def stream(self, seconds=None):
        data, bitrate = self.server.tone

        def blocks():
            while True:
                for i in range(0, len(data), 16384):
                    yield data[i:i + 16384]

        self.paced(blocks(), bitrate // 8, seconds)


def audio_head(extra=""):
    return ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Hostile Test\r\nicy-genre: test\r\n"
            "icy-br: 128\r\nicy-pub: 0\r\nCache-Control: no-cache\r\n" + extra + "\r\n").encode()


# --- one handler per mode ------------------------------------------------------------------------

METAINT = 16000


def icy_block(title):
    text = f"StreamTitle='{title}';".encode()
    text += bytes(-len(text) % 16)
    return bytes([len(text) // 16]) + text


def m_ok(c, arg):
    c.read_request()
    title = c.server.title
    if not title:
        c.send(audio_head())
        c.stream()
        return
    # The title goes out the way Icecast sends it: a metadata block after every METAINT audio bytes.
    c.send(audio_head(f"icy-metaint: {METAINT}\r\n"))
    data, bitrate = c.server.tone
    block = icy_block(title)

    def blocks():
        at = 0
        while True:
            piece = bytearray()
            for _ in range(4):
                start = at % len(data)
                chunk = data[start:start + METAINT]
                if len(chunk) < METAINT:
                    chunk += data[:METAINT - len(chunk)]
                at += METAINT
                piece += chunk + block
            yield bytes(piece)

    c.paced(blocks(), bitrate // 8 + bitrate // 8 * len(block) // METAINT)


def m_garbage_after_head(c, arg):
    c.read_request()
    c.send(audio_head())
    c.paced(iter(lambda: os.urandom(4096), None), KBIT128)


def m_endless_header(c, arg):
    c.read_request()
    c.send(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n")
    line = b"X-Filler: " + b"a" * 100 + b"\r\n"
    block = line * 256
    while True:
        c.send(block)


def m_trickle_header(c, arg):
    c.read_request()
    text = b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n" + b"X-Slow: " + b"z" * 1_000_000
    for b in text:
        c.send(bytes([b]))
        time.sleep(1.0)


def m_huge_length(c, arg):
    c.read_request()
    c.send(b"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 1000000000000000\r\n\r\n")
    c.wait_for_close()


def m_silent(c, arg):
    c.read_request()
    c.wait_for_close()


def redirect(c, location):
    body = b"Moved"
    c.send((f"HTTP/1.1 302 Found\r\nLocation: {location}\r\nContent-Length: {len(body)}\r\n"
            "Connection: close\r\n\r\n").encode() + body)


def m_redirect_loop(c, arg):
    c.read_request()
    redirect(c, f"http://{c.host}{c.path}")


def m_redirect_chain(c, arg):
    c.read_request()
    hops = int(arg or 1)
    hop = int(c.path[len("/hop/"):]) if c.path.startswith("/hop/") and c.path[5:].isdigit() else 0
    if hop < hops:
        redirect(c, f"http://{c.host}/hop/{hop + 1}")
        return
    c.send(audio_head())
    c.stream()


def m_random(c, arg):
    c.read_request()
    c.paced(iter(lambda: os.urandom(4096), None), KBIT128)


def m_reset(c, arg):
    c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    # The close in the caller now sends RST instead of FIN.


def m_not_found(c, arg):
    c.read_request()
    body = b"<html><body>404 Not Found</body></html>"
    c.send(b"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
           % len(body) + body)


def m_drop_after(c, arg):
    c.read_request()
    c.send(audio_head())
    c.stream(float(arg or 1))


def m_stall_after(c, arg):
    c.read_request()
    c.send(audio_head())
    c.stream(float(arg or 1))
    c.wait_for_close()


def m_mmsh_reject(c, arg):
    # What a plain Icecast does with an MMS-over-HTTP request: ignores what it asks and streams.
    c.read_request()
    mmsh = c.ua.startswith("NSPlayer") or "xPlayStrm" in c.headers.get("pragma", "")
    log(f"conn {c.id} mmsh-request={'yes' if mmsh else 'no'}")
    c.send(audio_head("Server: Icecast 2.4.4\r\n"))
    c.stream()


PLAYLISTS = {
    "pls": ("audio/x-scpls", "[playlist]\r\nNumberOfEntries=1\r\nFile1={url}\r\nTitle1=Hostile\r\nLength1=-1\r\n"
            "Version=2\r\n"),
    "m3u": ("audio/x-mpegurl", "#EXTM3U\r\n#EXTINF:-1,Hostile\r\n{url}\r\n"),
    "asx": ("video/x-ms-asf", "<ASX version=\"3.0\"><Title>Hostile</Title><Entry><Ref href=\"{url}\"/></Entry></ASX>\r\n"),
    "reference": ("video/x-ms-asf", "[Reference]\r\nRef1={url}\r\n"),
}


def m_playlist(c, arg):
    c.read_request()
    if c.path == "/stream":
        c.send(audio_head())
        c.stream()
        return
    ctype, template = PLAYLISTS[arg]
    body = template.format(url=f"http://{c.host}/stream").encode()
    c.send(f"HTTP/1.0 200 OK\r\nContent-Type: {ctype}\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body)


def m_endless_chunks(c, arg):
    c.read_request()
    c.send(b"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nTransfer-Encoding: chunked\r\n\r\n")
    block = b"1\r\nX\r\n" * 4096
    while True:
        c.send(block)


MODES = {
    "ok": m_ok, "garbage-after-head": m_garbage_after_head, "endless-header": m_endless_header,
    "trickle-header": m_trickle_header, "huge-length": m_huge_length, "silent": m_silent,
    "redirect-loop": m_redirect_loop, "redirect-chain": m_redirect_chain, "random": m_random, "reset": m_reset,
    "not-found": m_not_found, "drop-after": m_drop_after, "stall-after": m_stall_after,
    "mmsh-reject": m_mmsh_reject, "playlist": m_playlist, "endless-chunks": m_endless_chunks,
}
ARG_REQUIRED = {"redirect-chain", "drop-after", "stall-after", "playlist"}


# --- replies that decide a status on their own -----------------------------------------------------

def m_status(c, arg):
    c.read_request()
    body = b"<html><body>%s</body></html>" % arg.encode()
    c.send(b"HTTP/1.1 %s Busy\r\nContent-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
           % (arg.encode(), len(body)) + body)


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def m_pls_refused(c, arg):
    c.read_request()
    entries = "".join(f"File{i}=http://127.0.0.1:{closed_port()}/stream\r\n" for i in (1, 2, 3))
    body = f"[playlist]\r\nNumberOfEntries=3\r\n{entries}Version=2\r\n".encode()
    c.send(f"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body)


def m_nested_pls(c, arg):
    # A playlist whose first entry is a playlist of dead servers and whose second is the stream: the
    # player comes back from the dead ones to the spare.
    c.read_request()
    if c.path == "/stream":
        c.send(audio_head())
        c.stream()
        return
    if c.path == "/dead.pls":
        entries = [f"http://127.0.0.1:{closed_port()}/stream" for _ in (1, 2, 3)]
    else:
        entries = [f"http://{c.host}/dead.pls", f"http://{c.host}/stream"]
    lines = "".join(f"File{i}={url}\r\n" for i, url in enumerate(entries, 1))
    body = f"[playlist]\r\nNumberOfEntries={len(entries)}\r\n{lines}Version=2\r\n".encode()
    c.send(f"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body)


MODES.update({"status": m_status, "pls-refused": m_pls_refused, "nested-pls": m_nested_pls})
ARG_REQUIRED |= {"status"}


class Server:
    def __init__(self, port, mode, tone, title=None):
        self.title = title
        name, _, arg = mode.partition(":")
        if name not in MODES:
            raise SystemExit(f"unknown mode {mode}; modes: {', '.join(sorted(MODES))}")
        if name in ARG_REQUIRED and not arg:
            raise SystemExit(f"mode {name} needs an argument: {name}:<value>")
        if name == "playlist" and arg not in PLAYLISTS:
            raise SystemExit(f"playlist kinds: {', '.join(PLAYLISTS)}")
        self.mode, self.handler, self.arg = mode, MODES[name], arg
        self.tone = load_tone(tone) if tone else silent_frames()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]

    def serve(self):
        print(f"ready {self.port}", flush=True)
        while True:
            sock, _ = self.listener.accept()
            threading.Thread(target=self.run, args=(Conn(self, sock),), daemon=True).start()

    def run(self, c):
        end = "done"
        log(f"conn {c.id} mode={self.mode} open")
        try:
            self.handler(c, self.arg)
        except (ConnectionError, BrokenPipeError, socket.timeout, OSError) as e:
            end = type(e).__name__
        finally:
            try:
                c.sock.close()
            except OSError:
                pass
            log(f"conn {c.id} mode={self.mode} path={c.path or '-'} ua={c.ua or '-'} sent={c.sent} "
                f"secs={time.monotonic() - c.started:.1f} end={end}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--mode", required=True)
    ap.add_argument("--tone", help="MP3 file looped by the modes that send a valid stream")
    ap.add_argument("--title", help="with mode ok: an ICY stream title sent in the stream's metadata")
    args = ap.parse_args()
    server = Server(args.port, args.mode, args.tone, args.title)
    try:
        server.serve()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
