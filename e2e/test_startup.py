"""Start-up of Update.exe as a user meets it: the fetch of the update list, the missing list, the single
instance, the title and version line, and a failed fetch."""

import unittest

import rig

APPLICATION_TITLE = "翎舟升级"
DESIGN_CAPTION = "升级程序"
DESIGN_VERSION_LINE = "     从旧版本( %S )本升级到新版本( %S )"
DESIGN_STATUS = "准备升级..."
TITLE_SUFFIX = "  在线升级"
NO_RESTART_SUFFIX = "  升级完成将自动退出!"
MISSING_LIST_BEFORE = "配置文件："
MISSING_LIST_AFTER = " 不存在!升级程序将退出!请在打开的网页中进行手动下载最新软件包!"
ERROR_INTRO = "升级过程中出现了错误了,错误信息如下："
ERROR_CAPTION = "系统提示"

HOME_PAGE = f"http://127.0.0.1:{rig.SCRIPTED_PORT}/home.html"
LIST_REQUEST = (b"GET /update/updatelist.txt HTTP/1.1\r\n"
                b"Content-Type: text/html\r\n"
                b"Host: 127.0.0.1:%d\r\n" % rig.SCRIPTED_PORT +
                b"Accept: text/html, */*\r\n"
                b"User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                b"\r\n")


def version_line(old, new):
    return f"从旧版本( {old} )升级到新版本( {new} )"


def update_list(title="Tarsel Browser", new_version="2.0.0"):
    return rig.ini_bytes({
        "TitleStr": title,
        "NewVer": new_version,
        "URL": f"http://127.0.0.1:{rig.SCRIPTED_PORT}/update/files/",
        "RunFile": "SampleHost.exe",
        "UpdateFileList": "SampleHost.exe,readme.txt",
        "DeleteFileList": "readme.txt",
    })


def control(new_ok="0", current="1.0.0", auto_update="0", need_run="1"):
    return {"NewOK": new_ok, "CurrentVer": current, "AutoUpdate": auto_update, "NeedRun": need_run}


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.session = rig.session()
        self.driver = rig.Driver(self.session)
        self.server = rig.ScriptedServer()
        self.addCleanup(self.server.close)
        self.folder = self.make_folder("app")
        self.addCleanup(self.session.end_processes)
        self.session.clear_opened_urls()

    def make_folder(self, name):
        folder = rig.ProgramFolder(name=name)
        self.addCleanup(folder.remove)
        return folder

    def start(self):
        return rig.Updater(self.session, self.folder.exe)

    def wait_main_window(self, updater):
        """Waits for the main window to show; start-up has ended by then."""
        if not self.driver.wait_main_window(timeout=30):
            self.fail(f"no main window; running: {updater.running()}, boxes: {self.driver.boxes()}")
        dump = self.driver.dump()
        controls = {c["name"]: c for c in dump["main_window"]["controls"] if c["name"]}
        return dump, controls

    def wait_box(self, updater):
        try:
            return self.driver.wait_box(timeout=30)
        except TimeoutError:
            windows = [(w["class"], w["title"]) for w in self.driver.windows() if w["visible"]]
            self.fail(f"no message box; exit code {updater.process.poll()}, visible windows {windows}")

    def assert_window(self, dump, controls, caption, title, version):
        self.assertEqual(dump["main_window"]["title"], caption)
        self.assertEqual(dump["application"]["title"], title)
        self.assertEqual(controls["VersionPanel"]["text"], version)
        self.assertEqual(controls["StatusLabel"]["text"], DESIGN_STATUS)
        self.assertTrue(controls["StartButton"]["enabled"])
        self.assertEqual(controls["StartButton"]["text"], "开始升级")
        self.assertEqual(controls["CancelButton"]["text"], "退出升级")

    def close_and_wait(self, updater):
        self.assertTrue(self.driver.post("main", rig.WM_CLOSE))
        self.assertEqual(updater.wait_exit(timeout=30), 0)

    def test_fetch_with_new_ok_0_fills_the_window_and_leaves_the_installed_list(self):
        body = update_list(title="Tarsel Browser", new_version="2.0.0")
        self.server.add(rig.http_response(body=body))
        self.folder.write_control(control(new_ok=" \t0 ", current="1.0.0", need_run="1"))
        installed = b"[RunData]\r\nTitleStr=old list\r\n"
        self.folder.write_update_list(raw=installed)

        updater = self.start()
        dump, controls = self.wait_main_window(updater)
        self.session.screenshot("startup-fetched")

        self.assertEqual(self.server.requests, [LIST_REQUEST])
        # The fetched list waits in the staging folder: the program folder's is the one of its files until an
        # install puts the new one in its place.
        self.assertEqual((self.folder.update_dir / "fetched-list.txt").read_bytes(), body)
        self.assertEqual(self.folder.update_list.read_bytes(), installed)
        caption = "Tarsel Browser" + TITLE_SUFFIX  # NeedRun 1: no suffix
        self.assert_window(dump, controls, caption, caption, version_line("1.0.0", "2.0.0"))
        self.assertEqual(self.driver.boxes(), [])
        self.close_and_wait(updater)

    def test_no_control_file_fetches_and_adds_the_suffix(self):
        body = update_list(title="Tarsel Browser", new_version="2.0.0")
        self.server.add(rig.http_response(body=body))

        updater = self.start()
        dump, controls = self.wait_main_window(updater)

        self.assertEqual(self.server.requests, [LIST_REQUEST])
        self.assertTrue(self.folder.update_dir.is_dir())
        self.assertFalse(self.folder.control_file.exists())
        title = "Tarsel Browser" + TITLE_SUFFIX
        self.assert_window(dump, controls, title + NO_RESTART_SUFFIX, title, version_line("", "2.0.0"))
        self.close_and_wait(updater)

    def test_new_ok_1_with_a_list_present_touches_no_network(self):
        body = update_list(title="Local list", new_version="3.1")
        self.folder.write_control(control(new_ok="1", current="3.0", need_run="1"))
        self.folder.write_update_list(raw=body)

        updater = self.start()
        dump, controls = self.wait_main_window(updater)

        self.assertEqual(self.server.connections, 0)
        self.assertEqual(self.folder.update_list.read_bytes(), body)
        caption = "Local list" + TITLE_SUFFIX
        self.assert_window(dump, controls, caption, caption, version_line("3.0", "3.1"))
        self.close_and_wait(updater)

    def test_no_list_shows_the_full_path_opens_the_home_page_and_ends(self):
        # A Chinese folder name shows that the path survives the trip through GBK.
        self.folder = self.make_folder("翎舟 浏览器")
        self.folder.write_control(control(new_ok="1"))

        updater = self.start()
        boxes = self.wait_box(updater)
        self.session.screenshot("startup-missing-list")

        self.assertEqual(len(boxes), 1, boxes)
        box = boxes[0]
        self.assertEqual(box["caption"], APPLICATION_TITLE)
        expected = MISSING_LIST_BEFORE + self.folder.windows_path() + "update.txt" + MISSING_LIST_AFTER
        self.assertEqual(box["texts"], [expected])
        self.assertFalse(box["icon"])
        self.assertEqual(len(box["buttons"]), 1)
        self.assertEqual(self.session.opened_urls(), [], "home page opened before the message was closed")

        self.driver.press_box(box["buttons"][0])
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        urls = rig.wait_until(self.session.opened_urls, timeout=30, what="the home page to be opened")
        self.assertEqual(urls, [HOME_PAGE])
        self.assertEqual(self.server.connections, 0)
        self.assertFalse(self.folder.update_list.exists())

    def test_second_instance_ends_at_once_and_leaves_the_first_alone(self):
        self.server.add(rig.http_response(body=update_list(title="First")))
        self.folder.write_control(control(new_ok="0", need_run="1"))
        first = self.start()
        dump, _ = self.wait_main_window(first)
        self.assertEqual(len(self.server.requests), 1)

        second = self.start()
        self.assertEqual(second.wait_exit(timeout=30), 0)

        forms = [w for w in self.driver.windows() if w["class"] == rig.MAIN_WINDOW_CLASS]
        self.assertEqual([w["pid"] for w in forms], [dump["main_window"]["pid"]])
        self.assertEqual(len(self.server.requests), 1, "the second instance fetched")
        self.assertEqual(self.driver.boxes(), [])
        self.assertTrue(first.running())
        self.assertEqual(self.driver.main_window()["title"], "First" + TITLE_SUFFIX)
        self.close_and_wait(first)

    def test_chinese_title_and_versions(self):
        self.folder.write_control(control(new_ok="1", current="1.5 测试版", need_run="0"))
        self.folder.write_update_list(raw=update_list(title="  翎舟浏览器 ", new_version="2.0 正式版"))

        updater = self.start()
        dump, controls = self.wait_main_window(updater)
        self.session.screenshot("startup-chinese-title")

        title = "翎舟浏览器" + TITLE_SUFFIX
        self.assert_window(dump, controls, title + NO_RESTART_SUFFIX, title,
                           version_line("1.5 测试版", "2.0 正式版"))
        self.close_and_wait(updater)

    def test_failed_fetch_shows_the_error_then_the_design_window(self):
        error_page = b"<html><body>not here</body></html>"
        self.server.add(
            rig.http_response("404 Not Found", body=error_page, headers=[("Connection", "close")]))
        # The host is to be run: the window stays on the screen. Without it, the window goes to the tray 3 s
        # after start, and a box pressed before then leaves it visible too briefly to be read for sure.
        self.folder.write_control(control(new_ok="0", need_run="1"))

        updater = self.start()
        boxes = self.wait_box(updater)
        self.session.screenshot("startup-fetch-404")

        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(boxes[0]["caption"], ERROR_CAPTION)
        self.assertEqual(boxes[0]["texts"], [ERROR_INTRO + "\r\r" + "服务器返回 HTTP/1.1 404 Not Found"])
        self.assertTrue(boxes[0]["icon"])
        self.assertEqual(len(boxes[0]["buttons"]), 1)

        self.driver.press_box(boxes[0]["buttons"][0])
        dump, controls = self.wait_main_window(updater)
        self.assert_window(dump, controls, DESIGN_CAPTION, APPLICATION_TITLE, DESIGN_VERSION_LINE)
        self.assertEqual(self.server.requests, [LIST_REQUEST])
        self.assertFalse(self.folder.update_list.exists())
        self.close_and_wait(updater)


if __name__ == "__main__":
    unittest.main()
