#!/usr/bin/env python3
"""The scan of dumps made to slow it down, against a dump of random bytes
of the same size: the median wall time of each (in ms per MiB), its ratio to
the random dump's, and its peak resident memory.

  headers   copies of one valid header whose ContentsLength is 0xFFFFFF00,
            back to back: every header lies inside another's contents
  ids       the 8-byte HeaderID over and over: every offset a multiple of 8
            is a rejected candidate; scanned plain, with --list-rejected and
            with --list-rejected --json (the listing writes some 70 bytes a
            candidate, about nine times the dump's size)
  small     one small sound image (a header and 64 bytes) over and over:
            every 320 bytes a find, and a region; scanned plain, with
            --json, --map (its size shown) and --digest
  random    random bytes

Usage: hostile_scan.py ZORV-CHECKIMAGE [MiB ...]   (default 16 64)
Runs each scan ROUNDS times (environment, default 5), random and hostile in
turn. Peak memory is GNU time's figure for the scan itself.
"""
import os
import statistics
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


def small_image(check, scratch):
    """A sound image of 64 bytes of contents, as zorv-makeimage makes it."""
    make = os.path.join(os.path.dirname(check), "zorv-makeimage")
    source = os.path.join(scratch, "small")
    with open(source, "wb") as f:
        f.write(bytes(range(64)))
    subprocess.run([make, "-t2", source], stdout=subprocess.DEVNULL, check=True)
    with open(source + ".rom", "rb") as f:
        return f.read()


def seconds(argv):
    """Wall seconds of one run; its output is dropped."""
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def peak_kib(argv):
    """Peak resident KiB of one run, as GNU time measures it."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *argv],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          check=False, text=True)
    return int(done.stderr.strip().splitlines()[-1])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    check = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [16, 64]
    rounds = int(os.environ.get("ROUNDS", "5"))
    makers = {
        "headers": lambda size: header(0xFFFFFF00) * (size * MiB // 256),
        "ids": lambda size: HEADER_ID * (size * MiB // 8),
        "random": lambda size: os.urandom(size * MiB),
    }
    runs = [("headers", []), ("ids", []), ("ids", ["--list-rejected"]),
            ("ids", ["--list-rejected", "--json"])]
    with tempfile.TemporaryDirectory(dir="/dev/shm") as scratch:
        small = small_image(check, scratch)
        makers["small"] = lambda size: small * (size * MiB // len(small))
        map_path = os.path.join(scratch, "map.svg")
        runs += [("small", []), ("small", ["--json"]),
                 ("small", ["--map", map_path]), ("small", ["--digest"])]
        for size in sizes:
            paths = {}
            for name, make in makers.items():
                paths[name] = os.path.join(scratch, name + ".bin")
                with open(paths[name], "wb") as f:
                    f.write(make(size))
            plain = [check, "--scan", paths["random"]]
            seconds(plain)  # the page cache warmed
            for name, options in runs:
                argv = [check, "--scan", *options, paths[name]]
                seconds(argv)
                hostile, random = [], []
                for _ in range(rounds):
                    hostile.append(seconds(argv))
                    random.append(seconds(plain))
                ratio = statistics.median(h / r for h, r in zip(hostile, random))
                label = " ".join([name, *options])
                print(f"{size:3} MiB  {label:30}"
                      f" {statistics.median(hostile) * 1000 / size:7.2f} ms/MiB"
                      f"  random {statistics.median(random) * 1000 / size:5.2f}"
                      f"  ratio {ratio:6.2f}"
                      f"  peak {peak_kib(argv) / 1024:5.1f} MiB"
                      f" (random {peak_kib(plain) / 1024:5.1f})")
                if "--map" in options:
                    print(f"          map {os.path.getsize(map_path) / 1e6:.2f} MB")
            for path in paths.values():
                os.remove(path)


if __name__ == "__main__":
    main()
