"""The calls of driver.exe, which reads the updater's windows and acts on them; it runs under Wine for each
question and answers in JSON."""

import json
import sys
from pathlib import Path

from .control_ids import CONTROL_IDS
from .settings import DRIVER_EXE

# The main window's class, as other programs find the window.
MAIN_WINDOW_CLASS = "TFormMain"

WM_CLOSE = 0x0010
WM_COMMAND = 0x0111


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

    def wait_main_window(self, timeout=30):
        return self.wait_window(MAIN_WINDOW_CLASS, timeout)

    def wait_main_window_gone(self, timeout=30):
        return self.wait_gone(MAIN_WINDOW_CLASS, timeout)

    def dump(self):
        """The application window and the main window with its controls; either is None when there is none."""
        return self.run("dump")[1]

    def main_window(self):
        return self.dump()["main_window"]

    def controls(self):
        """The main window's controls by name (or by identifier when they have no known name)."""
        main_window = self.dump().get("main_window") or {}
        return {control["name"] or control["id"]: control for control in main_window.get("controls", [])}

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

    def click(self, control):
        """Clicks the main window's control of this name (as control_ids.h names it, without the k)."""
        return self.run("click", str(CONTROL_IDS[control]))[1]

    def press(self, control):
        """A left click of the mouse at the centre of the named control."""
        return self.run("press", str(CONTROL_IDS[control]))[0] == 0

    # target: "main" (the main window), "app" (the application window), "class:NAME", "title:TEXT" or a
    # handle.
    def post(self, target, message, wparam=0, lparam=0):
        return self.run("post", str(target), str(message), str(wparam), str(lparam))[0] == 0

    def send(self, target, message, wparam=0, lparam=0):
        """Returns once the window has handled the message."""
        return self.run("send", str(target), str(message), str(wparam), str(lparam))[0] == 0
