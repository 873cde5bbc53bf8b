#!/usr/bin/env python3
"""Stand-ins for the player's network peers in end-to-end runs, all on 127.0.0.1.

  --probe-port P --probe-mode ok|fail|delay:SECONDS|connectivity-check
                                                       answers the start-up probe; connectivity-check answers as
                                                       the release build's probe host does (204, no body)
  --stream-port P                                      logs any stream request (the default station)
  --stream-mode log|mmsh                               log: answer 404; mmsh: serve --stream-asf over MMS over HTTP
  --stream-asf FILE                                    the ASF file streamed in mmsh mode
  --log FILE                                           one line per request: "<port> <first line> | <user-agent>";
                                                       mmsh mode adds lines starting with "mmsh "
"""
import argparse
import email.utils
import socket
import struct
import threading
import time

ASF_FILE_PROPERTIES = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")
ASF_DATA = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")


class AsfFile:
    """An ASF file cut the way an MMS-over-HTTP server sends it: the header object together with the
    first 50 bytes of the data object (FFmpeg's client counts those as part of the header), then the
    data packets one by one, each with its send time."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        header_size = struct.unpack_from("<Q", data, 16)[0]
        if data[header_size:header_size + 16] != ASF_DATA:
            raise ValueError("no data object right after the header")
        props = data.find(ASF_FILE_PROPERTIES, 30, header_size)
        if props < 0:
            raise ValueError("no file properties object")
        self.preroll_ms = struct.unpack_from("<Q", data, props + 80)[0]
        self.packet_size = struct.unpack_from("<I", data, props + 92)[0]
        count = struct.unpack_from("<Q", data, header_size + 40)[0]
        first = header_size + 50
        self.header = data[:first]
        if len(self.header) + 8 > 0xFFFF or self.packet_size + 8 > 0xFFFF:
            raise ValueError("header or packets too large for a chunk")
        self.packets = [data[first + i * self.packet_size:first + (i + 1) * self.packet_size] for i in range(count)]
        self.send_ms = [self._send_time(p, i) for i, p in enumerate(self.packets)]

    def _send_time(self, packet, index):
        # Packet head: error-correction flags 0x82 and two bytes, length-type flags, property flags,
        # then packet length, sequence and padding length sized by the length-type flags, then the
        # send time in milliseconds.
        if packet[0] != 0x82:
            return index * 1000 * self.packet_size // 8000  # unknown layout: assume 64 kbit/s
        flags = packet[3]
        width = [0, 1, 2, 4]
        offset = 5 + width[(flags >> 5) & 3] + width[(flags >> 1) & 3] + width[(flags >> 3) & 3]
        return struct.unpack_from("<I", packet, offset)[0]


def mmsh_chunk(kind, seq, payload, flags=0):
    # "$H" header and "$D" data chunks: type and length (little-endian, the length counting the
    # 8-byte extension), then the extension: sequence number, two flag bytes, the length again.
    length = len(payload) + 8
    return kind + struct.pack("<HIBBH", length, seq, 0, flags, length) + payload


def serve_mmsh(conn, req, asf, log):
    """MMS over HTTP as FFmpeg's client speaks it: a first GET fetches the stream description (the
    header chunk) and is closed; a second GET with "Pragma: xPlayStrm=1" gets the header chunk again
    and then the data packets, paced at real time after a burst of one preroll."""

    def note(text):
        with open(log, "a") as f:
            f.write(f"mmsh {text}\n")

    header = mmsh_chunk(b"$H", 0, asf.header, flags=0x0C)
    if b"xPlayStrm=1" not in req:
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/vnd.ms.wms-hdr.asfv1\r\n"
                     b"Content-Length: %d\r\nPragma: no-cache\r\nPragma: features=\"broadcast\"\r\n\r\n"
                     % len(header) + header)
        note(f"describe: header chunk of {len(asf.header)} bytes")
        return
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/x-mms-framed\r\nPragma: no-cache\r\n"
                 b"Pragma: features=\"broadcast\"\r\n\r\n" + header)
    note(f"play: {len(asf.packets)} packets of {asf.packet_size} bytes")
    start = time.monotonic()
    sent = 0
    try:
        for seq, (packet, send_ms) in enumerate(zip(asf.packets, asf.send_ms)):
            due = start + max(0, send_ms - asf.preroll_ms) / 1000.0
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            conn.sendall(mmsh_chunk(b"$D", seq, packet))
            sent += 1
        conn.sendall(b"$E" + struct.pack("<HI", 4, 0))
    except OSError:
        pass
    note(f"ended after {sent} packets, {time.monotonic() - start:.1f} s")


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
    ap.add_argument("--stream-mode", choices=["log", "mmsh"], default="log")
    ap.add_argument("--stream-asf")
    ap.add_argument("--log", required=True)
    a = ap.parse_args()
    open(a.log, "a").close()

    def probe(conn, _req):
        mode = a.probe_mode
        if mode.startswith("delay:"):
            time.sleep(float(mode.split(":", 1)[1]))
            mode = "ok"
        if mode == "connectivity-check":
            # The network manager's connectivity check: 204, these three headers, no body, and the
            # connection stays open (keep-alive) until the client closes it.
            conn.sendall(b"HTTP/1.1 204 No Content\r\nDate: %s\r\nServer: nginx\r\n"
                         b"X-NetworkManager-Status: online\r\n\r\n"
                         % email.utils.formatdate(usegmt=True).encode())
            conn.settimeout(30)
            while conn.recv(4096):
                pass
        elif mode == "ok":
            body = b"<html><body>radio directory</body></html>"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        else:
            conn.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")

    asf = None
    if a.stream_mode == "mmsh":
        if not a.stream_asf:
            ap.error("--stream-mode mmsh needs --stream-asf")
        asf = AsfFile(a.stream_asf)

    def stream(conn, req):
        if asf:
            serve_mmsh(conn, req, asf, a.log)
        else:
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
