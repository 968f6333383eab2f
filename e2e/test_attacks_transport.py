"""The transport rows of the attack table: a hostile server that sends more than the list allows, endless
interim heads, error bodies or trailers, data too slowly, or a handshake without end. Each row runs the test copy
of Update.exe (its no-data limit 3 s, its rate floor over 6 s, 6 s for a handshake or a head in all) under Wine against a server on loopback, and ends with its message in the error
box, nothing installed, the program folder as it was, and nothing in the staging folder but the control file
and the support log. Each row prints one line, "attack: <row>: refused" (or "installed" when the updater
failed to refuse it)."""

import hashlib
import os
import re
import time
import unittest
from pathlib import Path

import rig
from fault_helpers import FaultServer, HandshakeTrickler, endless_chunks
from run_helpers import RunFixture, folder_files

QUICK_UPDATE_EXE = Path(os.environ.get("E2E_QUICK_UPDATE_EXE", rig.DEFAULT_BUILD / "e2e-bin" / "quick" /
                                       "Update.exe"))
FILE_ALTERED = "下载的文件与升级列表不符(大小或校验值不对),可能已被改动:"
LIST_PEER = f"127.0.0.1:{rig.SCRIPTED_PORT}"
# The staging folder's own files; anything else there after a refused attack is a stray.
STAGING_OWN = {"update.txt", "update.log", "update.log.1"}
NEW = b"release 2 of a.dat\r\n" * 5000  # 100,000 bytes


def head(status="200 OK", headers=()):
    return ("\r\n".join([f"HTTP/1.1 {status}", *[f"{n}: {v}" for n, v in headers]]) + "\r\n\r\n").encode()


