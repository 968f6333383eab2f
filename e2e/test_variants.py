"""Smaller updates in the Windows program: a release made by update-pack with --previous, served by nginx.
Each file takes the cheapest way that applies (a patch from the installed version, an executable's among
them, the compressed copy, the file whole); a damaged variant falls back without a box; a list without
[Variants] behaves as before."""

import hashlib
import os
import random
import re
import subprocess
import unittest
from pathlib import Path

import pe_fixture
import rig
from run_helpers import HOST, RunFixture, folder_files, leftovers

UPDATE_PACK = Path(os.environ.get("UPDATE_PACK", rig.ROOT / "build" / "native" / "update-pack"))


def versions():
    """Three releases: app.dll changes a little each time (random bytes: nothing to compress), app.exe is a
    program whose function 100 grows each time (every call to a function after it changes), manual.txt is
    text, the host program stays the same."""
    rng = random.Random(16)
    code = bytearray(rng.randrange(256) for _ in range(300_000))
    manual = b"".join(b"line %d of the manual\r\n" % i for i in range(5000))
    releases = []
    for version in range(3):
        code[1000 + 50_000 * version:1010 + 50_000 * version] = b"version %d" % version + b"!"
        releases.append({"app.dll": bytes(code), "app.exe": pe_fixture.program(grown=100, growth=16 * version),
                         "manual.txt": manual + b"release %d\r\n" % version, HOST: b"the host program"})
    return releases


class VariantsTest(RunFixture):
    def setUp(self):
        super().setUp()
        if not UPDATE_PACK.is_file():
            raise FileNotFoundError(f"{UPDATE_PACK} is not built (the native preset)")
        self.releases = versions()
        earlier = []
        for index, files in enumerate(self.releases[:2]):
            folder = self.www / f"release-{index}"
            folder.mkdir()
            for name, data in files.items():
                (folder / name).write_bytes(data)
            earlier += ["--previous", folder]
        self.publish(self.releases[2])
        result = subprocess.run(
            [str(UPDATE_PACK), "make", self.www / "files", "-o", self.www / "list.txt", "--title", "Tarsel",
             "--version", "3.0", "--url", self.nginx.url("files/"), "--run-file", HOST, "--product", "e2e",
             *earlier], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.list_bytes = (self.www / "list.txt").read_bytes()
        self.server = rig.ScriptedServer()
        self.addCleanup(self.server.close)

    def patch_of(self, name, version):
        return f"/files/{name}.{hashlib.sha256(self.releases[version][name]).hexdigest()[:16]}.patch"

    def run_from(self, installed, list_bytes=None):
        self.install(installed)
        self.server.add(rig.http_response(body=list_bytes or self.list_bytes))
        self.write_control(new_ok="0", auto_update="1", need_run="0")
        updater = self.start()
        if updater.wait_exit(timeout=90) != 0:
            self.fail(self.how_it_ended(updater))
        self.assertEqual(self.installed(self.releases[2]), self.releases[2])
        self.assertEqual(leftovers(self.folder.path), [])
        self.assertEqual([name for name in folder_files(self.folder.update_dir, skip=()) if "~" in name], [])

    def test_from_the_release_before_only_patches_travel(self):
        self.run_from(self.releases[1])
        self.assertEqual(self.fetched(), [self.patch_of("app.dll", 1), self.patch_of("app.exe", 1),
                                          self.patch_of("manual.txt", 1)])
        # The program's patch is the executable's kind, which Update.exe applied.
        served = self.www / "files" / self.patch_of("app.exe", 1).split("/")[-1]
        self.assertTrue(served.read_bytes().startswith(b"UPATCHX\0"))

    def test_from_two_releases_before_each_file_takes_its_own_patch(self):
        self.run_from(self.releases[0])
        self.assertEqual(self.fetched(), [self.patch_of("app.dll", 0), self.patch_of("app.exe", 0),
                                          self.patch_of("manual.txt", 0)])

    def test_from_an_unknown_version_the_compressed_copies_or_the_files_whole(self):
        self.run_from({"app.dll": b"a build nobody published", "app.exe": b"MZ?", "manual.txt": b"?",
                       HOST: b"the host program"})
        self.assertEqual(self.fetched(), ["/files/app.dll", "/files/app.exe.gz", "/files/manual.txt.gz"])

    def test_a_file_the_user_altered_travels_whole_the_rest_by_patches(self):
        altered = dict(self.releases[1], **{"app.dll": b"X" + self.releases[1]["app.dll"][1:]})
        self.run_from(altered)
        self.assertEqual(self.fetched(), ["/files/app.dll", self.patch_of("app.exe", 1),
                                          self.patch_of("manual.txt", 1)])

    def test_a_damaged_patch_falls_back_to_the_compressed_copy_with_no_box(self):
        served = self.www / "files" / self.patch_of("manual.txt", 1).split("/")[-1]
        damaged = bytearray(served.read_bytes())
        damaged[len(damaged) // 2] ^= 0x20
        served.write_bytes(bytes(damaged))
        self.run_from(self.releases[1])
        self.assertEqual(self.fetched(), [self.patch_of("app.dll", 1), self.patch_of("app.exe", 1),
                                          self.patch_of("manual.txt", 1), "/files/manual.txt.gz"])
        log = (self.folder.update_dir / "update.log").read_bytes().decode("utf-8")
        self.assertRegex(log, r"run: manual\.txt by manual\.txt\.[0-9a-f]{16}\.patch: failed")

    def test_a_list_without_the_section_fetches_every_changed_file_whole(self):
        plain = re.sub(rb"\r\n\[Variants\]\r\n.*", b"", self.list_bytes, flags=re.S)
        self.assertNotEqual(plain, self.list_bytes)
        self.run_from(self.releases[1], plain)
        self.assertEqual(self.fetched(), ["/files/app.dll", "/files/app.exe", "/files/manual.txt"])


if __name__ == "__main__":
    unittest.main()
