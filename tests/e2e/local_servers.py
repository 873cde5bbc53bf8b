#!/usr/bin/env python3
"""Stand-ins for the player's network peers in end-to-end runs, all on 127.0.0.1.

  --probe-port P --probe-mode ok|fail|delay:SECONDS   answers the start-up probe
  --stream-port P                                      logs any stream request (the default station)
  --log FILE                                           one line per request: "<port> <first line> | <user-agent>"
"""
import argparse
import socket
import threading
import time


def serve(port, handler, log):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(16)

    def loop():
        while True:
            conn, _ = srv.accept()
            threading.Thread(target=handle, args=(conn,), daemon=True).start()

    def handle(conn):
        try:
            data = b""
            conn.settimeout(10)
            while b"\r\n\r\n" not in data and len(data) < 65536:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
            head = data.split(b"\r\n\r\n")[0].decode("latin-1")
            lines = head.split("\r\n")
            ua = ""
            for l in lines[1:]:
                if l.lower().startswith("user-agent:"):
                    ua = l.split(":", 1)[1].strip()
            with open(log, "a") as f:
                f.write(f"{port} {lines[0]} | {ua}\n")
            handler(conn, data)
        except Exception:
            pass
        finally:
            try:
                conn.close()
            except Exception:
                pass

    threading.Thread(target=loop, daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe-port", type=int)
    ap.add_argument("--probe-mode", default="ok")
    ap.add_argument("--stream-port", type=int)
    ap.add_argument("--log", required=True)
    a = ap.parse_args()
    open(a.log, "a").close()

    def probe(conn, _req):
        mode = a.probe_mode
        if mode.startswith("delay:"):
            time.sleep(float(mode.split(":", 1)[1]))
            mode = "ok"
        if mode == "ok":
            body = b"<html><body>radio directory</body></html>"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        else:
            conn.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")

    def stream(conn, _req):
        # Nothing to play here: the request itself is what the tests look for.
        conn.sendall(b"HTTP/1.0 404 Not Found\r\n\r\n")

    if a.probe_port:
        serve(a.probe_port, probe, a.log)
    if a.stream_port:
        serve(a.stream_port, stream, a.log)
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