class TransportAttacks(RunFixture):
    def setUp(self):
        super().setUp()
        if not QUICK_UPDATE_EXE.is_file():
            raise FileNotFoundError(f"{QUICK_UPDATE_EXE} is not built")
        self.folder.exe.write_bytes(QUICK_UPDATE_EXE.read_bytes())
        self.list_server = rig.ScriptedServer()
        self.addCleanup(self.list_server.close)
        self.install({"a.dat": b"release 1 of a.dat"})
        self.write_control(new_ok="0", need_run="0")
        self.before = folder_files(self.folder.path)

    def listed(self, files_url):
        """The list of one file, a.dat, with its size and hash, its files at files_url."""
        values = self.list_values(["a.dat"], url=files_url)
        return (rig.ini_bytes(values) + b"[Files]\r\n" +
                f"a.dat={len(NEW)},{hashlib.sha256(NEW).hexdigest()}\r\n".encode())

    def support_log(self):
        path = self.folder.update_dir / "update.log"
        return path.read_text(encoding="utf-8", errors="replace") if path.exists() else ""

    def report(self, row, box_pattern):
        """Checks what a refused row leaves and prints its line; the box's text must match box_pattern."""
        installed = (self.folder.path / "a.dat").read_bytes() == NEW
        print(f"\nattack: {row}: {'installed' if installed else 'refused'}", flush=True)
        self.assertFalse(installed)
        self.assert_error_box(self.box, box_pattern)
        after = folder_files(self.folder.path)
        after.pop("update.txt", None)  # the list itself, when it was taken
        self.assertEqual(after, self.before)
        self.assertEqual(sorted(p.name for p in self.folder.update_dir.iterdir() if p.name not in STAGING_OWN), [])
        self.assertEqual(sorted(p.name for p in self.folder.path.iterdir() if p.name.endswith("~")), [])

    def refused_file(self, script, files=None, files_url=None):
        """Serves the list, then a.dat by the script (or by the given server, at files_url); presses the button
        and takes the run's box. Returns the seconds from the press to the box and the server."""
        if files is None:
            files = FaultServer({"a.dat": script})
            files_url = files.url("files/")
        self.addCleanup(files.close)
        self.list_server.add(rig.http_response(body=self.listed(files_url)))
        updater = self.start()
        self.wait_main_window(updater)
        started = time.monotonic()
        self.driver.click("StartButton")
        self.box = self.wait_box(updater, timeout=40)
        took = time.monotonic() - started
        self.dismiss(self.box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        return took, files

    def refused_list(self, response):
        """Serves the list as these bytes; takes start-up's box and closes the window."""
        self.list_server.add(response)
        updater = self.start()
        self.box = self.wait_box(updater, timeout=40)
        self.dismiss(self.box)
        self.wait_main_window(updater)
        self.assertTrue(self.driver.post("main", rig.WM_CLOSE))
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        self.assertFalse(self.folder.update_list.exists())

    def test_content_length_above_the_listed_size(self):
        took, files = self.refused_file([("send", head(headers=[("Content-Length", "1073741824")])),
                                         *endless_chunks()])
        self.report("Content-Length above the listed size", "^" + re.escape(FILE_ALTERED + "a.dat") + "$")
        self.assertIn(f"announces a body of 1073741824 bytes for GET /files/a.dat; the update list gives "
                      f"{len(NEW)} bytes", self.support_log())
        self.assertLess(took, 20)
        self.assertLess(files.sent, 64 << 20)  # let go at once, not after the body

    def test_a_chunked_body_past_the_listed_size(self):
        took, files = self.refused_file([("send", head(headers=[("Transfer-Encoding", "chunked")])),
                                         *endless_chunks()])
        self.report("a chunked body past the listed size", "^" + re.escape(FILE_ALTERED + "a.dat") + "$")
        self.assertIn(f"sent more than the {len(NEW)} bytes the update list gives (GET /files/a.dat)",
                      self.support_log())
        self.assertLess(took, 20)
        self.assertLess(files.sent, 64 << 20)

    def test_an_endless_error_body(self):
        took, files = self.refused_file([("send", head("404 Not Found", [("Transfer-Encoding", "chunked")])),
                                         *endless_chunks()])
        self.report("an endless error body", r"^服务器返回 HTTP/1\.1 404 Not Found$")
        self.assertIn("the error body is not read further", self.support_log())
        self.assertLess(took, 20)
        self.assertLess(files.sent, 64 << 20)

    def test_a_drip_below_the_no_data_limit(self):
        # One byte every 2 s against the copy's 3-s no-data limit: the real limit's 50 s against 60 s, scaled.
        took, files = self.refused_file([("send", head(headers=[("Content-Length", str(len(NEW)))])),
                                         ("trickle", NEW, 2.0)])
        peer = re.escape(f"127.0.0.1:{files.port}")
        self.report("a drip of one byte every 50 s (scaled: every 2 s)",
                    rf"^下载太慢: {peer} 在最近 6 s 内只发送了 \d+ 字节,低于每 6 s 16384 字节的下限 "
                    r"\(GET /files/a\.dat\)$")
        self.assertGreaterEqual(took, 6)
        self.assertLess(took, 20)

    def test_endless_trailers(self):
        body = b"%x\r\n" % len(NEW) + NEW + b"\r\n0\r\n"
        took, files = self.refused_file([("send", head(headers=[("Transfer-Encoding", "chunked")]) + body),
                                         *[("send", b"X-Trailer: more\r\n" * 4096)] * 4096])
        peer = re.escape(f"127.0.0.1:{files.port}")
        self.report("endless trailers",
                    rf"^{peer} 对 GET /files/a\.dat 的响应格式错误: the trailers exceed 1000 lines$")
        self.assertLess(took, 20)
        self.assertLess(files.sent, 64 << 20)

    def test_a_handshake_that_never_finishes(self):
        # One byte a second: within the copy's 3-s no-data limit, never the end of the handshake.
        files = HandshakeTrickler(every=1.0)
        took, _ = self.refused_file(None, files=files, files_url=f"https://127.0.0.1:{files.port}/files/")
        peer = re.escape(f"127.0.0.1:{files.port}")
        self.report("a handshake that never finishes",
                    rf"^与 {peer} 的安全握手未在 6 s 内完成$")
        self.assertGreaterEqual(took, 6)

    def test_a_2_mib_list(self):
        self.refused_list(head(headers=[("Content-Length", str(2 << 20))]) + b";" * (2 << 20))
        self.report("a 2 MiB list",
                    "^" + re.escape(f"{LIST_PEER} 声明 GET /update/updatelist.txt 的内容有 2097152 字节,"
                                    "最多只接受 1048576 字节") + "$")

    def test_20_100_continue_heads(self):
        self.refused_list(head("100 Continue") * 20 + rig.http_response(body=self.listed("http://127.0.0.1:9/")))
        self.report("20 100 Continue heads",
                    "^" + re.escape(f"{LIST_PEER} 对 GET /update/updatelist.txt 发送了超过 8 个中间响应 "
                                    "(HTTP/1.1 100 Continue)") + "$")


if __name__ == "__main__":
    unittest.main()
