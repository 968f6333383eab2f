"""The HTTP client over TLS against nginx on loopback, with certificates of a test authority that the test
adds to the machine's trust store for its length: the host's store for the native update-get (OpenSSL), the
Windows Root store of the Wine prefix for the Windows client (Schannel). FETCH names the program, WINE_RUN
the Wine wrapper when set."""

import fcntl
import hashlib
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "e2e"))
import rig  # noqa: E402

FETCH = Path(os.environ.get("FETCH", ROOT / "build" / "native" / "update-get"))
WINE_RUN = os.environ.get("WINE_RUN", "")
TRUST_DIR = Path("/usr/local/share/ca-certificates")
ETC_CERTS = Path("/etc/ssl/certs")
HOST = "localhost"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, stdin=subprocess.DEVNULL)


class Certificates:
    """A test authority (trusted for the test), a second one that is never trusted, and server certificates."""

    def __init__(self, folder, crl_port):
        self.dir = Path(folder)
        self.ca = self._authority("trusted", "Updater Test CA")
        self.stranger = self._authority("stranger", "Updater Stranger CA")
        self.good = self._leaf("good", self.ca, f"DNS:{HOST},IP:127.0.0.1")
        self.untrusted = self._leaf("untrusted", self.stranger, f"DNS:{HOST}")
        self.wrong_name = self._leaf("wrong-name", self.ca, "DNS:other.example")
        self.expired = self._leaf("expired", self.ca, f"DNS:{HOST}",
                                  dates=("20200101000000Z", "20200201000000Z"))
        self.self_signed = self._self_signed("self-signed")
        # Revocation: the authority's list at crl_port names "revoked" and not "listed-good"; the list of
        # "crl-unreachable" is at a port where nothing listens.
        crl = f"URI:http://127.0.0.1:{crl_port}/trusted.crl"
        self.revoked = self._leaf("revoked", self.ca, f"DNS:{HOST}", crl=crl)
        self.listed_good = self._leaf("listed-good", self.ca, f"DNS:{HOST}", crl=crl)
        self.crl_unreachable = self._leaf("crl-unreachable", self.ca, f"DNS:{HOST}",
                                          crl=f"URI:http://127.0.0.1:{rig.free_port()}/trusted.crl")
        openssl("ca", "-batch", "-config", "trusted.cnf", "-revoke", "revoked.crt", cwd=self.dir)
        openssl("ca", "-batch", "-config", "trusted.cnf", "-gencrl", "-crldays", "3", "-out", "trusted-crl.pem",
                cwd=self.dir)
        openssl("crl", "-in", "trusted-crl.pem", "-outform", "DER", "-out", "trusted.crl", cwd=self.dir)
        self.crl = (self.dir / "trusted.crl").read_bytes()

    def _key(self, name, algorithm=("EC", "ec_paramgen_curve:P-256")):
        openssl("genpkey", "-algorithm", algorithm[0], "-pkeyopt", algorithm[1], "-out", f"{name}.key",
                cwd=self.dir)
        return self.dir / f"{name}.key"

    def _authority(self, name, subject):
        # The authorities sign with RSA: Wine 8 misreads an ECDSA signature whose r or s is shorter than the
        # curve's size (about one in 64), so an EC authority made the good server look untrusted now and then.
        self._key(name, ("RSA", "rsa_keygen_bits:2048"))
        openssl("req", "-x509", "-new", "-key", f"{name}.key", "-out", f"{name}.crt", "-days", "3", "-subj",
                f"/CN={subject}", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign", cwd=self.dir)
        # `openssl ca` signs with any validity period, an expired one included.
        work = self.dir / f"{name}-db"
        work.mkdir()
        (work / "index.txt").write_text("")
        (work / "serial").write_text(f"{int.from_bytes(os.urandom(8), 'big'):016X}\n")
        (work / "crlnumber").write_text("01\n")
        (self.dir / f"{name}.cnf").write_text(f"""[ca]
default_ca = test
[test]
dir = {work}
database = $dir/index.txt
serial = $dir/serial
crlnumber = $dir/crlnumber
new_certs_dir = $dir
certificate = {self.dir}/{name}.crt
private_key = {self.dir}/{name}.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
""")
        return name

    def _leaf(self, name, authority, alt_names, dates=None, crl=None):
        self._key(name)
        openssl("req", "-new", "-key", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={HOST}", cwd=self.dir)
        (self.dir / f"{name}.ext").write_text(f"""basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = {alt_names}
""" + (f"crlDistributionPoints = {crl}\n" if crl else ""))
        period = ["-startdate", dates[0], "-enddate", dates[1]] if dates else ["-days", "3"]
        openssl("ca", "-batch", "-config", f"{authority}.cnf", "-in", f"{name}.csr", "-out", f"{name}.crt",
                "-extfile", f"{name}.ext", "-notext", *period, cwd=self.dir)
        # The server sends its certificate and the authority's, as a real server does.
        chain = self.dir / f"{name}-chain.crt"
        chain.write_bytes((self.dir / f"{name}.crt").read_bytes() + (self.dir / f"{authority}.crt").read_bytes())
        return chain, self.dir / f"{name}.key"

    def _self_signed(self, name):
        self._key(name)
        openssl("req", "-x509", "-new", "-key", f"{name}.key", "-out", f"{name}.crt", "-days", "3", "-subj",
                f"/CN={HOST}", "-addext", f"subjectAltName=DNS:{HOST}", cwd=self.dir)
        return self.dir / f"{name}.crt", self.dir / f"{name}.key"


class TrustedAuthority:
    """The test authority in the machine's trust store; taken out again on every way out, signals included."""

    def __init__(self, certificate):
        self.certificate = certificate
        self.installed = TRUST_DIR / f"updater-test-{os.getpid()}.crt"

    @staticmethod
    def _refresh():
        # update-ca-certificates is not safe to run twice at once (other test runs may share the machine), and
        # a signal must not leave it running behind the test's back.
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
        try:
            with open("/tmp/updater-ca-certificates.lock", "w") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                subprocess.run(["update-ca-certificates"], check=True, capture_output=True,
                               stdin=subprocess.DEVNULL)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)

    def add(self):
        TRUST_DIR.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self.certificate, self.installed)
        self._refresh()

    def remove(self):
        if self.installed.exists():
            self.installed.unlink()
        # update-ca-certificates rebuilds the bundle but leaves the links to a removed local certificate.
        link = ETC_CERTS / (self.installed.stem + ".pem")
        for entry in ETC_CERTS.iterdir():
            if entry.is_symlink() and os.readlink(entry) in (link.name, str(link)):
                entry.unlink()
        if link.is_symlink():
            link.unlink()
        self._refresh()


