#!/usr/bin/env python3
"""Whole-process timings of zorv-makeimage against cat on the same files.

Runs the tool and the plain copy alternately, many times, and prints the
median of each and their ratio: create mode on a 1 GiB source against
`cat src > dst`, combine mode on three images of about 340 MiB against
`cat a b c > dst`, and the peak resident memory of create mode on a 1 GiB
and a 1 MiB source. Everything happens in a scratch directory in /dev/shm.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

MiB = 1 << 20


def run(argv, stdout=subprocess.DEVNULL):
    """Runs argv; returns (seconds, peak RSS in KiB). Fails on a non-zero exit."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=stdout)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return seconds, usage.ru_maxrss


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def cat_into(sources, target):
    """cat of `sources` into a new `target`, as `cat sources > target` does."""
    def command():
        remove(target)
        start = time.perf_counter()
        with open(target, "wb") as out:
            seconds, rss = run(["cat", *sources], stdout=out)
        return time.perf_counter() - start, rss
    return command


def tool(binary, args, output):
    """The tool writing a new `output`: both sides start without their output
    file, so neither pays for truncating the last run's."""
    def command():
        remove(output)
        return run([binary, *args])
    return command


def peak_rss(binary, args):
    """Peak resident set of one run, in KiB, measured by GNU time."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", binary, *args],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def dd_into(source, target):
    """A plain read/write copy in 64 KiB blocks: the system calls the tool
    makes, without its checksum. cat may copy inside the kernel instead
    (copy_file_range), which a tool that must see every byte cannot."""
    def command():
        remove(target)
        return run(["dd", f"if={source}", f"of={target}", "bs=64K",
                    "status=none"])
    return command


def compare(label, tool_command, references, rounds):
    """Runs the tool and each reference in turn, `rounds` times; prints the
    medians and the tool's ratio to each."""
    times = {"tool": [], **{name: [] for name in references}}
    commands = {"tool": tool_command, **references}
    for command in commands.values():
        command()  # warm-up
    for _ in range(rounds):
        for name, command in commands.items():
            times[name].append(command()[0])
    medians = {name: statistics.median(t) for name, t in times.items()}
    line = f"{label:8} tool {medians['tool'] * 1000:7.1f} ms"
    for name in references:
        line += (f" | {name} {medians[name] * 1000:7.1f} ms, "
                 f"ratio {medians['tool'] / medians[name]:5.3f}")
    print(line + f"  ({rounds} alternating runs, medians)")


def make_file(path, size):
    with open("/dev/urandom", "rb") as rnd, open(path, "wb") as out:
        left = size
        while left:
            chunk = rnd.read(min(left, 4 * MiB))
            out.write(chunk)
            left -= len(chunk)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("binary", help="path of a Release zorv-makeimage")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--dir", default="/dev/shm/zorv-compare")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    shutil.rmtree(args.dir, ignore_errors=True)
    os.makedirs(args.dir)
    os.chdir(args.dir)
    try:
        make_file("big.bin", 1024 * MiB)
        compare("create", tool(binary, ["-t2", "big.bin"], "big.rom"),
                {"cat": cat_into(["big.bin"], "big.copy"),
                 "dd bs=64K": dd_into("big.bin", "big.dd")}, args.rounds)
        for name in ("big.copy", "big.dd", "big.rom"):
            remove(name)

        for name in ("a", "b", "c"):
            make_file(name, 340 * MiB)
            run([binary, "-t5", name], stdout=subprocess.DEVNULL)
            os.remove(name)
        compare("combine",
                tool(binary, ["-c", "a.rom", "b.rom", "c.rom", "abc.rom"], "abc.rom"),
                {"cat": cat_into(["a.rom", "b.rom", "c.rom"], "abc.copy")},
                args.rounds)
        for name in ("a.rom", "b.rom", "c.rom", "abc.rom", "abc.copy"):
            os.remove(name)

        make_file("small.bin", MiB)
        big = max(peak_rss(binary, ["-t2", "big.bin"]) for _ in range(3))
        small = max(peak_rss(binary, ["-t2", "small.bin"]) for _ in range(3))
        print(f"peak RSS create: 1 GiB source {big} KiB, 1 MiB source {small} KiB, "
              f"difference {big - small} KiB")
    finally:
        os.chdir("/")
        shutil.rmtree(args.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
