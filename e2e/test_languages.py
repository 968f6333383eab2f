"""The window, a failure box and the success box in each language: chosen by the control file's Language, and
by the user's interface language that Wine takes from LANG. Every control's text is measured by the driver in
the font the program asks for against the width its control gives it (the heights are the design's, the same
in every language), and each language's window is kept as a
picture."""

import unittest

import rig
from run_helpers import RunFixture

# The copy that takes the user's language; the other copies of the cases speak Simplified Chinese.
AUTO_UPDATE_EXE = rig.DEFAULT_BUILD / "e2e-bin" / "auto" / "Update.exe"
TITLES = {"zh-CN": "翎舟浏览器", "zh-TW": "翎舟瀏覽器", "en": "Tarsel Browser"}
# What each language's window, failure box and success box say.
TEXTS = {
    "zh-CN": {
        "TitleSuffix": "  在线升级", "VersionLine": "从旧版本( 1.0 )升级到新版本( 2.0 )",
        "StatusLabel": "准备升级...", "CurrentFileBarLabel": "当前进度", "WholeBarLabel": "整体进度",
        "StartButton": "开始升级", "CancelButton": "退出升级", "Caption": "系统提示",
        "Failure": "升级过程中出现了错误了,错误信息如下：\r\r升级列表列出了不允许的项目(设备名): NUL.txt",
        "Updated": "恭喜，程序已经升级到最新版本",
    },
    "zh-TW": {
        "TitleSuffix": "  線上升級", "VersionLine": "從舊版本( 1.0 )升級到新版本( 2.0 )",
        "StatusLabel": "準備升級...", "CurrentFileBarLabel": "目前進度", "WholeBarLabel": "整體進度",
        "StartButton": "開始升級", "CancelButton": "結束升級", "Caption": "系統提示",
        "Failure": "升級過程中發生錯誤,錯誤訊息如下：\r\r升級清單列出了不允許的項目(裝置名稱): NUL.txt",
        "Updated": "恭喜，程式已經升級到最新版本",
    },
    "en": {
        "TitleSuffix": "  Online Update", "VersionLine": "From version ( 1.0 ) to version ( 2.0 )",
        "StatusLabel": "Ready to update...", "CurrentFileBarLabel": "This file", "WholeBarLabel": "Overall",
        "StartButton": "Start Update", "CancelButton": "Exit", "Caption": "System Message",
        "Failure": "An error occurred during the update. The error was:\r\r"
                   "The update list names a device name: NUL.txt",
        "Updated": "Congratulations, the program has been updated to the latest version.",
    },
}
# The status line's other texts during a run, which the idle window does not show.
STATUS = {
    "zh-CN": ("开始准备升级...", "开始下载所需要文件,请等待...", "所需要的更新文件已经下载完毕...", "正在关闭程序并安装更新...",
              "更新已下载完毕,将在程序退出后安装..."),
    "zh-TW": ("開始準備升級...", "開始下載所需檔案,請稍候...", "所需的更新檔案已經下載完畢...", "正在關閉程式並安裝更新...",
              "更新已下載完畢,將在程式結束後安裝..."),
    "en": ("Preparing the update...", "Downloading the files needed, please wait...",
           "The update's files have been downloaded...", "Closing the program and installing the update...",
           "Downloaded; installs once the program has closed..."),
}
LABELS = ("VersionPanel", "StatusLabel", "CurrentFileBarLabel", "WholeBarLabel", "StartButton", "CancelButton")
# The fonts the program asks for at 96 dpi: face, character height, weight, character set; the version panel
# has its own in every language.
TEXT_FONTS = {"zh-CN": ("宋体", 12, 400, 134), "zh-TW": ("PMingLiU", 12, 400, 136), "en": ("Tahoma", 12, 400, 0)}
PANEL_FONT = ("MS Sans Serif", 13, 700, 1)
# What a control's own drawing takes from its width besides the text: a button's 32-pixel glyph, the 4 between
# it and the caption and the theme's content margins; the panel's two bevels.
DRAWING_MARGIN = {"StartButton": 32 + 4 + 2 * 6, "CancelButton": 32 + 4 + 2 * 6, "VersionPanel": 2 * 4}


