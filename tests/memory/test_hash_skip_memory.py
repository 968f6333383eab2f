"""The hash-skip's peak memory: an installed copy of the listed size is hashed in pieces, so deciding that it
is unchanged (or not) does not take memory that grows with the file; one of another size is not read. TOOL
names hash_skip_memory, WINE_RUN the Wine wrapper when it is the Windows build; HASH_SKIP_MIB the size of the
installed copy (default 64; bench/run uses 1024)."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(os.environ.get("TOOL", ROOT / "build" / "native" / "tests" / "hash_skip_memory"))
WINE_RUN = os.environ.get("WINE_RUN", "")
MIB = int(os.environ.get("HASH_SKIP_MIB", "64"))
# Growth that no whole-file read of the copy could stay under: the buffer is 1 MiB.
GROWTH_LIMIT_KIB = 16 * 1024


class HashSkipMemoryTest(unittest.TestCase):
    def setUp(self):
        if not TOOL.is_file():
            raise FileNotFoundError(f"{TOOL} is not built")
        self.work = Path(tempfile.mkdtemp(prefix="upd-hash-skip-"))
        self.addCleanup(shutil.rmtree, self.work, True)

    def installed_copy(self):
        path = self.work / "big.dat"
        digest = hashlib.sha256()
        piece = os.urandom(1 << 20)
        with open(path, "wb") as out:
            for index in range(MIB):
                block = index.to_bytes(8, "little") + piece[8:]
                out.write(block)
                digest.update(block)
        return path, digest.hexdigest()

    def decide(self, path, listed):
        target = "Z:" + str(path).replace("/", "\\") if WINE_RUN else str(path)
        command = ([WINE_RUN] if WINE_RUN else []) + [str(TOOL), target, listed]
        result = subprocess.run(command, capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)
        fields = dict(item.split("=") for item in result.stdout.split())
        return fields["matches"], int(fields["peak_after_kib"]) - int(fields["peak_before_kib"])

    def test_peak_memory_does_not_grow_with_the_installed_copy(self):
        path, sha = self.installed_copy()
        size = path.stat().st_size
        other = hashlib.sha256(b"another release").hexdigest()
        cases = {"matching": (f"{size},{sha}", "yes"), "same size, other content": (f"{size},{other}", "no"),
                 "other size": (f"{size + 1},{sha}", "no")}
        growth = {}
        for name, (listed, expected) in cases.items():
            with self.subTest(name):
                matches, growth[name] = self.decide(path, listed)
                self.assertEqual(matches, expected)
                self.assertLess(growth[name], GROWTH_LIMIT_KIB)
        where = "under Wine" if WINE_RUN else "natively"
        print(f"\nhash-skip peak memory {where}, {MIB} MiB installed copy: " +
              ", ".join(f"{name} +{kib / 1024:.1f} MiB" for name, kib in growth.items()), flush=True)


if __name__ == "__main__":
    unittest.main()
