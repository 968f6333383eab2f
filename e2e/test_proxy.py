"""Update.exe behind the user's proxy, as Windows' settings page leaves it: the list and the files through
squid, a bypass entry that goes direct, a configuration script that chooses per host, Basic credentials
carried by the setting, a proxy that is not running, and https through squid's CONNECT to nginx with a test
authority's certificates (the origin's certificate checked, not the proxy). The settings are written for each
case and put back after it."""

import os
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

import rig
from run_helpers import RunFixture, leftovers

sys.path.insert(0, str(rig.ROOT / "tests" / "tls"))
from test_https import Certificates, TlsNginx, WineRootAuthority, nginx_server  # noqa: E402

HTTPS_UPDATE_EXE = Path(os.environ.get("E2E_HTTPS_UPDATE_EXE",
                                       rig.DEFAULT_BUILD / "e2e-bin" / "https" / "Update.exe"))
# The https copy fetches its list from https://localhost:TLS_PORT (fixed when it is built).
TLS_PORT = int(os.environ.get("E2E_TLS_PORT") or rig.SCRIPTED_PORT + 1)

UNREACHABLE = "无法连接代理服务器"
PROXY_SERVER = "代理服务器"
LOGON_REFUSED = "要求身份验证,但没有可用的凭据或凭据被拒绝:"


class PrefixRootAuthority(WineRootAuthority):
    """The test authority in the Root store of the rig's own prefix, for one case."""

    def __init__(self, session, certificate):
        super().__init__(certificate)
        self.session = session

    def _reg(self, *args):
        self.session.wine("reg", *args)


