#!/usr/bin/env python3
"""The scan of dumps made to slow it down, against a dump of random bytes
of the same size: seconds per MiB and peak resident memory of each.

  headers   copies of one valid header whose ContentsLength is 0xFFFFFF00,
            back to back: every header lies inside another's contents
  ids       the 8-byte HeaderID over and over, scanned with
            --list-rejected and with --list-rejected --json: every offset
            a multiple of 8 is a rejected candidate
  random    random bytes

Usage: hostile_scan.py ZORV-CHECKIMAGE [MiB ...]   (default 1 2 4)
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
HEADER_ID = b"TAVIR-1\0"


def checksum(data):
    """The complement of the one's-complement sum of big-endian words."""
    total = sum(struct.unpack(f">{len(data) // 4}I", data))
    total = (total >> 32) + (total & 0xFFFFFFFF)
    total += total >> 32
    return ~total & 0xFFFFFFFF


def header(contents_length):
    h = bytearray(256)
    h[0:8] = HEADER_ID
    struct.pack_into(">I", h, 12, 256)  # HeaderLength
    struct.pack_into(">I", h, 40, contents_length)
    struct.pack_into(">I", h, 44, contents_length)
    struct.pack_into(">I", h, 16, checksum(bytes(h)))
    return bytes(h)


def run(argv):
    """Seconds and peak resident kB of one run; its output is dropped."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    check = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [1, 2, 4]
    with tempfile.TemporaryDirectory(dir="/dev/shm") as scratch:
        for size in sizes:
            dumps = {
                "headers": header(0xFFFFFF00) * (size * MiB // 256),
                "ids": HEADER_ID * (size * MiB // 8),
                "random": os.urandom(size * MiB),
            }
            runs = [("headers", []), ("ids", ["--list-rejected"]),
                    ("ids", ["--list-rejected", "--json"]), ("random", [])]
            for name, options in runs:
                path = os.path.join(scratch, name + ".bin")
                with open(path, "wb") as f:
                    f.write(dumps[name])
                seconds, rss = run([check, "--scan", *options, path])
                label = " ".join([name, *options])
                print(f"{size:3} MiB  {label:32} {seconds / size:8.3f} s/MiB"
                      f"  peak {rss / 1024:8.1f} MiB")


if __name__ == "__main__":
    main()
