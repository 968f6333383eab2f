"""update-pack against a real nginx on loopback: keygen, make then check round-trips, and check reports each
kind of problem a published release can have."""

import base64
import gzip
import hashlib
import os
import pty
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "e2e"))
import rig  # noqa: E402  (the rig's nginx; nothing of Wine is touched on import)

UPDATE_PACK = Path(os.environ.get("UPDATE_PACK", ROOT / "build" / "native" / "update-pack"))
# update-pack.exe runs through this (cmake/wine-run) when it is set.
WINE_RUN = [os.environ["WINE_RUN"]] if os.environ.get("WINE_RUN") else []


def listed(data):
    return f"{len(data)},{hashlib.sha256(data).hexdigest()}".encode()


class UpdatePackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not UPDATE_PACK.is_file():
            raise FileNotFoundError(f"{UPDATE_PACK} is not built")
        cls.keys = Path(tempfile.mkdtemp(prefix="upd-pack-keys-"))
        for name in ("publisher", "other"):
            cls.run_pack("keygen", cls.keys / f"{name}.pem", cls.keys / f"{name}.pub", check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    @staticmethod
    def run_pack(*args, check=False):
        result = subprocess.run([*WINE_RUN, str(UPDATE_PACK), *map(str, args)], capture_output=True,
                                timeout=120, stdin=subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise AssertionError(result.stderr.decode())
        return result

    def setUp(self):
        self.www = Path(tempfile.mkdtemp(prefix="upd-pack-www-"))
        self.addCleanup(shutil.rmtree, self.www, True)
        self.nginx = rig.Nginx(root=self.www).start()
        self.addCleanup(self.nginx.stop)
        self.release = Path(tempfile.mkdtemp(prefix="upd-pack-release-"))
        self.addCleanup(shutil.rmtree, self.release, True)
        self.files = {"Browser.exe": b"MZ browser 2.0" * 100, "plugins/a.dll": b"plugin", "readme.txt": b""}
        for name, data in self.files.items():
            (self.release / name).parent.mkdir(parents=True, exist_ok=True)
            (self.release / name).write_bytes(data)
        self.publish()
        self.list_path = self.www / "update" / "updatelist.txt"
        self.list_url = self.nginx.url("update/updatelist.txt")

    def publish(self):
        """The release on the web server, each file at the address the updater asks for: the list's name
        as it stands, sub-folders joined with a backslash."""
        self.served = self.www / "update" / "files"
        shutil.rmtree(self.served, True)
        self.served.mkdir(parents=True)
        for name, data in self.files.items():
            (self.served / name.replace("/", "\\")).write_bytes((self.release / name).read_bytes())

    def make(self, *extra, key="publisher", check=False):
        args = ["make", self.release, "-o", self.list_path, "--title", "浏览器", "--version", "2.0.1",
                "--url", self.nginx.url("update/files/"), "--run-file", "Browser.exe", "--product", "browser",
                *extra]
        if key:
            args += ["--key", self.keys / f"{key}.pem"]
        return self.run_pack(*args, check=check)

    def check(self, key="publisher", product="browser"):
        args = ["check", self.list_url] + (["--key", self.keys / f"{key}.pub"] if key else [])
        args += ["--product", product] if product else []
        result = self.run_pack(*args)
        problems = [line[len("PROBLEM  "):] for line in result.stdout.decode().splitlines()
                    if line.startswith("PROBLEM  ")]
        return result.returncode, problems

    def test_keygen_keeps_the_private_key_to_its_owner(self):
        mode = os.stat(self.keys / "publisher.pem").st_mode & 0o777
        if WINE_RUN:
            # update-pack.exe sets an ACL for the user alone (pack_tests reads it back); Wine keeps it as a
            # Unix mode with the group's bits mirrored from the user's, and none for others.
            self.assertEqual(mode & 0o007, 0)
        else:
            self.assertEqual(mode, 0o600)
        self.assertIn(b"BEGIN PUBLIC KEY", (self.keys / "publisher.pub").read_bytes())
        # An existing key is never written over.
        result = self.run_pack("keygen", self.keys / "publisher.pem", self.keys / "x.pub")
        self.assertNotEqual(result.returncode, 0)

    def test_make_writes_the_whole_list_and_check_finds_nothing_wrong(self):
        expires = int(time.time()) + 30 * 86400
        result = self.make("--serial", "42", "--expires", str(expires))
        self.assertEqual(result.returncode, 0, result.stderr)
        base = self.nginx.url("update/files/").encode()
        expected = (b"[RunData]\r\nTitleStr=" + "浏览器".encode("gbk") + b"\r\nNewVer=2.0.1\r\nURL=" + base +
                    b"\r\nRunFile=Browser.exe\r\nUpdateFileList=Browser.exe,plugins\\a.dll,readme.txt\r\n"
                    b"DeleteFileList=Browser.exe,plugins\\a.dll,readme.txt\r\n\r\n"
                    b"[Release]\r\nProduct=browser\r\nSerial=42\r\nExpires=" + str(expires).encode() + b"\r\n"
                    b"\r\n[Files]\r\n"
                    b"Browser.exe=" + listed(self.files["Browser.exe"]) + b"\r\n"
                    b"plugins\\a.dll=" + listed(b"plugin") + b"\r\nreadme.txt=" + listed(b"") + b"\r\n")
        self.assertEqual(self.list_path.read_bytes(), expected)
        signature = self.list_path.with_name("updatelist.txt.sig").read_bytes().split(b"\r\n")
        self.assertEqual(signature[0], b"ECDSA-P256-SHA256")
        self.assertEqual(self.check(), (0, []))

    def test_state_writes_the_release_state_a_fresh_install_starts_with(self):
        self.make("--serial", "42", check=True)
        state = self.www / "release.state"
        result = self.run_pack("state", self.list_path, "-o", state)
        self.assertEqual(result.returncode, 0, result.stderr)
        digest = hashlib.sha256(self.list_path.read_bytes()).hexdigest()
        self.assertEqual(state.read_bytes(), f"Updater release state 1\r\nbrowser\t42\t{digest}\r\n".encode())
        # A list without [Release] gives no state.
        self.list_path.write_bytes(b"[RunData]\r\nNewVer=1\r\n")
        result = self.run_pack("state", self.list_path, "-o", self.www / "other.state")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"has no [Release] section", result.stderr)
        self.assertFalse((self.www / "other.state").exists())

    def test_a_root_key_raises_the_epoch_and_revokes_and_check_names_the_signing_role(self):
        keys = Path(tempfile.mkdtemp(prefix="upd-pack-root-"))
        self.addCleanup(shutil.rmtree, keys, True)
        result = self.run_pack("keygen", "--root", keys / "root.pem", keys / "root.pub")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("a root key: keep it offline", result.stdout.decode())
        self.assertIn("-DUPDATE_ROOT_KEY=", result.stdout.decode())

        def fingerprint(public_key):
            der = subprocess.run(["openssl", "pkey", "-pubin", "-in", str(public_key), "-outform", "DER"],
                                 capture_output=True, check=True, timeout=60).stdout
            return hashlib.sha256(der).hexdigest()

        revoke = ["--revoke-key", self.keys / "other.pub"]
        for refused, extra, key in [("--revoke-key needs --root-key", revoke, "publisher"),
                                    ("is the root key signing this list",
                                     ["--root-key", keys / "root.pem", "--revoke-key", keys / "root.pub"], None)]:
            result = self.make(*extra, key=key)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(refused, result.stderr.decode())

        result = self.make("--serial", "7", "--epoch", "3", "--root-key", keys / "root.pem", *revoke, key=None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"signed with a root key", result.stdout)
        revoked = fingerprint(self.keys / "other.pub")
        self.assertIn(f"Serial=7\r\nExpires=".encode(), self.list_path.read_bytes())
        self.assertIn(f"\r\nEpoch=3\r\nRevokeKeys={revoked}\r\n\r\n[Files]".encode(), self.list_path.read_bytes())
        # The installer's state starts in the list's epoch, with its revocation.
        result = self.run_pack("state", self.list_path, "-o", self.www / "release.state")
        self.assertEqual(result.returncode, 0, result.stderr)
        digest = hashlib.sha256(self.list_path.read_bytes()).hexdigest()
        self.assertEqual((self.www / "release.state").read_bytes(),
                         f"Updater release state 2\r\nbrowser\t7\t{digest}\t3\t{revoked}\r\n".encode())

        result = self.run_pack("check", self.list_url, "--key", self.keys / "publisher.pub", "--root-key",
                               keys / "root.pub")
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertIn(f"ok       signature matches {keys / 'root.pub'}, a root key (fingerprint "
                      f"{fingerprint(keys / 'root.pub')})", out)
        self.assertIn(f"epoch    3\nrevokes  {revoked}\n", out)
        # Signed with a release key instead, the same list is one the updater refuses.
        der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", str(self.keys / "publisher.pem"),
                              str(self.list_path)], capture_output=True, check=True, timeout=60).stdout
        self.list_path.with_name("updatelist.txt.sig").write_bytes(
            b"ECDSA-P256-SHA256\r\n" + base64.b64encode(der) + b"\r\n")
        result = self.run_pack("check", self.list_url, "--key", self.keys / "publisher.pub", "--root-key",
                               keys / "root.pub")
        self.assertIn(", a release key (fingerprint", result.stdout.decode())
        self.assertEqual(self.check()[1], ["RevokeKeys in a list signed with a release key: updaters refuse it "
                                           "(sign it with a root key)"])
    def test_make_writes_the_channel_and_rollout_and_check_shows_today_share(self):
        start = int(time.time()) - 7 * 86400 // 2
        cases = [(["--channel", "beta", "--rollout-days", "7", "--rollout-start", str(start)],
                  f"Channel=beta\r\nRolloutStart={start}\r\nRolloutDays=7\r\n",
                  "channel beta, rollout 50 % today (a ramp over 7 days from "),
                 (["--rollout", "0"], "Rollout=0\r\n", "channel default, rollout 0 % today (a fixed share)"),
                 ([], "", "channel default, rollout 100 % today (every machine)")]
        for extra, lines, shown in cases:
            with self.subTest(extra=extra):
                result = self.make("--serial", "42", *extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                release = self.list_path.read_bytes().split(b"[Release]\r\n")[1].split(b"\r\n\r\n")[0]
                self.assertTrue((release + b"\r\n").endswith(b"\r\n" + lines.encode()) if lines else
                                release.count(b"\r\n") == 2, release)
                checked = self.run_pack("check", self.list_url, "--key", self.keys / "publisher.pub")
                self.assertEqual(checked.returncode, 0, checked.stdout)
                self.assertIn("release  " + shown, checked.stdout.decode())
        for extra, message in [(["--channel", "be.ta"], "--channel must be"),
                               (["--rollout", "101"], "--rollout must be a percent"),
                               (["--rollout", "5", "--rollout-days", "7"], "--rollout is a fixed share"),
                               (["--rollout-days", "0"], "--rollout-days must be 1 to 3650"),
                               (["--rollout-start", "5"], "--rollout-start needs --rollout-days")]:
            with self.subTest(extra=extra):
                self.list_path.unlink(missing_ok=True)
                result = self.make(*extra)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr.decode())
                self.assertFalse(self.list_path.exists())

    def test_check_shows_a_progress_line_per_file_unless_quiet(self):
        self.make()
        progress = r"^         (Browser\.exe|plugins\\a\.dll|readme\.txt)  \d+(\.\d)? (bytes|KiB)(, .+/s)?$"
        out = self.run_pack("check", self.list_url).stdout.decode().splitlines()
        self.assertEqual(len([line for line in out if re.match(progress, line)]), 3, out)
        out = self.run_pack("-q", "check", self.list_url).stdout.decode()
        self.assertNotIn("         ", out)
        if WINE_RUN:
            return  # Wine gives the program no console for a terminal
        # On a terminal the line is rewritten in place, and kept once its file is done.
        main, secondary = pty.openpty()
        with os.fdopen(main, "rb", buffering=0) as reader:
            process = subprocess.Popen([str(UPDATE_PACK), "check", self.list_url], stdout=secondary,
                                       stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(secondary)
            shown = b""
            try:
                while chunk := reader.read(4096):
                    shown += chunk
            except OSError:  # the terminal's other side closed
                pass
            process.wait(timeout=60)
        self.assertRegex(shown.decode(), r"\r         readme\.txt  0 bytes[^\n]*\r?\n")

    def test_make_defaults_the_serial_to_now_and_the_expiry_to_90_days_and_takes_https(self):
        before = int(time.time())
        result = self.make("--url", "https://updates.example/files/", "--expires", "10d")
        self.assertEqual(result.returncode, 0, result.stderr)
        text = self.list_path.read_bytes()
        self.assertIn(b"URL=https://updates.example/files/\r\n", text)
        serial = int(re.search(rb"\r\nSerial=(\d+)\r\n", text).group(1))
        expires = int(re.search(rb"\r\nExpires=(\d+)\r\n", text).group(1))
        self.assertTrue(before <= serial <= time.time(), serial)
        self.assertTrue(abs(expires - (serial + 10 * 86400)) <= 2, expires - serial)
        self.make()
        text = self.list_path.read_bytes()
        serial = int(re.search(rb"\r\nSerial=(\d+)\r\n", text).group(1))
        expires = int(re.search(rb"\r\nExpires=(\d+)\r\n", text).group(1))
        self.assertTrue(abs(expires - (serial + 90 * 86400)) <= 2, expires - serial)

    def test_the_signature_verifies_with_openssl_itself(self):
        self.make()
        signature = self.list_path.with_name("updatelist.txt.sig").read_bytes().split(b"\r\n")[1]
        der = self.www / "sig.der"
        import base64
        der.write_bytes(base64.b64decode(signature))
        result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", str(self.keys / "publisher.pub"),
                                 "-signature", str(der), str(self.list_path)], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_make_refuses_what_the_updater_could_not_use(self):
        cases = [
            (["--title", "😀"], "cannot be written in GBK"),
            (["--run-file", "Missing.exe"], "not in the release folder"),
            (["--url", "http://example/files"], "end with /"),
            (["--url", "ftp://example/files/"], "must start with http:// or https://"),
            (["--product", "two words"], "--product must be"),
            (["--serial", "12a"], "--serial must be"),
            (["--expires", "1000"], "--expires lies in the past"),
            (["--expires", "soon"], "--expires must be"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                args = ["make", self.release, "-o", self.www / "x.txt", "--title", "t", "--version", "1",
                        "--url", "http://example/f/", "--run-file", "Browser.exe", "--product", "browser",
                        "--serial", "1", "--expires", "30d"]
                for i in range(0, len(extra), 2):
                    args[args.index(extra[i]) + 1] = extra[i + 1]
                result = self.run_pack(*args)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr.decode())
                self.assertFalse((self.www / "x.txt").exists())
        (self.release / "a,b.txt").write_bytes(b"x")
        result = self.make()
        self.assertIn("holds \",\" or \"=\"", result.stderr.decode())
        (self.release / "a,b.txt").unlink()
        # Names the updater refuses as entries, however they are spelled.
        for name, refusal in [("update.txt", "one of the updater's own files"),
                              ("Update/release.state", "one of the updater's own files"),
                              ("Update/RELEAS~1.STA", "a short 8.3 alias"),
                              ("PROGRA~1/a.dll", "a short 8.3 alias"),
                              ("a.dll.old~", "a name ending in one of the updater's own suffixes"),
                              ("plugins/a.dll~patch", "a name ending in one of the updater's own suffixes")]:
            with self.subTest(name=name):
                (self.release / name).parent.mkdir(parents=True, exist_ok=True)
                (self.release / name).write_bytes(b"x")
                result = self.make(check=False)
                (self.release / name).unlink()
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"the file name \"{name}\" is {refusal}", result.stderr.decode())
        self.make(check=True)

    def test_check_reports_each_problem(self):
        self.make()
        good_list = self.list_path.read_bytes()
        signature_path = self.list_path.with_name("updatelist.txt.sig")
        good_signature = signature_path.read_bytes()

        def served(list_bytes, signature=good_signature, resign=False):
            self.list_path.write_bytes(list_bytes)
            if resign:
                subprocess.run(["openssl", "dgst", "-sha256", "-sign", str(self.keys / "publisher.pem"), "-out",
                                str(self.www / "s.der"), str(self.list_path)], check=True, timeout=60)
                import base64
                signature = b"ECDSA-P256-SHA256\r\n" + base64.b64encode((self.www / "s.der").read_bytes()) + b"\r\n"
            if signature is None:
                signature_path.unlink(missing_ok=True)
            else:
                signature_path.write_bytes(signature)

        browser = self.served / "Browser.exe"

        def entry(name):
            """The list with its last UpdateFileList entry renamed."""
            return good_list.replace(b"readme.txt\r\n", name + b"\r\n", 1)

        cases = [
            ("list altered", lambda: served(good_list.replace(b"2.0.1", b"2.0.2")), "bad signature"),
            ("unsigned", lambda: served(good_list, None), "not signed"),
            ("another key", lambda: (self.make(key="other")), "bad signature"),
            ("missing file", lambda: (served(good_list), (self.served / "readme.txt").unlink()),
             "missing readme.txt: HTTP/1.1 404 Not Found"),
            ("wrong size", lambda: (served(good_list), browser.write_bytes(self.files["Browser.exe"] + b"!")),
             "wrong size or SHA-256: Browser.exe"),
            ("altered file", lambda: (served(good_list), browser.write_bytes(b"N" + self.files["Browser.exe"][1:])),
             "wrong size or SHA-256: Browser.exe"),
            ("no hash", lambda: served(good_list.replace(b"readme.txt=", b"other.txt="), resign=True),
             "no size and SHA-256 in [Files]: readme.txt"),
            ("no release section", lambda: served(re.sub(rb"\[Release\]\r\n(.*\r\n){3}\r\n", b"", good_list),
                                                  resign=True),
             "no [Release] section"),
            ("another product", lambda: served(good_list.replace(b"Product=browser", b"Product=editor"),
                                               resign=True),
             "the list is for product editor, not browser"),
            ("expired", lambda: self.make("--expires", str(int(time.time()) + 2)) and time.sleep(3),
             "the list expired on "),
            ("expires within 14 days", lambda: self.make("--expires", "13d"), "the list expires in less than 14 days"),
            ("list over the cap", lambda: served(good_list + b";" * (1024 * 1024), resign=True),
             "the list is larger than the 1024 KiB the updater takes"),
            ("signature over the cap", lambda: served(good_list, good_signature + b" " * 4096),
             "the signature file is larger than the 4096 bytes"),
            ("not GBK", lambda: served(good_list.replace(b"NewVer=2.0.1", b"NewVer=2.0\xff"), resign=True),
             "NewVer is not valid GBK text: 2.0\\xFF"),
            ("own file through a . part", lambda: served(entry(b".\\update.txt"), resign=True),
             "refused name, one of the updater's own files: .\\update.txt"),
            ("own file through an empty part", lambda: served(entry(b"Update\\\\install.journal"), resign=True),
             "refused name, one of the updater's own files: Update\\\\install.journal"),
            ("short alias", lambda: served(entry(b"Update\\RELEAS~1.STA"), resign=True),
             "refused name, a short 8.3 alias: Update\\RELEAS~1.STA"),
            ("own suffix", lambda: served(entry(b"a.dll.old~"), resign=True),
             "refused name, a name ending in one of the updater's own suffixes: a.dll.old~"),
            ("own file to delete", lambda: served(good_list.replace(b"DeleteFileList=", b"DeleteFileList=.\\release.state,"),
                                                  resign=True),
             "DeleteFileList names one of the updater's own files, which the updater skips: .\\release.state"),
            ("run file not listed", lambda: served(good_list.replace(b"RunFile=Browser.exe", b"RunFile=Other.exe"),
                                                   resign=True),
             "RunFile Other.exe is not in UpdateFileList"),
        ]
        for name, arrange, message in cases:
            with self.subTest(name):
                self.publish()
                served(good_list)
                arrange()
                code, problems = self.check()
                self.assertEqual(code, 1)
                self.assertTrue(any(message in problem for problem in problems), problems)

    def test_check_refuses_a_huge_list_without_holding_it(self):
        self.make()
        with open(self.list_path, "r+b") as served_list:
            served_list.truncate(100 * 1024 * 1024)
        process = subprocess.Popen([*WINE_RUN, str(UPDATE_PACK), "check", self.list_url], stdout=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        output = process.stdout.read().decode()
        process.stdout.close()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(process.returncode, 1)
        self.assertIn("PROBLEM  the list is larger than the 1024 KiB the updater takes", output)
        if not WINE_RUN:
            # ru_maxrss is in KiB: the tool's peak stays far below the 100 MiB the server offered.
            self.assertLess(usage.ru_maxrss, 64 * 1024)

    def test_previous_releases_give_patches_and_compressed_copies_that_check_applies(self):
        rng = random.Random(16)
        old = bytes(rng.randrange(256) for _ in range(20000))
        new = old[:5000] + b"changed" + old[5007:15000] + b"inserted" + old[15000:]
        text = b"".join(b"line %d of the manual\r\n" % i for i in range(400))
        self.files = {"Browser.exe": new, "plugins/a.dll": b"plugin", "doc/manual.txt": text}
        shutil.rmtree(self.release)
        releases = {"now": self.files,
                    "1.0": {"Browser.exe": old, "plugins/a.dll": b"plugin", "doc/manual.txt": text[:-10]},
                    "1.0 again": {"Browser.exe": old},
                    "2.0 as now": {"Browser.exe": new}}
        folders = {}
        for label, files in releases.items():
            folder = self.release if label == "now" else Path(tempfile.mkdtemp(prefix="upd-pack-prev-"))
            self.addCleanup(shutil.rmtree, folder, True)
            for name, data in files.items():
                (folder / name).parent.mkdir(parents=True, exist_ok=True)
                (folder / name).write_bytes(data)
            folders[label] = folder
        # One expiry for every make: "30d" would differ once a second passes between them.
        expires = str(int(time.time()) + 30 * 86400)
        self.make("--serial", "7", "--expires", expires, check=True)
        plain = self.list_path.read_bytes()
        previous = [arg for label in ("1.0", "1.0 again", "2.0 as now") for arg in ("--previous", folders[label])]
        self.make("--serial", "7", "--expires", expires, *previous, check=True)
        listed = self.list_path.read_bytes()
        self.assertTrue(listed.startswith(plain), "the lines before [Variants] are as without them")

        old_hash = hashlib.sha256(old).hexdigest()
        patch = self.release / f"Browser.exe.{old_hash[:16]}.patch"
        gz = self.release / "doc" / "manual.txt.gz"
        text_patch = self.release / "doc" / f"manual.txt.{hashlib.sha256(text[:-10]).hexdigest()[:16]}.patch"
        # One patch per earlier version that differs; a compressed copy only where it saves; a patch only where
        # it beats the cheapest other way.
        self.assertEqual(listed[len(plain):],
                         b"\r\n[Variants]\r\nBrowser.exe|" + old_hash.encode() + b"=" + listed_value(patch) +
                         b"\r\ndoc\\manual.txt|gz=" + listed_value(gz) + b"\r\n" +
                         b"doc\\manual.txt|" + hashlib.sha256(text[:-10]).hexdigest().encode() + b"=" +
                         listed_value(text_patch) + b"\r\n")
        self.assertLess(patch.stat().st_size, 200)
        self.assertEqual(gzip.decompress(gz.read_bytes()), text)
        self.assertEqual(sorted(p.name for p in self.release.rglob("*")),
                         sorted(["Browser.exe", patch.name, "plugins", "a.dll", "doc", "manual.txt", gz.name,
                                 text_patch.name]))

        # Made again from the same folder, the variants of the first make are not taken for files.
        result = self.make("--serial", "7", "--expires", expires, *previous, check=True)
        self.assertEqual(self.list_path.read_bytes(), listed)
        self.assertIn(b"skipped  " + patch.name.encode(), result.stdout)

        self.publish_all()
        code, problems = self.check_with("--previous", folders["1.0"])
        self.assertEqual((code, problems), (0, []))
        self.assertEqual(self.last_check.stdout.decode().count(".patch\n"), 2)
        out = self.last_check.stdout.decode()
        self.assertIn(f"ok       Browser.exe.{old_hash[:16]}.patch", out)
        self.assertIn("ok       doc\\manual.txt.gz", out)
        # Without the earlier release, check can still say the patch is served as listed.
        self.assertEqual(self.check_with()[0], 0)
        self.assertIn("not applied (no --previous folder holds its source)", self.last_check.stdout.decode())

        served_patch = self.served / patch.name
        damaged = bytearray(served_patch.read_bytes())
        damaged[len(damaged) // 2] ^= 0x20
        served_patch.write_bytes(bytes(damaged))
        code, problems = self.check_with("--previous", folders["1.0"])
        self.assertEqual(code, 1)
        self.assertIn(f"wrong size or SHA-256: {patch.name} (the served variant is not the one listed)", problems)

    def publish_all(self):
        """Every file of the release folder, variants too, served under its list name."""
        shutil.rmtree(self.served, True)
        self.served.mkdir(parents=True)
        for path in self.release.rglob("*"):
            if path.is_file():
                (self.served / str(path.relative_to(self.release)).replace("/", "\\")).write_bytes(path.read_bytes())

    def check_with(self, *extra):
        self.last_check = self.run_pack("check", self.list_url, "--key", self.keys / "publisher.pub",
                                        "--product", "browser", *extra)
        problems = [line[len("PROBLEM  "):] for line in self.last_check.stdout.decode().splitlines()
                    if line.startswith("PROBLEM  ")]
        return self.last_check.returncode, problems


def listed_value(path):
    return listed(path.read_bytes())


if __name__ == "__main__":
    unittest.main()
