"""Helpers of the fault campaign: a server that misbehaves on cue, the end of a process by its id, and the
campaign's tally."""

import os
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import rig


class FaultServer(rig.LoopbackServer):
    """A loopback server on a free port. Each request is answered by the script of its path (the request
    target's last part), or with a 404; a script is a list of steps:

    ("send", bytes)            send the bytes
    ("trickle", bytes, s)      send them one byte every s seconds
    ("pause", s)               send nothing for s seconds
    ("close",)                 close the connection (also the end of every script)

    Every wait is bounded, whatever the client does; sent counts the bytes the client let through.
    """

    LIMIT = 120  # seconds any one connection may live

    def __init__(self, scripts, port=0):
        self.scripts = scripts
        self.requests = []
        self.sent = 0
        super().__init__(port)

    def _sleep(self, seconds, deadline):
        end = min(time.monotonic() + seconds, deadline)
        while not self._stop.is_set() and time.monotonic() < end:
            time.sleep(0.02)

    def _serve(self, connection):
        deadline = time.monotonic() + self.LIMIT
        connection.settimeout(10)
        with connection:
            try:
                request = rig.read_request_head(connection)
            except OSError:
                return
            if request is None:
                return
            self.requests.append(request)
            target = request.split(b" ")[1].decode("latin-1") if request.count(b" ") >= 2 else ""
            name = target.rsplit("/", 1)[-1]
            script = self.scripts.get(name, [("send", rig.http_response("404 Not Found"))])
            try:
                for step in script:
                    if self._stop.is_set() or time.monotonic() >= deadline:
                        return
                    if step[0] == "send":
                        connection.sendall(step[1])
                        self.sent += len(step[1])
                    elif step[0] == "trickle":
                        for byte in step[1]:
                            if self._stop.is_set() or time.monotonic() >= deadline:
                                return
                            connection.sendall(bytes([byte]))
                            self.sent += 1
                            self._sleep(step[2], deadline)
                    elif step[0] == "pause":
                        self._sleep(step[1], deadline)
                    elif step[0] == "close":
                        return
            except OSError:
                return


class HandshakeTrickler(rig.LoopbackServer):
    """A loopback server that answers a secure handshake with a record header announcing 16 KiB of handshake,
    then sends its bytes one every `every` seconds, never reading what the client says: a handshake that never
    ends, though bytes keep coming. Each connection lives at most LIMIT seconds."""

    LIMIT = 120

    def __init__(self, every=1.0):
        self.every = every
        super().__init__()

    def _serve(self, connection):
        deadline = time.monotonic() + self.LIMIT
        with connection:
            try:
                connection.sendall(b"\x16\x03\x03\x40\x00")
                while not self._stop.is_set() and time.monotonic() < deadline:
                    self._stop.wait(self.every)
                    connection.sendall(b"\x02")
            except OSError:
                return


def endless_chunks(chunk_size=65536, count=4096):
    """Steps that send a chunked body of up to 256 MiB, far more than any bound lets through."""
    chunk = b"%x\r\n" % chunk_size + b"x" * chunk_size + b"\r\n"
    return [("send", chunk)] * count


def unix_pids_of(exe_path):
    """The ids of the Unix processes running this Windows program (Wine shows its path on the command
    line)."""
    wanted = str(exe_path).replace("/", "\\").lower()
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if wanted in command.replace("/", "\\").lower():
            pids.append(int(entry.name))
    return pids


def kill_program(exe_path):
    """Ends the running copies of the program at once, as TerminateProcess does: no handler of it runs."""
    pids = unix_pids_of(exe_path)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


class SmallVolume:
    """A tmpfs of a few KiB, mounted for one case: a volume that fills up. Needs the right to mount."""

    def __init__(self, size_kib=64):
        self.path = Path(tempfile.mkdtemp(prefix="upd-e2e-volume-"))
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_kib}k,mode=0777", "tmpfs",
                                 str(self.path)], capture_output=True, text=True, timeout=30)
        self.mounted = result.returncode == 0
        self.error = (result.stderr or result.stdout).strip()
        if not self.mounted:
            self.path.rmdir()

    def close(self):
        if self.mounted:
            # Lazily: a Wine process that still has it open must not keep it mounted.
            subprocess.run(["umount", "-l", str(self.path)], capture_output=True, timeout=30)
            self.mounted = False
            self.path.rmdir()


class Tally:
    """The campaign's figures, printed as one line at the end."""

    tried = 0
    mixed = []
    hangs = []

    @classmethod
    def line(cls):
        return (f"fault campaign: {cls.tried} faults tried, {len(cls.mixed)} folders left mixed, "
                f"{len(cls.hangs)} hangs" + (f" (mixed: {', '.join(cls.mixed)})" if cls.mixed else "")
                + (f" (hangs: {', '.join(cls.hangs)})" if cls.hangs else ""))
