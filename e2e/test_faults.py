"""The fault campaign: servers that fail in every way a connection can, installs that meet held, read-only
and missing files, and Update.exe killed in the middle of an install. Each fault ends with the program folder
all old or all new, byte for byte, and nothing beside the program folder touched; the module prints one
summary line.

The kill points: E2E_KILL_DELAYS (seconds after the install journal appears, comma-separated; default
"0,0.15,0.5"). The full run (README, "The fault campaign"):
E2E_KILL_DELAYS=0,0.02,0.05,0.1,0.15,0.2,0.3,0.5,0.8,1.2,2 xvfb-run -a ctest -R e2e_test_faults -V
"""

import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path

import rig
from fault_helpers import FaultServer, SmallVolume, Tally, kill_program
from run_helpers import (UPDATED, RunFixture, folder_files, hold_file, leftovers)

KILL_DELAYS = [float(d) for d in os.environ.get("E2E_KILL_DELAYS", "0,0.15,0.5").split(",") if d.strip()]
BOX_LIMIT = 40  # seconds: no box by then is a hang
QUICK_UPDATE_EXE = Path(os.environ.get("E2E_QUICK_UPDATE_EXE", rig.DEFAULT_BUILD / "e2e-bin" / "quick" /
                                       "Update.exe"))


def tearDownModule():
    print("\n" + Tally.line(), flush=True)


def head(status="200 OK", headers=()):
    return ("\r\n".join([f"HTTP/1.1 {status}", *[f"{n}: {v}" for n, v in headers]]) + "\r\n\r\n").encode()


def ok(body):
    return [("send", rig.http_response(body=body, headers=[("Connection", "close")]))]


class FaultCase(RunFixture):
    def setUp(self):
        super().setUp()
        self.outside_before = sorted(p.name for p in self.folder.base.iterdir())

    def outcome(self, old, new, fault):
        """'old' or 'new'; a mixed folder is counted and fails the case."""
        now = folder_files(self.folder.path)
        self.assertEqual(sorted(p.name for p in self.folder.base.iterdir()), self.outside_before)
        if now == old:
            return "old"
        if now == new:
            return "new"
        Tally.mixed.append(fault)
        self.fail(f"{fault}: the program folder is neither all old nor all new: "
                  f"{sorted(k for k in set(now) | set(old) if now.get(k) != old.get(k))}")

    def run_update(self, fault):
        """Starts the updater, presses the button, waits for its box and presses it; returns the box."""
        Tally.tried += 1
        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        try:
            boxes = self.driver.wait_box(timeout=BOX_LIMIT)
        except TimeoutError:
            Tally.hangs.append(fault)
            self.fail(f"{fault}: no box within {BOX_LIMIT} s")
        self.assertEqual(len(boxes), 1, boxes)
        self.dismiss(boxes[0])
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        return boxes[0]

    def use_quick_updater(self):
        """The copy whose download gives up after 3 s of silence, the real one after a minute."""
        if not QUICK_UPDATE_EXE.is_file():
            raise FileNotFoundError(f"{QUICK_UPDATE_EXE} is not built")
        normal = self.folder.exe.read_bytes()
        self.folder.exe.write_bytes(QUICK_UPDATE_EXE.read_bytes())
        self.addCleanup(self.folder.exe.write_bytes, normal)

    def prepare(self, names, url, installed=None):
        old = {name: f"old {name}".encode() for name in (installed if installed is not None else names)}
        self.install(old)
        self.folder.write_update_list(self.list_values(names, url=url))
        self.write_control(need_run="0")
        return folder_files(self.folder.path)