class ProxyTest(RunFixture):
    @classmethod
    def setUpClass(cls):
        cls.cert_dir = Path(tempfile.mkdtemp(prefix="upd-e2e-certs-"))
        cls.addClassCleanup(shutil.rmtree, cls.cert_dir, True)
        cls.certs = Certificates(cls.cert_dir, rig.free_port())

    def setUp(self):
        super().setUp()
        self.list_server = rig.ScriptedServer()
        self.addCleanup(self.list_server.close)

    def start_squid(self, **options):
        squid = rig.Squid(**options).start()
        self.addCleanup(squid.stop)
        return squid

    def proxy_settings(self, **settings):
        context = rig.user_proxy_settings(self.session, **settings)
        context.__enter__()
        self.addCleanup(context.__exit__, None, None, None)

    def support_log(self):
        return (self.folder.update_dir / "update.log").read_bytes().decode("utf-8")

    def squid_targets(self, squid, count=0):
        """The URLs squid's access log names, in order, once it names count of them."""
        entries = squid.wait_log(count) if count else squid.log_entries()
        return [entry[3] for entry in entries]

    def automatic_run(self, files, files_host="127.0.0.1"):
        """Fetches the list from the rig's scripted server, then the files from nginx on files_host, with no
        window to press; returns the files' URL prefix."""
        self.install({name: b"old " + name.encode() for name in files})
        self.publish(files)
        url = f"http://{files_host}:{self.nginx.port}/files/"
        self.list_server.add(rig.http_response(body=rig.ini_bytes(self.list_values(list(files), url=url))))
        self.write_control(new_ok="0", auto_update="-1", need_run="0")
        updater = self.start()
        try:
            self.assertEqual(updater.wait_exit(timeout=90), 0)
        except TimeoutError:
            self.fail(f"the program did not end by itself; boxes: {self.driver.boxes()}")
        self.assertEqual(self.installed(files), files)
        self.assertEqual(leftovers(self.folder.path), [])
        return url

    def list_url(self):
        return f"http://127.0.0.1:{rig.SCRIPTED_PORT}/update/updatelist.txt"

    def test_list_and_files_go_through_the_fixed_proxy(self):
        squid = self.start_squid()
        self.proxy_settings(proxy=f"127.0.0.1:{squid.port}", bypass="<local>")
        files = {"a.dat": os.urandom(3000), "b.dat": os.urandom(70_000)}
        url = self.automatic_run(files)

        self.assertEqual(self.squid_targets(squid, 3), [self.list_url(), url + "a.dat", url + "b.dat"])
        # One kept connection to the proxy carried the run's files (the list is fetched at start-up, before).
        self.assertEqual(len({entry[0] for entry in squid.log_entries()[1:]}), 1, squid.log_entries())
        # squid passes them on in origin form; the origin servers see squid's requests.
        self.assertTrue(self.list_server.requests[0].startswith(b"GET /update/updatelist.txt HTTP/1.1\r\n"))
        self.assertEqual(self.fetched(), ["/files/a.dat", "/files/b.dat"])
        support = self.support_log()
        self.assertIn("automatic detection off, script none, fixed proxy set, bypass list set", support)
        self.assertIn(f"proxy: http://127.0.0.1:{self.nginx.port} goes through 127.0.0.1:{squid.port}", support)

    def test_bypass_entry_goes_direct(self):
        squid = self.start_squid()
        self.proxy_settings(proxy=f"http=127.0.0.1:{squid.port}", bypass="updates.corp; 127.0.0.*")
        files = {"a.dat": os.urandom(3000)}
        self.automatic_run(files)

        self.assertEqual(self.squid_targets(squid), [])
        self.assertEqual(self.fetched(), ["/files/a.dat"])
        self.assertIn(f"proxy: http://127.0.0.1:{self.nginx.port} goes direct", self.support_log())

    def test_configuration_script_chooses_per_host(self):
        squid = self.start_squid()
        (self.www / "proxy.pac").write_text(
            "function FindProxyForURL(url, host) {\n"
            f'  if (host == "localhost") return "PROXY 127.0.0.1:{squid.port}; DIRECT";\n'
            '  return "DIRECT";\n'
            "}\n")
        # The fixed setting is there too: the script's answer wins over it.
        self.proxy_settings(proxy="127.0.0.1:9", script_url=self.nginx.url("proxy.pac"))
        files = {"a.dat": os.urandom(3000), "b.dat": os.urandom(5000)}
        url = self.automatic_run(files, files_host="localhost")

        # The list (127.0.0.1) went direct, the files (localhost) through squid.
        self.assertEqual(self.squid_targets(squid, 2), [url + "a.dat", url + "b.dat"])
        self.assertTrue(self.list_server.requests[0].startswith(b"GET /update/updatelist.txt HTTP/1.1\r\n"))
        support = self.support_log()
        self.assertIn(f"proxy: http://127.0.0.1:{rig.SCRIPTED_PORT} goes direct", support)
        self.assertIn(f"proxy: http://localhost:{self.nginx.port} goes through 127.0.0.1:{squid.port}", support)
        self.assertIn("/proxy.pac", "\n".join(self.nginx.access_log()))

    def failed_run_box(self, shot, url=None):
        """Presses Start on a run of one file and returns the error box, leaving the old file in place."""
        self.install({"a.dat": b"old"})
        self.publish({"a.dat": b"new"})
        self.folder.write_update_list(self.list_values(["a.dat"], url=url))
        self.write_control(new_ok="1", need_run="0")
        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)
        self.session.screenshot(shot)
        self.assertEqual(self.installed({"a.dat": b""}), {"a.dat": b"old"})
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        return box

    def test_stopped_proxy_box_names_it(self):
        squid = self.start_squid()
        squid.halt()
        self.proxy_settings(proxy=squid.address)
        box = self.failed_run_box("proxy-stopped")

        self.assert_error_box(box, "^" + re.escape(f"{UNREACHABLE} {squid.address}: "))
        self.assertEqual(self.fetched(), [])

    def test_basic_logon_from_the_setting_and_a_wrong_password(self):
        squid = self.start_squid(users={"ann": "right"})
        self.proxy_settings(proxy=squid.proxy_url("ann", "wrong"))
        box = self.failed_run_box("proxy-basic-refused")

        self.assert_error_box(box, "^" + re.escape(f"{PROXY_SERVER} {squid.address} {LOGON_REFUSED}") +
                              ".*407")
        self.assertEqual(self.fetched(), [])
        self.assertEqual([(entry[1], entry[4]) for entry in squid.wait_log(1)], [("407", "ann")])

    # https through the proxy's tunnel -------------------------------------------------------------------

    def https_origin(self, servers):
        """nginx over TLS serving the case's folder, one server per (name, port) with the test certificate of
        that name; the test authority trusted in the prefix for the case."""
        trust = PrefixRootAuthority(self.session, self.cert_dir / "trusted.crt")
        trust.add()
        self.addCleanup(trust.remove)
        blocks = {name: (port, nginx_server(port, *getattr(self.certs, name))) for name, port in servers.items()}
        origin = TlsNginx(self.www, blocks).start()
        self.addCleanup(origin.stop)
        return origin

    def test_https_list_and_files_through_the_tunnel(self):
        origin = self.https_origin({"good": TLS_PORT})
        squid = self.start_squid(connect_ports=[TLS_PORT])
        self.proxy_settings(proxy=squid.address)
        self.folder.exe.write_bytes(HTTPS_UPDATE_EXE.read_bytes())
        files = {"a.dat": os.urandom(3000), "b.dat": os.urandom(300_000)}
        self.install({name: b"old " + name.encode() for name in files})
        self.publish(files)
        list_values = self.list_values(list(files), url=f"https://localhost:{TLS_PORT}/files/")
        (self.www / "update").mkdir()
        (self.www / "update" / "updatelist.txt").write_bytes(rig.ini_bytes(list_values))
        self.write_control(new_ok="0", auto_update="-1", need_run="0")
        updater = self.start()
        try:
            self.assertEqual(updater.wait_exit(timeout=90), 0, self.how_it_ended(updater))
        except TimeoutError:
            self.fail(f"the program did not end by itself; {self.how_it_ended(updater)}")
        self.assertEqual(self.installed(files), files)

        # squid saw only tunnels to the origin, never a request it could read.
        entries = squid.wait_log(1)
        self.assertEqual({(status, method, url) for _, status, method, url, _ in entries},
                         {("200", "CONNECT", f"localhost:{TLS_PORT}")}, entries)
        served = [line.split(" ") for line in origin.access_log() if line.startswith(f"{TLS_PORT} ")]
        self.assertEqual([(status, target) for _, _, status, target in served],
                         [("200", "/update/updatelist.txt"), ("200", "/files/a.dat"), ("200", "/files/b.dat")])
        self.assertEqual(self.fetched(), [])
        self.assertIn(f"proxy: https://localhost:{TLS_PORT} goes through {squid.address}", self.support_log())

    def test_origin_certificate_refused_through_an_open_tunnel(self):
        reasons = {"wrong_name": "服务器的证书属于另一个名称",
                   "untrusted": "服务器的证书不是由受信任的机构颁发的"}
        ports = {name: rig.free_port() for name in reasons}
        self.https_origin(ports)
        squid = self.start_squid(connect_ports=ports.values())
        self.proxy_settings(proxy=squid.address)
        for count, (name, reason) in enumerate(reasons.items(), start=1):
            with self.subTest(name):
                peer = f"localhost:{ports[name]}"
                box = self.failed_run_box(f"proxy-https-{name}", url=f"https://{peer}/files/")
                self.assert_error_box(box, re.escape(f"无法与 {peer} 建立安全连接: {reason}"))
                # The proxy opened the tunnel; the refusal was the updater's, of the origin's certificate.
                self.assertEqual(squid.wait_log(count)[-1][1:4], ("200", "CONNECT", peer))


if __name__ == "__main__":
    unittest.main()
