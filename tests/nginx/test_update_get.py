"""update-get, the native front of the program's HTTP client, against a real nginx on loopback: a large file
byte for byte, many small files over one connection, a 404, and a body cut short; bodies continued after
cuts against a server that cuts them; and against a hostile
server on loopback: the bounds on a body's size, interim heads, error bodies and the rate."""

import hashlib
import os
import shutil
import socket
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "e2e"))
import rig  # noqa: E402  (the rig's nginx; nothing of Wine is touched on import)
from cutting_server import CuttingServer  # noqa: E402
from fault_helpers import FaultServer, endless_chunks  # noqa: E402

UPDATE_GET = Path(os.environ.get("UPDATE_GET", ROOT / "build" / "native" / "update-get"))


class LoggedNginx(rig.Nginx):
    """nginx whose access log names the connection of each request and its number on that connection."""

    def _config(self):
        config = super()._config()
        plain = f"access_log {self.workdir}/access.log;"
        if plain not in config:
            raise RuntimeError("the rig's nginx config has no plain access_log line to replace")
        return config.replace(plain, "log_format by_connection '$connection $connection_requests $status "
                                     "$request_uri';\n"
                                     f"  access_log {self.workdir}/access.log by_connection;")

    def log_entries(self):
        """(connection, request number on it, status, target) for each logged request."""
        return [tuple(line.split(" ", 3)) for line in self.access_log()]


class UpdateGetAgainstNginxTest(unittest.TestCase):
    def setUp(self):
        if not UPDATE_GET.is_file():
            raise FileNotFoundError(f"{UPDATE_GET} is not built")
        self.www = Path(tempfile.mkdtemp(prefix="upd-nginx-www-"))
        self.addCleanup(shutil.rmtree, self.www, True)
        self.out = Path(tempfile.mkdtemp(prefix="upd-nginx-out-"))
        self.addCleanup(shutil.rmtree, self.out, True)
        # Its own nginx for each case: the access log holds that case's requests only.
        self.nginx = LoggedNginx(root=self.www).start()
        self.addCleanup(self.nginx.stop)

    def publish(self, relative, data):
        path = self.www / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def update_get(self, *urls, timeout=120, options=()):
        return subprocess.run([str(UPDATE_GET), *options, "-o", str(self.out), *urls], capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)

    def wait_log(self, count):
        return rig.wait_until(lambda: len(self.nginx.log_entries()) >= count and self.nginx.log_entries(), 10,
                              what=f"{count} line(s) in nginx's access log")

    def test_large_file_arrives_byte_for_byte(self):
        size = 64 * 1024 * 1024
        path = self.publish("big/large.bin", os.urandom(size))

        result = self.update_get(self.nginx.url("big/large.bin"))

        self.assertEqual(result.returncode, 0, result.stderr)
        received = self.out / "large.bin"
        self.assertEqual(received.stat().st_size, size)
        self.assertEqual(hashlib.sha256(received.read_bytes()).digest(),
                         hashlib.sha256(path.read_bytes()).digest())
        self.assertEqual([p.name for p in self.out.iterdir()], ["large.bin"])

    def test_300_small_files_over_one_connection(self):
        files = {f"f{i:03d}.txt": f"file {i}\n".encode() * (1 + i % 50) for i in range(300)}
        for name, data in files.items():
            self.publish("small/" + name, data)

        result = self.update_get(*(self.nginx.url("small/" + name) for name in files))

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual({p.name: p.read_bytes() for p in self.out.iterdir()}, files)
        entries = self.wait_log(300)
        self.assertEqual(len(entries), 300)
        self.assertEqual({connection for connection, _, _, _ in entries}, {entries[0][0]})
        self.assertEqual([int(number) for _, number, _, _ in entries], list(range(1, 301)))
        self.assertEqual([target for _, _, _, target in entries], ["/small/" + name for name in files])

    def test_404_ends_the_run_with_the_status_line(self):
        self.publish("some/present.bin", b"present")
        self.publish("some/after.bin", b"after")

        result = self.update_get(self.nginx.url("some/present.bin"), self.nginx.url("some/missing.bin"),
                                 self.nginx.url("some/after.bin"))

        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), "update-get: HTTP/1.1 404 Not Found\n")
        # What came before stays; the failed file leaves nothing; nothing after it is asked for.
        self.assertEqual({p.name: p.read_bytes() for p in self.out.iterdir()}, {"present.bin": b"present"})
        entries = self.wait_log(2)
        self.assertEqual([(status, target) for _, _, status, target in entries],
                         [("200", "/some/present.bin"), ("404", "/some/missing.bin")])


    def test_verbose_prints_the_support_log_lines(self):
        self.publish("v/one.bin", b"12345")
        result = self.update_get(self.nginx.url("v/one.bin"), self.nginx.url("v/none.bin"), options=("-v",))
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.decode().splitlines()
        authority = self.nginx.url("").split("/")[2]
        stamped = r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] "
        self.assertRegex(lines[0], stamped + re.escape(f"GET {authority}/v/one.bin: HTTP/1.1 200 OK, ") +
                         r"\d+ bytes received$")
        self.assertRegex(lines[1], stamped + re.escape(f"GET {authority}/v/none.bin (kept connection): "
                                                       "HTTP/1.1 404 Not Found, refused"))
        self.assertEqual(lines[2], "update-get: HTTP/1.1 404 Not Found")