class WineRootAuthority:
    """The test authority in the Windows Root store of the Wine prefix, where a Windows machine keeps what it
    trusts, rather than in the host's store that Wine copies from: the Windows client is then tested against
    the store it really reads, and the Wine run needs no update-ca-certificates."""

    KEY = r"HKLM\Software\Microsoft\SystemCertificates\Root\Certificates"

    def __init__(self, certificate):
        self.der = ssl.PEM_cert_to_DER_cert(certificate.read_text())
        # The store finds a certificate under its SHA-1 thumbprint, stored as one serialized element: the
        # certificate property (32), a reserved 1, the length, then the DER.
        self.key = self.KEY + "\\" + hashlib.sha1(self.der).hexdigest().upper()
        self.blob = (32).to_bytes(4, "little") + (1).to_bytes(4, "little") + len(self.der).to_bytes(4, "little")
        self.blob += self.der
        self.added = False

    def _reg(self, *args):
        subprocess.run([WINE_RUN, "reg", *args], check=True, capture_output=True, stdin=subprocess.DEVNULL,
                       timeout=120)

    def add(self):
        self._reg("add", self.key, "/v", "Blob", "/t", "REG_BINARY", "/d", self.blob.hex(), "/f")
        self.added = True

    def remove(self):
        if self.added:
            self._reg("delete", self.key, "/f")
            self.added = False


def nginx_server(port, chain, key, protocols="TLSv1.2 TLSv1.3", ciphers="HIGH:!aNULL"):
    return f"""  server {{
    listen 127.0.0.1:{port} ssl;
    server_name {HOST};
    ssl_certificate {chain};
    ssl_certificate_key {key};
    ssl_protocols {protocols};
    ssl_ciphers "{ciphers}";
    root ROOT;
  }}
"""


