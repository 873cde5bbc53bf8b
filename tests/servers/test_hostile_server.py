#!/usr/bin/env python3
"""Every mode of the hostile stream server does what its table says, seen from a raw socket."""
import os
import socket
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "hostile_server.py")
MMSH_HEADERS = {"User-Agent": "NSPlayer/4.1.0.3856", "Pragma": "xPlayStrm=1"}


class Server:
    def __init__(self, mode):
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--mode", mode],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "ready":
            self.proc.kill()
            raise AssertionError(f"{mode}: no ready line: {line} {self.proc.stderr.read()}")
        self.port = int(line[1])

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        log = self.proc.stderr.read()
        self.proc.stderr.close()
        self.proc.stdout.close()
        return log


def connect(port, path="/", headers=None):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    lines = [f"GET {path} HTTP/1.1", f"Host: 127.0.0.1:{port}"]
    lines += [f"{k}: {v}" for k, v in (headers or {"User-Agent": "selftest"}).items()]
    s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    return s


def receive(s, seconds, limit=1 << 24):
    """What arrives within the time (or up to the limit); 'closed' tells whether the peer closed."""
    data, closed = b"", False
    end = time.monotonic() + seconds
    while len(data) < limit:
        left = end - time.monotonic()
        if left <= 0:
            break
        s.settimeout(left)
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            closed = True
            break
        data += chunk
    return data, closed


def split_head(data):
    head, sep, body = data.partition(b"\r\n\r\n")
    return (head.decode("latin-1"), body) if sep else (None, data)


def follow(port, path, hops_max=10):
    """Follows redirects on the same server; returns (number of redirects, final head, body)."""
    for hops in range(hops_max + 1):
        s = connect(port, path)
        data, _ = receive(s, 1.0, limit=8192)
        s.close()
        head, body = split_head(data)
        if head is None or " 302 " not in head.split("\r\n")[0]:
            return hops, head, body
        location = [l for l in head.split("\r\n") if l.lower().startswith("location:")][0].split(":", 1)[1].strip()
        path = "/" + location.split("/", 3)[3]
    return hops_max + 1, head, body


def is_mp3_audio(head, body):
    return head is not None and " 200 " in head.split("\r\n")[0] and "audio/mpeg" in head \
        and body[:2] == b"\xff\xfb"


# Each check gets the server's port and raises on a fault.
def check_ok(t, port, headers=None):
    s = connect(port, headers=headers)
    data, closed = receive(s, 2.0)
    s.close()
    head, body = split_head(data)
    t.assertTrue(is_mp3_audio(head, body), head)
    t.assertIn("icy-name:", head)
    t.assertFalse(closed)
    # 128 kbit/s after a half-second burst: about 40 KB in 2 s, far from "as fast as possible".
    t.assertGreater(len(body), 20_000)
    t.assertLess(len(body), 60_000)


def check_garbage_after_head(t, port):
    s = connect(port)
    data, _ = receive(s, 2.0)
    head, body = split_head(data)
    t.assertIn(" 200 ", head)
    t.assertIn("audio/mpeg", head)
    t.assertIn("icy-br:", head)
    t.assertGreater(len(body), 20_000)
    t.assertLess(len(body), 60_000)
    t.assertNotEqual(body[:2], b"\xff\xfb")


def check_endless_header(t, port):
    s = connect(port)
    data, closed = receive(s, 1.0, limit=4 << 20)
    s.close()
    t.assertTrue(data.startswith(b"HTTP/1.0 200 OK\r\n"))
    t.assertNotIn(b"\r\n\r\n", data)
    t.assertGreater(len(data), 1 << 20, "header lines come fast")
    t.assertFalse(closed)


def check_trickle_header(t, port):
    s = connect(port)
    data, closed = receive(s, 2.5)
    s.close()
    t.assertTrue(1 <= len(data) <= 4, data)
    t.assertTrue(b"HTTP/1.0 200 OK".startswith(data))
    t.assertFalse(closed)


def check_huge_length(t, port):
    s = connect(port)
    data, closed = receive(s, 1.5)
    s.close()
    head, body = split_head(data)
    t.assertIn("Content-Length: 1000000000000000", head)
    t.assertEqual(body, b"")
    t.assertFalse(closed)


def check_silent(t, port):
    s = connect(port)
    data, closed = receive(s, 1.5)
    s.close()
    t.assertEqual((data, closed), (b"", False))


def check_redirect_loop(t, port):
    hops, head, _ = follow(port, "/live", hops_max=6)
    t.assertEqual(hops, 7, "still redirecting after 6 hops")


def check_redirect_chain(t, port):
    hops, head, body = follow(port, "/live")
    t.assertEqual(hops, 3)
    t.assertTrue(is_mp3_audio(head, body), head)


def check_random(t, port):
    s = connect(port)
    data, _ = receive(s, 1.5)
    s.close()
    t.assertGreater(len(data), 8_000)
    t.assertFalse(data.startswith((b"HTTP", b"ICY")))


def check_reset(t, port):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    with t.assertRaises(ConnectionResetError):
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        time.sleep(0.2)
        s.recv(1024)
    s.close()


def check_not_found(t, port):
    s = connect(port)
    data, closed = receive(s, 2.0)
    s.close()
    t.assertTrue(data.startswith(b"HTTP/1.1 404 "))
    t.assertTrue(closed)


