#!/usr/bin/env python3
"""A stand-in of the open station directory's API, over https, answering one way per run.

  directory_server.py --bind ADDR --port N --cert PEM --key KEY --mode MODE [--moved UUID=URL]

Prints "ready <port>" on stdout once it listens; two lines per request on stderr:
"request sni=<name> <METHOD> <path?query> ua=<User-Agent>", then "headers <name>: <value> | ...".
Runs until killed.

Paths: /json/stations/search (name= filters by substring), /json/stations/byuuid/<uuid>,
/json/url/<uuid> (the click), /json/servers. Modes other than "normal" answer every path alike:
  slow        nothing for two minutes       5xx         503 with a JSON body
  html        200 with an HTML page         truncated   a Content-Length longer than the body
  hugestrings names of 1.5 MB              wrongtypes  a bitrate as a string
  million     a million numbers             endless     a good answer of 3 MB, no Content-Length
  gzipbomb    a gzip body that grows to 64 MB, sent though the client asked for none
  hostilenames names with control characters and bidirectional overrides (a good answer otherwise)
--moved gives a station a new address, as byuuid and search then report it.
"""
import argparse
import gzip
import http.server
import json
import socketserver
import ssl
import sys
import time
import urllib.parse

STATIONS = [
    {"stationuuid": "9617a958-0601-11e8-ae97-52543be04c81", "name": "Jazz Lounge", "country": "Austria",
     "codec": "MP3", "bitrate": 128, "url": "http://jazz.example/pls", "url_resolved": "http://127.0.0.1:18081/jazz"},
    {"stationuuid": "96202f73-0601-11e8-ae97-52543be04c81", "name": "Smooth Jazz Forever And Ever With A Very Long Name",
     "country": "Germany", "codec": "AAC", "bitrate": 64, "url": "http://127.0.0.1:18081/smooth",
     "url_resolved": ""},
    {"stationuuid": "961d5f1e-0601-11e8-ae97-52543be04c81", "name": "Classic FM", "country": "United Kingdom",
     "codec": "MP3", "bitrate": 192, "url": "http://127.0.0.1:18081/classic",
     "url_resolved": "http://127.0.0.1:18081/classic"},
    {"stationuuid": "961e2a0b-0601-11e8-ae97-52543be04c81", "name": "Jazz via RTMP", "country": "France",
     "codec": "AAC", "bitrate": 96, "url": "rtmp://127.0.0.1/live", "url_resolved": "rtmp://127.0.0.1/live"},
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--mode", default="normal")
    ap.add_argument("--moved", action="append", default=[])
    args = ap.parse_args()
    stations = [dict(s) for s in STATIONS]
    for m in args.moved:
        uuid, url = m.split("=", 1)
        for s in stations:
            if s["stationuuid"] == uuid:
                s["url"] = s["url_resolved"] = url

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send(self, code, body, ctype="application/json", length=None):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            if length is not False:
                self.send_header("Content-Length", str(len(body) if length is None else length))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()

        def do_POST(self):
            self.do_GET()

        def do_GET(self):
            sni = getattr(self.connection, "sni", "")
            print(f"request sni={sni} {self.command} {self.path} ua={self.headers.get('User-Agent', '')}",
                  file=sys.stderr, flush=True)
            print("headers " + " | ".join(f"{k}: {v}" for k, v in self.headers.items()), file=sys.stderr, flush=True)
            mode = args.mode
            if mode == "slow":
                time.sleep(120)
                return
            if mode == "5xx":
                return self.send(503, b'{"error":"busy"}')
            if mode == "html":
                return self.send(200, b"<html><body><h1>Maintenance</h1></body></html>", "text/html")
            if mode == "truncated":
                self.send(200, json.dumps(stations).encode()[:40], length=4000)
                self.close_connection = True
                return
            if mode == "hugestrings":
                s = dict(stations[0], name="J" * 1_500_000)
                return self.send(200, json.dumps([s]).encode())
            if mode == "wrongtypes":
                return self.send(200, json.dumps([dict(stations[0], bitrate="128")]).encode())
            if mode == "million":
                return self.send(200, b"[" + b"1," * 999_999 + b"1]")
            if mode == "gzipbomb":
                # A small body that grows to 64 MB of valid JSON once decompressed.
                body = b"[" + json.dumps(stations[0]).encode() + b" " * (64 << 20) + b"]"
                packed = gzip.compress(body, 9)
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(packed)))
                self.end_headers()
                self.wfile.write(packed)
                return
            if mode == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(b"[")
                chunk = json.dumps(stations[0]).encode() + b","
                try:
                    for _ in range(3 * 1024 * 1024 // len(chunk) + 100):
                        self.wfile.write(chunk)
                    self.wfile.write(json.dumps(stations[0]).encode() + b"]")
                except OSError:
                    pass
                self.close_connection = True
                return
            found = stations
            if mode == "hostilenames":
                found = [dict(stations[0], name="\u202eevil\u202c Jazz\n\x07\u2066FM\u2069\r")]
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            parts = url.path.split("/")
            if url.path == "/json/stations/search":
                name = query.get("name", [""])[0].lower()
                return self.send(200, json.dumps([s for s in found if name in s["name"].lower()]).encode())
            if url.path.startswith("/json/stations/byuuid/"):
                return self.send(200, json.dumps([s for s in found if s["stationuuid"] == parts[-1]]).encode())
            if url.path.startswith("/json/url/"):
                hit = [s for s in found if s["stationuuid"] == parts[-1]]
                body = {"ok": bool(hit), "message": "retrieved station url", "stationuuid": parts[-1],
                        "name": hit[0]["name"] if hit else "", "url": hit[0]["url"] if hit else ""}
                return self.send(200, json.dumps(body).encode())
            if url.path == "/json/servers":
                return self.send(200, json.dumps([{"ip": args.bind, "name": "stand-in"}]).encode())
            return self.send(404, b'{"error":"not found"}')

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

        def get_request(self):
            sock, addr = self.socket.accept()
            names = {}
            conn = context_for(names).wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
            try:
                conn.settimeout(10)
                conn.do_handshake()
                conn.settimeout(None)
            except (ssl.SSLError, OSError):
                conn.close()
                raise
            conn.sni = names.get("sni", "")
            return conn, addr

    def context_for(names):
        def remember(sslsock, name, context):
            names["sni"] = name or ""
        c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        c.load_cert_chain(args.cert, args.key)
        c.sni_callback = remember
        return c

    server = Server((args.bind, args.port), Handler)
    print(f"ready {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
