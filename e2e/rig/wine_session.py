"""The display and the Wine prefix of a test run, and the processes started in them: the X display (the one in
DISPLAY, or an Xvfb of its own), the rig's prefix set up once, every Windows program started through it,
screenshots, and the record of the home pages opened. Whatever a session starts, close() ends, and it runs
at exit."""

import atexit
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from .settings import PREFIX, SHOTS_DIR, WINE_RUN
from .waiting import stop_process

# Bump when the prefix set-up below changes, so that existing prefixes are set up again.
PREFIX_SETUP_VERSION = "3"
# How long a session waits for another one to leave the prefix.
PREFIX_WAIT_S = 900


def _logfont_hex(face, height, charset, weight=400):
    """A LOGFONTW as the hex digits of a REG_BINARY value."""
    head = struct.pack("<lllll8B", height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, 0)
    return (head + face.encode("utf-16-le").ljust(64, b"\0")).hex()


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


class Session:
    """The display, the Wine prefix and the processes of one test run."""

    def __init__(self):
        self.processes = []
        self._xvfb = None
        self._workdir = Path(tempfile.mkdtemp(prefix="upd-e2e-session-"))
        self.url_log = PREFIX / "opened-urls.log"
        self._wine_env = None
        self._prefix_lock = None
        try:
            self._lock_prefix()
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

    # The prefix is one session's at a time: ending a session ends the prefix's Wine server, and with it every
    # program another session still runs there (an Update.exe then ends with exit code 1 and no box).
    def _lock_prefix(self):
        PREFIX.parent.mkdir(parents=True, exist_ok=True)
        self._prefix_lock = open(f"{PREFIX}.lock", "a+")
        deadline = time.monotonic() + PREFIX_WAIT_S
        told = False
        while True:
            try:
                fcntl.flock(self._prefix_lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() >= deadline:
                    raise RuntimeError(f"the Wine prefix {PREFIX} stayed in use by another session") from None
                if not told:
                    self._prefix_lock.seek(0)
                    print(f"rig: waiting for the session of process {self._prefix_lock.read().strip()} to leave "
                          f"{PREFIX} (builds that run side by side need their own E2E_WINEPREFIX)",
                          file=sys.stderr)
                    told = True
                time.sleep(0.5)
        self._prefix_lock.truncate(0)
        self._prefix_lock.write(str(os.getpid()))
        self._prefix_lock.flush()

    def _unlock_prefix(self):
        if self._prefix_lock:
            self._prefix_lock.close()
            self._prefix_lock = None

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

    def start(self, exe, cwd=None, log_name=None, **extra_env):
        """Starts a Windows program under Wine, with extra_env over the session's environment; it is ended by
        close() at the latest."""
        path = self._workdir / (log_name or f"{Path(exe).stem}-{len(self.processes)}.log")
        log = open(path, "wb")
        process = subprocess.Popen([str(WINE_RUN), str(exe)], cwd=str(cwd or Path(exe).parent),
                                   env=self.env(**extra_env), stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        log.close()
        process.output_path = path  # what Wine and the program wrote, kept until close()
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
                     lambda: shutil.rmtree(self._workdir, ignore_errors=True), self._unlock_prefix):
            try:
                step()
            except Exception as error:  # noqa: BLE001 - reported, then the next step runs
                print(f"rig: cleaning up: {error!r}", file=sys.stderr)

    def _stop_xvfb(self):
        if self._xvfb:
            stop_process(self._xvfb)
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
