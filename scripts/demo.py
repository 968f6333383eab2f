"""The demo behind scripts/demo, once the programs are built: a sample release on nginx at 127.0.0.1:8080, a
sample program folder, and Update.exe run on it under Wine, watched through the test driver. --language zh-CN,
zh-TW or en shows that language (the control file's Language); without it the program chooses as on a user's
machine."""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "e2e"))

import rig  # noqa: E402 - found through the path above

BUILD = Path(os.environ.get("UPDATER_DEMO_BUILD") or ROOT / "build" / "windows-x64")
DEMO = ROOT / "build" / "demo"
UPDATE_PACK = Path(os.environ.get("UPDATER_DEMO_PACK") or ROOT / "build" / "native" / "update-pack")
PUBLISHER_KEY = Path(os.environ.get("UPDATER_DEMO_KEY") or ROOT / "build" / "demo-key" / "publisher.pem")
WWW = DEMO / "www"
APP = DEMO / "app"
PORT = 8080
VERSION_OLD, VERSION_NEW = "2.0.0", "2.0.1"
RUN_TIMEOUT = 120
WM_TRAYNOTIFY, WM_LBUTTONDOWN = 0x401, 0x201
# The control file's Language, from --language; empty: the program chooses by the user's language.
LANGUAGE = {}


def gbk_text(text):
    return text.replace("\n", "\r\n").encode("gbk")


def lay_out_release(sample_host):
    """The maker's road: the new files in a release folder, the signed list made by update-pack, both put
    on the web server, and the result checked with update-pack as a user's updater will fetch it."""
    shutil.rmtree(WWW, ignore_errors=True)
    release = DEMO / "release"
    shutil.rmtree(release, ignore_errors=True)
    release.mkdir(parents=True)
    shutil.copyfile(sample_host, release / "SampleHost.exe")
    (release / "readme.txt").write_bytes(gbk_text(f"翎舟浏览器 {VERSION_NEW}\n本版修正了若干问题。\n"))
    files = WWW / "update" / "files"
    shutil.copytree(release, files)
    subprocess.run([str(UPDATE_PACK), "make", str(release), "-o", str(WWW / "update" / "updatelist.txt"),
                    "--title", "翎舟浏览器", "--title-zh-TW", "翎舟瀏覽器", "--title-en", "Tarsel Browser",
                    "--version", VERSION_NEW,
                    "--url", f"http://127.0.0.1:{PORT}/update/files/", "--run-file", "SampleHost.exe",
                    "--product", "demo-browser",
                    "--key", str(PUBLISHER_KEY)], check=True)
    (WWW / "index.html").write_text(
        "<!doctype html><meta charset=utf-8><title>翎舟浏览器</title><h1>翎舟浏览器</h1>"
        f"<p>最新版本 {VERSION_NEW}</p>\n", encoding="utf-8")


def lay_out_program(update_exe, sample_host):
    shutil.rmtree(APP, ignore_errors=True)
    (APP / "Update").mkdir(parents=True)
    shutil.copyfile(update_exe, APP / "Update.exe")
    shutil.copyfile(sample_host, APP / "SampleHost.exe")
    (APP / "readme.txt").write_bytes(gbk_text(f"翎舟浏览器 {VERSION_OLD}\n"))
    (APP / "Update" / "update.txt").write_bytes(
        rig.ini_bytes({"NewOK": "0", "CurrentVer": VERSION_OLD, "AutoUpdate": "0", "NeedRun": "1", **LANGUAGE}))


def port_is_free(port):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def follow_the_run(session, driver, updater):
    """Presses the start button, answers each box with its first button, and waits for the end."""
    status_before = driver.controls()["StatusLabel"]["text"]
    driver.click("StartButton")
    print("pressed 开始升级")

    def started():
        if not updater.running() or driver.boxes():
            return True
        try:
            controls = driver.controls()
        except rig.DriverError:  # the window is going away
            return True
        return not controls["StartButton"]["enabled"] or controls["StatusLabel"]["text"] != status_before

    try:
        rig.wait_until(started, timeout=15, interval=0.5, what="the update run to start")
    except TimeoutError:
        path = session.screenshot("no-run", DEMO)
        print(f"the start button started no update run in this build (screenshot: {path})")
        return False
    shots = 0
    deadline = time.monotonic() + RUN_TIMEOUT
    while updater.running() and time.monotonic() < deadline:
        boxes = driver.boxes()
        if boxes:
            shots += 1
            path = session.screenshot(f"box-{shots}", DEMO)
            box = boxes[0]
            print(f"box {box['caption']!r}: {' / '.join(box['texts'])!r}  (screenshot: {path})")
            driver.press_box(box["buttons"][0])
            continue
        time.sleep(0.5)
    if updater.running():
        path = session.screenshot("still-running", DEMO)
        print(f"Update.exe is still running after {RUN_TIMEOUT} s (screenshot: {path}); ending it")
        return False
    print(f"Update.exe ended with exit code {updater.process.returncode}")
    # The host program is started again through the shell, which may take a moment after the updater ended.
    log = APP / "host-log.txt"
    try:
        rig.wait_until(lambda: log.read_text().splitlines()[-1].startswith("start"), timeout=15,
                       what="the host program to start again")
    except TimeoutError:
        print("the host program was not started again")
    return True


