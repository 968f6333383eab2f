"""Made-up i686 programs for the executable's patch: functions of random bytes that call each other (E8
rel32), a data section of relocated pointers to them and a relocation table, as tests/core/exe_fixture.h
makes them. Each function's bytes depend only on its number, so two versions differ where asked: `grown`
gives one function more bytes, which moves every function after it and every call to them."""

import random
import struct

BASE = 0x400000
TEXT_RVA = 0x1000
POINTERS = 64


def _align(value, to):
    return (value + to - 1) // to * to


def _function(number, functions, start, at):
    """Function number placed at `at`, its calls pointing at start[] (all zero while sizes are measured)."""
    rng = random.Random(1000 + number)
    out = bytearray(rng.randrange(256) for _ in range(20 + rng.randrange(60)))
    for _ in range(4):
        callee = rng.randrange(functions)
        end = at + len(out) + 5
        out += b"\xE8" + struct.pack("<i", start[callee] - end if start else 0)
        out += bytes(rng.randrange(256) for _ in range(rng.randrange(12)))
    return out + b"\xC3"


def _relocations(rvas):
    out = bytearray()
    pages = sorted({rva & ~0xFFF for rva in rvas})
    for page in pages:
        entries = b"".join(struct.pack("<H", (3 << 12) | (rva & 0xFFF)) for rva in sorted(rvas)
                           if rva & ~0xFFF == page)
        if len(entries) % 4:
            entries += b"\0\0"
        out += struct.pack("<II", page, 8 + len(entries)) + entries
    return bytes(out)


def program(functions=300, grown=None, growth=0):
    """An i686 PE file; function `grown` gets `growth` more bytes (of CC, as compilers pad)."""
    sizes = [len(_function(i, functions, [], 0)) + (growth if i == grown else 0) for i in range(functions)]
    start, at = [], TEXT_RVA
    for size in sizes:
        start.append(at)
        at += size
    text = bytearray()
    for i in range(functions):
        body = _function(i, functions, start, start[i])
        text += body[:-1] + (b"\xCC" * growth if i == grown else b"") + body[-1:]
    data_rva = _align(at, 0x1000)
    data = b"".join(struct.pack("<I", BASE + start[(p * 7) % functions]) for p in range(POINTERS))
    reloc_rva = _align(data_rva + len(data), 0x1000)
    relocs = _relocations([data_rva + 4 * p for p in range(POINTERS)])

    header = bytearray(0x400)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x80)
    header[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HH", header, 0x84, 0x14C, 3)
    struct.pack_into("<H", header, 0x94, 224)
    opt = 0x98
    struct.pack_into("<H", header, opt, 0x10B)
    struct.pack_into("<I", header, opt + 28, BASE)
    struct.pack_into("<I", header, opt + 56, _align(reloc_rva + len(relocs), 0x1000))
    struct.pack_into("<I", header, opt + 92, 16)
    struct.pack_into("<II", header, opt + 96 + 40, reloc_rva, len(relocs))
    out, entry = header, opt + 224
    for body, rva, flags in ((text, TEXT_RVA, 0x60000020), (data, data_rva, 0xC0000040),
                             (relocs, reloc_rva, 0x42000040)):
        raw = _align(len(body), 0x200)
        struct.pack_into("<IIII", out, entry + 8, len(body), rva, raw, len(out))
        struct.pack_into("<I", out, entry + 36, flags)
        out += body + b"\0" * (raw - len(body))
        entry += 40
    return bytes(out)
