"""update-pack.exe (under Wine) beside the native update-pack: for the same release folder, Chinese names and
sub-folders included, the same list byte for byte, and with --previous and --compressed the same variant
files too; each one's key and signature taken by the other and by openssl; a name GBK cannot hold refused by
both; check against nginx finding a changed file, and check through the proxy that -x names."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "e2e"))
import pe_fixture  # noqa: E402
import rig  # noqa: E402

NATIVE = [str(Path(os.environ.get("NATIVE_UPDATE_PACK", ROOT / "build" / "native" / "update-pack")))]
WINDOWS = [os.environ.get("WINE_RUN", str(ROOT / "cmake" / "wine-run")),
           str(Path(os.environ.get("UPDATE_PACK_EXE", ROOT / "build" / "windows-x64" / "update-pack.exe")))]
TOOLS = {"native": NATIVE, "windows": WINDOWS}

RELEASE = {"浏览器.exe": b"MZ browser 2.0" * 300, "插件/组件.dll": b"plugin", "readme.txt": b"",
           "sub/深/数据.dat": os.urandom(70_000)}


def run(tool, *args):
    return subprocess.run([*TOOLS[tool], *map(str, args)], capture_output=True, timeout=120,
                          stdin=subprocess.DEVNULL)


def openssl_verifies(public_key, list_path):
    lines = list_path.with_name(list_path.name + ".sig").read_bytes().split(b"\r\n")
    der = list_path.with_name("sig.der")
    der.write_bytes(base64.b64decode(lines[1]))
    result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", str(public_key), "-signature", str(der),
                             str(list_path)], capture_output=True, timeout=60)
    return result.returncode == 0


class BothToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not Path(NATIVE[0]).is_file() or not Path(WINDOWS[1]).is_file():
            raise FileNotFoundError(f"both tools must be built: {NATIVE[0]}, {WINDOWS[1]}")
        cls.work = Path(tempfile.mkdtemp(prefix="upd-pack-both-"))
        for tool in TOOLS:
            result = run(tool, "keygen", cls.work / f"{tool}.pem", cls.work / f"{tool}.pub")
            assert result.returncode == 0, result.stderr
        cls.release = cls.work / "release"
        for name, data in RELEASE.items():
            (cls.release / name).parent.mkdir(parents=True, exist_ok=True)
            (cls.release / name).write_bytes(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def setUp(self):
        self.www = Path(tempfile.mkdtemp(prefix="upd-pack-both-www-"))
        self.addCleanup(shutil.rmtree, self.www, True)
        self.nginx = rig.Nginx(root=self.www).start()
        self.addCleanup(self.nginx.stop)
        (self.www / "files").mkdir()
        for name, data in RELEASE.items():
            self.serve(name, data)

    def serve(self, name, data):
        """At the address the updater asks for: the list's entry, in GBK bytes as nginx takes them."""
        entry = name.replace("/", "\\").encode("gbk")
        Path(os.fsdecode(os.path.join(os.fsencode(self.www / "files"), entry))).write_bytes(data)

    def make(self, tool, out, key):
        out.parent.mkdir(parents=True, exist_ok=True)
        result = run(tool, "make", self.release, "-o", out, "--title", "浏览器", "--version", "2.0",
                     "--url", self.nginx.url("files/"), "--run-file", "浏览器.exe", "--product", "browser",
                     "--serial", "7", "--expires", "4102444800", "--key", key)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return out.read_bytes()

    def check(self, tool, list_bytes, signature, public_key, *options):
        (self.www / "list.txt").write_bytes(list_bytes)
        (self.www / "list.txt.sig").write_bytes(signature)
        result = run(tool, "-q", "check", self.nginx.url("list.txt"), "--key", public_key, *options)
        return result.returncode, result.stdout.decode()

    def test_same_list_and_each_signature_taken_by_the_other_and_by_openssl(self):
        lists = {}
        for tool in TOOLS:
            # Each tool signs with the other's key too: the key files are one format.
            for key_tool in TOOLS:
                path = self.work / f"{tool}-by-{key_tool}" / "list.txt"
                lists[tool, key_tool] = self.make(tool, path, self.work / f"{key_tool}.pem")
                self.assertTrue(openssl_verifies(self.work / f"{key_tool}.pub", path), (tool, key_tool))
        self.assertEqual(len(set(lists.values())), 1)
        self.assertIn("插件\\组件.dll".encode("gbk"), lists["native", "native"])
        self.assertIn("sub\\深\\数据.dat".encode("gbk"), lists["native", "native"])

        for tool, other in (("native", "windows"), ("windows", "native")):
            with self.subTest(checked_by=tool):
                path = self.work / f"{other}-by-{other}" / "list.txt"
                signature = path.with_name("list.txt.sig").read_bytes()
                code, out = self.check(tool, path.read_bytes(), signature, self.work / f"{other}.pub")
                self.assertEqual(code, 0, out)
                self.assertIn(f"ok       signature matches {self.work / f'{other}.pub'}", out)
                self.assertIn("ok       sub\\深\\数据.dat", out)
                # Signed by the other key: refused.
                code, out = self.check(tool, path.read_bytes(), signature, self.work / f"{tool}.pub")
                self.assertEqual(code, 1)
                self.assertIn("PROBLEM  bad signature", out)

    def test_check_finds_a_changed_file(self):
        path = self.work / "changed" / "list.txt"
        self.make("windows", path, self.work / "windows.pem")
        self.serve("插件/组件.dll", b"plugin!")
        code, out = self.check("windows", path.read_bytes(), path.with_name("list.txt.sig").read_bytes(),
                               self.work / "windows.pub")
        self.assertEqual(code, 1)
        self.assertIn("PROBLEM  wrong size or SHA-256: 插件\\组件.dll", out)
        self.assertIn("ok       浏览器.exe", out)

    def test_check_through_the_proxy_given_by_x(self):
        release = self.work / "release-ascii"
        files = {"a.txt": b"a" * 10, "b.bin": os.urandom(5000)}
        for name, data in files.items():
            release.mkdir(exist_ok=True)
            (release / name).write_bytes(data)
            self.serve(name, data)
        path = self.work / "proxied" / "list.txt"
        path.parent.mkdir()
        result = run("native", "make", release, "-o", path, "--title", "t", "--version", "2.0", "--url",
                     self.nginx.url("files/"), "--run-file", "a.txt", "--product", "p", "--key",
                     self.work / "native.pem")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        signature = path.with_name("list.txt.sig").read_bytes()
        asked = sorted(self.nginx.url(name) for name in ("list.txt", "list.txt.sig", "files/a.txt", "files/b.bin"))
        squid = rig.Squid().start()
        self.addCleanup(squid.stop)
        for count, tool in enumerate(TOOLS, start=1):
            with self.subTest(tool=tool):
                code, out = self.check(tool, path.read_bytes(), signature, self.work / "native.pub", "-x",
                                       squid.proxy_url())
                self.assertEqual(code, 0, out)
                # The list, its signature and the files, each asked of the proxy in absolute form.
                entries = squid.wait_log(len(asked) * count)[len(asked) * (count - 1):]
                self.assertEqual(sorted(url for _, _, method, url, _ in entries if method == "GET"), asked, entries)
        squid.halt()
        code, out = self.check("windows", path.read_bytes(), signature, self.work / "native.pub", "-x",
                               squid.proxy_url())
        self.assertEqual(code, 1)
        self.assertIn(f"无法连接代理服务器 {squid.address}", out)

    def test_both_make_the_same_variants_and_skip_them_when_asked_for_none(self):
        old = self.work / "variants-old"
        shutil.copytree(self.release, old)
        data = bytearray(RELEASE["sub/深/数据.dat"])
        data[1000:1010] = b"older data"
        (old / "sub/深/数据.dat").write_bytes(data)
        (old / "程序.exe").write_bytes(pe_fixture.program())
        args = ["--title", "t", "--version", "1", "--url", "http://example/f/", "--run-file", "readme.txt",
                "--product", "p", "--serial", "7", "--expires", "4102444800"]
        lists, folders = {}, {}
        for tool in TOOLS:
            with self.subTest(tool=tool):
                release = folders[tool] = self.work / f"variants-{tool}"
                shutil.copytree(self.release, release)
                (release / "程序.exe").write_bytes(pe_fixture.program(grown=100, growth=40))
                out = self.work / f"variants-{tool}.txt"
                result = run(tool, "make", release, "-o", out, "--previous", old, "--compressed", *args)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                lists[tool] = out.read_bytes()
        self.assertEqual(lists["native"], lists["windows"])
        self.assertIn(b"[Variants]", lists["native"])
        made = {tool: {path.relative_to(folder): path.read_bytes() for path in folder.rglob("*") if path.is_file()}
                for tool, folder in folders.items()}
        self.assertEqual(made["native"], made["windows"])
        patches = {str(path): data for path, data in made["native"].items() if path.suffix == ".patch"}
        self.assertEqual(sorted(name.split(".")[0] for name in patches), ["sub/深/数据", "程序"])
        self.assertTrue(next(data for name, data in patches.items() if name.startswith("程序"))
                        .startswith(b"UPATCHX"), patches.keys())
        self.assertIn(Path("浏览器.exe.gz"), made["native"])

        # Made again without variants: the variant files are not release files.
        lists = {}
        for tool in TOOLS:
            with self.subTest(tool=tool):
                out = self.work / f"variants-again-{tool}.txt"
                result = run(tool, "make", folders["native"], "-o", out, *args)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertIn("skipped  浏览器.exe.gz", result.stdout.decode())
                lists[tool] = out.read_bytes()
        self.assertEqual(lists["native"], lists["windows"])
        self.assertNotIn(b".gz", lists["windows"])

    def test_a_name_gbk_cannot_hold_is_refused_by_both(self):
        release = self.work / "release-yen"
        shutil.copytree(self.release, release, dirs_exist_ok=True)
        (release / "price¥.txt").write_bytes(b"x")
        for tool in TOOLS:
            with self.subTest(tool=tool):
                out = self.work / f"yen-{tool}.txt"
                result = run(tool, "make", release, "-o", out, "--title", "t", "--version", "1",
                             "--url", "http://example/f/", "--run-file", "readme.txt", "--product", "p")
                self.assertEqual(result.returncode, 1)
                self.assertIn('the file name "price¥.txt" cannot be written in GBK', result.stderr.decode())
                self.assertFalse(out.exists())


if __name__ == "__main__":
    unittest.main()