class TlsNginx(rig.Nginx):
    """nginx with one TLS server per certificate, each on its own loopback port."""

    def __init__(self, root, servers):
        super().__init__(root)
        self.servers = servers  # name -> (port, server block)

    def _config(self):
        config = super()._config()
        plain = f"access_log {self.workdir}/access.log;"
        config = config.replace(plain, "log_format by_connection '$server_port $connection $status $request_uri';\n"
                                       f"  access_log {self.workdir}/access.log by_connection;")
        blocks = "".join(block.replace("ROOT", str(self.root)) for _, block in self.servers.values())
        return config.rstrip().rstrip("}") + blocks + "}\n"


class OneShotServer(threading.Thread):
    """Serves a bounded number of connections on loopback with handle(socket), then ends."""

    def __init__(self, handle, connections=4, port=0):
        super().__init__(daemon=True)
        self.listener = socket.create_server(("127.0.0.1", port))
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.handle = handle
        self.connections = connections

    def run(self):
        with self.listener:
            for _ in range(self.connections):
                try:
                    connection, _ = self.listener.accept()
                except OSError:
                    return
                with connection:
                    try:
                        self.handle(connection)
                    except OSError:
                        pass

    def stop(self):
        try:
            self.listener.close()
        except OSError:
            pass


def serve_bytes(connection, body):
    """Answers one plain HTTP request with these bytes."""
    connection.settimeout(10)
    if rig.read_request_head(connection) is not None:
        connection.sendall(rig.http_response(body=body, headers=[("Connection", "close")]))


def close_in_handshake(connection):
    # Takes the client's hello whole, so that the close is an orderly one rather than a reset, and answers
    # nothing.
    connection.settimeout(10)
    hello = connection.recv(5)
    length = int.from_bytes(hello[3:5], "big") if len(hello) == 5 else 0
    while length > 0:
        piece = connection.recv(length)
        if not piece:
            break
        length -= len(piece)


class HttpsTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not FETCH.is_file():
            raise FileNotFoundError(f"{FETCH} is not built")
        cls.work = Path(tempfile.mkdtemp(prefix="upd-tls-"))
        crl_port = rig.free_port()
        cls.certs = Certificates(cls.work, crl_port)
        cls.crl_server = OneShotServer(lambda connection: serve_bytes(connection, cls.certs.crl), connections=50,
                                       port=crl_port)
        cls.www = cls.work / "www"
        cls.www.mkdir()
        cls.files = {"update/updatelist.txt": rig.ini_bytes({"NewVer": "2.0", "URL": "files/"}),
                     "update/files/a.dll": os.urandom(3 * 1024 * 1024 + 17),
                     "update/files/b.txt": b"b" * 4096}
        for name, data in cls.files.items():
            (cls.www / name).parent.mkdir(parents=True, exist_ok=True)
            (cls.www / name).write_bytes(data)
        c = cls.certs
        servers = {"good": c.good, "untrusted": c.untrusted, "self_signed": c.self_signed,
                   "wrong_name": c.wrong_name, "expired": c.expired, "revoked": c.revoked,
                   "listed_good": c.listed_good, "crl_unreachable": c.crl_unreachable}
        blocks = {name: (port, nginx_server(port, *pair))
                  for name, pair in servers.items() for port in [rig.free_port()]}
        tls10 = rig.free_port()
        # A server of old: TLS 1.0 only, which OpenSSL 3 allows a server only at security level 0.
        blocks["tls10"] = (tls10, nginx_server(tls10, *c.good, protocols="TLSv1", ciphers="DEFAULT:@SECLEVEL=0"))
        cls.ports = {name: port for name, (port, _) in blocks.items()}
        authority = WineRootAuthority if WINE_RUN else TrustedAuthority
        cls.trust = authority(cls.work / "trusted.crt")
        cls.nginx = TlsNginx(cls.www, blocks)
        # A signal (a test's time-out) still takes the authority out of the store.
        cls.previous = signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            cls.trust.add()
            cls.nginx.start()
            cls.crl_server.start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.crl_server.stop()
        try:
            cls.nginx.stop()
        finally:
            try:
                cls.trust.remove()
            finally:
                signal.signal(signal.SIGTERM, cls.previous)
                shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.out = Path(tempfile.mkdtemp(prefix="upd-tls-out-"))
        self.addCleanup(shutil.rmtree, self.out, True)

    def url(self, port, path):
        return f"https://{HOST}:{port}/{path}"

    def fetch(self, *urls):
        if WINE_RUN:
            command = [WINE_RUN, str(FETCH), "-o", "Z:" + str(self.out).replace("/", "\\"), *urls]
        else:
            command = [str(FETCH), "-o", str(self.out), *urls]
        result = subprocess.run(command, capture_output=True, timeout=180, stdin=subprocess.DEVNULL)
        message = result.stderr.decode(errors="replace").strip()
        return result.returncode, message.split(": ", 1)[1] if ": " in message else message

    def test_good_certificate_list_and_files_over_one_connection(self):
        port = self.ports["good"]
        status, message = self.fetch(*(self.url(port, name) for name in self.files))
        self.assertEqual((status, message), (0, ""))
        self.assertEqual({p.name: p.read_bytes() for p in self.out.iterdir()},
                         {Path(name).name: data for name, data in self.files.items()})
        entries = rig.wait_until(lambda: len(self.nginx.access_log()) >= 3 and self.nginx.access_log(), 10,
                                 what="three requests in the access log")
        mine = [line.split(" ") for line in entries if line.startswith(f"{port} ")][-3:]
        self.assertEqual([target for _, _, _, target in mine], ["/" + name for name in self.files])
        self.assertEqual(len({connection for _, connection, _, _ in mine}), 1, entries)

    def test_refused_servers_say_why_and_leave_nothing(self):
        peer = lambda name: f"{HOST}:{self.ports[name]}"  # noqa: E731
        cases = {
            "untrusted": "the server's certificate is not issued by a trusted authority",
            "self_signed": "the server's certificate is not issued by a trusted authority",
            "wrong_name": "the server's certificate is for another name",
            "expired": "the server's certificate has expired or is not yet valid",
            "tls10": "the server offers only an old protocol (TLS 1.2 or newer is required)",
        }
        for name, reason in cases.items():
            with self.subTest(name):
                status, message = self.fetch(self.url(self.ports[name], "update/updatelist.txt"))
                self.assertNotEqual(status, 0)
                self.assertEqual(message, f"Cannot make a secure connection to {peer(name)}: {reason}")
                self.assertEqual(list(self.out.iterdir()), [])

    def test_revocation_in_soft_fail_mode(self):
        # The Windows client checks revocation (Schannel, soft-fail); update-get's OpenSSL transport does not.
        if not WINE_RUN:
            self.skipTest("update-get checks no revocation lists")
        name = "revoked"
        status, message = self.fetch(self.url(self.ports[name], "update/files/b.txt"))
        self.assertNotEqual(status, 0)
        self.assertEqual(message, f"Cannot make a secure connection to {HOST}:{self.ports[name]}: "
                                  "the server's certificate has been revoked by its authority")
        self.assertEqual(list(self.out.iterdir()), [])
        # Listed as good, and a list nobody answers for: both taken, the second without waiting long.
        for name in ("listed_good", "crl_unreachable"):
            with self.subTest(name):
                started = time.monotonic()
                status, message = self.fetch(self.url(self.ports[name], "update/files/b.txt"))
                self.assertEqual((status, message), (0, ""))
                self.assertEqual((self.out / "b.txt").read_bytes(), self.files["update/files/b.txt"])
                self.assertLess(time.monotonic() - started, 30)

    def test_server_closing_in_the_handshake(self):
        server = OneShotServer(close_in_handshake)
        server.start()
        self.addCleanup(server.stop)
        status, message = self.fetch(self.url(server.port, "update/updatelist.txt"))
        self.assertNotEqual(status, 0)
        self.assertEqual(message, f"Cannot make a secure connection to {HOST}:{server.port}: "
                                  "the server closed the connection during the handshake")
        self.assertEqual(list(self.out.iterdir()), [])

    def test_truncated_body(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*self.certs.good)

        def cut_short(connection):
            with context.wrap_socket(connection, server_side=True) as tls:
                tls.settimeout(10)
                request = b""
                while b"\r\n\r\n" not in request:
                    piece = tls.recv(4096)
                    if not piece:
                        return
                    request += piece
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 5000)
                time.sleep(0.2)

        server = OneShotServer(cut_short)
        server.start()
        self.addCleanup(server.stop)
        status, message = self.fetch(self.url(server.port, "big.bin"))
        self.assertNotEqual(status, 0)
        self.assertIn(f"{HOST}:{server.port}", message)
        self.assertEqual(list(self.out.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
