#!/usr/bin/env python3
"""Whole-process timings of every mode of zorv-makeimage and zorv-checkimage
against the plain read or copy of the same bytes.

Each comparison runs the tool and its reference commands alternately, many
times (each round starting with the next of them), and prints the median
time of each, the ratio of the medians and the spread of the ratio (its
lowest and highest value over the rounds, each round's tool run against the
same round's reference run). The ratio of the CPU time (user and system)
follows in brackets: on a busy machine the time a process waits for a
processor shows in the wall-clock figures only.

  create    a 1 GiB source        against dd bs=64K (the same reads and
                                  writes, without the checksum) and cat
  combine   three 340 MiB images  against cat of the three
  check     the 1 GiB chain       against cat FILE > /dev/null
  extract   its last image        into a new file, an existing file and
                                  /dev/null, against cat FILE > /dev/null;
                                  into a new file also against dd of that
                                  image's bytes alone (the plain copy that
                                  extraction amounts to)
  scan      a 1 GiB dump          noise holding three images, against
                                  cat FILE > /dev/null
  dump      the 1 GiB chain       against the dump of a 1 MiB chain

then the peak resident memory of every mode for a 1 GiB and a 1 MiB input.
Everything happens in a scratch directory in /dev/shm (about 5 GiB free).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

MiB = 1 << 20
HEADER = 256


def run(argv, stdout=subprocess.DEVNULL):
    """Runs argv; returns (seconds, CPU seconds). Fails on a non-zero exit."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=stdout)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return seconds, usage.ru_utime + usage.ru_stime


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def fresh(argv, output=None, prepare=None):
    """A command that writes `output` anew: the output is removed (or
    `prepare` run) before the timing starts, so that no side pays for
    truncating the last run's file."""
    def command():
        if output:
            remove(output)
        if prepare:
            prepare()
        return run(argv)
    return command


def cat_into(sources, target):
    """cat of `sources` into a new `target`, as `cat sources > target` does
    (cat on Linux copies between regular files inside the kernel)."""
    def command():
        remove(target)
        with open(target, "wb") as out:
            return run(["cat", *sources], stdout=out)
    return command


def read_all(path):
    """cat FILE > /dev/null: the plain read of every byte."""
    return fresh(["cat", path])


def dd_copy(source, target, block, skip=0):
    """A plain read/write copy in `block`-sized pieces from byte `skip` on."""
    argv = ["dd", f"if={source}", f"of={target}", f"bs={block}",
            "status=none"]
    if skip:
        argv += [f"skip={skip}", "iflag=skip_bytes"]
    return fresh(argv, target)


def spread(values):
    return f"{min(values):.2f}-{max(values):.2f}"


def compare(label, tool_command, references, rounds):
    """Runs the tool and each reference in turn, `rounds` times after one
    warm-up each; prints the tool's median and, for each reference, its
    median, the ratio and the ratio's spread."""
    commands = {"tool": tool_command, **references}
    wall = {name: [] for name in commands}
    cpu = {name: [] for name in commands}
    for command in commands.values():
        command()
    names = list(commands)
    for round_ in range(rounds):
        # Each round starts with the next command, so that no command is
        # always the one that runs after another's clean-up.
        shift = round_ % len(names)
        for name in names[shift:] + names[:shift]:
            seconds, cpu_seconds = commands[name]()
            wall[name].append(seconds)
            cpu[name].append(cpu_seconds)
    median = {name: statistics.median(t) for name, t in wall.items()}
    print(f"{label}: tool {median['tool'] * 1000:.1f} ms "
          f"({rounds} alternating runs, medians)")
    for name in references:
        ratios = [t / r for t, r in zip(wall["tool"], wall[name])]
        cpu_ratios = [t / r for t, r in zip(cpu["tool"], cpu[name])]
        cpu_ratio = statistics.median(cpu["tool"]) / statistics.median(cpu[name])
        print(f"  vs {name:34} {median[name] * 1000:8.1f} ms  "
              f"ratio {median['tool'] / median[name]:5.3f} "
              f"(spread {spread(ratios)})  "
              f"[cpu {cpu_ratio:5.3f}, spread {spread(cpu_ratios)}]")


def peak_rss(argv, prepare=None):
    """Peak resident set of one run, in KiB, measured by GNU time."""
    if prepare:
        prepare()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *argv],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def make_file(path, size):
    with open("/dev/urandom", "rb") as rnd, open(path, "wb") as out:
        left = size
        while left:
            chunk = rnd.read(min(left, 4 * MiB))
            out.write(chunk)
            left -= len(chunk)


def make_images(make, prefix, size):
    """Three images of `size` bytes of noise each."""
    roms = []
    for name in (f"{prefix}{n}" for n in ("a", "b", "c")):
        make_file(name, size)
        run([make, "-t5", name])
        os.remove(name)
        roms.append(name + ".rom")
    return roms


