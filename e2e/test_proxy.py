"""Update.exe behind the user's proxy, as Windows' settings page leaves it: the list and the files through
squid, a bypass entry that goes direct, a configuration script that chooses per host, Basic credentials
carried by the setting, and a proxy that is not running. The settings are written for each case and put back after it."""

import os
import re
import unittest

import rig
from run_helpers import RunFixture, leftovers

UNREACHABLE = "无法连接代理服务器"
PROXY_SERVER = "代理服务器"
LOGON_REFUSED = "要求身份验证,但没有可用的凭据或凭据被拒绝:"


class ProxyTest(RunFixture):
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

    def failed_run_box(self, shot):
        """Presses Start on a run of one file and returns the error box, leaving the old file in place."""
        self.install({"a.dat": b"old"})
        self.publish({"a.dat": b"new"})
        self.folder.write_update_list(self.list_values(["a.dat"]))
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


if __name__ == "__main__":
    unittest.main()
