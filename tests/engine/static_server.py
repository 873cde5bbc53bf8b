#!/usr/bin/env python3
"""Serves one directory over HTTP on 127.0.0.1 (for the HLS test). Prints "ready <port>".

  static_server.py DIR
"""
import functools
import http.server
import sys


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    handler = functools.partial(Quiet, directory=sys.argv[1])
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print("ready", httpd.server_address[1], flush=True)
    httpd.serve_forever()


if __name__ == "__main__":
    main()