def plant_images(make, dump, offsets):
    """Writes an image of noise at each of `offsets` in the file `dump`."""
    with open(dump, "r+b") as out:
        for n, offset in enumerate(offsets):
            name = f"planted{n}"
            make_file(name, (n + 1) * MiB + 7 * n)
            run([make, "-t2", name])
            with open(name + ".rom", "rb") as image:
                out.seek(offset)
                out.write(image.read())
            os.remove(name)
            os.remove(name + ".rom")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("makeimage", help="path of a Release zorv-makeimage")
    parser.add_argument("checkimage", help="path of a Release zorv-checkimage")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--dir", default="/dev/shm/zorv-compare")
    args = parser.parse_args()
    make = os.path.abspath(args.makeimage)
    check = os.path.abspath(args.checkimage)
    shutil.rmtree(args.dir, ignore_errors=True)
    os.makedirs(args.dir)
    os.chdir(args.dir)
    rounds = args.rounds
    try:
        make_file("big.bin", 1024 * MiB)
        make_file("small.bin", MiB)
        compare("create (1 GiB source)", fresh([make, "-t2", "big.bin"], "big.rom"),
                {"dd bs=64K": dd_copy("big.bin", "big.dd", "64K"),
                 "cat SRC > DST": cat_into(["big.bin"], "big.copy")}, rounds)
        for name in ("big.rom", "big.copy", "big.dd"):
            remove(name)

        roms = make_images(make, "", 340 * MiB)
        small_roms = make_images(make, "small-", MiB // 3)
        chain, small_chain = "abc.rom", "small-abc.rom"
        run([make, "-c", *small_roms, small_chain])
        # The combined image that the last run leaves is the chain checked.
        compare("combine (three 340 MiB images)",
                fresh([make, "-c", *roms, chain], chain),
                {"cat A B C > DST": cat_into(roms, "abc.copy")}, rounds)
        remove("abc.copy")

        compare("check (1 GiB chain)", fresh([check, chain]),
                {"cat FILE > /dev/null": read_all(chain)}, rounds)
        last = os.path.getsize(roms[2]) - HEADER
        last_at = os.path.getsize(chain) - last
        compare("extract image 3 into a new file",
                fresh([check, "-x3", chain, "out.bin"], "out.bin"),
                {"cat FILE > /dev/null": read_all(chain),
                 "dd bs=256K of image 3's bytes": dd_copy(
                     chain, "out.dd", "256K", last_at)}, rounds)

        def small_existing_output():
            with open("out.bin", "wb") as out:
                out.write(b"old")
        compare("extract image 3 into an existing file",
                fresh([check, "-x3", chain, "out.bin"],
                      prepare=small_existing_output),
                {"cat FILE > /dev/null": read_all(chain)}, rounds)
        compare("extract image 3 into /dev/null",
                fresh([check, "-x3", chain, "/dev/null"]),
                {"cat FILE > /dev/null": read_all(chain)}, rounds)
        for name in ("out.bin", "out.dd"):
            remove(name)

        compare("dump (1 GiB chain)", fresh([make, "-d", chain]),
                {"dump of a 1 MiB chain": fresh([make, "-d", small_chain])},
                rounds)

        # The dump: the 1 GiB of noise with three images planted in it.
        plant_images(make, "big.bin", [5 * MiB + 1234, 400 * MiB + 77,
                                       900 * MiB + 4096])
        shutil.copyfile("small.bin", "small-dump.bin")
        plant_images(make, "small-dump.bin", [12345])
        compare("scan (1 GiB dump)", fresh([check, "--scan", "big.bin"]),
                {"cat FILE > /dev/null": read_all("big.bin")}, rounds)

        print("peak RSS in KiB, the highest of 3 runs: 1 GiB input | "
              "1 MiB input | difference")
        modes = [
            ("create", [make, "-t2", "big.bin"], [make, "-t2", "small.bin"],
             None),
            ("combine", [make, "-c", *roms, "combined.rom"],
             [make, "-c", *small_roms, "combined.rom"],
             lambda: remove("combined.rom")),
            ("check", [check, chain], [check, small_chain], None),
            ("extract, new file", [check, "-x3", chain, "out.bin"],
             [check, "-x3", small_chain, "out.bin"],
             lambda: remove("out.bin")),
            ("extract, existing", [check, "-x3", chain, "out.bin"],
             [check, "-x3", small_chain, "out.bin"], None),
            ("scan", [check, "--scan", "big.bin"],
             [check, "--scan", "small-dump.bin"], None),
            ("dump", [make, "-d", chain], [make, "-d", small_chain], None),
        ]
        for label, big_argv, small_argv, prepare in modes:
            big = max(peak_rss(big_argv, prepare) for _ in range(3))
            small = max(peak_rss(small_argv, prepare) for _ in range(3))
            print(f"  {label:18} {big:7d} | {small:7d} | {big - small:+6d}")
    finally:
        os.chdir("/")
        shutil.rmtree(args.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
