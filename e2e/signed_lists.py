"""Signed update lists for the cases of the copy built with the test keys: the list's bytes with its
[Release] and [Files] sections, its .sig made by the openssl command line, the messages of refusal, and the
fixture that runs that copy against a scripted list server."""

import base64
import hashlib
import os
import subprocess
import tempfile
import time
from pathlib import Path

import rig
from run_helpers import RunFixture

SIGNED_UPDATE_EXE = Path(os.environ.get("E2E_SIGNED_UPDATE_EXE", rig.DEFAULT_BUILD / "e2e-bin" / "signed" /
                                        "Update.exe"))
TEST_KEY = Path(os.environ.get("E2E_TEST_KEY", rig.DEFAULT_BUILD / "e2e-test-key" / "test.pem"))
BACKUP_KEY = Path(os.environ.get("E2E_BACKUP_KEY", rig.DEFAULT_BUILD / "e2e-test-key" / "backup.pem"))
ROOT_KEY = Path(os.environ.get("E2E_ROOT_KEY", rig.DEFAULT_BUILD / "e2e-test-key" / "root.pem"))
PRODUCT = os.environ.get("E2E_PRODUCT", "e2e-product")

LIST_UNSIGNED = "升级列表没有发布者的签名,不能使用。"
LIST_BAD_SIGNATURE = "升级列表的签名不符:列表已被改动,或不是由发布者签名的,不能使用。"
FILE_ALTERED = "下载的文件与升级列表不符(大小或校验值不对),可能已被改动:"
LIST_WITHOUT_RELEASE = "升级列表缺少发布信息(产品、序号、有效期),不能使用。"
LIST_OTHER_PRODUCT = "升级列表属于另一个产品,不能使用。"
LIST_OLDER = "升级列表比已接受过的旧(序号较低),可能是旧版本被重放,不能使用。"
LIST_SAME_SERIAL = "升级列表的序号与已接受过的相同,内容却不同,不能使用。"
LIST_EXPIRED = "升级列表已过期,不能使用。请检查电脑的日期和时间。"
LIST_REVOKED_KEY = "升级列表是用已被撤销的密钥签名的,不能使用。"
LIST_NEEDS_ROOT_KEY = "升级列表提高了纪元或撤销了密钥,却不是由根密钥签名的,不能使用。"


def sign(data, key=TEST_KEY):
    """The .sig file of these list bytes, made by the openssl command line with the key."""
    with tempfile.TemporaryDirectory() as work:
        (Path(work) / "list").write_bytes(data)
        der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", str(key), str(Path(work) / "list")],
                             capture_output=True, check=True, timeout=60).stdout
    return b"ECDSA-P256-SHA256\r\n" + base64.b64encode(der) + b"\r\n"


def fingerprint(key):
    """The key's fingerprint as RevokeKeys names it: the SHA-256 of its public key's DER, lower-case hex."""
    der = subprocess.run(["openssl", "pkey", "-in", str(key), "-pubout", "-outform", "DER"],
                         capture_output=True, check=True, timeout=60).stdout
    return hashlib.sha256(der).hexdigest()


def new_key(folder):
    """A key pair that the updater was not built with."""
    key = Path(folder) / "other.pem"
    subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", str(key)],
                   check=True, timeout=60)
    return key


def release_list(values, files, serial=None, expires=None, product=PRODUCT, release=True, epoch=None,
                 revoke=()):
    """A list: RunData from values, [Release] (serial: now; expires: a day ahead; Epoch and RevokeKeys when
    given), and each file's [Files] line from its bytes."""
    now = int(time.time())
    text = rig.ini_bytes(values)
    if release:
        keys = {"Product": product, "Serial": serial or now, "Expires": expires or now + 86400}
        if epoch is not None:
            keys["Epoch"] = epoch
        if revoke:
            keys["RevokeKeys"] = ",".join(revoke)
        text += rig.ini_bytes(keys, section="Release")
    text += b"[Files]\r\n"
    for name, data in files.items():
        text += f"{name}={len(data)},{hashlib.sha256(data).hexdigest()}\r\n".encode("gbk")
    return text


class SignedRunFixture(RunFixture):
    """The run fixture with the copy built with the test keys in the program folder, and a scripted server
    for the list and its signature."""

    def setUp(self):
        super().setUp()
        if not SIGNED_UPDATE_EXE.is_file():
            raise FileNotFoundError(f"{SIGNED_UPDATE_EXE} is not built")
        os.replace(self.folder.exe, self.folder.exe.with_suffix(".unsigned"))
        self.folder.exe.write_bytes(SIGNED_UPDATE_EXE.read_bytes())
        self.server = rig.ScriptedServer()
        self.addCleanup(self.server.close)