def show_the_tray(session, driver):
    """Starts the updater once more with a host that is not to be restarted: three seconds after start the
    window goes to the notification area, and a press on the icon brings it back."""
    (APP / "Update" / "update.txt").write_bytes(
        rig.ini_bytes({"NewOK": "1", "CurrentVer": VERSION_NEW, "AutoUpdate": "0", "NeedRun": "0", **LANGUAGE}))
    updater = rig.Updater(session, APP / "Update.exe")
    try:
        if not driver.wait_main_window(timeout=60):
            print("the second start showed no window")
            return
        rig.wait_until(lambda: not driver.main_window()["visible"], timeout=15,
                       what="the window to go to the tray")
        tray = driver.run("tray-icon")[1]["present"]
        print(f"window hidden to the tray, icon present: {tray}; screenshot: {session.screenshot('tray', DEMO)}")
        driver.post("main", WM_TRAYNOTIFY, 1, WM_LBUTTONDOWN)
        rig.wait_until(lambda: driver.main_window()["visible"], timeout=15, what="the window to come back")
        print(f"a press on the icon shows it again; screenshot: {session.screenshot('from-tray', DEMO)}")
        driver.post("main", rig.WM_CLOSE)
        print(f"closed; Update.exe ended with exit code {updater.wait_exit(timeout=30)}")
    except TimeoutError as error:
        print(f"tray: {error}")


def report():
    log = APP / "host-log.txt"
    print("host-log.txt:")
    for line in (log.read_text().splitlines() if log.exists() else ["(none)"]):
        print(f"  {line}")
    update_list = APP / "update.txt"
    if update_list.exists():
        print("update list in the program folder:")
        for line in update_list.read_bytes().decode("gbk", errors="replace").splitlines():
            print(f"  {line}")
    readme = (APP / "readme.txt").read_bytes().decode("gbk", errors="replace").splitlines()[0]
    print(f"readme.txt in the program folder: {readme!r}")
    print("program folder:", ", ".join(sorted(p.name for p in APP.iterdir())))
    print("staging folder:", ", ".join(sorted(p.name for p in (APP / "Update").iterdir())) or "(empty)")


def main():
    parser = argparse.ArgumentParser(description="The updater's demo under Wine.")
    parser.add_argument("--language", choices=("zh-CN", "zh-TW", "en"),
                        help="the language of the window and its boxes (default: the user's)")
    language = parser.parse_args().language
    if language:
        LANGUAGE["Language"] = language
    update_exe = BUILD / "Update.exe"
    sample_host, driver_exe = BUILD / "e2e" / "SampleHost.exe", BUILD / "e2e" / "driver.exe"
    for needed in (update_exe, sample_host, driver_exe):
        if not needed.is_file():
            sys.exit(f"demo: {needed} is not built")
    if not port_is_free(PORT):
        sys.exit(f"demo: port {PORT} on 127.0.0.1 is taken; the demo's update server needs it")

    rig.exit_on_termination()
    for old_picture in DEMO.glob("*.png"):
        old_picture.unlink()
    lay_out_release(sample_host)
    lay_out_program(update_exe, sample_host)
    nginx = rig.Nginx(root=WWW, port=PORT)
    session = None
    try:
        nginx.start()
        print(f"release served from {WWW} at {nginx.url('update/updatelist.txt')}")
        subprocess.run([str(UPDATE_PACK), "check", nginx.url("update/updatelist.txt"), "--key",
                        str(PUBLISHER_KEY.with_suffix(".pub"))], check=True)
        session = rig.session()
        print(f"display {session.display}, Wine prefix {rig.PREFIX}")
        driver = rig.Driver(session, exe=driver_exe)

        session.start(APP / "SampleHost.exe", cwd=APP)
        if not driver.wait_window("SampleHostWindow", timeout=30):
            sys.exit("demo: the sample host program did not show its window")

        updater = rig.Updater(session, APP / "Update.exe")
        if not driver.wait_main_window(timeout=60):
            boxes = driver.boxes()
            path = session.screenshot("no-window", DEMO)
            sys.exit(f"demo: no updater window; boxes: {boxes}; screenshot: {path}")
        time.sleep(0.5)  # let the first paint land before the picture is taken
        window = driver.main_window()
        path = session.screenshot("update-window", DEMO)
        print(f"window {window['title']!r}, version line "
              f"{next(c['text'] for c in window['controls'] if c['name'] == 'VersionPanel')!r}")
        print(f"screenshot of the window: {path}")

        finished = follow_the_run(session, driver, updater)
        report()
        if finished:
            show_the_tray(session, driver)
        print(f"screenshots in {DEMO}")
    finally:
        if session:
            session.close()
        nginx.stop()


if __name__ == "__main__":
    main()
