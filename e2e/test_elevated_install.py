"""The install step with administrator rights, started as the updater starts it once the user has given the
rights (Wine has no prompt: the case starts `Update.exe --elevated-install` itself). It installs only what it
has checked itself: the handed-over list's signature, each staged file's copy in the administrators' folder;
a staged file changed after the unprivileged updater checked it is refused with nothing installed and the
host program left running; a journal planted in its folder reaches nothing outside the program folder."""

import shutil
import tempfile
from pathlib import Path

import rig
from run_helpers import HOST, HostLog, RunFixture, ini_value, start_program, windows_path
from signed_lists import SIGNED_UPDATE_EXE, release_list, sign

OLD = {"a.dat": b"release 1 a", "b.dat": b"release 1 b"}
NEW = {"a.dat": b"release 2 a" * 100, "b.dat": b"release 2 b"}


class ElevatedInstallTest(RunFixture):
    def setUp(self):
        super().setUp()
        if not SIGNED_UPDATE_EXE.is_file():
            raise FileNotFoundError(f"{SIGNED_UPDATE_EXE} is not built")
        self.folder.exe.write_bytes(SIGNED_UPDATE_EXE.read_bytes())
        self.install({HOST: rig.SAMPLE_HOST_EXE.read_bytes(), **OLD})
        self.admin = self.folder.path / "UpdateAdmin"

    def hand_over(self, files):
        """What the unprivileged updater leaves for the step: the list and its signature, the staged files."""
        list_bytes = release_list(self.list_values(list(files)), files)
        (self.folder.update_dir / "fetched-list.txt").write_bytes(list_bytes)
        (self.folder.update_dir / "fetched-list.txt.sig").write_bytes(sign(list_bytes))
        for name, data in files.items():
            self.staged(name).write_bytes(data)
        return list_bytes

    def run_step(self, *arguments):
        process = start_program(self.session, self.folder.exe, "--elevated-install", *arguments)
        return process.wait(timeout=180)

    def step_log(self):
        log = self.admin / "update.log"
        return log.read_text(encoding="utf-8", errors="replace") if log.exists() else ""

    def test_installs_what_it_checked_and_leaves_the_restart_to_the_user_s_updater(self):
        self.start_host()
        self.hand_over(NEW)
        self.assertEqual(self.run_step("--need-run"), 0, self.step_log())
        self.assertEqual(self.installed(list(NEW)), NEW)
        # The list in place, with the write-back the user's updater asked for, and its signature beside it.
        self.assertEqual(ini_value(self.folder.update_list, "NeedRun"), "0")
        self.assertEqual(ini_value(self.folder.update_list, "Serial", section="Release"),
                         ini_value(self.folder.update_dir / "fetched-list.txt", "Serial", section="Release"))
        self.assertEqual((self.folder.path / "update.txt.sig").read_bytes(),
                         (self.folder.update_dir / "fetched-list.txt.sig").read_bytes())
        self.assertTrue((self.admin / "release.state").is_file())
        self.assertEqual(sorted(p.name for p in self.admin.iterdir()), ["release.state", "update.log"])
        host_log = HostLog(self.folder.path)
        self.assertEqual(len(host_log.events("WM_CLOSE")), 1)
        self.assertEqual(len(host_log.events("start")), 1)  # not started again by the step

    def test_a_staged_file_changed_after_the_check_is_refused_and_nothing_installed(self):
        self.start_host()
        self.hand_over(NEW)
        self.staged("b.dat").write_bytes(b"release 2 b, changed by the user")
        self.assertEqual(self.run_step(), 1, self.step_log())
        self.assertEqual((self.admin / "install.result").read_bytes(),
                         b"The staged file is not the one the list names (changed after it was checked): b.dat")
        self.assertEqual(self.installed(list(OLD)), OLD)
        self.assertFalse(self.folder.update_list.exists())
        self.assertEqual(HostLog(self.folder.path).events("WM_CLOSE"), [])

    def test_a_planted_journal_reaches_nothing_outside_the_program_folder(self):
        outside = Path(tempfile.mkdtemp(prefix="upd-e2e-outside-"))
        self.addCleanup(shutil.rmtree, outside, True)
        victim = outside / "victim.txt"
        victim.write_bytes(b"not the updater's")
        (self.folder.path / "linked").symlink_to(outside, target_is_directory=True)
        self.admin.mkdir()
        journal = self.admin / "install.journal"
        for entry in ("linked\\victim.txt", "..\\" * 8 + windows_path(victim)[3:]):
            with self.subTest(entry=entry):
                journal.write_bytes(f"Updater install journal 1\r\ninstalling\r\nadd\t{entry}\r\n".encode())
                self.hand_over(NEW)
                self.assertEqual(self.run_step(), 0, self.step_log())
                self.assertEqual(victim.read_bytes(), b"not the updater's")
        self.assertIn("install journal: linked\\victim.txt reaches through a junction or link; the journal is "
                      "left alone", self.step_log())
