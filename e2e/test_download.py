"""Downloads under Wine that only a real system shows: a local file that another process holds open, for the
list fetched at start-up on the UI thread and for a file fetched by the run's worker."""

import re
import shutil
import tempfile
import unittest
from pathlib import Path

import rig
from run_helpers import RunFixture, folder_files, hold_file, windows_path


class HeldTargetTest(RunFixture):
    def holder_dir(self):
        folder = Path(tempfile.mkdtemp(prefix="upd-e2e-holder-"))
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def assert_open_failure(self, box, path):
        # The file system's failure, naming the full path and the system's reason.
        self.assert_error_box(box, "^无法打开文件 \"" + re.escape(windows_path(path)) + "\": .+")

    def test_update_list_held_open_at_start_up_sends_no_request(self):
        server = rig.ScriptedServer()
        self.addCleanup(server.close)
        old_list = rig.ini_bytes(self.list_values(["a.dat"]))
        self.folder.write_update_list(raw=old_list)
        self.write_control(new_ok="0", need_run="1")
        # The place the fetched list is written to, held by another program.
        fetched = self.folder.update_dir / "fetched-list.txt"
        fetched.write_bytes(b"an earlier run's")
        hold_file(self.session, fetched, self.holder_dir())

        updater = self.start()
        box = self.wait_box(updater)
        self.session.screenshot("download-list-held-open")

        self.assert_open_failure(box, fetched)
        self.assertEqual(server.connections, 0)
        self.dismiss(box)
        # Start-up ends at the failed fetch: the window keeps its design-time version line.
        controls = self.wait_main_window(updater)
        self.assertIn("%S", controls["VersionPanel"]["text"])
        self.assertEqual(self.folder.update_list.read_bytes(), old_list)
        self.assertEqual(server.connections, 0)
        self.assertTrue(self.driver.post("main", rig.WM_CLOSE))
        self.assertEqual(updater.wait_exit(timeout=30), 0)

    def test_staged_file_held_open_during_a_run_sends_no_request(self):
        self.publish({"a.dat": b"new"})
        self.install({"a.dat": b"old"})
        self.folder.write_update_list(self.list_values(["a.dat"]))
        self.write_control(need_run="1")
        staged = self.staged("a.dat")
        staged.write_bytes(b"staged by an earlier try")
        hold_file(self.session, staged, self.holder_dir())
        before = folder_files(self.folder.path)

        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)

        self.assert_open_failure(box, staged)
        self.assertEqual(self.fetched(), [])
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        self.assertEqual(self.fetched(), [])
        self.assertEqual(staged.read_bytes(), b"staged by an earlier try")
        self.assertEqual(folder_files(self.folder.path), before)


if __name__ == "__main__":
    unittest.main()