class ServerFaults(FaultCase):
    """The second of two files fails on the wire; the first arrived whole."""

    def test_each_server_fault_leaves_the_folder_all_old(self):
        long_line = "X-Long: " + "x" * 17000
        faults = {
            "closed before the status line": ([("close",)], "在 收到状态行 之前关闭了连接"),
            "closed inside the headers": ([("send", b"HTTP/1.1 200 OK\r\nContent-Le"), ("close",)],
                                          "在 响应头接收完整 之前关闭了连接"),
            "closed inside the body": ([("send", head(headers=[("Content-Length", "100")]) + b"0123456789"),
                                        ("close",)], "在 内容接收完整 之前关闭了连接"),
            "closed inside a chunk-size line": (
                [("send", head(headers=[("Transfer-Encoding", "chunked")]) + b"5\r\nabcde\r\n1"), ("close",)],
                "在 分块内容接收完整 之前关闭了连接"),
            "500": ([("send", rig.http_response("500 Internal Server Error", b"oops",
                                                [("Connection", "close")]))],
                    "服务器返回 HTTP/1.1 500 Internal Server Error"),
            "redirect": ([("send", rig.http_response("302 Found", headers=[("Location", "/b.dat")]))],
                         "服务器返回 HTTP/1.1 302 Found"),
            "header line over the limit": ([("send", head(headers=[("Content-Length", "1")])[:-2]
                                             + long_line.encode() + b"\r\n\r\n!")], "的响应行超过 16384 字节"),
            "silent after accepting": ([("pause", 60)], "在 3 s 内没有发送任何数据"),
        }
        for fault, (script, message) in faults.items():
            with self.subTest(fault=fault):
                server = FaultServer({"a.dat": ok(b"new a"), "b.dat": script})
                try:
                    if fault == "silent after accepting":
                        self.use_quick_updater()
                    old = self.prepare(["a.dat", "b.dat"], server.url("files/"))
                    started = time.monotonic()
                    box = self.run_update(fault)
                    self.assert_error_box(box, ".*" + message.replace(".", r"\."))
                    if fault not in ("500", "redirect"):  # those show the status line as it came
                        self.assertIn("127.0.0.1:" + str(server.port), box["texts"][0])
                    self.assertEqual(self.outcome(old, None, fault), "old")
                    if fault == "redirect":  # no redirect is followed
                        self.assertEqual(sum(b"/b.dat" in r for r in server.requests), 1)
                    if fault == "silent after accepting":
                        self.assertLess(time.monotonic() - started, 30)
                finally:
                    server.close()

    def test_one_byte_a_second_is_slow_but_no_fault(self):
        body = b"new!"
        server = FaultServer({"a.dat": [("send", head(headers=[("Content-Length", "4"), ("Connection", "close")])),
                                        ("trickle", body, 1.0)]})
        self.addCleanup(server.close)
        old = self.prepare(["a.dat"], server.url("files/"))
        box = self.run_update("one byte a second")
        self.assertEqual(box["texts"], [UPDATED])
        self.assertEqual(self.outcome(old, {**old, "a.dat": body}, "one byte a second"), "new")


class InstallFaults(FaultCase):
    def serve(self, files):
        self.publish(files)
        return self.nginx.url("files/")

    def test_installed_file_held_open(self):
        new = {"a.dat": b"new a", "b.dat": b"new b", "c.dat": b"new c"}
        old = self.prepare(list(new), self.serve(new))
        holder_dir = Path(tempfile.mkdtemp(prefix="upd-e2e-holder-"))
        self.addCleanup(shutil.rmtree, holder_dir, True)
        hold_file(self.session, self.folder.path / "b.dat", holder_dir)
        box = self.run_update("installed file held open")
        self.assert_error_box(box, r"无法安装 b\.dat: .*b\.dat")
        # Wine's Restart Manager names no holder; on Windows the message ends with it.
        print(f"\nheld file: {box['texts'][0]!r}", flush=True)
        self.assertEqual(self.outcome(old, None, "installed file held open"), "old")
        self.assertEqual(leftovers(self.folder.path), [])

    def test_installed_file_read_only(self):
        new = {"a.dat": b"new a", "b.dat": b"new b"}
        old = self.prepare(list(new), self.serve(new))
        (self.folder.path / "b.dat").chmod(0o444)
        self.run_update("installed file read-only")
        self.outcome(old, {**old, **new}, "installed file read-only")

    def test_sub_folder_missing(self):
        new = {"a.dat": b"new a", "sub\\c.dat": b"new c"}
        (self.folder.update_dir / "sub").mkdir()
        old = self.prepare(list(new), self.serve(new), installed=["a.dat"])
        box = self.run_update("sub-folder missing")
        self.assert_error_box(box, r"无法安装 sub\\c\.dat")
        self.assertEqual(self.outcome(old, None, "sub-folder missing"), "old")


    def test_staging_folder_on_a_full_volume(self):
        volume = SmallVolume(size_kib=64)
        if not volume.mounted:
            self.skipTest(f"cannot mount a small tmpfs here: {volume.error}")
        self.addCleanup(volume.close)
        # The staging folder is the program folder's Update: here a link to the small volume.
        shutil.rmtree(self.folder.update_dir)
        self.folder.update_dir.symlink_to(volume.path, target_is_directory=True)
        new = {"a.dat": os.urandom(8_000), "b.dat": os.urandom(200_000)}
        old = self.prepare(list(new), self.serve(new))
        box = self.run_update("staging folder on a full volume")
        self.assert_error_box(box, r"无法写入文件 .*b\.dat")
        self.assertEqual(self.outcome(old, None, "staging folder on a full volume"), "old")
        self.assertFalse((volume.path / "b.dat").exists())


