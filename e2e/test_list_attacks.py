"""The attack table of the update list's trust: each row serves what a man in the middle, a replaying mirror or
a hostile server could, runs Update.exe under Wine against the scripted server (the list) and nginx (the
files), and ends with its message, nothing installed, the host program's file as it was and the staging
folder without stray files. A row refused at start-up also leaves the host program running and fetches
nothing after the list. Each row prints "attack: ROW: refused" (or "installed"), which scripts/test sums; the
row of the copy built unsigned on purpose, and the steps a row takes on purpose before its attack (a stolen
key's list, the root key's way back), print "accepted"."""

import re
import time
import unittest

import rig
from run_helpers import HOST, HostLog, RunFixture, leftovers, start_program
from signed_lists import (FILE_ALTERED, LIST_BAD_SIGNATURE, LIST_EXPIRED, LIST_NEEDS_ROOT_KEY, LIST_OLDER,
                          LIST_OTHER_PRODUCT, LIST_REVOKED_KEY, LIST_SAME_SERIAL, LIST_UNSIGNED,
                          LIST_WITHOUT_RELEASE, ROOT_KEY, SIGNED_UPDATE_EXE, TEST_KEY, fingerprint, new_key,
                          release_list, sign)

# What the staging folder may hold after a refusal: the control file, the log and the release state.
STAGING_FILES = {"update.txt", "update.log", "release.state"}
OLD = {"a.dat": b"release 1 a", "b.dat": b"release 1 b"}
NEW = {"a.dat": b"release 2 a" * 100, "b.dat": b"release 2 b"}


