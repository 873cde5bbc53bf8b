#!/usr/bin/env python3
"""A radio station over https on 127.0.0.1, and a plain-HTTP port that redirects to it.

  tls_server.py --cert PEM --key KEY --tone MP3 [--close-after BYTES]

Prints "ready <https-port> <http-port>" once both listen. The https port streams the MP3 file in a
loop at 16 kB/s after a one-second burst (hanging up after --close-after body bytes when given); the
plain port answers every request with a 302 to the same path on the https port. Runs until killed.
"""
import argparse
import socket
import ssl
import threading
import time

RATE = 16_000


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data.split(b"\r\n", 1)[0].decode("latin-1")


def path_of(request_line):
    parts = request_line.split(" ")
    return parts[1] if len(parts) > 1 else "/"


def stream(conn, tone, close_after):
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: test\r\n\r\n")
    sent = 0
    pos = 0
    start = time.monotonic()
    while close_after is None or sent < close_after:
        allowed = RATE + int((time.monotonic() - start) * RATE)
        if sent >= allowed:
            time.sleep(0.05)
            continue
        n = min(4096, allowed - sent, len(tone) - pos)
        if close_after is not None:
            n = min(n, close_after - sent)
        conn.sendall(tone[pos:pos + n])
        sent += n
        pos = (pos + n) % len(tone)


def serve_tls(raw, context, tone, close_after):
    try:
        with context.wrap_socket(raw, server_side=True) as conn:
            if read_head(conn) is not None:
                stream(conn, tone, close_after)
    except (OSError, ssl.SSLError):
        pass  # a refused handshake or a listener that left


def serve_plain(conn, https_port):
    try:
        with conn:
            line = read_head(conn)
            if line is None:
                return
            location = f"https://127.0.0.1:{https_port}{path_of(line)}"
            conn.sendall(f"HTTP/1.1 302 Found\r\nLocation: {location}\r\nContent-Length: 0\r\n"
                         "Connection: close\r\n\r\n".encode())
    except OSError:
        pass


def listen():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    return s


def accept_loop(listener, handle):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--tone", required=True)
    ap.add_argument("--close-after", type=int)
    args = ap.parse_args()
    with open(args.tone, "rb") as f:
        tone = f.read()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    secure, plain = listen(), listen()
    https_port = secure.getsockname()[1]
    threading.Thread(target=accept_loop, args=(plain, lambda c: serve_plain(c, https_port)), daemon=True).start()
    print("ready", https_port, plain.getsockname()[1], flush=True)
    accept_loop(secure, lambda c: serve_tls(c, context, tone, args.close_after))


if __name__ == "__main__":
    main()
