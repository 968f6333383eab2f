"""update-pack try against nginx: the maker's Update.exe run on a copy of the old release, through wine by the
native tool and directly by update-pack.exe under Wine. A good release ends 0 and reports every file; a
release with one wrong file ends non-zero and names it; a list the updater refuses reports its box's text; a
trial machine on a channel, given its rollout bucket, updates inside the share and is up to date outside it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "e2e"))
import rig  # noqa: E402

NATIVE = [str(Path(os.environ.get("NATIVE_UPDATE_PACK", ROOT / "build" / "native" / "update-pack")))]
WINDOWS = [str(rig.WINE_RUN),
           str(Path(os.environ.get("UPDATE_PACK_EXE", rig.DEFAULT_BUILD / "update-pack.exe")))]
SIGNED_UPDATE_EXE = Path(os.environ.get("E2E_SIGNED_UPDATE_EXE", rig.DEFAULT_BUILD / "e2e-bin/signed/Update.exe"))
TEST_KEY = Path(os.environ.get("E2E_TEST_KEY", rig.DEFAULT_BUILD / "e2e-test-key/test.pem"))

# The updater makes no folder: the new release's sub-folders are the old one's.
OLD = {"浏览器.exe": b"MZ browser 1.0" * 100, "插件/组件.dll": b"old plugin", "readme.txt": b"old readme",
       "only-old.txt": b"kept"}
NEW = {"浏览器.exe": b"MZ browser 2.0" * 1000, "插件/组件.dll": os.urandom(100_000), "readme.txt": b"new readme"}


class TryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = rig.Session()
        cls.work = Path(tempfile.mkdtemp(prefix="upd-pack-try-"))
        for name, files in (("old", OLD), ("new", NEW)):
            for relative, data in files.items():
                (cls.work / name / relative).parent.mkdir(parents=True, exist_ok=True)
                (cls.work / name / relative).write_bytes(data)
        result = subprocess.run([*NATIVE, "keygen", cls.work / "other.pem", cls.work / "other.pub"],
                                capture_output=True, timeout=60)
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)
        cls.session.close()

    def setUp(self):
        self.www = Path(tempfile.mkdtemp(prefix="upd-pack-try-www-"))
        self.addCleanup(shutil.rmtree, self.www, True)
        # The test build of Update.exe asks this port for its list.
        self.nginx = rig.Nginx(root=self.www, port=rig.SCRIPTED_PORT).start()
        self.addCleanup(self.nginx.stop)

    def publish(self, key=None, list_name="updatelist.txt", *more):
        (self.www / "update" / "files").mkdir(parents=True, exist_ok=True)
        for name, data in NEW.items():
            self.serve(name, data)
        args = ["make", self.work / "new", "-o", self.www / "update" / list_name, *more, "--title", "浏览器",
                "--version", "2.0", "--url", self.nginx.url("update/files/"), "--run-file", "浏览器.exe",
                "--product", os.environ.get("E2E_PRODUCT", "e2e-product")]
        result = subprocess.run([*NATIVE, *map(str, args), *(["--key", str(key)] if key else [])],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def serve(self, name, data):
        entry = name.replace("/", "\\").encode("gbk")
        Path(os.fsdecode(os.path.join(os.fsencode(self.www / "update" / "files"), entry))).write_bytes(data)

    def try_release(self, tool, updater=rig.UPDATE_EXE, *more):
        result = subprocess.run([*tool, "-q", "try", str(self.work / "old"), "--updater", str(updater),
                                 "--timeout", "120", *more], capture_output=True, timeout=300,
                                env=self.session.env(), stdin=subprocess.DEVNULL)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def remove_kept_folder(self, out):
        """Removes, when the case ends, the program folder that a failed try keeps (update-pack.exe keeps it
        on the prefix's C: drive)."""
        for line in out.splitlines():
            if "; kept " in line:
                folder = line.split("; kept ")[1].removesuffix(" for a look").replace("\\", "/")
                if folder[:3].upper() == "C:/":
                    folder = str(rig.PREFIX / "drive_c" / folder[3:])
                self.addCleanup(shutil.rmtree, Path(folder).parent, True)

    def test_a_good_release_ends_0_and_reports_every_file(self):
        self.publish()
        for name, tool in (("native", NATIVE), ("windows", WINDOWS)):
            with self.subTest(tool=name):
                code, out, err = self.try_release(tool)
                self.assertEqual(code, 0, out + err)
                self.assertRegex(out, r"run      Update.exe ended with 0 after \d+\.\d s")
                for entry, data in NEW.items():
                    self.assertIn(f"ok       {entry.replace('/', chr(92))} ({len(data)} bytes, SHA-256 ", out)
                self.assertIn(f"fetched  3 files, {sum(map(len, NEW.values()))} bytes", out)
                self.assertIn("the folder is the new release", out)
                self.assertNotIn("PROBLEM", out)

    def test_apply_on_exit_installs_the_release_without_a_box(self):
        self.publish()
        for name, tool in (("native", NATIVE), ("windows", WINDOWS)):
            with self.subTest(tool=name):
                code, out, err = self.try_release(tool, rig.UPDATE_EXE, "--apply-on-exit")
                self.remove_kept_folder(out)
                self.assertEqual(code, 0, out + err)
                self.assertIn("the folder is the new release", out)
                self.assertNotIn("PROBLEM", out)

    def test_one_wrong_file_ends_non_zero_and_names_it(self):
        self.publish()
        self.serve("插件/组件.dll", b"not the listed plugin")
        code, out, err = self.try_release(NATIVE)
        self.remove_kept_folder(out)
        self.assertEqual(code, 1, out + err)
        problems = [line for line in out.splitlines() if line.startswith("PROBLEM  ")]
        self.assertTrue(any("插件\\组件.dll" in line for line in problems), out)

    def test_a_refused_list_reports_the_box(self):
        self.publish(key=self.work / "other.pem")
        for name, tool in (("native", NATIVE), ("windows", WINDOWS)):
            with self.subTest(tool=name):
                code, out, err = self.try_release(tool, updater=SIGNED_UPDATE_EXE)
                self.remove_kept_folder(out)
                self.assertEqual(code, 1, out + err)
                self.assertIn("PROBLEM  Update.exe stopped at a message box", out)
                self.assertRegex(out, r"PROBLEM  message box: \S")

    def test_a_trial_machine_on_a_channel_takes_a_rollout_only_inside_the_share(self):
        self.publish(TEST_KEY, "updatelist.beta.txt", "--channel", "beta", "--rollout", "10")
        for bucket, result in (("50", "result   already up to date"), ("5", "the folder is the new release")):
            with self.subTest(bucket=bucket):
                code, out, err = self.try_release(NATIVE, SIGNED_UPDATE_EXE, "--channel", "beta", "--bucket",
                                                  bucket)
                self.remove_kept_folder(out)
                self.assertEqual(code, 0, out + err)
                self.assertIn(f"state    the trial machine's rollout bucket is {bucket}", out)
                self.assertIn(result, out)
                self.assertNotIn("PROBLEM", out)


if __name__ == "__main__":
    unittest.main()
