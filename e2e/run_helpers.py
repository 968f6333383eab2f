"""Helpers of the update-run and download cases: the texts the user reads, host programs started with
options, a server that holds a body back until told, and snapshots of a program folder."""

import re
import shutil
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

import rig

ERROR_INTRO = "升级过程中出现了错误了,错误信息如下："
SYSTEM_PROMPT = "系统提示"
UPDATED = "恭喜，程序已经升级到最新版本"
DOWNLOADED = "所需要的更新文件已经下载完毕..."
DOWNLOADING = "开始下载所需要文件,请等待..."
INSTALLING = "正在关闭程序并安装更新..."
CANCEL_DURING_RUN = "取消升级"
HOST = "SampleHost.exe"


def windows_path(path):
    """A Unix path as the program sees it: Wine's Z: drive is the Unix root."""
    return "Z:" + str(path).replace("/", "\\")


def start_program(session, exe, *args):
    """Starts a Windows program with arguments; the session ends it at the latest when it closes."""
    process = subprocess.Popen([str(rig.WINE_RUN), str(exe), *map(str, args)], cwd=str(Path(exe).parent),
                               env=session.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    session.processes.append(process)
    return process


def end_hosts(session):
    """Ends every SampleHost.exe, also those that the updater started itself."""
    session.wine("taskkill", "/f", "/im", HOST, timeout=60, check=False)


class HostLog:
    """host-log.txt of the sample hosts of one folder: what started, what got WM_CLOSE, and heartbeats."""

    def __init__(self, folder):
        self.path = Path(folder) / "host-log.txt"

    def lines(self):
        return self.path.read_text().splitlines() if self.path.exists() else []

    def events(self, event):
        return [line for line in self.lines() if line.startswith(event + " pid=")]

    def beats(self):
        """The heartbeats of hosts started with --heartbeat, in order: (tick count in ms, pid)."""
        found = (re.fullmatch(r"beat t=(\d+) pid=(\d+)", line) for line in self.lines())
        return [(int(match.group(1)), match.group(2)) for match in found if match]

    def wait(self, event, count, timeout=30):
        return rig.wait_until(lambda: len(self.events(event)) >= count and self.events(event), timeout,
                              what=f"{count} '{event}' line(s) in {self.path}")


def hold_file(session, path, holder_dir):
    """Starts a process that holds path open without sharing; returns it once the file is held."""
    holder = Path(holder_dir) / "Holder.exe"
    if not holder.exists():
        holder.write_bytes(rig.SAMPLE_HOST_EXE.read_bytes())
    log = HostLog(holder_dir)
    before = len(log.events("hold"))
    process = start_program(session, holder, "--hold", windows_path(path))
    rig.wait_until(lambda: len(log.events("hold")) > before or log.events("hold-failed"), 30,
                   what=f"{path} to be held")
    if log.events("hold-failed"):
        raise RuntimeError(f"the holder could not open {path}")
    return process


def folder_files(path, skip=("Update",)):
    """Every file below path (but the skipped top-level folders) by its relative path, with its bytes."""
    root = Path(path)
    files = {}
    for item in sorted(root.rglob("*")):
        relative = item.relative_to(root)
        if relative.parts[0] in skip or not item.is_file():
            continue
        files[relative.as_posix()] = item.read_bytes()
    return files


def leftovers(path):
    """Set-aside copies of an install that a finished run must not leave behind."""
    return sorted(str(p) for p in Path(path).rglob("*") if p.name.endswith((".new~", ".old~")))


def ini_value(path, key, section="RunData"):
    """The value of key in section of a GBK INI file, or None."""
    current = None
    for line in Path(path).read_bytes().decode("gbk").splitlines():
        line = line.strip()
        header = re.fullmatch(r"\[(.*)\]", line)
        if header:
            current = header.group(1)
        elif current == section and "=" in line and line.split("=", 1)[0].strip() == key:
            return line.split("=", 1)[1].strip()
    return None


class GatedServer(rig.LoopbackServer):
    """Serves one response on a free loopback port and holds the body's tail back until released, so a
    download stays in progress as long as a case needs it."""

    def __init__(self, body, first_part):
        self.body = body
        self.first_part = first_part
        self.requests = []
        self._gate = threading.Event()
        super().__init__(max_connections=1)

    def release(self):
        self._gate.set()

    def _serve(self, connection):
        with connection:
            connection.settimeout(30)
            request = rig.read_request_head(connection)
            if request is None:
                return
            self.requests.append(request)
            head = (f"HTTP/1.1 200 OK\r\nContent-Length: {len(self.body)}\r\n"
                    "Connection: close\r\n\r\n").encode()
            connection.sendall(head + self.body[:self.first_part])
            if self._gate.wait(timeout=60) and not self._stop.is_set():
                connection.sendall(self.body[self.first_part:])

    def close(self):
        self._gate.set()
        super().close()


class RunFixture(unittest.TestCase):
    """A program folder with Update.exe, nginx serving the update files, the driver, and the end of every
    program a case started."""

    def setUp(self):
        self.session = rig.session()
        self.driver = rig.Driver(self.session)
        self.folder = rig.ProgramFolder(name="app")
        self.addCleanup(self.folder.remove)
        self.www = Path(tempfile.mkdtemp(prefix="upd-e2e-www-"))
        self.addCleanup(shutil.rmtree, self.www, True)
        (self.www / "files").mkdir()
        self.nginx = rig.Nginx(root=self.www).start()
        self.addCleanup(self.nginx.stop)
        self.addCleanup(self.session.end_processes)
        self.addCleanup(end_hosts, self.session)
        self.folder.update_dir.mkdir()

    # The files of an update -------------------------------------------------------------------------

    def publish(self, files):
        """Puts the new files on the server; an entry's backslash stays part of the URL, as it goes."""
        for name, data in files.items():
            (self.www / "files" / name).write_bytes(data)

    def install(self, files):
        """The files of the installed version, in the program folder."""
        for name, data in files.items():
            self.folder.add_file(name.replace("\\", "/"), data)

    def make_subfolders(self, names):
        """The sub-folders that entries name, on both sides: the run creates none."""
        for name in names:
            if "\\" in name:
                sub = name.rsplit("\\", 1)[0].replace("\\", "/")
                (self.folder.path / sub).mkdir(parents=True, exist_ok=True)
                (self.folder.update_dir / sub).mkdir(parents=True, exist_ok=True)

    def installed(self, names):
        """The program folder's files of these names, by name."""
        return {name: (self.folder.path / name.replace("\\", "/")).read_bytes() for name in names}

    def staged(self, name):
        return self.folder.update_dir / name.replace("\\", "/")

    def list_values(self, update_files, delete_files=(), run_file=HOST, url=None):
        return {
            "TitleStr": "Tarsel Browser",
            "NewVer": "2.0",
            "URL": url or self.nginx.url("files/"),
            "RunFile": run_file,
            "UpdateFileList": ",".join(update_files),
            "DeleteFileList": ",".join(delete_files),
        }

    def write_control(self, new_ok="1", auto_update="0", need_run="1", **more):
        self.folder.write_control({"NewOK": new_ok, "CurrentVer": "1.0", "AutoUpdate": auto_update,
                                   "NeedRun": need_run, **more})

    # The server's side ------------------------------------------------------------------------------

    def fetched(self):
        """The request targets nginx served, in order (its log writes a backslash as \\x5C)."""
        return [match.group(1).replace("\\x5C", "\\") for match in
                (re.search(r'"GET (\S+) HTTP/1\.1"', line) for line in self.nginx.access_log()) if match]

    def wait_fetched(self, count):
        return rig.wait_until(lambda: len(self.fetched()) >= count and self.fetched(), 10,
                              what=f"{count} line(s) in nginx's access log")

    # The program ------------------------------------------------------------------------------------

    def start_host(self, *args):
        """A SampleHost.exe of the program folder, running with its window shown."""
        log = HostLog(self.folder.path)
        started = len(log.events("start"))
        process = start_program(self.session, self.folder.path / HOST, *args)
        log.wait("start", started + 1)
        rig.wait_until(lambda: len([w for w in self.driver.windows()
                                    if w["class"] == "SampleHostWindow" and w["visible"]]) > started,
                       30, what="the host's window")
        return process

    def start(self):
        return rig.Updater(self.session, self.folder.exe)

    def wait_main_window(self, updater):
        if not self.driver.wait_main_window(timeout=30):
            self.fail(f"no main window; running: {updater.running()}, boxes: {self.driver.boxes()}")
        return self.driver.controls()

    def how_it_ended(self, updater):
        """For the message of a failed case: the boxes open now, and the ends of the updater's support log and
        of Wine's output (a box the process showed has gone with it)."""
        log = self.folder.update_dir / "update.log"
        support = log.read_bytes()[-3000:].decode("utf-8", errors="replace") if log.exists() else "(none)"
        return (f"exit code {updater.process.poll()}, boxes: {self.driver.boxes()}\nsupport log:\n{support}\n"
                f"Wine's output:\n{updater.output()}")

    def wait_box(self, updater, timeout=60):
        try:
            boxes = self.driver.wait_box(timeout=timeout)
        except TimeoutError:
            self.fail(f"no message box; exit code {updater.process.poll()}, fetched {self.fetched()}")
        self.assertEqual(len(boxes), 1, boxes)
        return boxes[0]

    def assert_error_box(self, box, message_pattern):
        self.assertEqual(box["caption"], SYSTEM_PROMPT)
        self.assertTrue(box["icon"])
        self.assertEqual(len(box["buttons"]), 1)
        self.assertEqual(len(box["texts"]), 1, box)
        self.assertTrue(box["texts"][0].startswith(ERROR_INTRO + "\r\r"), box["texts"][0])
        self.assertRegex(box["texts"][0][len(ERROR_INTRO) + 2:], message_pattern)

    def dismiss(self, box):
        self.driver.press_box(box["buttons"][0])
