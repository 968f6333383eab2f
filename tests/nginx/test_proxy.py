"""update-get through a real squid on loopback to a real nginx: the list and files in absolute form over one
kept connection, https through a CONNECT tunnel with the certificate checked against the origin, no_proxy
going direct, Basic authentication, and a proxy that is not there."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "tls"))
import rig  # noqa: E402
from test_https import Certificates, TlsNginx, nginx_server  # noqa: E402

UPDATE_GET = Path(os.environ.get("UPDATE_GET", ROOT / "build" / "native" / "update-get"))
UPDATE_PACK = Path(os.environ.get("UPDATE_PACK", ROOT / "build" / "native" / "update-pack"))
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                   "NO_PROXY")


class ThroughSquid(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not UPDATE_GET.is_file():
            raise FileNotFoundError(f"{UPDATE_GET} is not built")
        cls.work = Path(tempfile.mkdtemp(prefix="upd-proxy-"))
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.www = cls.work / "www"
        cls.files = {"update/updatelist.txt": rig.ini_bytes({"NewVer": "2.0", "URL": "files/"}),
                     "update/files/a.dll": os.urandom(3 * 1024 * 1024 + 17),
                     "update/files/b.txt": b"b" * 4096}
        for name, data in cls.files.items():
            (cls.www / name).parent.mkdir(parents=True, exist_ok=True)
            (cls.www / name).write_bytes(data)
        # A test authority that only update-get's OpenSSL trusts, through SSL_CERT_FILE.
        cls.certs = Certificates(cls.work, rig.free_port())
        cls.tls_ports = {"good": rig.free_port(), "wrong_name": rig.free_port()}
        blocks = {name: (port, nginx_server(port, *getattr(cls.certs, name))) for name, port in cls.tls_ports.items()}
        cls.nginx = TlsNginx(cls.www, blocks)
        cls.nginx.start()
        cls.addClassCleanup(cls.nginx.stop)

    def setUp(self):
        self.out = Path(tempfile.mkdtemp(prefix="upd-proxy-out-"))
        self.addCleanup(shutil.rmtree, self.out, True)

    def squid(self, **options):
        squid = rig.Squid(connect_ports=self.tls_ports.values(), **options).start()
        self.addCleanup(squid.stop)
        return squid

    def update_get(self, *urls, proxy=None, environment=None):
        env = {key: value for key, value in os.environ.items() if key not in PROXY_VARIABLES}
        env["SSL_CERT_FILE"] = str(self.work / "trusted.crt")
        env.update(environment or {})
        options = ["-x", proxy] if proxy is not None else []
        result = subprocess.run([str(UPDATE_GET), *options, "-o", str(self.out), *urls], capture_output=True,
                                timeout=120, stdin=subprocess.DEVNULL, env=env)
        return result.returncode, result.stderr.decode("gbk", errors="replace").strip()

    def http_urls(self):
        return [self.nginx.url(name) for name in self.files]

    def assert_fetched(self):
        self.assertEqual({p.name: p.read_bytes() for p in self.out.iterdir()},
                         {Path(name).name: data for name, data in self.files.items()})

    def test_list_and_files_in_absolute_form_over_one_connection(self):
        squid = self.squid()
        self.assertEqual(self.update_get(*self.http_urls(), proxy=squid.proxy_url()), (0, ""))
        self.assert_fetched()
        entries = squid.wait_log(3)
        self.assertEqual([(status, method, url) for _, status, method, url, _ in entries],
                         [("200", "GET", url) for url in self.http_urls()])
        self.assertEqual(len({port for port, *_ in entries}), 1, entries)

    def test_https_through_a_tunnel_checked_against_the_origin(self):
        squid = self.squid()
        good = [f"https://localhost:{self.tls_ports['good']}/{name}" for name in self.files]
        self.assertEqual(self.update_get(*good, environment={"https_proxy": squid.proxy_url()}), (0, ""))
        self.assert_fetched()
        entries = squid.wait_log(1)
        self.assertEqual([(status, method, url) for _, status, method, url, _ in entries],
                         [("200", "CONNECT", f"localhost:{self.tls_ports['good']}")])
        # Through the tunnel the origin's certificate must name the origin.
        status, message = self.update_get(f"https://localhost:{self.tls_ports['wrong_name']}/update/files/b.txt",
                                          environment={"https_proxy": squid.proxy_url()})
        self.assertEqual(status, 1)
        self.assertIn(f"localhost:{self.tls_ports['wrong_name']}", message)
        self.assertIn("the server's certificate is for another name", message)
        self.assertIn("CONNECT", [method for _, _, method, *_ in squid.wait_log(2)])

    def test_no_proxy_goes_direct(self):
        squid = self.squid()
        environment = {"http_proxy": squid.proxy_url(), "no_proxy": "localhost,127.0.0.1"}
        self.assertEqual(self.update_get(*self.http_urls(), environment=environment), (0, ""))
        self.assert_fetched()
        # The same variables without the bypass reach squid: its log is the witness that it saw nothing before.
        del environment["no_proxy"]
        self.assertEqual(self.update_get(self.http_urls()[0], environment=environment), (0, ""))
        self.assertEqual([url for _, _, _, url, _ in squid.wait_log(1)], [self.http_urls()[0]])

    def test_basic_authentication(self):
        squid = self.squid(users={"ann": "right horse"})
        url = self.http_urls()[0]
        self.assertEqual(self.update_get(url, proxy=squid.proxy_url("ann", "right%20horse")), (0, ""))
        status, message = self.update_get(url, proxy=squid.proxy_url("ann", "wrong"))
        self.assertEqual(status, 1)
        self.assertIn(f"代理服务器 {squid.address} 要求身份验证", message)
        self.assertIn("407", message)
        status, message = self.update_get(url, proxy=squid.proxy_url())
        self.assertEqual(status, 1)
        self.assertIn("407", message)
        self.assertEqual([(status, user) for _, status, _, _, user in squid.wait_log(3)],
                         [("200", "ann"), ("407", "ann"), ("407", "-")])

    def test_update_pack_check_fetches_through_the_proxy(self):
        squid = self.squid()
        list_url = self.http_urls()[0]
        env = {key: value for key, value in os.environ.items() if key not in PROXY_VARIABLES}
        for options, environment in ((["-x", squid.proxy_url()], {}), ([], {"http_proxy": squid.proxy_url()})):
            result = subprocess.run([str(UPDATE_PACK), "check", list_url, *options], capture_output=True,
                                    timeout=120, stdin=subprocess.DEVNULL, env={**env, **environment})
            self.assertIn(f"list     {list_url}", result.stdout.decode(errors="replace"))
        # Each run fetches the list (and looks for its signature) through squid.
        entries = squid.wait_log(4)
        self.assertEqual([method for _, _, method, url, _ in entries if url == list_url], ["GET", "GET"])

    def test_a_stopped_proxy_is_named(self):
        squid = self.squid()
        squid.halt()
        status, message = self.update_get(self.http_urls()[0], proxy=squid.proxy_url())
        self.assertEqual(status, 1)
        self.assertIn(f"无法连接代理服务器 {squid.address}", message)
        self.assertEqual(list(self.out.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
