"""The end-to-end rig: Update.exe under Wine on one X display, against servers on 127.0.0.1.

Pieces, each usable alone:
- Session: the X display (the one in DISPLAY, or an Xvfb of its own), the Wine prefix of the rig, every
  process started through it, screenshots, and the record of the home pages opened.
- ScriptedServer: a loopback HTTP server that answers with exact scripted bytes and records every request
  byte for byte.
- Nginx: a real nginx on a free loopback port with its own config, logs and temp folders.
- ProgramFolder: a program folder with a copy of Update.exe, its control file and update list (GBK).
- Driver: driver.exe, which reads the updater's windows and presses its buttons.

Every wait is bounded. Whatever the rig starts, it ends: Session.close() kills its processes and the Wine
server of its prefix, and runs at exit.
"""

import atexit
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from collections import deque
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_BUILD = ROOT / "build" / "windows-x64"


def _setting(name, default):
    value = os.environ.get(name)
    return Path(value) if value else Path(default)


UPDATE_EXE = _setting("E2E_UPDATE_EXE", DEFAULT_BUILD / "e2e-bin" / "Update.exe")
DRIVER_EXE = _setting("E2E_DRIVER_EXE", DEFAULT_BUILD / "e2e" / "driver.exe")
SAMPLE_HOST_EXE = _setting("E2E_SAMPLE_HOST_EXE", DEFAULT_BUILD / "e2e" / "SampleHost.exe")
WINE_RUN = _setting("E2E_WINE_RUN", ROOT / "cmake" / "wine-run")
SHOTS_DIR = _setting("E2E_SHOTS_DIR", DEFAULT_BUILD / "e2e-shots")
# The rig's own prefix: its settings (virtual desktop, fonts, the browser recorder) stay out of the prefix
# that the unit tests use, and ending its Wine server disturbs nobody else.
PREFIX = _setting("E2E_WINEPREFIX", Path.home() / ".wine-updater-e2e")

# The test build of Update.exe fetches its list from this port (fixed when it is built: E2E_PORT).
SCRIPTED_PORT = int(os.environ.get("E2E_PORT") or 18080)

# Control identifiers of the main window.
BTN_UPDATE, PB_CUR, PANEL1, IMAGE1, PB_WHOLE, LABEL2, LABEL1, BTN_CANCEL, LABEL_SHOW_INFO = range(1001, 1010)

WM_CLOSE = 0x0010

# Bump when the prefix set-up below changes, so that existing prefixes are set up again.
PREFIX_SETUP_VERSION = "3"


def _logfont_hex(face, height, charset, weight=400):
    """A LOGFONTW as the hex digits of a REG_BINARY value."""
    head = struct.pack("<lllll8B", height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, 0)
    return (head + face.encode("utf-16-le").ljust(64, b"\0")).hex()


def wait_until(condition, timeout, interval=0.1, what="condition"):
    """Polls condition() until it returns something true; returns that, or raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def ini_bytes(values, section="RunData"):
    """An INI file in GBK with CR LF line ends, one section of the values (a dict, in its order)."""
    lines = [f"[{section}]"] + [f"{key}={value}" for key, value in values.items()]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


def _run_to_files(command, env, timeout):
    """subprocess.run with the output in files: Wine's helper processes (server, services, desktop) outlive
    the program and would hold pipes open, so waiting for the end of a pipe would wait for them."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, process.returncode, out.read(), err.read())


