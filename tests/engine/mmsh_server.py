#!/usr/bin/env python3
"""An MMS-over-HTTP station on 127.0.0.1 for the engine's tests: the end-to-end stand-in's server
on a port of its own. Prints "ready <port>".

  mmsh_server.py --asf FILE
"""
import argparse
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from local_servers import AsfFile, serve_mmsh  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--asf", required=True)
    a = ap.parse_args()
    asf = AsfFile(a.asf)
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print("ready", srv.getsockname()[1], flush=True)

    def handle(conn):
        try:
            data = b""
            while b"\r\n\r\n" not in data and len(data) < 65536:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            serve_mmsh(conn, data, asf, os.devnull)
        except OSError:
            pass
        finally:
            conn.close()

    while True:
        conn, _ = srv.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
