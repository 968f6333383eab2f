"""The rig's own parts, checked before the cases lean on them: the control identifiers read from the
program's header, the scripted server, nginx, the sample host program and the driver's reading of windows
and posting of messages."""

import re
import shutil
import socket
import tempfile
import unittest
import urllib.error
import urllib.request
from pathlib import Path

import rig
from rig.control_ids import read_control_ids


def exchange(port, request, keep_reading=True):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(request)
        received = b""
        while keep_reading:
            chunk = connection.recv(4096)
            if not chunk:
                break
            received += chunk
        return received


class ControlIdsTest(unittest.TestCase):
    HEADER = rig.ROOT / "src" / "win" / "control_ids.h"

    def test_a_header_out_of_shape_is_refused(self):
        text = self.HEADER.read_text(encoding="utf-8")
        broken = {
            "a control missing": text.replace("inline constexpr int kBanner = 1004;\n", ""),
            "a name given twice": text + "inline constexpr int kBanner = 1200;\n",
            "a number given twice": text.replace("kBanner = 1004;", "kBanner = 1001;"),
        }
        for fault, header in broken.items():
            with self.subTest(fault), self.assertRaises(ValueError):
                read_control_ids(header)

    def test_the_driver_names_controls_as_the_header_does(self):
        driver_source = (rig.ROOT / "e2e" / "driver" / "driver.cpp").read_text(encoding="utf-8")
        named = re.findall(r'\{ids::k(\w+), "(\w+)"\}', driver_source)
        self.assertEqual(len(named), 9, named)
        for constant, name in named:
            self.assertEqual(name, constant)
            self.assertIn(name, rig.CONTROL_IDS)


class ScriptedServerTest(unittest.TestCase):
    def setUp(self):
        self.server = rig.ScriptedServer(port=rig.free_port())
        self.addCleanup(self.server.close)

    def test_answers_scripted_bytes_and_records_requests_exactly(self):
        answer = b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"
        self.server.add(answer)
        request = b"GET /x HTTP/1.1\r\nHost: h\r\nX-Odd:  spaced \r\n\r\n"
        self.assertEqual(exchange(self.server.port, request), answer)
        self.assertEqual(self.server.requests, [request])
        self.assertEqual(self.server.unexpected, [])

    def test_keeps_a_connection_open_when_scripted_so(self):
        self.server.add(b"first", keep_open=True)
        self.server.add(b"second")
        two = b"GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n"
        self.assertEqual(exchange(self.server.port, two), b"firstsecond")
        self.assertEqual(self.server.requests, [b"GET /1 HTTP/1.1\r\n\r\n", b"GET /2 HTTP/1.1\r\n\r\n"])
        self.assertEqual(self.server.connections, 1)

    def test_unscripted_request_gets_404_and_is_noted(self):
        answer = exchange(self.server.port, b"GET /none HTTP/1.1\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 404 Not Found\r\n"), answer)
        self.assertEqual(len(self.server.unexpected), 1)


class NginxTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="upd-e2e-www-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        (self.root / "update").mkdir()
        self.body = bytes(range(256)) * 64
        (self.root / "update" / "a.bin").write_bytes(self.body)

    def test_serves_files_and_stops_completely(self):
        with rig.Nginx(root=self.root) as nginx:
            with urllib.request.urlopen(nginx.url("update/a.bin"), timeout=10) as response:
                self.assertEqual(response.read(), self.body)
            with self.assertRaises(urllib.error.HTTPError) as missing:
                urllib.request.urlopen(nginx.url("update/none.bin"), timeout=10)
            self.assertEqual(missing.exception.code, 404)
            # nginx writes its log line after the answer: wait for it.
            rig.wait_until(lambda: len(nginx.access_log()) == 2, timeout=10, what="two access log lines")
            port, process = nginx.port, nginx.process
        self.assertIsNotNone(process.poll())
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2)


class SampleHostAndDriverTest(unittest.TestCase):
    def setUp(self):
        self.session = rig.session()
        self.driver = rig.Driver(self.session)
        self.folder = rig.ProgramFolder(name="\u7fce\u821f \u4e3b\u7a0b\u5e8f", exe=rig.SAMPLE_HOST_EXE)
        self.addCleanup(self.folder.remove)
        self.addCleanup(self.session.end_processes)
        self.host = self.folder.path / "SampleHost.exe"
        self.folder.exe.rename(self.host)

    def test_host_window_is_titled_like_its_file_and_logs_start_and_close(self):
        process = self.session.start(self.host, cwd=self.folder.path)
        self.assertTrue(self.driver.wait_window("SampleHostWindow"))
        titles = [w["title"] for w in self.driver.windows()
                  if w["class"] == "SampleHostWindow" and w["visible"]]
        self.assertEqual(titles, ["SampleHost.exe"])

        self.assertTrue(self.driver.post("title:SampleHost.exe", rig.WM_CLOSE))
        self.assertEqual(process.wait(timeout=30), 0)
        log = (self.folder.path / "host-log.txt").read_text().splitlines()
        self.assertEqual(len(log), 2, log)
        self.assertRegex(log[0], r"^start pid=\d+$")
        self.assertEqual(log[1], log[0].replace("start", "WM_CLOSE"))

    def test_driver_reports_no_main_window_and_no_boxes_when_none_exist(self):
        self.assertIsNone(self.driver.main_window())
        self.assertEqual(self.driver.boxes(), [])
        self.assertFalse(self.driver.wait_main_window(timeout=0.5))


if __name__ == "__main__":
    unittest.main()
