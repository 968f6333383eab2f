"""A real squid on a free loopback port as the proxy of a case: its own config, logs and pid file in a
temporary folder, nothing cached; plain, or with Basic authentication through basic_ncsa_auth. Its access
log names each request's client port, so that the requests of one kept connection can be told apart."""

import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

from .servers import free_port, wait_listening
from .waiting import stop_process, wait_until

SQUID = shutil.which("squid") or "/usr/sbin/squid"
NCSA_AUTH = "/usr/lib/squid/basic_ncsa_auth"


class Squid:
    """squid on 127.0.0.1; connect_ports are the ports CONNECT may reach (the case's https server);
    users maps names to passwords when the proxy asks for Basic authentication."""

    def __init__(self, connect_ports=(), users=None, port=None):
        self.port = port or free_port()
        self.connect_ports = list(connect_ports)
        self.users = dict(users or {})
        self.workdir = Path(tempfile.mkdtemp(prefix="upd-squid-"))
        self.process = None

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def proxy_url(self, user=None, password=None):
        credentials = f"{user}:{password}@" if user is not None else ""
        return f"http://{credentials}{self.address}"

    def _config(self):
        work = self.workdir
        ssl_ports = " ".join(str(port) for port in self.connect_ports) or "1"
        if self.users:
            access = (f"auth_param basic program {NCSA_AUTH} {work}/passwords\n"
                      "auth_param basic children 2 startup=1\n"
                      "auth_param basic realm updater test proxy\n"
                      "acl known proxy_auth REQUIRED\n"
                      "http_access deny !known\n")
        else:
            access = ""
        return f"""http_port 127.0.0.1:{self.port}
pid_filename {work}/squid.pid
cache_log {work}/cache.log
logformat by_connection %>p %>Hs %rm %ru %un
access_log stdio:{work}/access.log logformat=by_connection
cache deny all
cache_mem 8 MB
coredump_dir {work}
netdb_filename none
shutdown_lifetime 0 seconds
client_persistent_connections on
server_persistent_connections on
acl local src 127.0.0.1/32
acl tunnel_ports port {ssl_ports}
acl CONNECT method CONNECT
http_access deny CONNECT !tunnel_ports
{access}http_access allow local
http_access deny all
"""

    def _write_passwords(self):
        lines = []
        for user, password in self.users.items():
            hashed = subprocess.run(["openssl", "passwd", "-apr1", password], capture_output=True, text=True,
                                    check=True, timeout=10).stdout.strip()
            lines.append(f"{user}:{hashed}\n")
        (self.workdir / "passwords").write_text("".join(lines))

    def start(self, timeout=30):
        (self.workdir / "squid.conf").write_text(self._config())
        if self.users:
            self._write_passwords()
        if os.geteuid() == 0:
            # Started as root, squid and its helpers run as the proxy user: its folder must be theirs.
            proxy_user = pwd.getpwnam("proxy")
            for path in [self.workdir, *self.workdir.iterdir()]:
                os.chown(path, proxy_user.pw_uid, proxy_user.pw_gid)
        with open(self.workdir / "stderr.log", "wb") as stderr:
            self.process = subprocess.Popen([SQUID, "-N", "-f", str(self.workdir / "squid.conf")],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)

        try:
            wait_listening(self.process, self.port, timeout, "squid", self.cache_log)
        except BaseException:
            self.stop()
            raise
        return self

    def cache_log(self):
        text = ""
        for name in ("cache.log", "stderr.log"):
            path = self.workdir / name
            if path.exists():
                text += path.read_text(errors="replace")
        return text[-4000:]

    def log_entries(self):
        """(client port, status, method, URL, user) for each request squid logged."""
        path = self.workdir / "access.log"
        if not path.exists():
            return []
        entries = [tuple(line.split(" ", 4)) for line in path.read_text(errors="replace").splitlines()]
        # The rig's own probe of the port, a connection without a request, is left out.
        return [entry for entry in entries if len(entry) == 5 and entry[2] != "-"]

    def wait_log(self, count, timeout=10):
        return wait_until(lambda: len(self.log_entries()) >= count and self.log_entries(), timeout,
                          what=f"{count} line(s) in squid's access log")

    def halt(self):
        """Stops squid, keeping its folder (a case that needs the proxy gone)."""
        if self.process and self.process.poll() is None:
            stop_process(self.process)

    def stop(self):
        self.halt()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()
