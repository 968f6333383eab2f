#!/usr/bin/env python3
"""Writes two releases of a made-up program for the benchmarks: OLD with FILES files of about TOTAL MiB in
all, and NEW, the same with CHANGED of them changed the way a new build changes files. The same arguments
always give the same bytes.

A third of the files is like code (short runs with calls to 32-bit relative targets: a function added or
removed moves every target after it), a third is text (settings, scripts), a third does not compress (images,
archives). A changed code file has a function removed and one added; a changed text file has lines edited and
added; a changed data file has a block replaced and a tail appended.

--short-names names the files "000.b", "001.i", "002.p"... in one folder, so that 300 of them fit in the
2,047 bytes of the list's UpdateFileList (for a run of Update.exe); the bytes are the same either way.

    bench/make_release.py OLD NEW [--files 300] [--changed 10] [--total-mib 200] [--seed 16] [--short-names]
"""
import argparse
import os
import random

WORDS = (b"window update file version server list folder value option name size hash program install "
         b"start close error message user system network patch copy text line table").split()


def code(rng, size):
    blocks = []
    length = 0
    while length < size:
        block = rng.randbytes(rng.randrange(6, 48))
        blocks.append(block)
        length += len(block) + 5
    return blocks


def render_code(blocks):
    out = bytearray()
    for block in blocks:
        out += block
        out += b"\xe8" + ((0x400000 - len(out)) & 0xFFFFFFFF).to_bytes(4, "little")
    return bytes(out)


def text(rng, size):
    lines = []
    length = 0
    while length < size:
        line = b"%s=%s\r\n" % (rng.choice(WORDS), b" ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 9))))
        lines.append(line)
        length += len(line)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--changed", type=int, default=10)
    parser.add_argument("--total-mib", type=float, default=200)
    parser.add_argument("--seed", type=int, default=16)
    parser.add_argument("--short-names", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    weights = [rng.lognormvariate(0, 1.5) for _ in range(args.files)]
    scale = args.total_mib * 1024 * 1024 / sum(weights)
    sizes = [max(256, int(w * scale)) for w in weights]
    changed = set(rng.sample(range(args.files), args.changed))
    for folder in (args.old, args.new):
        os.makedirs(folder if args.short_names else os.path.join(folder, "lib"), exist_ok=True)
    for i, size in enumerate(sizes):
        kind = i % 3
        if args.short_names:
            name = "%03d.%s" % (i, "bip"[kind])
        else:
            name = ("lib/module%03d.dll", "config%03d.ini", "lib/data%03d.pak")[kind] % i
        if kind == 0:
            blocks = code(rng, size)
            old = render_code(blocks)
            if i in changed:
                at = rng.randrange(len(blocks))
                blocks.pop(at)
                blocks.insert(rng.randrange(len(blocks)), rng.randbytes(64))
            new = render_code(blocks)
        elif kind == 1:
            lines = text(rng, size)
            old = b"".join(lines)
            if i in changed:
                for _ in range(5):
                    lines[rng.randrange(len(lines))] = b"%s=%s\r\n" % (rng.choice(WORDS), rng.choice(WORDS))
                lines.insert(rng.randrange(len(lines)), b"added=a line of the new version\r\n")
            new = b"".join(lines)
        else:
            old = rng.randbytes(size)
            new = old
            if i in changed:
                at = rng.randrange(max(1, size - 4096))
                new = old[:at] + rng.randbytes(4096) + old[at + 4096:] + rng.randbytes(2048)
        with open(os.path.join(args.old, name), "wb") as out:
            out.write(old)
        with open(os.path.join(args.new, name), "wb") as out:
            out.write(new)


if __name__ == "__main__":
    main()