def http_response(status="200 OK", body=b"", headers=(), content_length=True):
    """The bytes of one response; headers are (name, value) pairs sent as given."""
    head = [f"HTTP/1.1 {status}"]
    if content_length:
        head.append(f"Content-Length: {len(body)}")
    head += [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body


class Session:
    """The display, the Wine prefix and the processes of one test run."""

    def __init__(self):
        self.processes = []
        self._xvfb = None
        self._workdir = Path(tempfile.mkdtemp(prefix="upd-e2e-session-"))
        self.url_log = PREFIX / "opened-urls.log"
        self._wine_env = None
        try:
            self.display = os.environ.get("DISPLAY") or self._start_xvfb()
            self._wine_env = self._make_wine_env()
            self._prepare_prefix()
            # One Wine server and desktop for the whole session: starting them for each program is slow,
            # and a program that starts while the last one's desktop is being torn down can lose its windows.
            self.wineserver("-p")
            self.wine("wineboot", timeout=120)
        except BaseException:
            self.close()
            raise

    # The display -------------------------------------------------------------------------------------

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return f":{number}"

    # Wine --------------------------------------------------------------------------------------------

    def _make_wine_env(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, WINEPREFIX=str(PREFIX), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # Debian keeps the 64-bit loader out of PATH when the 32-bit one is not installed.
        if not shutil.which("wine64", path=env.get("PATH")) and Path("/usr/lib/wine/wine64").exists():
            shim = self._workdir / "bin"
            shim.mkdir(exist_ok=True)
            (shim / "wine64").symlink_to("/usr/lib/wine/wine64")
            env["PATH"] = f"{shim}{os.pathsep}{env.get('PATH', '')}"
        return env

    def env(self, **extra):
        env = dict(self._wine_env)
        env.update(extra)
        return env

    def wine(self, *args, timeout=120, check=True):
        """Runs a Windows program to its end and returns the completed process."""
        result = _run_to_files([str(WINE_RUN), *map(str, args)], env=self.env(), timeout=timeout)
        if check and result.returncode != 0:
            message = result.stderr.decode(errors="replace")
            raise RuntimeError(f"{args} failed ({result.returncode}): {message}")
        return result

    def wineserver(self, *args, timeout=60):
        server = shutil.which("wineserver", path=self._wine_env.get("PATH")) or "/usr/lib/wine/wineserver"
        return _run_to_files([server, *args], env=self.env(), timeout=timeout)

    def _prepare_prefix(self):
        marker = PREFIX / ".e2e-setup"
        if marker.exists() and marker.read_text() == PREFIX_SETUP_VERSION:
            return
        self.wine("wineboot", "-i", timeout=300)
        recorder = PREFIX / "record-url.sh"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.url_log}"\n')
        recorder.chmod(0o755)
        settings = [
            # The home page goes to winebrowser, which runs the first of these commands with the URL.
            ("HKCU\\Software\\Wine\\WineBrowser", "Browsers", "REG_SZ", str(recorder)),
            # A virtual desktop draws the frames, the taskbar and the tray itself, so screenshots show them
            # on a bare Xvfb.
            ("HKCU\\Software\\Wine\\Explorer", "Desktop", "REG_SZ", "Default"),
            ("HKCU\\Software\\Wine\\Explorer\\Desktops", "Default", "REG_SZ", "1024x768"),
            ("HKCU\\Software\\Wine\\Explorer\\Desktops\\Default", "EnableShell", "REG_DWORD", "1"),
        ]
        # Chinese faces that the program may ask for, drawn with the CJK font of the distribution.
        replacements = "HKCU\\Software\\Wine\\Fonts\\Replacements"
        for face in ("SimSun", "\u5b8b\u4f53", "NSimSun", "SimHei", "Microsoft YaHei"):
            settings.append((replacements, face, "REG_SZ", "WenQuanYi Zen Hei"))
        # The window's 12-pixel SimSun: the Sharp variant draws that size from its bitmaps with every stroke,
        # as SimSun itself does; the outline variant drops strokes there.
        for face in ("SimSun", "\u5b8b\u4f53", "NSimSun"):
            settings.append((replacements, face, "REG_SZ", "WenQuanYi Zen Hei Sharp"))
        # The system's own texts (message boxes, menus, status bars) in SimSun at 12 pixels, as on a Chinese
        # Windows: drawn with the Sharp face, they stay readable at that size, the Latin letters too.
        metrics = "HKCU\\Control Panel\\Desktop\\WindowMetrics"
        for name in ("MessageFont", "MenuFont", "StatusFont"):
            settings.append((metrics, name, "REG_BINARY", _logfont_hex("SimSun", height=-12, charset=134)))
        # Western faces fall back to it for Chinese characters, as they fall back to SimSun on a Chinese
        # Windows.
        links = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink"
        for face in ("MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "MS Shell Dlg", "MS Shell Dlg 2"):
            settings.append((links, face, "REG_MULTI_SZ", "wqy-zenhei.ttc,WenQuanYi Zen Hei"))
        for key, name, kind, value in settings:
            self.wine("reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f")
        self.wineserver("-w", timeout=120)
        marker.write_text(PREFIX_SETUP_VERSION)

    def set_dpi(self, dpi):
        """The display's dots per inch for the programs started from now on (each reads it as it starts)."""
        for key in ("HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"):
            self.wine("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")

    # Processes ---------------------------------------------------------------------------------------

    def start(self, exe, cwd=None, log_name=None):
        """Starts a Windows program under Wine; it is ended by close() at the latest."""
        log = open(self._workdir / (log_name or f"{Path(exe).stem}-{len(self.processes)}.log"), "wb")
        process = subprocess.Popen([str(WINE_RUN), str(exe)], cwd=str(cwd or Path(exe).parent),
                                   env=self.env(), stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        log.close()
        self.processes.append(process)
        return process

    def end_processes(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    print(f"rig: process {process.pid} did not end", file=sys.stderr)
        self.processes.clear()

    def close(self):
        # Each step runs even when one before it failed: nothing the rig started may outlive it.
        for step in (self.end_processes, lambda: self._wine_env and self.wineserver("-k"), self._stop_xvfb,
                     lambda: shutil.rmtree(self._workdir, ignore_errors=True)):
            try:
                step()
            except Exception as error:  # noqa: BLE001 - reported, then the next step runs
                print(f"rig: cleaning up: {error!r}", file=sys.stderr)

    def _stop_xvfb(self):
        if self._xvfb:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait(timeout=10)
            self._xvfb = None

    # What the user sees ------------------------------------------------------------------------------

    def screenshot(self, name, folder=None):
        folder = Path(folder or SHOTS_DIR)
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / f"{name}.png"
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)], timeout=60,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def clear_opened_urls(self):
        self.url_log.unlink(missing_ok=True)

    def opened_urls(self):
        return self.url_log.read_text().splitlines() if self.url_log.exists() else []


_session = None


def exit_on_termination():
    """Makes SIGTERM unwind like an error, so that finally blocks and atexit still end what was started."""
    def terminate(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, terminate)


def session():
    """The one session of this process, made on first use and closed at exit."""
    global _session
    if _session is None:
        exit_on_termination()
        _session = Session()
        atexit.register(_session.close)
    return _session


def read_request_head(connection):
    """A request's bytes up to and including its empty line, or None when the peer closes first."""
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = connection.recv(4096)
        if not chunk:
            return None
        head += chunk
    return head


class LoopbackServer:
    """A test server on 127.0.0.1 (port 0: a free one) that hands each connection to _serve(connection) on a
    thread of its own, up to max_connections; close() stops it and waits, bounded, for its threads. A
    subclass sets what _serve reads before calling this __init__, which starts accepting."""

    def __init__(self, port=0, max_connections=None):
        self.connections = 0
        self._max_connections = max_connections
        self._stop = threading.Event()
        self._threads = []
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(8)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self._accepter = threading.Thread(target=self._accept_loop, daemon=True)
        self._accepter.start()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path.lstrip('/')}"

    def _accept_loop(self):
        while not self._stop.is_set() and self.connections != self._max_connections:
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            worker = threading.Thread(target=self._serve, args=(connection,), daemon=True)
            self._threads.append(worker)
            worker.start()

    def _serve(self, connection):
        raise NotImplementedError

    def close(self):
        self._stop.set()
        self._listener.close()
        self._accepter.join(timeout=5)
        for worker in self._threads:
            worker.join(timeout=5)


class ScriptedServer(LoopbackServer):
    """Answers each request with the next scripted response, recording the requests byte for byte.

    A request is what arrives up to its empty line. With nothing scripted the answer is a 404 that closes
    the connection, and the request is counted as unexpected.
    """

    def __init__(self, port=SCRIPTED_PORT, max_connections=64):
        self.requests = []
        self.unexpected = []
        self._responses = deque()
        self._lock = threading.Lock()
        super().__init__(port, max_connections)

    def add(self, data, keep_open=False):
        """Scripts the next response: exact bytes, then the connection is closed unless keep_open."""
        with self._lock:
            self._responses.append((data, keep_open))

    def wait_requests(self, count, timeout=30):
        wait_until(lambda: len(self.requests) >= count, timeout, what=f"{count} request(s)")
        return self.requests

    def _serve(self, connection):
        connection.settimeout(30)
        pending = b""
        with connection:
            while not self._stop.is_set():
                while b"\r\n\r\n" not in pending and len(pending) < 65536:
                    try:
                        chunk = connection.recv(4096)
                    except OSError:
                        return
                    if not chunk:
                        return
                    pending += chunk
                end = pending.find(b"\r\n\r\n")
                if end < 0:
                    return
                request, pending = pending[:end + 4], pending[end + 4:]
                with self._lock:
                    self.requests.append(request)
                    if self._responses:
                        data, keep_open = self._responses.popleft()
                    else:
                        self.unexpected.append(request)
                        data = http_response("404 Not Found", headers=[("Connection", "close")])
                        keep_open = False
                try:
                    connection.sendall(data)
                except OSError:
                    return
                if not keep_open:
                    return


class Nginx:
    """A real nginx serving the folder root on a free loopback port."""

    def __init__(self, root, port=None):
        self.root = Path(root)
        self.port = port or free_port()
        self.workdir = Path(tempfile.mkdtemp(prefix="upd-e2e-nginx-"))
        self.process = None

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path.lstrip('/')}"

    def _config(self):
        work = self.workdir
        temp_paths = "\n".join(f"  {kind}_temp_path {work}/{kind};"
                               for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        user = "user root;\n" if os.geteuid() == 0 else ""
        return f"""{user}worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log warn;
events {{ worker_connections 64; }}
http {{
  access_log {work}/access.log;
{temp_paths}
  types {{ text/html html; text/plain txt; }}
  default_type application/octet-stream;
  sendfile on;
  keepalive_timeout 30;
  server {{
    listen 127.0.0.1:{self.port};
    server_name localhost;
    root {self.root};
  }}
}}
"""

    def start(self, timeout=15):
        config = self.workdir / "nginx.conf"
        config.write_text(self._config())
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen(
            [nginx, "-p", str(self.workdir), "-e", str(self.workdir / "error.log"), "-c", str(config),
             "-g", "daemon off;"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

        def listening():
            if self.process.poll() is not None:
                raise RuntimeError(f"nginx ended: {self.error_log()}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False

        try:
            wait_until(listening, timeout, what="nginx to listen")
        except BaseException:
            self.stop()
            raise
        return self

    def error_log(self):
        path = self.workdir / "error.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def access_log(self):
        path = self.workdir / "access.log"
        return path.read_text(errors="replace").splitlines() if path.exists() else []

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()


class ProgramFolder:
    """A host program's folder with a copy of Update.exe; folder names may hold any characters."""

    def __init__(self, name="app", exe=UPDATE_EXE):
        if not Path(exe).is_file():
            raise FileNotFoundError(f"{exe} is not built")
        self.base = Path(tempfile.mkdtemp(prefix="upd-e2e-"))
        self.path = self.base / name
        self.path.mkdir()
        self.exe = self.path / "Update.exe"
        shutil.copyfile(exe, self.exe)
        self.update_dir = self.path / "Update"
        self.control_file = self.update_dir / "update.txt"
        self.update_list = self.path / "update.txt"

    def windows_path(self):
        """AppDir as the program sees it: Wine's Z: drive is the Unix root."""
        return "Z:" + str(self.path).replace("/", "\\") + "\\"

    def write_control(self, values=None, raw=None):
        self.update_dir.mkdir(exist_ok=True)
        self.control_file.write_bytes(raw if raw is not None else ini_bytes(values))

    def write_update_list(self, values=None, raw=None):
        self.update_list.write_bytes(raw if raw is not None else ini_bytes(values))

    def add_file(self, relative, data):
        target = self.path / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        return target

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


class DriverError(RuntimeError):
    pass


class DriverCrash(DriverError):
    """The driver ended without an answer: a fault of the rig, not of the updater."""


class Driver:
    """driver.exe, run under Wine for each question; answers are parsed JSON."""

    def __init__(self, rig_session, exe=DRIVER_EXE):
        if not Path(exe).is_file():
            raise FileNotFoundError(f"{exe} is not built")
        self.session = rig_session
        self.exe = exe

    # Commands that only read; one of them is tried again when the driver itself dies.
    READ_ONLY = {"dump", "windows", "boxes", "wait-window", "wait-gone", "wait-box", "tray-icon", "tab-order",
                 "wait-menu"}

    def run(self, *args, timeout=60):
        try:
            return self._run_once(*args, timeout=timeout)
        except DriverCrash as crash:
            if args[0] not in self.READ_ONLY:
                raise
            print(f"{crash}; trying once more", file=sys.stderr)
            return self._run_once(*args, timeout=timeout)

    def _run_once(self, *args, timeout):
        result = self.session.wine(self.exe, *args, timeout=timeout, check=False)
        output = result.stdout.decode("utf-8", errors="replace").strip()
        try:
            answer = json.loads(output.splitlines()[-1]) if output else {}
        except json.JSONDecodeError as error:
            raise DriverError(f"driver {args}: unreadable answer {output!r}") from error
        if result.returncode == 2:
            raise DriverError(f"driver {args}: {answer.get('error', output)}")
        if result.returncode not in (0, 1) or not output:
            # A crash of the driver (or of Wine starting it) is no answer about the updater.
            stderr = result.stderr.decode("utf-8", errors="replace").strip()[-2000:]
            raise DriverCrash(f"driver {args}: exit code {result.returncode:#x}, output {output!r}, "
                              f"errors {stderr!r}")
        return result.returncode, answer

    def wait_window(self, class_name, timeout=30):
        return self.run("wait-window", class_name, str(int(timeout * 1000)), timeout=timeout + 30)[0] == 0

    def wait_gone(self, class_name, timeout=30):
        return self.run("wait-gone", class_name, str(int(timeout * 1000)), timeout=timeout + 30)[0] == 0

    def dump(self):
        """The application and main window with its controls; the form is None when there is none."""
        return self.run("dump")[1]

    def controls(self):
        """The main window's controls by name (or by identifier when they have no known name)."""
        form = self.dump().get("form") or {}
        return {control["name"] or control["id"]: control for control in form.get("controls", [])}

    def windows(self):
        return self.run("windows")[1]["windows"]

    def boxes(self):
        return self.run("boxes")[1]["boxes"]

    def wait_box(self, timeout=30):
        code, answer = self.run("wait-box", str(int(timeout * 1000)), timeout=timeout + 30)
        if code != 0:
            raise TimeoutError(f"no message box within {timeout} s: {answer}")
        return answer["boxes"]

    def press_box(self, text, timeout=10):
        code, answer = self.run("press-box", text, str(int(timeout * 1000)), timeout=timeout + 30)
        if code != 0:
            raise DriverError(f"could not press {text!r}: {answer}")

    def click(self, control_id):
        return self.run("click", str(control_id))[1]

    def post(self, target, message, wparam=0, lparam=0):
        return self.run("post", str(target), str(message), str(wparam), str(lparam))[0] == 0

    def send(self, target, message, wparam=0, lparam=0):
        """Returns once the window has handled the message."""
        return self.run("send", str(target), str(message), str(wparam), str(lparam))[0] == 0


class Updater:
    """One Update.exe process, started in its program folder."""

    def __init__(self, rig_session, exe):
        self.process = rig_session.start(exe, cwd=Path(exe).parent)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise TimeoutError(f"Update.exe still running after {timeout} s") from error