def install_finished(journal):
    """After the process is gone: True when its install had finished (journal removed or marked done)."""
    if not journal.exists():
        return True
    lines = journal.read_bytes().split(b"\r\n")
    return len(lines) > 1 and lines[1] == b"done"


class KilledDuringInstall(FaultCase):
    COUNT = 300

    def test_killed_at_each_point_then_restarted(self):
        names = self.names()
        new = {name: f"new {name}".encode() * 20 for name in names}
        url = self.serve_all(new)
        journal = self.folder.update_dir / "install.journal"
        old = None
        for delay in KILL_DELAYS:
            with self.subTest(delay=delay):
                fault = f"killed {delay} s into the install"
                kill_program(self.folder.exe)  # what a failed point before may have left running
                if old is None:
                    old = self.prepare(names, url)
                Tally.tried += 1
                updater = self.start()
                self.wait_main_window(updater)
                self.driver.click("StartButton")
                try:
                    rig.wait_until(journal.exists, 180, interval=0.005, what="the install journal")
                except TimeoutError:
                    Tally.hangs.append(fault)
                    raise
                time.sleep(delay)
                self.assertTrue(kill_program(self.folder.exe), "no process to kill")
                updater.wait_exit(timeout=30)
                was_mixed = folder_files(self.folder.path) not in (old, {**old, **new})
                # On a fast machine a late point can fall after the install: then it stands.
                finished = install_finished(journal)

                # The next start puts back (or, for a finished install, tidies) before its window shows.
                restarted = self.start()
                self.wait_main_window(restarted)
                expected = "new" if finished else "old"
                self.assertEqual(self.outcome(old, {**old, **new}, fault), expected)
                self.assertFalse(journal.exists())
                self.assertEqual(leftovers(self.folder.path), [])
                print(f"\n{fault}: the folder was {'mixed' if was_mixed else 'whole'} when killed; all "
                      f"{expected} after the restart", flush=True)
                kill_program(self.folder.exe)
                restarted.wait_exit(timeout=30)
                if finished:
                    old = None  # the next point starts from old files again

        # A complete run afterwards leaves it all new.
        if old is None:
            old = self.prepare(names, url)
        box = self.run_update("complete run after the kills")
        self.assertEqual(box["texts"], [UPDATED])
        self.assertEqual(self.outcome(old, {**old, **new}, "complete run after the kills"), "new")

    def test_exit_from_the_tray_during_the_install(self):
        names = self.names()
        new = {name: f"new {name}".encode() * 20 for name in names}
        old = self.prepare(names, self.serve_all(new))
        journal = self.folder.update_dir / "install.journal"
        fault = "退出升级 from the tray during the install"
        Tally.tried += 1
        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        rig.wait_until(journal.exists, 180, interval=0.005, what="the install journal")
        self.driver.post("main", rig.WM_COMMAND, rig.CONTROL_IDS["ExitItem"], 0)
        try:
            self.assertEqual(updater.wait_exit(timeout=BOX_LIMIT), 0)
        except TimeoutError:
            Tally.hangs.append(fault)
            raise
        ending = self.outcome(old, {**old, **new}, fault)
        self.assertFalse(journal.exists())
        self.assertEqual(leftovers(self.folder.path), [])
        print(f"\n{fault}: the program ended with the folder all {ending}", flush=True)

    def names(self):
        # Short names: the list's value is read up to 2047 bytes.
        names = [f"{i}.d" for i in range(self.COUNT)]
        self.assertLess(len(",".join(names)), 2047)
        return names

    def serve_all(self, files):
        self.publish(files)
        return self.nginx.url("files/")


if __name__ == "__main__":
    unittest.main()
