"""A file server that cuts its answers, for the resume cases (under Wine and natively) and bench/run: one
file with an ETag, Range ("bytes=N-") honoured under If-Range, and each answer's connection closed at the
next scripted byte not cut at yet. It may ignore Range, change the file after some answers, or hold an answer
at a byte until released. Importing it starts nothing of Wine, so that bench/run can use it too."""

import re
import socket
import threading
import time

from rig.servers import LoopbackServer, read_request_head

RANGE = re.compile(rb"^range:\s*bytes=(\d+)-\s*$", re.I | re.M)
IF_RANGE = re.compile(rb"^if-range:\s*(.*?)\s*$", re.I | re.M)


class CuttingServer(LoopbackServer):
    """Serves body as any path ending in /name on 127.0.0.1 (a free port); everything else is a 404.

    cuts          byte offsets of the file at which an answer closes its connection, each used once
    ignore_range  answer every request whole (200), as a server without Range support does
    changed       the file's new content (and ETag) from the answer after the first on
    hold_at       the first answer stops at this byte until release() (or LIMIT seconds)

    log holds one entry per request: {"range": N or None, "if_range": bytes or None, "status": int,
    "sent": body bytes sent}; sent is the sum of body bytes sent.
    """

    LIMIT = 120  # seconds any one connection may live

    def __init__(self, name, body, cuts=(), ignore_range=False, changed=None, hold_at=None, port=0):
        self.name = name
        self.body = body
        self.etag = b'"v1"'
        self.cuts = sorted(cuts)
        self.ignore_range = ignore_range
        self.changed = changed
        self.hold_at = hold_at
        self.log = []
        self.sent = 0
        self._lock = threading.Lock()
        self._release = threading.Event()
        super().__init__(port)

    def release(self):
        self._release.set()

    def close(self):
        self._release.set()
        super().close()

    def go_away(self):
        """Stops at once: a held answer ends where it is, and nothing more is accepted."""
        self._stop.set()
        self.close()

    def _serve(self, connection):
        deadline = time.monotonic() + self.LIMIT
        connection.settimeout(10)
        with connection:
            try:
                while not self._stop.is_set() and time.monotonic() < deadline:
                    head = read_request_head(connection)
                    if head is None or not self._answer(connection, head):
                        return
            except OSError:
                return

    def _answer(self, connection, head):
        """Sends one answer; False when the connection is to close."""
        target = head.split(b" ")[1] if head.count(b" ") >= 2 else b""
        if not target.endswith(b"/" + self.name.encode()):
            connection.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            with self._lock:
                self.log.append({"range": None, "if_range": None, "status": 404, "sent": 0})
            return True
        asked = RANGE.search(head)
        if_range = IF_RANGE.search(head)
        with self._lock:
            first = not self.log
            if not first and self.changed is not None and self.body is not self.changed:
                self.body, self.etag = self.changed, b'"v2"'
            body, etag = self.body, self.etag
            start = int(asked.group(1)) if asked else 0
            partial = (asked is not None and not self.ignore_range and start < len(body) and
                       (if_range is None or if_range.group(1) == etag))
            if not partial:
                start = 0
            cut = next((c for c in self.cuts if start < c < len(body)), None)
            if cut is not None:
                self.cuts.remove(cut)
            entry = {"range": int(asked.group(1)) if asked else None,
                     "if_range": if_range.group(1) if if_range else None, "status": 206 if partial else 200,
                     "sent": 0}
            self.log.append(entry)
        lines = [b"HTTP/1.1 206 Partial Content" if partial else b"HTTP/1.1 200 OK",
                 b"Content-Length: %d" % (len(body) - start), b"ETag: " + etag]
        if partial:
            lines.append(b"Content-Range: bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        connection.sendall(b"\r\n".join(lines) + b"\r\n\r\n")
        end = cut if cut is not None else len(body)
        view = memoryview(body)
        if first and self.hold_at is not None and start < self.hold_at < end:
            self._send(connection, entry, view[start:self.hold_at])
            self._release.wait(timeout=self.LIMIT)
            if self._stop.is_set():
                return False
            start = self.hold_at
        self._send(connection, entry, view[start:end])
        if cut is not None:
            connection.shutdown(socket.SHUT_RDWR)
            return False
        return True

    def _send(self, connection, entry, piece):
        for offset in range(0, len(piece), 1 << 20):
            connection.sendall(piece[offset:offset + (1 << 20)])
            with self._lock:
                entry["sent"] += len(piece[offset:offset + (1 << 20)])
                self.sent += len(piece[offset:offset + (1 << 20)])
