"""The updater's process: one Update.exe started in its program folder, watched until it ends."""

import subprocess
from pathlib import Path


class Updater:
    """One Update.exe process, started in its program folder."""

    def __init__(self, rig_session, exe, **extra_env):
        self.process = rig_session.start(exe, cwd=Path(exe).parent, **extra_env)

    def running(self):
        return self.process.poll() is None

    def output(self, limit=3000):
        """The end of what Wine and the program wrote (X errors, crash reports): an exit code alone does not
        say why a process ended."""
        path = self.process.output_path
        text = path.read_bytes()[-limit:].decode("utf-8", errors="replace") if path.exists() else ""
        return text.strip() or "(nothing)"

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise TimeoutError(f"Update.exe still running after {timeout} s") from error
