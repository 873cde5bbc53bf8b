#!/usr/bin/env python3
"""Upstreams for the station relay's tests, on 127.0.0.1: every GET of /<name>.mp3 streams that MP3
file from --dir over and over, paced at --rate bytes per second like a live station; any other path
is served once as a plain file (an HLS playlist and its segments)."""
import argparse
import http.server
import os
import socketserver
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--rate", type=int, default=8000)
    a = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_GET(self):
            name = os.path.basename(self.path.split("?")[0])
            path = os.path.join(a.dir, name)
            if not name or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                data = f.read()
            if not name.endswith(".mp3"):
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return
            self.send_response(200)
            self.send_header("Content-Type", "audio/mpeg")
            self.end_headers()
            # A burst of two seconds, then real time, a tenth of a second at a time.
            chunk, sent, start, pos = a.rate // 10, 0, time.monotonic() - 2, 0
            try:
                while True:
                    piece = data[pos:pos + chunk]
                    pos = (pos + chunk) % len(data) if pos + chunk < len(data) else 0
                    self.wfile.write(piece)
                    sent += len(piece)
                    wait = start + sent / a.rate - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
            except OSError:
                pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    Server(("127.0.0.1", a.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
