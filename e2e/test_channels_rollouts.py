"""Channels and staged rollouts in the Windows program, built with a test key: a machine inside the share
updates; one outside it, one after a halt and one that has the listed release installed are told they are up
to date, with nothing fetched and the host program running on; a beta machine fetches the beta list."""

import re
import time
import unittest

import rig
from run_helpers import HOST, HostLog
from signed_lists import LIST_OLDER, PRODUCT, SignedRunFixture, release_list, sign

UP_TO_DATE = "程序已经是最新版本，无需升级。"


class ChannelsAndRolloutsTest(SignedRunFixture):
    def setUp(self):
        super().setUp()
        self.new = {"a.dat": b"new a", HOST: rig.SAMPLE_HOST_EXE.read_bytes()}
        self.install({"a.dat": b"old a", HOST: rig.SAMPLE_HOST_EXE.read_bytes()})
        self.publish(self.new)

    def signed_list(self, serial, **release):
        """The new release's list with these [Release] values beyond Product, Serial and Expires."""
        values = {"Product": PRODUCT, "Serial": serial, "Expires": int(time.time()) + 86400, **release}
        return (release_list(self.list_values(list(self.new)), self.new, release=False) +
                rig.ini_bytes(values, section="Release"))

    def serve(self, list_bytes):
        self.server.add(rig.http_response(body=list_bytes))
        self.server.add(rig.http_response(body=sign(list_bytes)))

    def with_bucket(self, bucket):
        (self.folder.update_dir / "release.state").write_bytes(
            f"Updater release state 1\r\nrollout bucket\t{bucket}\r\n".encode())

    def list_requests(self):
        return [r.split(b"\r\n")[0].decode() for r in self.server.requests]

    def expect_up_to_date(self, installed_list):
        """The plain box; nothing fetched beyond the list and its signature, nothing installed, the program
        folder's list as it was, and the host program still running, never asked to close."""
        host = self.start_host()
        updater = self.start()
        box = self.wait_box(updater)
        self.assertEqual(box["caption"], "系统提示")
        self.assertEqual(box["texts"], [UP_TO_DATE], box)
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=60), 0)
        self.assertEqual(self.fetched(), [])
        self.assertEqual(len(self.list_requests()), 2)
        self.assertEqual(self.installed(["a.dat"]), {"a.dat": b"old a"})
        self.assertEqual(self.folder.update_list.read_bytes() if self.folder.update_list.exists() else None,
                         installed_list)
        self.assertIsNone(host.poll())
        self.assertEqual(HostLog(self.folder.path).events("WM_CLOSE"), [])

    def test_a_machine_inside_the_share_updates(self):
        self.with_bucket(4)
        self.serve(self.signed_list(100, Rollout=5))
        self.write_control(new_ok="0", auto_update="1", need_run="0")
        updater = self.start()
        self.assertEqual(updater.wait_exit(timeout=60), 0, f"boxes: {self.driver.boxes()}")
        self.assertEqual(self.installed(["a.dat"]), {"a.dat": b"new a"})
        self.assertEqual(self.fetched(), ["/files/a.dat"])

    def test_a_machine_outside_the_share_is_up_to_date(self):
        self.with_bucket(5)
        self.serve(self.signed_list(100, Rollout=5))
        self.write_control(new_ok="0", auto_update="0", need_run="0")
        self.expect_up_to_date(None)

    def test_a_halt_stops_a_machine_that_had_not_updated(self):
        self.with_bucket(30)
        self.serve(self.signed_list(101, Rollout=0))
        self.write_control(new_ok="0", auto_update="0", need_run="0")
        self.expect_up_to_date(None)
        # The list from before the halt, which reached bucket 30, is refused when played back.
        self.serve(self.signed_list(100, Rollout=50))
        updater = self.start()
        box = self.wait_box(updater)
        self.assert_error_box(box, "^" + re.escape(LIST_OLDER) + "$")
        self.dismiss(box)
        self.assertEqual(self.installed(["a.dat"]), {"a.dat": b"old a"})

    def test_a_beta_machine_takes_the_beta_list_from_its_own_address(self):
        self.serve(self.signed_list(100, Channel="beta"))
        self.write_control(new_ok="0", auto_update="1", need_run="0", Channel="beta")
        updater = self.start()
        self.assertEqual(updater.wait_exit(timeout=60), 0, f"boxes: {self.driver.boxes()}")
        self.assertEqual(self.list_requests(), ["GET /update/updatelist.beta.txt HTTP/1.1",
                                                "GET /update/updatelist.beta.txt.sig HTTP/1.1"])
        self.assertEqual(self.installed(["a.dat"]), {"a.dat": b"new a"})

    def test_the_installed_release_is_up_to_date_and_the_host_runs_on(self):
        listed = self.signed_list(100)
        self.folder.update_list.write_bytes(listed)
        (self.folder.path / "update.txt.sig").write_bytes(sign(listed))
        self.serve(listed)
        self.write_control(new_ok="0", auto_update="0", need_run="0")
        self.expect_up_to_date(listed)


if __name__ == "__main__":
    unittest.main()
