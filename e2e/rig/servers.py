"""The test servers on 127.0.0.1: the shared loopback listener that the rig's own servers and the cases'
servers build on, the scripted HTTP server, and a real nginx with its own config, logs and temp folders."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
from collections import deque
from pathlib import Path

from .settings import SCRIPTED_PORT
from .waiting import stop_process, wait_until


_handed_out = set()


def free_port():
    """A loopback port nobody listens on now and that this process has not handed out before: the system may
    offer a just-closed probe's port again, and two servers started later would then share it."""
    for _ in range(100):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if port not in _handed_out:
            _handed_out.add(port)
            return port
    raise RuntimeError("no loopback port that was not handed out before")


def wait_listening(process, port, timeout, name, log):
    """Waits, bounded, until the server process accepts on 127.0.0.1:port; its log() says why it ended."""

    def listening():
        if process.poll() is not None:
            raise RuntimeError(f"{name} ended: {log()}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    wait_until(listening, timeout, what=f"{name} to listen")


def http_response(status="200 OK", body=b"", headers=(), content_length=True):
    """The bytes of one response; headers are (name, value) pairs sent as given."""
    head = [f"HTTP/1.1 {status}"]
    if content_length:
        head.append(f"Content-Length: {len(body)}")
    head += [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body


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

        try:
            wait_listening(self.process, self.port, timeout, "nginx", self.error_log)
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
            stop_process(self.process)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()
