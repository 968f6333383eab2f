"""A host program's folder as the updater finds it: a copy of Update.exe, its control file and update list in
GBK, and the host's own files."""

import shutil
import tempfile
from pathlib import Path

from .settings import UPDATE_EXE


def ini_bytes(values, section="RunData"):
    """An INI file in GBK with CR LF line ends, one section of the values (a dict, in its order)."""
    lines = [f"[{section}]"] + [f"{key}={value}" for key, value in values.items()]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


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
