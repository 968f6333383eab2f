"""The update run as a user meets it: the files fetched from nginx while the host program runs on, then the
host program stopped, the files installed all or nothing, the host program started again, the list written
back, and the program's end; with the failures a run can meet and the two buttons."""

import os
import re
import shutil
import tempfile
import time
import unittest
from pathlib import Path

import rig
from run_helpers import (CANCEL_DURING_RUN, DOWNLOADING, HOST, INSTALLING, UPDATED, GatedServer, HostLog,
                         RunFixture, folder_files, hold_file, ini_value, leftovers, windows_path)


class UpdateRunTest(RunFixture):
    def host_bytes(self):
        return rig.SAMPLE_HOST_EXE.read_bytes()

    def support_log(self, name):
        """The updater's support log as text (kept beside the screenshots); every line stamped."""
        text = (self.folder.update_dir / "update.log").read_bytes().decode("utf-8")
        shots = os.environ.get("E2E_SHOTS_DIR")
        if shots:
            Path(shots).mkdir(parents=True, exist_ok=True)
            (Path(shots) / f"update-log-{name}.txt").write_text(text, encoding="utf-8")
        for line in text.split("\r\n")[:-1]:
            self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] ")
        return text

    def test_full_run_installs_restarts_the_host_and_writes_the_list_back(self):
        # The host program's own file is part of the update, as it is in a real release.
        new = {HOST: self.host_bytes() + b"\0release 2.0", "readme.txt": b"new readme\r\n" * 300,
               "sub\\b.dat": os.urandom(200_000)}
        self.install({HOST: self.host_bytes(), "readme.txt": b"old readme", "sub\\b.dat": b"old b"})
        self.make_subfolders(new)
        self.publish(new)
        server = rig.ScriptedServer()
        self.addCleanup(server.close)
        server.add(rig.http_response(body=rig.ini_bytes(
            self.list_values(list(new), delete_files=[HOST, "readme.txt"]))))
        self.write_control(new_ok="0", need_run="1")
        control = self.folder.control_file.read_bytes()
        host = self.start_host()
        log = HostLog(self.folder.path)
        first_pid = log.events("start")[0].split("=")[1]

        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)
        self.session.screenshot("run-success-box")

        self.assertEqual(box["caption"], "系统提示")
        self.assertEqual(box["texts"], [UPDATED])
        self.assertTrue(box["icon"])
        self.assertEqual(len(box["buttons"]), 1)
        # The box comes after the install: the new files are in place while it waits.
        self.assertEqual(self.installed(new), new)
        self.assertEqual(leftovers(self.folder.path), [])
        support = self.support_log("full-run")
        for line in ("start-up: fetching the list http://127.0.0.1:", "start-up: list NewVer=", "run: started\r\n",
                     "run: every file staged; host program SampleHost.exe closed through its window\r\n",
                     "install: sub\\b.dat replaced\r\n", "install: 3 files in place\r\n"):
            self.assertIn(line, support)
        self.assertEqual(log.events("WM_CLOSE"), [f"WM_CLOSE pid={first_pid}"])
        rig.wait_until(lambda: host.poll() is not None, 10, what="the first host to end")
        controls = self.driver.controls()
        self.assertEqual(controls["StatusLabel"]["text"], INSTALLING)
        self.assertFalse(controls["CancelButton"]["enabled"])
        self.assertEqual((controls["WholeBar"]["range"], controls["WholeBar"]["pos"]), ([0, 8], 8))
        self.assertEqual(self.fetched(), ["/files/" + name for name in new])
        self.assertEqual(len(server.requests), 1)
        self.assertTrue(server.requests[0].startswith(b"GET /update/updatelist.txt HTTP/1.1\r\n"))

        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)

        self.assertIn("run: starting SampleHost.exe\r\n", self.support_log("full-run"))
        self.assertIn("run: finished\r\n", self.support_log("full-run"))
        starts = log.wait("start", 2)
        self.assertNotEqual(starts[1], starts[0])
        self.assertEqual(len(log.events("WM_CLOSE")), 1)
        self.assertEqual(ini_value(self.folder.update_list, "NeedRun"), "0")
        self.assertEqual(self.folder.control_file.read_bytes(), control)
        self.assertFalse(self.staged(HOST).exists())
        self.assertFalse(self.staged("readme.txt").exists())
        self.assertEqual(self.staged("sub\\b.dat").read_bytes(), new["sub\\b.dat"])
        self.assertEqual(self.installed(new), new)
        self.assertEqual(leftovers(self.folder.path), [])

    def test_automatic_run_installs_without_a_box_and_ends(self):
        new = {"a.dat": os.urandom(5000), "b.dat": os.urandom(70_000)}
        self.install({"a.dat": b"old a", "b.dat": b"old b"})
        self.publish(new)
        self.folder.write_update_list(self.list_values(list(new), delete_files=["a.dat"]))
        update_list = self.folder.update_list.read_bytes()
        # Negative counts as automatic too; NeedRun 0: no restart and nothing written back.
        self.write_control(auto_update="-1", need_run="0")

        updater = self.start()
        try:
            code = updater.wait_exit(timeout=60)
        except TimeoutError:
            self.fail(f"the program did not end by itself; boxes: {self.driver.boxes()}")

        self.assertEqual(code, 0)
        self.assertEqual(self.fetched(), ["/files/a.dat", "/files/b.dat"])
        self.assertEqual(self.installed(new), new)
        self.assertEqual(leftovers(self.folder.path), [])
        self.assertEqual(self.folder.update_list.read_bytes(), update_list)
        self.assertFalse(self.staged("a.dat").exists())
        self.assertEqual(self.staged("b.dat").read_bytes(), new["b.dat"])
        self.assertFalse((self.folder.path / "host-log.txt").exists())

    def test_apply_on_exit_installs_once_the_host_has_ended_by_itself_and_does_not_restart_it(self):
        new = {"a.dat": os.urandom(50_000), "b.dat": os.urandom(70_000)}
        old = {"a.dat": b"old a", "b.dat": b"old b"}
        self.install({HOST: self.host_bytes(), **old})
        self.publish(new)
        self.folder.write_update_list(self.list_values(list(new)))
        self.write_control(need_run="1", ApplyOnExit="1")
        update_list = self.folder.update_list.read_bytes()
        host = self.start_host("--heartbeat")
        hosts = HostLog(self.folder.path)
        log = self.folder.update_dir / "update.log"

        updater = self.start()
        rig.wait_until(lambda: log.exists() and b"waiting for the host program SampleHost.exe to end" in
                       log.read_bytes(), 60, what="every file staged and the wait for the host")
        # Hidden in the notification area (the window hides once it has shown the run for a moment).
        rig.wait_until(lambda: not any(w["class"] == rig.MAIN_WINDOW_CLASS and w["visible"]
                                       for w in self.driver.windows()), 10, what="the window to hide")
        # Downloaded with the host running; nothing installed while it runs, and it was never asked to close.
        self.assertEqual(self.fetched(), ["/files/a.dat", "/files/b.dat"])
        self.assertEqual(self.installed(old), old)
        self.assertTrue(updater.running())
        self.assertIsNone(host.poll())
        self.assertEqual(hosts.events("WM_CLOSE"), [])

        # The host's user ends it: the updater installs, shows no box and ends; the host stays ended.
        self.assertTrue(self.driver.post("title:SampleHost.exe", rig.WM_CLOSE))
        self.assertEqual(updater.wait_exit(timeout=60), 0)
        self.assertEqual(self.installed(new), new)
        self.assertEqual(leftovers(self.folder.path), [])
        self.assertEqual(len(hosts.events("start")), 1)
        support = self.support_log("apply-on-exit")
        self.assertIn("run: the host program is not running; installing\r\n", support)
        self.assertIn("run: the host program ended by itself; it is not started again\r\n", support)
        self.assertNotIn("run: every file staged; host program", support)
        self.assertEqual(self.folder.update_list.read_bytes(), update_list)  # no restart, nothing written back

    def test_a_planted_journal_reaching_outside_the_folder_deletes_nothing(self):
        outside = Path(tempfile.mkdtemp(prefix="upd-e2e-outside-"))
        self.addCleanup(shutil.rmtree, outside, True)
        victim = outside / "victim.txt"
        victim.write_bytes(b"not the updater's")
        # A symbolic link inside the program folder, as a user who may write there could make one.
        (self.folder.path / "linked").symlink_to(outside, target_is_directory=True)
        self.install({"a.dat": b"old"})
        self.folder.write_update_list(self.list_values(["a.dat"]))
        self.write_control(new_ok="1")
        journal = self.folder.update_dir / "install.journal"
        for entry in ("linked\\victim.txt", "..\\" * 8 + windows_path(victim)[3:]):
            with self.subTest(entry=entry):
                journal.write_bytes(f"Updater install journal 1\r\ninstalling\r\nadd\t{entry}\r\n".encode())
                updater = self.start()
                self.wait_main_window(updater)
                self.assertTrue(self.driver.post("main", rig.WM_CLOSE))
                self.assertEqual(updater.wait_exit(timeout=30), 0)
                self.assertEqual(victim.read_bytes(), b"not the updater's")
                self.assertTrue(journal.exists())
        self.assertIn("install journal: linked\\victim.txt reaches through a junction or link; the journal is "
                      "left alone\r\n", self.support_log("planted-journal"))

    def test_two_hosts_of_one_name_only_the_first_is_ended(self):
        self.install({HOST: self.host_bytes()})
        # Hosts that stay open on WM_CLOSE, so that only the termination can end one of them.
        first = self.start_host("--ignore-close")
        second = self.start_host("--ignore-close")
        self.folder.write_update_list(self.list_values([], run_file=HOST))
        self.write_control(auto_update="1", need_run="0")

        updater = self.start()
        self.assertEqual(updater.wait_exit(timeout=60), 0)

        # Both would have been asked to end before the updater ended; the first has gone.
        rig.wait_until(lambda: first.poll() is not None, 10, what="the first host to end")
        self.assertIsNone(second.poll(), "the second host was ended too")
        self.assertEqual(len(HostLog(self.folder.path).events("WM_CLOSE")), 1)
        self.assertIn("run: every file staged; host program SampleHost.exe terminated\r\n",
                      self.support_log("two-hosts"))

    def test_host_that_cannot_be_ended_keeps_its_file_and_nothing_is_installed(self):
        names = ["a.dat", "b.dat"]
        old = {name: f"old {name}".encode() for name in names}
        self.install({HOST: self.host_bytes(), **old})
        self.publish({name: os.urandom(10_000) for name in names})
        self.folder.write_update_list(self.list_values(names))
        self.write_control(need_run="1")
        # Stays open on WM_CLOSE, refuses to be terminated, and holds b.dat as a running host holds its files.
        host = self.start_host("--ignore-close", "--unending", "--hold", windows_path(self.folder.path / "b.dat"))
        log = HostLog(self.folder.path)
        self.assertEqual((len(log.events("unending")), len(log.events("hold"))), (1, 1), log.lines())

        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)

        # The journaled install met the held file and put every file back.
        self.assert_error_box(box, re.escape(windows_path(self.folder.path / "b.dat")))
        self.assertEqual(self.installed(names), old)
        self.assertEqual(leftovers(self.folder.path), [])
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        support = self.support_log("host-unending")
        self.assertIn("run: every file staged; host program SampleHost.exe still running, not ended within "
                      "5000 ms\r\n", support)
        self.assertNotIn("run: starting", support)
        self.assertIsNone(host.poll(), "the host was ended")
        self.assertEqual(len(log.events("WM_CLOSE")), 1)
        self.assertEqual(self.installed(names), old)

    def test_third_of_five_downloads_fails_and_nothing_is_installed(self):
        names = [f"f{i}.dat" for i in range(1, 6)]
        new = {name: os.urandom(3000 + i) for i, name in enumerate(names)}
        self.install({HOST: self.host_bytes(), **{name: f"old {name}".encode() for name in names}})
        self.publish({name: data for name, data in new.items() if name != "f3.dat"})
        self.folder.write_update_list(self.list_values(names, delete_files=names))
        self.write_control(need_run="1")
        host = self.start_host("--heartbeat")
        hosts = HostLog(self.folder.path)
        before = folder_files(self.folder.path, skip=("Update", "host-log.txt"))
        control = self.folder.control_file.read_bytes()

        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)
        self.session.screenshot("run-download-404")

        self.assert_error_box(box, r"^服务器返回 HTTP/1\.1 404 Not Found$")
        # The failed download left the host program running and untouched, its heartbeat going on.
        beats = len(hosts.beats())
        rig.wait_until(lambda: len(hosts.beats()) > beats + 3, 10, what="the host's heartbeat after the box")
        self.assertIsNone(host.poll(), "the host program was ended")
        self.assertEqual(hosts.events("WM_CLOSE"), [])
        self.assertEqual(self.fetched(), ["/files/f1.dat", "/files/f2.dat", "/files/f3.dat"])
        self.assertEqual(folder_files(self.folder.update_dir, skip=("update.txt", "update.log")),
                         {"f1.dat": new["f1.dat"], "f2.dat": new["f2.dat"]})

        pressed = time.monotonic()
        self.dismiss(box)
        dismissed = time.monotonic()
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        ended = time.monotonic()

        # The closing timer ends the program 800 ms after the end actions, which follow the box.
        self.assertGreaterEqual(ended - pressed, 0.8)
        self.assertLess(ended - dismissed, 5)
        self.assertEqual(folder_files(self.folder.path, skip=("Update", "host-log.txt")), before)
        self.assertIsNone(host.poll(), "the host program was ended")
        self.assertEqual(self.folder.control_file.read_bytes(), control)
        self.assertEqual(sorted(p.name for p in self.folder.update_dir.iterdir()),
                         ["f1.dat", "f2.dat", "update.log", "update.txt"])
        self.assertEqual(len(self.fetched()), 3)
        # The support log says why nothing was installed.
        log = self.support_log("failed-run")
        self.assertRegex(log, r"GET 127\.0\.0\.1:\d+/files/f2\.dat \(kept connection\): HTTP/1\.1 200 OK, \d+ bytes")
        self.assertRegex(log, r"download http://127\.0\.0\.1:\d+/files/f3\.dat: failed: HTTP/1\.1 404 Not Found\r\n")
        self.assertIn("run: ended after a failure already shown\r\n", log)
        self.assertNotIn("install:", log)
        self.assertTrue(log.endswith("program: ended\r\n"), log)

    def test_installed_file_held_open_rolls_everything_back(self):
        names = ["a.dat", "b.dat", "c.dat"]
        new = {name: os.urandom(10_000) for name in names}
        self.install({name: f"old {name}".encode() for name in names})
        self.publish(new)
        self.folder.write_update_list(self.list_values(names, delete_files=names))
        self.write_control(need_run="1")
        holder_dir = Path(tempfile.mkdtemp(prefix="upd-e2e-holder-"))
        self.addCleanup(shutil.rmtree, holder_dir, True)
        hold_file(self.session, self.folder.path / "b.dat", holder_dir)
        before = folder_files(self.folder.path)

        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)
        self.session.screenshot("run-install-held-file")

        self.assert_error_box(box, re.escape(windows_path(self.folder.path / "b.dat")))
        self.assertIn("b.dat", box["texts"][0])
        # a.dat was replaced before b.dat failed: it is back as it was.
        self.assertEqual(folder_files(self.folder.path), before)
        self.assertEqual(leftovers(self.folder.path), [])

        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        self.assertEqual(folder_files(self.folder.path), before)
        self.assertEqual(leftovers(self.folder.path), [])
        self.assertEqual(folder_files(self.folder.update_dir, skip=("update.txt", "update.log")), new)

    def test_cancel_before_a_run_ends_the_program(self):
        self.publish({"a.dat": b"new"})
        self.install({"a.dat": b"old"})
        self.folder.write_update_list(self.list_values(["a.dat"]))
        self.write_control(need_run="1")
        before = folder_files(self.folder.path)

        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("CancelButton")

        self.assertEqual(updater.wait_exit(timeout=30), 0)
        self.assertEqual(self.fetched(), [])
        self.assertEqual(folder_files(self.folder.path), before)

    def paced_run(self, body):
        """A folder whose list names a.dat at a server that sends its first third and then waits for release();
        the host program runs with its heartbeat; the updater started and its button pressed. Returns the
        server, the host and the updater once the first third has arrived."""
        server = GatedServer(body, first_part=len(body) // 3)
        self.addCleanup(server.close)
        self.install({HOST: self.host_bytes(), "a.dat": b"old"})
        self.folder.write_update_list(self.list_values(["a.dat"], url=server.url("files/")))
        self.write_control(need_run="1")
        (self.folder.path / "heartbeat").write_bytes(b"")  # the restarted host beats too
        host = self.start_host()
        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")

        def held():
            cur = self.driver.controls()["CurrentFileBar"]
            return (cur["range"], cur["pos"]) == ([0, len(body)], server.first_part)

        rig.wait_until(held, 30, interval=0.5, what="the current file's bar at the first third")
        return server, host, updater

    def test_the_host_runs_on_through_a_paced_download_and_is_stopped_only_to_install(self):
        body = os.urandom(300_000)
        server, host, updater = self.paced_run(body)
        hosts = HostLog(self.folder.path)
        first_pid = hosts.events("start")[0].split("=")[1]
        # The download waits on the server while the host beats on.
        held_at = len(hosts.beats())
        rig.wait_until(lambda: len(hosts.beats()) > held_at + 10, 10, what="ten heartbeats during the download")
        beats_before_release = len(hosts.beats())
        self.assertEqual(hosts.events("WM_CLOSE"), [])
        self.assertIsNone(host.poll())
        controls = self.driver.controls()
        self.assertEqual(controls["StatusLabel"]["text"], DOWNLOADING)
        self.assertTrue(controls["CancelButton"]["enabled"])

        server.release()
        box = self.wait_box(updater)
        self.assertEqual(box["texts"], [UPDATED])
        # Heartbeats went on after the last byte was released, and only then came WM_CLOSE.
        old_beats = [t for t, pid in hosts.beats() if pid == first_pid]
        self.assertGreater(len(old_beats), beats_before_release)
        self.assertEqual(hosts.events("WM_CLOSE"), [f"WM_CLOSE pid={first_pid}"])
        self.assertEqual((self.folder.path / "a.dat").read_bytes(), body)
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)

        hosts.wait("start", 2)
        rig.wait_until(lambda: [t for t, pid in hosts.beats() if pid != first_pid], 30, what="the new host's beat")
        new_first = min(t for t, pid in hosts.beats() if pid != first_pid)
        downtime = new_first - max(old_beats)
        print(f"\nhost program's downtime: {downtime} ms from its last heartbeat to its new start "
              f"(the success box waits for its OK before the restart)")
        self.assertGreater(downtime, 0)

    def test_cancel_during_the_download_ends_the_run_and_leaves_the_host_running(self):
        body = os.urandom(300_000)
        server, host, updater = self.paced_run(body)
        controls = self.driver.controls()
        self.assertEqual(controls["CancelButton"]["text"], CANCEL_DURING_RUN)
        self.assertFalse(controls["StartButton"]["enabled"])

        self.assertTrue(self.driver.click("CancelButton")["enabled"])
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        hosts = HostLog(self.folder.path)
        beats = len(hosts.beats())
        rig.wait_until(lambda: len(hosts.beats()) > beats + 3, 10, what="the host's heartbeat after the cancel")
        self.assertIsNone(host.poll(), "the host program was ended")
        self.assertEqual(hosts.events("WM_CLOSE"), [])
        self.assertEqual((self.folder.path / "a.dat").read_bytes(), b"old")
        self.assertEqual(leftovers(self.folder.path), [])
        support = self.support_log("cancelled")
        self.assertIn("run: cancelled while fetching; nothing installed, the host program untouched\r\n", support)
        self.assertNotIn("install:", support)

    def test_entry_reaching_outside_the_folder_is_refused_before_any_fetch(self):
        self.publish({"a.dat": b"new"})
        self.install({"a.dat": b"old"})
        self.folder.write_update_list(self.list_values(["a.dat", "..\\evil.dat"]))
        self.write_control(need_run="1")
        before = folder_files(self.folder.path)

        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)

        self.assert_error_box(box, r"\.\.\\evil\.dat")
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        self.assertEqual(self.fetched(), [])
        self.assertFalse(self.staged("a.dat").exists())
        self.assertEqual(folder_files(self.folder.path), before)
        self.assertFalse((self.folder.path.parent / "evil.dat").exists())


if __name__ == "__main__":
    unittest.main()
