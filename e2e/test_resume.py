"""Downloads that resume, under Wine with Update.exe: a listed file cut at five points comes whole and
checked with the server's log showing the Range requests; a server that ignores Range and a file changed
between attempts start the file over and still complete; Update.exe killed, cancelled or left by its server
in the middle of a download goes on from its partial file when started again, the host program running on
meanwhile; a 404 is asked once. Each case prints its figures."""

import hashlib
import os
import time
import unittest

import rig
from cutting_server import CuttingServer
from fault_helpers import kill_program
from run_helpers import HOST, UPDATED, HostLog, RunFixture

MIB = 1 << 20
# The file cut at five points; E2E_RESUME_MIB makes it smaller on a slow machine.
BIG_MIB = int(os.environ.get("E2E_RESUME_MIB", "64"))


def data(size, seed):
    """size bytes that differ from seed to seed, quick to make."""
    block = hashlib.sha256(seed.encode()).digest() * (MIB // 32)
    return (block * (size // len(block) + 1))[:size - 1] + seed[-1].encode()


class ResumeCase(RunFixture):
    def setUp(self):
        super().setUp()
        self.list_server = rig.ScriptedServer()
        self.addCleanup(self.list_server.close)
        self.install({"a.dat": b"release 1 of a.dat"})
        self.write_control(new_ok="0", need_run="0")

    def serve(self, server, listed, runs=1):
        """The list names a.dat at the server with listed's size and hash, for this many starts."""
        self.addCleanup(server.close)
        values = self.list_values(["a.dat"], url=server.url("files/"))
        text = (rig.ini_bytes(values) + b"[Files]\r\n" +
                f"a.dat={len(listed)},{hashlib.sha256(listed).hexdigest()}\r\n".encode())
        for _ in range(runs):
            self.list_server.add(rig.http_response(body=text))

    def run_update(self, timeout=120):
        """Starts the updater, presses the button; returns its box (dismissed) and the seconds to it."""
        updater = self.start()
        self.wait_main_window(updater)
        started = time.monotonic()
        self.driver.click("StartButton")
        box = self.wait_box(updater, timeout=timeout)
        took = time.monotonic() - started
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        return box, took

    def assert_installed(self, expected):
        self.assertEqual((self.folder.path / "a.dat").read_bytes(), expected)
        # Neither partial file nor validator stays behind a finished run.
        self.assertEqual(sorted(p.name for p in self.folder.update_dir.iterdir() if "partial" in p.name), [])


class Resume(ResumeCase):
    def test_a_file_cut_at_five_points_comes_whole(self):
        size = BIG_MIB * MIB
        body = data(size, "big")
        cuts = [size * k // 6 + 12345 for k in range(1, 6)]
        server = CuttingServer("a.dat", body, cuts=cuts)
        self.serve(server, body)
        box, took = self.run_update()
        self.assertEqual(box["texts"], [UPDATED])
        self.assert_installed(body)
        self.assertEqual([(e["range"], e["status"]) for e in server.log],
                         [(None, 200)] + [(cut, 206) for cut in cuts])
        self.assertTrue(all(e["if_range"] == b'"v1"' for e in server.log[1:]))
        print(f"\nresume: {BIG_MIB} MiB cut at 5 points: {took:.1f} s to the box (5 waits of 1 s), "
              f"{server.sent / size:.4f} of the file sent", flush=True)

    def test_a_server_that_ignores_range_starts_the_file_over(self):
        body = data(4 * MIB, "ignored")
        server = CuttingServer("a.dat", body, cuts=[3 * MIB], ignore_range=True)
        self.serve(server, body)
        box, _ = self.run_update()
        self.assertEqual(box["texts"], [UPDATED])
        self.assert_installed(body)
        self.assertEqual([(e["range"], e["status"]) for e in server.log], [(None, 200), (3 * MIB, 200)])

    def test_a_file_changed_between_attempts_comes_whole_in_its_new_form(self):
        old, new = data(4 * MIB, "old"), data(4 * MIB, "new")
        server = CuttingServer("a.dat", old, cuts=[2 * MIB], changed=new)
        self.serve(server, new)
        box, _ = self.run_update()
        self.assertEqual(box["texts"], [UPDATED])
        self.assert_installed(new)
        self.assertEqual([(e["range"], e["if_range"], e["status"]) for e in server.log],
                         [(None, None, 200), (2 * MIB, b'"v1"', 200)])

    def cut_mid_file(self, end_the_first_run):
        """a.dat held at half its size by its server while the host program runs; end_the_first_run(server,
        updater) ends that run (and may return the server of the next); the next run must go on from the half
        that arrived, asking with the validator. Returns the server of the next run and the file's size."""
        size = 16 * MIB
        body = data(size, "cut")
        half = size // 2
        self.install({HOST: rig.SAMPLE_HOST_EXE.read_bytes()})
        server = CuttingServer("a.dat", body, hold_at=half)
        self.serve(server, body, runs=2)
        host = self.start_host("--heartbeat")
        partial = self.folder.update_dir / "a.dat~.partial"
        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        rig.wait_until(lambda: partial.exists() and partial.stat().st_size == half, 60,
                       what="half the file in the partial file")
        server = end_the_first_run(server, updater) or server
        self.assertEqual((self.folder.path / "a.dat").read_bytes(), b"release 1 of a.dat")
        self.assertIsNone(host.poll(), "the host program was ended")
        self.assertEqual(HostLog(self.folder.path).events("WM_CLOSE"), [])
        self.assertTrue(partial.exists())
        self.assertTrue((self.folder.update_dir / "a.dat~.partial-validator").exists())

        box, _ = self.run_update()
        self.assertEqual(box["texts"], [UPDATED])
        self.assert_installed(body)
        self.assertEqual([(e["range"], e["if_range"], e["status"]) for e in server.log if e["range"] is not None],
                         [(half, b'"v1"', 206)])
        return server, size

    def test_killed_during_a_download_the_next_start_goes_on_from_the_partial_file(self):
        def kill(server, updater):
            self.assertTrue(kill_program(self.folder.exe), "no process to kill")
            updater.wait_exit(timeout=30)

        self.cut_mid_file(kill)

    def test_cancelled_mid_file_the_next_run_goes_on_from_what_arrived(self):
        def cancel(server, updater):
            self.assertTrue(self.driver.click("CancelButton")["enabled"])
            self.assertEqual(updater.wait_exit(timeout=30), 0)

        server, size = self.cut_mid_file(cancel)
        print(f"\ncancelled at half: {server.sent} bytes sent in all for a file of {size} "
              f"({server.sent / size:.3f} x)")
        self.assertLessEqual(server.sent, 1.05 * size)

    def test_a_server_gone_mid_file_leaves_the_host_running_and_the_next_run_goes_on(self):
        sent = []

        def go_away(server, updater):
            port = server.port
            server.go_away()
            sent.append(server.sent)
            box = self.wait_box(updater, timeout=120)
            self.assert_error_box(box, ".")
            self.dismiss(box)
            self.assertEqual(updater.wait_exit(timeout=30), 0)
            again = CuttingServer("a.dat", server.body, port=port)
            self.addCleanup(again.close)
            return again

        server, size = self.cut_mid_file(go_away)
        total = sent[0] + server.sent
        print(f"\nserver gone at half: {total} bytes sent in all for a file of {size} ({total / size:.3f} x)")
        self.assertLessEqual(total, 1.05 * size)

    def test_a_404_is_asked_once(self):
        server = CuttingServer("other.dat", b"x")
        self.serve(server, b"new a.dat")
        box, _ = self.run_update()
        self.assert_error_box(box, r"^服务器返回 HTTP/1\.1 404 Not Found$")
        self.assertEqual(len(server.log), 1)
        self.assertEqual((self.folder.path / "a.dat").read_bytes(), b"release 1 of a.dat")


if __name__ == "__main__":
    unittest.main()