class ListAttackTest(RunFixture):
    def setUp(self):
        super().setUp()
        if not SIGNED_UPDATE_EXE.is_file():
            raise FileNotFoundError(f"{SIGNED_UPDATE_EXE} is not built")
        self.unsigned_exe = self.folder.exe.read_bytes()
        self.folder.exe.write_bytes(SIGNED_UPDATE_EXE.read_bytes())
        self.server = rig.ScriptedServer()
        self.addCleanup(self.server.close)
        self.host_exe = rig.SAMPLE_HOST_EXE.read_bytes()
        self.install({HOST: self.host_exe, **OLD})
        self.serial = int(time.time())

    # The pieces of a row -----------------------------------------------------------------------------

    def serve_list(self, list_bytes, signature):
        self.server.add(rig.http_response(body=list_bytes))
        self.server.add(rig.http_response(body=signature) if signature is not None
                        else rig.http_response(status="404 Not Found"))

    def release(self, files, **release):
        """A list of these files (their staged copies deleted after the run, as update-pack writes it); each
        one made gets a higher serial than the one before, unless told."""
        self.serial += 1
        release.setdefault("serial", self.serial)
        return release_list(self.list_values(list(files), delete_files=list(files)), files, **release)

    def start_host(self):
        log = HostLog(self.folder.path)
        started = len(log.events("start"))
        process = start_program(self.session, self.folder.path / HOST)
        log.wait("start", started + 1, timeout=90)
        return process

    def program_files(self):
        return self.installed([HOST, *OLD])

    def staging_strays(self):
        return sorted(p.name for p in self.folder.update_dir.iterdir() if p.name not in STAGING_FILES)

    def take(self, row, list_bytes, files, signature=None):
        """A step taken on purpose: the list (and its signature, when given) served, its files install, and
        the row's line says "accepted"."""
        self.publish(files)
        self.server.add(rig.http_response(body=list_bytes))
        if signature is not None:
            self.server.add(rig.http_response(body=signature))
        self.write_control(new_ok="0", auto_update="1", need_run="0")
        updater = self.start()
        code = updater.wait_exit(timeout=60)
        accepted = self.installed(files) == files
        print(f"attack: {row}: {'accepted' if accepted else 'refused'}", flush=True)
        self.assertEqual(code, 0, f"boxes: {self.driver.boxes()}")
        self.assertTrue(accepted)

    def attack(self, row, message, at_startup=True, fetched=()):
        """Runs the updater on what was served and checks the row's end. The row's line is printed before
        anything is asserted, so the tally tells what happened even when a check fails."""
        self.write_control(new_ok="0", auto_update="1", need_run="0")
        before = self.program_files()
        fetched_before = self.fetched()
        requests_before = len(self.server.requests)
        closed_before = len(HostLog(self.folder.path).events("WM_CLOSE"))
        # The program folder's list and signature: a refused list changes neither.
        installed_list = [p.read_bytes() if p.exists() else None
                          for p in (self.folder.update_list, self.folder.path / "update.txt.sig")]
        host = self.start_host()
        updater = self.start()
        box = self.wait_box(updater)
        self.dismiss(box)
        if at_startup:
            # Start-up ended as after a failed fetch: the window stays until it is closed.
            self.driver.wait_window("TFormMain", timeout=30)
            updater.process.kill()
        else:
            updater.wait_exit(timeout=60)
        installed = self.program_files() != before
        print(f"attack: {row}: {'installed' if installed else 'refused'}", flush=True)

        self.assert_error_box(box, "^" + re.escape(message))
        self.assertFalse(installed)
        self.assertEqual(self.program_files()[HOST], self.host_exe)
        self.assertEqual(self.staging_strays(), [])
        self.assertEqual(leftovers(self.folder.path), [])
        self.assertEqual(self.fetched(), fetched_before + list(fetched))
        # Every refusal comes before the install: the host program was never stopped.
        self.assertIsNone(host.poll(), "the host program was ended")
        self.assertEqual(len(HostLog(self.folder.path).events("WM_CLOSE")), closed_before)
        self.assertEqual([p.read_bytes() if p.exists() else None
                          for p in (self.folder.update_list, self.folder.path / "update.txt.sig")], installed_list)
        if at_startup:
            # The list and its signature, nothing after them.
            self.assertEqual(len(self.server.requests), requests_before + 2)

    # The rows ----------------------------------------------------------------------------------------

    def test_unsigned_list(self):
        self.publish(NEW)
        self.serve_list(self.release(NEW), None)
        self.attack("unsigned list", LIST_UNSIGNED)

    def test_list_signed_with_another_key(self):
        self.publish(NEW)
        list_bytes = self.release(NEW)
        self.serve_list(list_bytes, sign(list_bytes, new_key(self.www)))
        self.attack("another key", LIST_BAD_SIGNATURE)

    def test_altered_list(self):
        self.publish(NEW)
        list_bytes = self.release(NEW)
        # The address of the files moved to the attacker's server, the publisher's signature kept.
        altered = list_bytes.replace(b"URL=http://127.0.0.1:", b"URL=http://127.0.0.2:")
        self.assertNotEqual(altered, list_bytes)
        self.serve_list(altered, sign(list_bytes))
        self.attack("altered list", LIST_BAD_SIGNATURE)

    def test_altered_file(self):
        self.publish({"a.dat": b"X" + NEW["a.dat"][1:], "b.dat": NEW["b.dat"]})
        list_bytes = self.release(NEW)
        self.serve_list(list_bytes, sign(list_bytes))
        self.attack("altered file", FILE_ALTERED + "a.dat", at_startup=False, fetched=["/files/a.dat"])

    def test_signed_list_without_release_section(self):
        self.publish(NEW)
        list_bytes = self.release(NEW, release=False)
        self.serve_list(list_bytes, sign(list_bytes))
        self.attack("signed list without [Release]", LIST_WITHOUT_RELEASE)

    def test_expired_list(self):
        self.publish(NEW)
        list_bytes = self.release(NEW, expires=int(time.time()) - 60)
        self.serve_list(list_bytes, sign(list_bytes))
        self.attack("expired list", LIST_EXPIRED)

    def test_another_products_list_signed_with_the_same_key(self):
        self.publish(NEW)
        list_bytes = self.release(NEW, product="another-product")
        self.serve_list(list_bytes, sign(list_bytes))
        self.attack("another product's list", LIST_OTHER_PRODUCT)

    def test_mix_and_match(self):
        self.publish(OLD)  # release N's files still on the server
        list_bytes = self.release(NEW)  # under release N+1's list
        self.serve_list(list_bytes, sign(list_bytes))
        self.attack("mix-and-match", FILE_ALTERED + "a.dat", at_startup=False, fetched=["/files/a.dat"])

    def test_rollback_and_a_replayed_serial(self):
        """Release N+1 installs; then release N's signed list and files are served again (rollback), and
        release N+1's serial with other bytes. "Nothing installed" means release N+1 stays."""
        newer = self.release(NEW)
        older = self.release(OLD, serial=self.serial - 1000)
        self.publish(NEW)
        self.serve_list(newer, sign(newer))
        self.write_control(new_ok="0", auto_update="1", need_run="0")
        updater = self.start()
        self.assertEqual(updater.wait_exit(timeout=60), 0, f"boxes: {self.driver.boxes()}")
        self.assertEqual(self.installed(NEW), NEW)

        self.publish(OLD)
        self.serve_list(older, sign(older))
        self.attack("rollback", LIST_OLDER)
        self.session.end_processes()
        other_bytes = newer.replace(b"NewVer=2.0", b"NewVer=2.1")
        self.serve_list(other_bytes, sign(other_bytes))
        self.attack("replayed serial with other bytes", LIST_SAME_SERIAL)

    def test_a_stolen_release_key_and_the_root_keys_way_back(self):
        """The thief signs the highest serial with the stolen key (taken: every later list would be older) and
        cannot raise the epoch with it; the root key's list of epoch 1, at a lower serial, revokes the key
        (taken); the stolen key's lists are refused from then on."""
        stolen = self.release(NEW, serial=9999999999999999999)
        self.take("stolen release key's fast-forward serial", stolen, NEW, sign(stolen, TEST_KEY))
        raised = self.release(OLD, epoch=1)
        self.publish(OLD)
        self.serve_list(raised, sign(raised, TEST_KEY))
        self.attack("release key raising the epoch", LIST_NEEDS_ROOT_KEY)
        self.session.end_processes()
        way_back = self.release(OLD, epoch=1, revoke=[fingerprint(TEST_KEY)])
        self.take("root key's epoch 1 revoking the stolen key", way_back, OLD, sign(way_back, ROOT_KEY))
        self.session.end_processes()
        revoked = self.release(NEW, epoch=1)
        self.publish(NEW)
        self.serve_list(revoked, sign(revoked, TEST_KEY))
        self.attack("list signed with the revoked key", LIST_REVOKED_KEY)

    def test_a_fresh_machine_refuses_an_older_release_than_the_one_installed(self):
        """No release state (as an installer leaves the folder), but release N's signed list and signature lie
        in the program folder: release N-1's signed list is refused as older."""
        installed = self.release(OLD)
        (self.folder.path / "update.txt").write_bytes(installed)
        (self.folder.path / "update.txt.sig").write_bytes(sign(installed))
        self.assertFalse((self.folder.update_dir / "release.state").exists())
        older = self.release(OLD, serial=self.serial - 1000)
        self.publish(OLD)
        self.serve_list(older, sign(older))
        self.attack("fresh machine, older release", LIST_OLDER)

    def test_refused_names(self):
        """Entries the run refuses before any download, in a list that is signed and otherwise sound."""
        rows = [("device name", "NUL.txt", "设备名"),
                ("trailing dot", "a.dat.", "以点或空格结尾的名称"),
                ("wildcard", "*.dat", "含有 Windows 禁用字符的名称"),
                ("the control file as an entry", "Update\\update.txt", "升级程序自己的文件"),
                ("the list through a . part", ".\\update.txt", "升级程序自己的文件"),
                ("the release state through a . part", "Update\\.\\release.state", "升级程序自己的文件"),
                ("a short 8.3 alias", "Update\\RELEAS~1.STA", "8.3 短文件名"),
                ("a kept copy's name", "a.dat.old~", "以升级程序自己的扩展名结尾的名称")]
        for row, entry, refusal in rows:
            with self.subTest(row):
                files = {**NEW, entry: b"the attacker's bytes"}
                self.publish(NEW)
                list_bytes = self.release(files)
                self.serve_list(list_bytes, sign(list_bytes))
                self.attack(row, f"升级列表列出了不允许的项目({refusal}): {entry}", at_startup=False)
                self.session.end_processes()

    # The copy built unsigned on purpose --------------------------------------------------------------

    def test_unsigned_list_on_the_unsigned_build(self):
        """UPDATE_ALLOW_UNSIGNED: an unsigned list is taken, request for request as before the keys."""
        self.folder.exe.write_bytes(self.unsigned_exe)
        self.take("unsigned list on the unsigned build", self.release(NEW), NEW)
        self.assertEqual([r.split(b"\r\n")[0] for r in self.server.requests],
                         [b"GET /update/updatelist.txt HTTP/1.1"])


if __name__ == "__main__":
    unittest.main()