class LanguageTest(RunFixture):
    def prepare(self, language, files, need_run="1"):
        values = self.list_values(files)
        values["TitleStr"] = TITLES["zh-CN"]
        titles = "".join(f"{tag}={TITLES[tag]}\r\n" for tag in ("zh-TW", "en"))
        self.folder.write_update_list(raw=rig.ini_bytes(values) + b"\r\n[Titles]\r\n" + titles.encode("gbk"))
        self.write_control(need_run=need_run, **({"Language": language} if language else {}))

    def assert_window_speaks(self, tag, shot):
        texts = TEXTS[tag]
        window = self.driver.main_window()
        self.session.screenshot(shot)
        self.assertEqual(window["title"], TITLES[tag] + texts["TitleSuffix"])
        controls = {c["name"]: c for c in window["controls"] if c["name"]}
        self.assertEqual(controls["VersionPanel"]["text"], texts["VersionLine"])
        for name in LABELS:
            with self.subTest(language=tag, control=name):
                control = controls[name]
                if name != "VersionPanel":
                    self.assertEqual(control["text"], texts[name])
                font = PANEL_FONT if name == "VersionPanel" else TEXT_FONTS[tag]
                width = self.driver.run("measure", *font, control["text"])[1]["extent"][0]
                available = control["rect"][2] - DRAWING_MARGIN.get(name, 0)
                self.assertLessEqual(width, available, f"{name} cuts {control['text']!r}")
        for text in STATUS[tag]:
            width = self.driver.run("measure", *TEXT_FONTS[tag], text)[1]["extent"][0]
            self.assertLessEqual(width, controls["StatusLabel"]["rect"][2], f"the status line cuts {text!r}")

    def test_each_language_by_the_control_file(self):
        for tag in ("zh-CN", "zh-TW", "en"):
            with self.subTest(language=tag):
                self.prepare(tag, ["NUL.txt"])
                updater = self.start()
                self.wait_main_window(updater)
                self.assert_window_speaks(tag, f"language-{tag}-window")
                self.driver.click("StartButton")
                box = self.wait_box(updater)
                self.session.screenshot(f"language-{tag}-failure-box")
                self.assertEqual(box["caption"], TEXTS[tag]["Caption"])
                self.assertEqual(box["texts"], [TEXTS[tag]["Failure"]])
                self.dismiss(box)
                self.assertEqual(updater.wait_exit(timeout=30), 0)

    def test_the_success_box_in_english(self):
        self.publish({"a.dat": b"new"})
        self.install({"a.dat": b"old"})
        self.prepare("en", ["a.dat"])
        updater = self.start()
        self.wait_main_window(updater)
        self.driver.click("StartButton")
        box = self.wait_box(updater)
        self.session.screenshot("language-en-success-box")
        self.assertEqual((box["caption"], box["texts"]), (TEXTS["en"]["Caption"], [TEXTS["en"]["Updated"]]))
        self.dismiss(box)
        self.assertEqual(updater.wait_exit(timeout=30), 0)
        self.assertEqual(self.installed(["a.dat"]), {"a.dat": b"new"})

    def test_the_users_interface_language_without_an_override(self):
        for locale, tag in (("zh_TW.UTF-8", "zh-TW"), ("en_US.UTF-8", "en")):
            with self.subTest(locale=locale):
                self.prepare(None, ["a.dat"])
                self.folder.exe.write_bytes(AUTO_UPDATE_EXE.read_bytes())
                updater = rig.Updater(self.session, self.folder.exe, LANG=locale, LC_ALL=locale)
                self.wait_main_window(updater)
                self.assert_window_speaks(tag, f"language-{tag}-by-locale-window")
                self.assertTrue(self.driver.post("main", rig.WM_CLOSE))
                self.assertEqual(updater.wait_exit(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
