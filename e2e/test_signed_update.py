"""Signed update lists and listed hashes in the Windows program (CNG), built with a test key: a signed
release installs and leaves unchanged files alone; an altered or unsigned list and an altered file are refused
with their message and nothing installed."""

import os
import re
import unittest

import rig
from run_helpers import leftovers
from signed_lists import (BACKUP_KEY, FILE_ALTERED, LIST_BAD_SIGNATURE, LIST_UNSIGNED, TEST_KEY,
                          SignedRunFixture, new_key, release_list, sign)


class SignedUpdateTest(SignedRunFixture):
    def signed_list(self, files):
        return release_list(self.list_values(list(files)), files)

    def serve_list(self, list_bytes, signature):
        self.server.add(rig.http_response(body=list_bytes))
        self.server.add(rig.http_response(body=signature) if signature is not None
                        else rig.http_response(status="404 Not Found"))

    def run_to_end(self):
        updater = self.start()
        try:
            return updater, updater.wait_exit(timeout=60)
        except TimeoutError:
            return updater, None

    def run_signed_release(self, new, key=TEST_KEY):
        """Serves a list of new signed with key (its files on nginx), runs the update to its end and checks
        that it installed them; returns the list's bytes."""
        self.publish(new)
        list_bytes = self.signed_list(new)
        self.serve_list(list_bytes, sign(list_bytes, key))
        self.write_control(new_ok="0", auto_update="1", need_run="0")

        updater, code = self.run_to_end()

        self.assertEqual(code, 0, f"boxes: {self.driver.boxes()}")
        self.assertEqual(self.installed(new), new)
        return list_bytes

    def test_signed_release_installs_and_unchanged_files_do_not_travel(self):
        new = {"a.dat": os.urandom(30_000), "b.dat": b"unchanged b", "c.dat": b"new c"}
        self.install({"a.dat": b"old a", "b.dat": new["b.dat"], "c.dat": b"old c"})
        list_bytes = self.run_signed_release(new)
        self.assertEqual(self.fetched(), ["/files/a.dat", "/files/c.dat"])  # b.dat already in place
        self.assertEqual(self.folder.update_list.read_bytes(), list_bytes)
        # The signature stays beside the list, for the next start that reads the list without fetching it.
        self.assertTrue((self.folder.path / "update.txt.sig").read_bytes().startswith(b"ECDSA-P256-SHA256\r\n"))
        self.assertEqual([r.split(b"\r\n")[0] for r in self.server.requests],
                         [b"GET /update/updatelist.txt HTTP/1.1", b"GET /update/updatelist.txt.sig HTTP/1.1"])
        self.assertEqual(leftovers(self.folder.path), [])

    def test_refused_lists_show_their_message_and_install_nothing(self):
        new = {"a.dat": b"new a"}
        list_bytes = self.signed_list(new)
        altered = bytearray(list_bytes)
        altered[12] ^= 0x01
        other_key = new_key(self.www)
        cases = [("altered by one byte", bytes(altered), sign(list_bytes), LIST_BAD_SIGNATURE),
                 ("signed with another key", list_bytes, sign(list_bytes, other_key), LIST_BAD_SIGNATURE),
                 ("unsigned", list_bytes, None, LIST_UNSIGNED)]
        self.publish(new)
        for name, served, signature, message in cases:
            with self.subTest(name):
                self.install({"a.dat": b"old a"})
                self.serve_list(served, signature)
                self.write_control(new_ok="0", auto_update="1", need_run="0")
                updater = self.start()
                box = self.wait_box(updater)
                self.assert_error_box(box, "^" + re.escape(message))
                self.dismiss(box)
                self.assertEqual(self.installed(new), {"a.dat": b"old a"})
                self.assertFalse(self.folder.update_list.exists())
                self.assertEqual(self.fetched(), [])
                updater.process.kill()
                self.session.end_processes()

    def test_an_altered_file_ends_the_run_naming_it(self):
        new = {"a.dat": b"new a" * 1000, "b.dat": b"new b"}
        self.install({"a.dat": b"old a", "b.dat": b"old b"})
        self.publish({"a.dat": new["a.dat"], "b.dat": b"new c"})  # b.dat altered by one byte on the server
        list_bytes = self.signed_list(new)
        self.serve_list(list_bytes, sign(list_bytes))
        self.write_control(new_ok="0", auto_update="1", need_run="0")

        updater = self.start()
        box = self.wait_box(updater)
        self.assert_error_box(box, "^" + re.escape(FILE_ALTERED + "b.dat") + "$")
        self.dismiss(box)
        self.assertEqual(self.installed(new), {"a.dat": b"old a", "b.dat": b"old b"})

    def test_a_list_signed_with_the_backup_key_installs(self):
        """The copy carries the publisher's key and a backup: the way a maker rotates keys."""
        self.install({"a.dat": b"old a"})
        self.run_signed_release({"a.dat": b"new a"}, key=BACKUP_KEY)

    def test_a_list_naming_the_updater_replaces_it_and_the_next_start_removes_the_old_copy(self):
        """How a maker ships an Update.exe built with a new key: the running updater is renamed aside; the
        next start of the new one removes the kept copy."""
        new_updater = self.folder.exe.read_bytes() + b"\0next release"  # still the same program
        self.install({"a.dat": b"old a"})
        self.run_signed_release({"Update.exe": new_updater, "a.dat": b"new a"})
        kept = self.folder.path / "Update.exe.old~"
        print(f"the replaced updater's kept copy after the run: {'present' if kept.exists() else 'gone'}")
        self.write_control(new_ok="1", auto_update="0", need_run="0")
        second = self.start()
        self.wait_main_window(second)
        self.assertFalse(kept.exists())
        self.assertEqual(leftovers(self.folder.path), [])

    def test_a_build_without_a_key_takes_a_list_with_hashes_as_before(self):
        os.replace(self.folder.exe.with_suffix(".unsigned"), self.folder.exe)
        new = {"a.dat": b"new a", "b.dat": b"new b"}
        self.install({"a.dat": b"old a", "b.dat": b"old b"})
        self.publish(new)
        self.folder.update_list.write_bytes(self.signed_list(new))  # no .sig beside it
        self.write_control(new_ok="1", auto_update="1", need_run="0")

        updater, code = self.run_to_end()

        self.assertEqual(code, 0, f"boxes: {self.driver.boxes()}")
        self.assertEqual(self.installed(new), new)
        self.assertEqual(self.fetched(), ["/files/a.dat", "/files/b.dat"])


if __name__ == "__main__":
    unittest.main()
