#!/usr/bin/env python3
"""A station whose ICY title changes every few blocks, as an Icecast mount does between songs.

  icy_title_server.py --file AUDIO --content-type TYPE --metaint BYTES --blocks-per-title N
                      --rate BYTES_PER_S --encoding ENC --title T [--title T ...] [--drop-after BYTES]

Streams AUDIO (looped) with an ICY block after every `metaint` audio bytes. Each title is on air for
exactly N blocks (the first of a connection for N - N/2: joined halfway), its block going out at the
boundary before its first byte. Titles are taken from the
--title list in turn, each connection going on with the title after the last one any connection sent.
Titles are sent encoded in ENC (utf-8, latin-1, gbk). --drop-after closes the first connection after
that many audio bytes, so that the player reconnects. With --metaint 0 it sends no ICY blocks at all (a
chained Ogg stream names its songs itself). Prints "ready <port>" once it listens.
"""
import argparse
import socket
import sys
import threading
import time


def icy_block(title, encoding):
    text = b"StreamTitle='" + title.encode(encoding) + b"';"
    text += bytes(-len(text) % 16)
    return bytes([len(text) // 16]) + text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--file", required=True)
    ap.add_argument("--content-type", default="audio/mpeg")
    ap.add_argument("--metaint", type=int, default=8000)
    ap.add_argument("--blocks-per-title", type=int, default=6)
    ap.add_argument("--rate", type=int, default=64000)
    ap.add_argument("--encoding", default="utf-8")
    ap.add_argument("--title", action="append", default=[])
    ap.add_argument("--drop-after", type=int, default=0)
    args = ap.parse_args()
    data = open(args.file, "rb").read()
    lock = threading.Lock()
    state = {"next_title": 0, "connections": 0}

    def serve(conn):
        with conn:
            conn.settimeout(30)
            request = b""
            while b"\r\n\r\n" not in request:
                piece = conn.recv(4096)
                if not piece:
                    return
                request += piece
            with lock:
                index = state["connections"]
                state["connections"] += 1
            icy = f"icy-metaint: {args.metaint}\r\n" if args.metaint else ""
            conn.sendall((f"HTTP/1.0 200 OK\r\nContent-Type: {args.content_type}\r\nicy-name: Title Test\r\n"
                          f"{icy}\r\n").encode())
            metaint = args.metaint or 8000
            limit = args.drop_after if index == 0 and args.drop_after else None
            start = time.monotonic()
            sent = 0  # audio bytes
            block = 0
            # A listener tunes in halfway through a song: the first title a connection names has half
            # its blocks left.
            next_change = 1
            while limit is None or sent < limit:
                chunk = bytearray()
                # The block in front of this stretch of audio: the title changes at its boundary.
                if block > 0 and args.metaint:
                    if block == next_change:
                        next_change += args.blocks_per_title - (args.blocks_per_title // 2 if block == 1 else 0)
                        with lock:
                            title = args.title[state["next_title"] % len(args.title)]
                            state["next_title"] += 1
                        chunk += icy_block(title, args.encoding)
                    else:
                        chunk += b"\0"
                at = (block * metaint) % len(data)
                audio = (data[at:] + data)[:metaint]
                if limit is not None:
                    audio = audio[:limit - sent]
                chunk += audio
                try:
                    conn.sendall(chunk)
                except OSError:
                    return
                sent += len(audio)
                block += 1
                # A second's worth at once, then the stream's own pace.
                ahead = (sent - args.rate) / args.rate - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    print(f"ready {srv.getsockname()[1]}", flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
