#!/usr/bin/env python3
"""Writes tests/core/patch_fixtures.h: pairs of file versions with the patch and the compressed copy that
update-patch makes for them, so that the decoders are checked against the encoder's real output wherever
core_tests runs (under Wine too, where the encoder is not built).

    tests/core/make_patch_fixtures.py build/native/update-patch
"""
import os
import random
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
tool = sys.argv[1]
rng = random.Random(16)


def code(blocks):
    """Something like machine code: runs of bytes with calls whose 32-bit targets are relative."""
    out = bytearray()
    for block in blocks:
        out += block
        out += b"\xe8" + ((0x1000 - len(out)) & 0xFFFFFFFF).to_bytes(4, "little")
    return bytes(out)


blocks = [bytes(rng.randrange(256) for _ in range(rng.randrange(8, 40))) for _ in range(60)]
text = b"".join(b"option%d=value of option %d\r\n" % (i, i * 7) for i in range(80))
pairs = [
    ("text", text, text.replace(b"option3", b"choice3").replace(b"value of option 42", b"a new value")),
    ("code", code(blocks), code(blocks[:20] + [b"\x90" * 33] + blocks[20:40] + blocks[41:])),
    ("new_file", b"", bytes(rng.randrange(256) for _ in range(300))),
    ("emptied", text[:200], b""),
]


def literal(data):
    lines = []
    for at in range(0, len(data), 24):
        lines.append('"' + "".join("\\%03o" % byte for byte in data[at:at + 24]) + '"')
    return "\n         ".join(lines)


def view(data):
    return "std::string_view(%s, %d)" % (literal(data), len(data)) if data else "std::string_view()"


with tempfile.TemporaryDirectory() as scratch:
    entries = []
    for name, source, target in pairs:
        paths = {part: os.path.join(scratch, name + "." + part) for part in ("source", "target", "patch", "gz")}
        open(paths["source"], "wb").write(source)
        open(paths["target"], "wb").write(target)
        subprocess.check_call([tool, "make", paths["source"], paths["target"], paths["patch"]])
        subprocess.check_call([tool, "gzip", paths["target"], paths["gz"]])
        patch = open(paths["patch"], "rb").read()
        gz = open(paths["gz"], "rb").read()
        entries.append('    {"%s",\n     %s,\n     %s,\n     %s,\n     %s},' % (
            name, view(source), view(target), view(patch), view(gz)))

with open(os.path.join(here, "patch_fixtures.h"), "w") as out:
    out.write("// Written by make_patch_fixtures.py: file versions with the patch and the compressed copy that the\n")
    out.write("// encoder made for them.\n#pragma once\n\n#include <string_view>\n\nnamespace updater::fixtures {\n\n")
    out.write("struct PatchFixture {\n  const char* name;\n  std::string_view source;\n  std::string_view target;\n")
    out.write("  std::string_view patch;\n  std::string_view gzip;\n};\n\n")
    out.write("// clang-format off\ninline const PatchFixture kPatchFixtures[] = {\n")
    out.write("\n".join(entries))
    out.write("\n};\n// clang-format on\n\n}  // namespace updater::fixtures\n")
