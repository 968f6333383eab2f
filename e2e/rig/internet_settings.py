"""The current user's proxy settings in the rig's prefix, written where Windows' settings page keeps them:
the values of "Internet Settings" (ProxyEnable, ProxyServer, ProxyOverride, AutoConfigURL) and the
Connections\\DefaultConnectionSettings blob, which is what WinHTTP reads (Wine's reads only the blob).
user_proxy_settings() writes them for one case and puts back what was there before."""

import contextlib
import struct
import sys
import tempfile
import time
from pathlib import Path

INTERNET_SETTINGS = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"
CONNECTIONS = INTERNET_SETTINGS + "\\Connections"

# The blob's layout mark and its flags.
_MARK = 0x46
_DIRECT, _FIXED_PROXY, _SCRIPT, _AUTO_DETECT = 1, 2, 4, 8

_VALUES = ((INTERNET_SETTINGS, ("ProxyEnable", "ProxyServer", "ProxyOverride", "AutoConfigURL")),
           (CONNECTIONS, ("DefaultConnectionSettings",)))


def settings_blob(proxy="", bypass="", script_url="", auto_detect=False, counter=1):
    """DefaultConnectionSettings as the settings page writes it: the mark, a change counter, the flags, then
    the proxy, the bypass list and the script's address, each as a length and its ASCII bytes."""
    flags = _DIRECT
    if proxy:
        flags |= _FIXED_PROXY
    if script_url:
        flags |= _SCRIPT
    if auto_detect:
        flags |= _AUTO_DETECT
    blob = struct.pack("<III", _MARK, counter, flags)
    for text in (proxy, bypass, script_url):
        data = text.encode("ascii")
        blob += struct.pack("<I", len(data)) + data
    # The rest as the page leaves it: no detection results yet.
    return blob + bytes(32)


def _reg_text(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _settings_reg(proxy, bypass, script_url, auto_detect):
    lines = ["Windows Registry Editor Version 5.00", "", f"[{INTERNET_SETTINGS}]",
             f'"ProxyEnable"=dword:{1 if proxy else 0:08x}']
    for name, value in (("ProxyServer", proxy), ("ProxyOverride", bypass), ("AutoConfigURL", script_url)):
        lines.append(f'"{name}"=' + (_reg_text(value) if value else "-"))
    blob = settings_blob(proxy, bypass, script_url, auto_detect)
    lines += ["", f"[{CONNECTIONS}]", '"DefaultConnectionSettings"=hex:' + ",".join(f"{b:02x}" for b in blob), ""]
    return "\r\n".join(lines)


def _removal_reg():
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, names in _VALUES:
        lines.append(f"[{key}]")
        lines += [f'"{name}"=-' for name in names]
        lines.append("")
    return "\r\n".join(lines)


def _import(session, folder, name, text, attempts=1):
    path = Path(folder) / name
    # regedit files are UTF-16 with a byte-order mark.
    path.write_bytes(text.encode("utf-16"))
    for attempt in range(attempts):
        result = session.wine("reg", "import", str(path), check=attempt == attempts - 1)
        if result.returncode == 0:
            return
        print(f"internet settings: reg import {name} gave {result.returncode}, trying again", file=sys.stderr)
        time.sleep(1)


@contextlib.contextmanager
def user_proxy_settings(session, proxy="", bypass="", script_url="", auto_detect=False):
    """The user's settings for the body of the with-statement: a fixed proxy ("host:port" or
    "http=a:1;https=b:2") with its bypass list, a configuration script's address, automatic detection.
    What the two keys held before comes back afterwards, also when the body fails."""
    with tempfile.TemporaryDirectory(prefix="upd-e2e-proxy-") as folder:
        saved = []
        for key, _ in _VALUES:
            path = Path(folder) / f"saved-{len(saved)}.reg"
            if session.wine("reg", "export", key, str(path), "/y", check=False).returncode == 0:
                saved.append(path)
        _import(session, folder, "settings.reg", _settings_reg(proxy, bypass, script_url, auto_detect))
        try:
            yield
        finally:
            # Seen once to fail with no message under a loaded machine; a second try puts the settings back.
            _import(session, folder, "removal.reg", _removal_reg(), attempts=2)
            for path in saved:
                session.wine("reg", "import", str(path))