class ShortBodyTest(unittest.TestCase):
    """A body that stops short of its announced length, after update-get sized its file for all of it."""

    def test_the_target_keeps_its_old_content_and_nothing_is_left_beside_it(self):
        if not UPDATE_GET.is_file():
            raise FileNotFoundError(f"{UPDATE_GET} is not built")
        out = Path(tempfile.mkdtemp(prefix="upd-short-out-"))
        self.addCleanup(shutil.rmtree, out, True)
        (out / "big.bin").write_bytes(b"old")
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        listener.settimeout(30)

        def serve_each_attempt():
            for _ in range(4):
                connection, _ = listener.accept()
                with connection:
                    connection.settimeout(30)
                    request = b""
                    while b"\r\n\r\n" not in request:
                        piece = connection.recv(4096)
                        if not piece:
                            return
                        request += piece
                    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n" + bytes(1 << 20))

        server = threading.Thread(target=serve_each_attempt)
        server.start()
        result = subprocess.run([str(UPDATE_GET), "-o", str(out),
                                 f"http://127.0.0.1:{listener.getsockname()[1]}/big.bin"],
                                capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        server.join(60)

        self.assertNotEqual(result.returncode, 0)
        # Without a validator each attempt starts over; four that bring nothing further end the run.
        self.assertRegex(result.stderr, rb"before the body was complete.* \(4 attempts\)\n$")
        self.assertEqual({p.name: p.read_bytes() for p in out.iterdir()}, {"big.bin": b"old"})


class ResumeTest(unittest.TestCase):
    """A cut body continued with Range from where it broke off, or started over when the server answers
    whole; the joined body checked against its listed hash."""

    def test_cut_bodies_come_whole(self):
        if not UPDATE_GET.is_file():
            raise FileNotFoundError(f"{UPDATE_GET} is not built")
        mib = 1 << 20
        old = bytes(range(256)) * (12 * mib // 256)
        new = old[::-1]
        cases = {
            "cut at three points": (dict(cuts=[2 * mib, 5 * mib, 9 * mib]), old,
                                    [(None, 200), (2 * mib, 206), (5 * mib, 206), (9 * mib, 206)]),
            "a server that ignores Range": (dict(cuts=[4 * mib], ignore_range=True), old,
                                            [(None, 200), (4 * mib, 200)]),
            "a file changed between attempts": (dict(cuts=[4 * mib], changed=new), new,
                                                [(None, 200), (4 * mib, 200)]),
        }
        for name, (options, expected, log) in cases.items():
            with self.subTest(name):
                out = Path(tempfile.mkdtemp(prefix="upd-resume-out-"))
                self.addCleanup(shutil.rmtree, out, True)
                server = CuttingServer("a.dat", old, **options)
                self.addCleanup(server.close)
                listed = f"{len(expected)},{hashlib.sha256(expected).hexdigest()}"
                result = subprocess.run([str(UPDATE_GET), "-o", str(out), "-c", listed, server.url("f/a.dat")],
                                        capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual({p.name: p.read_bytes() for p in out.iterdir()}, {"a.dat": expected})
                self.assertEqual([(e["range"], e["status"]) for e in server.log], log)
                self.assertTrue(all(e["if_range"] == b'"v1"' for e in server.log[1:]))


class HostileServerTest(unittest.TestCase):
    """Each bound ends the download with its message, at once, and leaves nothing in the output folder."""

    def setUp(self):
        if not UPDATE_GET.is_file():
            raise FileNotFoundError(f"{UPDATE_GET} is not built")
        self.out = Path(tempfile.mkdtemp(prefix="upd-hostile-out-"))
        self.addCleanup(shutil.rmtree, self.out, True)

    def fetch(self, script, *options):
        server = FaultServer({"a.dat": script})
        self.addCleanup(server.close)
        started = time.monotonic()
        result = subprocess.run([str(UPDATE_GET), *options, "-o", str(self.out), server.url("files/a.dat")],
                                capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        took = time.monotonic() - started
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(list(self.out.iterdir()), [])
        peer = f"127.0.0.1:{server.port}"
        return result.stderr.decode().strip().replace(peer, "PEER"), took, server

    def test_a_body_beyond_its_listed_size(self):
        listed = "10," + hashlib.sha256(b"0123456789").hexdigest()
        chunked = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        cases = {
            "Content-Length above the listed size": (
                [("send", b"HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n"), *endless_chunks()],
                "update-get: PEER announces a body of 1073741824 bytes for GET /files/a.dat; "
                "the update list gives 10 bytes"),
            "a chunked body past it": (
                [("send", chunked + b"5\r\n01234\r\n"), *endless_chunks()],
                "update-get: PEER sent more than the 10 bytes the update list gives (GET /files/a.dat)"),
        }
        for name, (script, message) in cases.items():
            with self.subTest(name):
                stderr, took, server = self.fetch(script, "-c", listed)
                self.assertEqual(stderr, message)
                self.assertLess(took, 10)
                # Let go at once: what the server got out is what the socket buffers hold, not the body.
                self.assertLess(server.sent, 64 * 1024 * 1024)

    def test_interim_heads_and_error_bodies_are_bounded(self):
        cases = {
            "20 100 Continue heads": (
                [("send", b"HTTP/1.1 100 Continue\r\n\r\n" * 20), ("pause", 30)],
                "update-get: PEER sent more than 8 interim answers (HTTP/1.1 100 Continue) to GET /files/a.dat"),
            "an endless error body": (
                [("send", b"HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"), *endless_chunks()],
                "update-get: HTTP/1.1 404 Not Found"),
        }
        for name, (script, message) in cases.items():
            with self.subTest(name):
                stderr, took, server = self.fetch(script)
                self.assertEqual(stderr, message)
                self.assertLess(took, 10)
                self.assertLess(server.sent, 64 * 1024 * 1024)

    def test_a_drip_below_the_no_data_limit_ends_at_the_rate_floor(self):
        script = [("send", b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"), ("trickle", b"x" * 100, 0.5)]
        stderr, took, _ = self.fetch(script, "--rate-floor", "16384,3000")
        self.assertRegex(stderr, r"^update-get: Download too slow: PEER sent \d+ bytes in the last 3 s, "
                                 r"below the floor of 16384 bytes per 3 s \(GET /files/a\.dat\)$")
        self.assertGreaterEqual(took, 3)
        self.assertLess(took, 8)

if __name__ == "__main__":
    unittest.main()