def check_drop_after(t, port):
    s = connect(port)
    started = time.monotonic()
    data, closed = receive(s, 4.0)
    s.close()
    t.assertTrue(is_mp3_audio(*split_head(data)))
    t.assertTrue(closed)
    t.assertTrue(0.8 < time.monotonic() - started < 2.5)


def check_stall_after(t, port):
    s = connect(port)
    first, _ = receive(s, 1.3)
    later, closed = receive(s, 1.5)
    s.close()
    t.assertTrue(is_mp3_audio(*split_head(first)))
    t.assertEqual((later, closed), (b"", False))


def check_mmsh_reject(t, port):
    check_ok(t, port, MMSH_HEADERS)


def check_playlist(t, port, kind):
    s = connect(port, "/listen")
    data, closed = receive(s, 2.0)
    s.close()
    head, body = split_head(data)
    t.assertIn(" 200 ", head)
    t.assertTrue(closed)
    url = f"http://127.0.0.1:{port}/stream".encode()
    t.assertIn(url, body)
    t.assertTrue(body.lstrip().startswith({"pls": b"[playlist]", "m3u": b"#EXTM3U", "asx": b"<ASX",
                                           "reference": b"[Reference]"}[kind]))
    s = connect(port, "/stream")
    data, _ = receive(s, 1.0)
    s.close()
    t.assertTrue(is_mp3_audio(*split_head(data)))


def check_endless_chunks(t, port):
    s = connect(port)
    data, closed = receive(s, 1.0, limit=4 << 20)
    s.close()
    head, body = split_head(data)
    t.assertIn("Transfer-Encoding: chunked", head)
    t.assertTrue(body.startswith(b"1\r\nX\r\n1\r\nX\r\n"))
    t.assertGreater(len(body), 1 << 20, "chunks come as fast as they can")
    t.assertFalse(closed)


def check_status(t, port):
    s = connect(port)
    data, closed = receive(s, 2.0)
    s.close()
    t.assertTrue(data.startswith(b"HTTP/1.1 503 "))
    t.assertTrue(closed)


def check_pls_refused(t, port):
    s = connect(port, "/list.pls")
    data, closed = receive(s, 2.0)
    s.close()
    head, body = split_head(data)
    t.assertIn(" 200 ", head)
    ports = [int(line.split(b":")[2].split(b"/")[0]) for line in body.splitlines() if line.startswith(b"File")]
    t.assertEqual(len(ports), 3)
    for p in ports:
        with t.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", p), timeout=1.0)


CASES = [
    ("ok", check_ok), ("garbage-after-head", check_garbage_after_head),
    ("endless-header", check_endless_header), ("trickle-header", check_trickle_header),
    ("huge-length", check_huge_length), ("silent", check_silent), ("redirect-loop", check_redirect_loop),
    ("redirect-chain:3", check_redirect_chain), ("random", check_random), ("reset", check_reset),
    ("not-found", check_not_found), ("drop-after:1", check_drop_after), ("stall-after:1", check_stall_after),
    ("mmsh-reject", check_mmsh_reject), ("endless-chunks", check_endless_chunks), ("status:503", check_status),
    ("pls-refused", check_pls_refused),
] + [(f"playlist:{k}", lambda t, p, k=k: check_playlist(t, p, k)) for k in ("pls", "m3u", "asx", "reference")]


class HostileServerTest(unittest.TestCase):
    def test_every_mode(self):
        for mode, check in CASES:
            with self.subTest(mode=mode):
                server = Server(mode)
                try:
                    check(self, server.port)
                finally:
                    log = server.stop()
                self.assertIn(f"mode={mode}", log, "each connection is logged with its mode")

    def test_mmsh_reject_notices_the_mmsh_request(self):
        server = Server("mmsh-reject")
        s = connect(server.port, headers=MMSH_HEADERS)
        receive(s, 0.3)
        s.close()
        time.sleep(0.2)
        self.assertIn("mmsh-request=yes", server.stop())

    def test_a_tone_file_is_looped_at_its_bit_rate(self):
        # 64 kbit/s frames (bitrate index 5), 44.1 kHz: 208 bytes each.
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"hostile-tone-{os.getpid()}.mp3")
        with open(path, "wb") as f:
            f.write(b"ID3\x03\x00\x00\x00\x00\x00\x02\x00\x00" + (b"\xff\xfb\x50\x64" + bytes(204)) * 50)
        try:
            proc = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--mode", "ok", "--tone", path],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            port = int(proc.stdout.readline().split()[1])
            s = connect(port)
            data, _ = receive(s, 2.0)
            s.close()
            proc.kill()
            proc.wait()
            proc.stdout.close()
            head, body = split_head(data)
            self.assertEqual(body[:4], b"\xff\xfb\x50\x64", "the ID3 tag is skipped")
            self.assertTrue(10_000 < len(body) < 30_000, len(body))  # 8 KB/s after a half-second burst
        finally:
            os.unlink(path)

    def test_unknown_mode_is_refused(self):
        r = subprocess.run([sys.executable, SERVER, "--mode", "polite"], capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("unknown mode", r.stderr)


if __name__ == "__main__":
    unittest.main()
