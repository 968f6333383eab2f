"""The main window and the tray icon as a user meets them: the layout at 96 dpi, the hide to the tray three
seconds after start, the icon's notifications and menu, the banner, minimising, and pictures of the window
idle, during a run and with the error box."""

import time
import unittest

import rig

HOME_PAGE = f"http://127.0.0.1:{rig.SCRIPTED_PORT}/home.html"
TITLE = "翎舟浏览器"
CAPTION = TITLE + "  在线升级"
VERSION_LINE = "从旧版本( 2.0.0 )升级到新版本( 2.0.1 )"

WM_SYSCOMMAND = 0x0112
SC_MINIMIZE = 0xF020
WM_TRAYNOTIFY = 0x0401
WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN = 0x0201, 0x0202, 0x0203, 0x0204

# name: (left, top, width, height, text) in the client area at 96 dpi.
LAYOUT = {
    "Banner": (0, 0, 115, 230, ""),
    "VersionPanel": (119, 11, 300, 33, VERSION_LINE),
    "StatusLabel": (120, 68, 297, 13, "准备升级..."),
    "CurrentFileBarLabel": (120, 108, 51, 13, "当前进度"),
    "CurrentFileBar": (177, 102, 242, 17, ""),
    "WholeBarLabel": (120, 150, 50, 13, "整体进度"),
    "WholeBar": (179, 142, 240, 18, ""),
    "StartButton": (165, 167, 117, 41, "开始升级"),
    "CancelButton": (311, 166, 111, 41, "退出升级"),
}


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.session = rig.session()
        self.driver = rig.Driver(self.session)
        self.server = rig.ScriptedServer()
        self.addCleanup(self.server.close)
        self.folder = rig.ProgramFolder()
        self.addCleanup(self.folder.remove)
        self.addCleanup(self.session.end_processes)
        self.session.clear_opened_urls()

    def start(self, need_run, auto_update="0", files="a.dll"):
        """Update.exe with its list in place (no fetch); returns the process once its window shows."""
        self.folder.write_control({"NewOK": "1", "CurrentVer": "2.0.0", "AutoUpdate": auto_update,
                                   "NeedRun": need_run})
        self.folder.write_update_list({
            "TitleStr": TITLE,
            "NewVer": "2.0.1",
            "URL": f"http://127.0.0.1:{rig.SCRIPTED_PORT}/update/files/",
            "RunFile": "SampleHost.exe",
            "UpdateFileList": files,
            "DeleteFileList": "",
        })
        updater = rig.Updater(self.session, self.folder.exe)
        if not self.driver.wait_main_window(timeout=30):
            self.fail(f"no main window; running: {updater.running()}, boxes: {self.driver.boxes()}")
        return updater

    def stall_download(self, size=100000, sent=40000):
        """The next file arrives only in part and then waits, so the run stays in progress."""
        head = rig.http_response(body=b"", content_length=False, headers=[("Content-Length", str(size))])
        self.server.add(head + b"\x5a" * sent, keep_open=True)

    def main_window(self):
        return self.driver.main_window()

    def application(self):
        return self.driver.dump()["application"]

    def tray_icon(self, hwnd=None):
        return self.driver.run("tray-icon", *([str(hwnd)] if hwnd else []))[1]["present"]

    def notify(self, mouse_message):
        self.assertTrue(self.driver.send("main", WM_TRAYNOTIFY, 1, mouse_message))

    def wait_visible(self, visible, timeout=10):
        return rig.wait_until(lambda: self.main_window()["visible"] == visible, timeout,
                              what=f"the window {'shown' if visible else 'hidden'}")

    def open_menu(self):
        self.assertTrue(self.driver.post("main", WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN))
        code, answer = self.driver.run("wait-menu", "10000", timeout=40)
        self.assertEqual(code, 0, "no menu")
        self.assertEqual(len(answer["menus"]), 1, answer)
        return answer["menus"][0]

    def close_and_wait(self, updater):
        self.assertTrue(self.driver.post("main", rig.WM_CLOSE))
        self.assertEqual(updater.wait_exit(timeout=30), 0)

    def test_layout_texts_and_tab_order_at_96_dpi(self):
        updater = self.start(need_run="1")
        time.sleep(0.5)
        self.session.screenshot("window-idle")
        window = self.main_window()

        self.assertEqual(window["title"], CAPTION)
        self.assertEqual(window["client"][2:], [433, 230])
        # Centred on the 1024 x 768 desktop.
        left, top, width, height = window["rect"]
        self.assertLessEqual(abs(left + width / 2 - 512), 1)
        self.assertLessEqual(abs(top + height / 2 - 384), 1)
        controls = {c["name"]: c for c in window["controls"] if c["name"]}
        for name, (x, y, w, h, text) in LAYOUT.items():
            with self.subTest(name):
                self.assertEqual(controls[name]["rect"], [x, y, w, h])
                self.assertEqual(controls[name]["text"], text)
                self.assertTrue(controls[name]["visible"])
        # Only the buttons take the focus, the start button first; the windowed controls lie in the tab order.
        self.assertEqual(self.driver.run("tab-order")[1]["tab_order"], ["StartButton", "CancelButton"])
        tab_order = ["StartButton", "CurrentFileBar", "VersionPanel", "WholeBar", "CancelButton"]
        windowed = [c["name"] for c in window["controls"] if c["name"] in tab_order]
        self.assertEqual(windowed, tab_order)
        self.close_and_wait(updater)

    def test_layout_scales_evenly_at_144_dpi(self):
        self.session.set_dpi(144)
        self.addCleanup(self.session.set_dpi, 96)
        updater = self.start(need_run="1")
        time.sleep(0.5)
        self.session.screenshot("window-144-dpi")
        window = self.main_window()

        def scaled(value):
            return (value * 144 + 48) // 96  # MulDiv's rounding

        self.assertEqual(window["client"][2:], [scaled(433), scaled(230)])
        controls = {c["name"]: c for c in window["controls"] if c["name"]}
        for name, (x, y, w, h, text) in LAYOUT.items():
            with self.subTest(name):
                self.assertEqual(controls[name]["rect"], [scaled(v) for v in (x, y, w, h)])
                self.assertEqual(controls[name]["text"], text)
        self.close_and_wait(updater)

    def test_with_need_run_0_the_window_goes_to_the_tray_after_three_seconds(self):
        updater = self.start(need_run="0")
        shown = time.monotonic()
        self.assertTrue(self.main_window()["visible"])
        self.assertFalse(self.tray_icon())

        self.assertTrue(self.driver.wait_main_window_gone(timeout=15))
        # The timer counts from the window's creation, a moment before it showed.
        self.assertGreater(time.monotonic() - shown, 2.0)
        self.assertFalse(self.application()["visible"], "the taskbar entry stays")
        self.assertTrue(self.tray_icon())
        self.session.screenshot("window-in-tray")

        # Releases and the double click do nothing; each left press toggles.
        for ignored in (WM_LBUTTONUP, WM_LBUTTONDBLCLK):
            self.notify(ignored)
            self.assertFalse(self.main_window()["visible"], hex(ignored))
        self.notify(WM_LBUTTONDOWN)
        self.wait_visible(True)
        self.assertTrue(self.application()["visible"])
        self.notify(WM_LBUTTONUP)
        self.notify(WM_LBUTTONDBLCLK)
        self.assertTrue(self.main_window()["visible"])
        self.notify(WM_LBUTTONDOWN)
        self.wait_visible(False)
        self.assertFalse(self.application()["visible"])
        self.assertTrue(self.tray_icon(), "hiding and showing leave the icon")

        # The menu opens at the cursor; 显示/隐藏 (first item) toggles like a left press.
        menu = self.open_menu()
        self.assertEqual(menu["rect"][:2], menu["cursor"])
        self.session.screenshot("window-tray-menu")
        self.driver.run("menu-key", "down", "enter")
        self.wait_visible(True)

        # 退出升级 (below the separator) ends the program, and the icon is gone.
        hwnd = self.main_window()["hwnd"]
        self.open_menu()
        self.driver.run("menu-key", "down", "down", "enter")
        self.assertEqual(updater.wait_exit(timeout=15), 0)
        self.assertFalse(self.tray_icon(hwnd))

    def test_with_need_run_1_the_window_never_goes_to_the_tray(self):
        updater = self.start(need_run="1")
        time.sleep(5)
        self.assertTrue(self.main_window()["visible"])
        self.assertTrue(self.application()["visible"])
        self.assertFalse(self.tray_icon())
        self.close_and_wait(updater)

    def test_exit_from_the_tray_menu_in_the_middle_of_a_run(self):
        self.stall_download()
        # The automatic start begins the run before the window shows.
        updater = self.start(need_run="0", auto_update="1")
        self.server.wait_requests(1)
        controls = self.driver.controls()
        self.assertFalse(controls["StartButton"]["enabled"], "no run in progress")
        self.assertEqual(controls["CancelButton"]["text"], "取消升级")

        self.assertTrue(self.driver.wait_main_window_gone(timeout=15))
        self.assertTrue(self.tray_icon())
        hwnd = self.main_window()["hwnd"]
        self.open_menu()
        self.driver.run("menu-key", "down", "down", "enter")
        self.assertEqual(updater.wait_exit(timeout=15), 0)
        self.assertFalse(self.tray_icon(hwnd))
        self.assertFalse((self.folder.path / "a.dll").exists(), "nothing was installed")

    def test_banner_click_opens_the_home_page(self):
        updater = self.start(need_run="1")
        self.driver.press("Banner")
        urls = rig.wait_until(self.session.opened_urls, timeout=30, what="the home page to be opened")
        self.assertEqual(urls, [HOME_PAGE])
        self.assertTrue(updater.running())
        self.assertEqual(self.driver.boxes(), [])
        self.close_and_wait(updater)

    def test_minimising_hides_the_window_and_keeps_the_taskbar_entry(self):
        updater = self.start(need_run="1")
        self.assertTrue(self.driver.post("main", WM_SYSCOMMAND, SC_MINIMIZE, 0))
        self.wait_visible(False)
        application = self.application()
        self.assertTrue(application["iconic"])
        self.assertTrue(application["visible"])
        self.assertFalse(self.tray_icon())
        self.close_and_wait(updater)

    def test_pictures_during_a_run_and_with_the_error_box(self):
        # First file: part of it, then a wait; the window shows the run in progress.
        self.stall_download()
        updater = self.start(need_run="1")
        self.driver.click("StartButton")
        self.server.wait_requests(1)
        progress = rig.wait_until(lambda: self.driver.controls()["CurrentFileBar"]["pos"] > 0, timeout=15,
                                  what="the current file's progress")
        self.assertTrue(progress)
        time.sleep(0.5)
        self.session.screenshot("window-running")
        controls = self.driver.controls()
        self.assertEqual(controls["StatusLabel"]["text"], "开始下载所需要文件,请等待...")
        self.assertFalse(controls["StartButton"]["enabled"])
        self.close_and_wait(updater)

        # A file that is not there: the error box over the window.
        self.server.add(rig.http_response("404 Not Found", headers=[("Connection", "close")]))
        updater = self.start(need_run="1")
        self.driver.click("StartButton")
        boxes = self.driver.wait_box(timeout=30)
        time.sleep(0.5)
        self.session.screenshot("window-error-box")
        self.assertEqual(boxes[0]["caption"], "系统提示")
        self.assertTrue(boxes[0]["texts"][0].startswith("升级过程中出现了错误了,错误信息如下："))
        self.driver.press_box(boxes[0]["buttons"][0])
        self.assertEqual(updater.wait_exit(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
