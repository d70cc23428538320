"""What the tests of the Python module share: the built programs, which
each result is compared with, and the files they check: the samples of
examples/ made into images and a chain by zorv-makeimage, the golden
images, and chains and dumps made from seeded random contents.

The environment names the programs' folder (ZORV_BIN_DIR) and the source
tree (ZORV_SOURCE_DIR); PYTHONPATH holds the module under test."""

import json
import os
import random
import shutil
import subprocess
from pathlib import Path

import pytest

BIN = Path(os.environ["ZORV_BIN_DIR"])
SOURCE = Path(os.environ["ZORV_SOURCE_DIR"])
EXAMPLES = SOURCE / "examples"
GOLDEN = SOURCE / "tests" / "golden"
HEADER_ID = b"TAVIR-1\0"


def run(program, *args, cwd=None, stdin=None):
    """Runs a built program; its CompletedProcess, output as bytes."""
    return subprocess.run([str(BIN / program)] + [str(a) for a in args],
                          cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)


def program_json(*args, cwd=None):
    """The exit status and parsed document of zorv-checkimage --json ARGS
    (or --scan --json when ARGS start with --scan)."""
    args = list(args)
    at = 1 if args and args[0] == "--scan" else 0
    done = run("zorv-checkimage", *(args[:at] + ["--json"] + args[at:]),
               cwd=cwd)
    assert done.stdout, done.stderr
    return done.returncode, json.loads(done.stdout)


def program_message(done):
    """The one message a failed run printed, without the program's
    prefix and line end."""
    text = done.stderr.decode("utf-8", "surrogateescape")
    for prefix in ("zorv-checkimage: ", "zorv-makeimage: "):
        if text.startswith(prefix):
            text = text[len(prefix):]
    return text.rstrip("\n")


def make_image(folder, name, contents, options):
    """Writes `contents` to folder/name and makes its image with
    zorv-makeimage OPTIONS (the first one -tN); the image's path."""
    path = Path(folder) / name
    path.write_bytes(contents)
    done = run("zorv-makeimage", options[0], name, *options[1:], cwd=folder)
    assert done.returncode == 0, done.stderr
    return Path(folder) / (name[:-4] + ".rom" if name.endswith(".bin")
                           else name + ".rom")


def combine(folder, images, name):
    done = run("zorv-makeimage", "-c", *[Path(i).name for i in images], name,
               cwd=folder)
    assert done.returncode == 0, done.stderr
    return Path(folder) / name


def random_chain(rng, folder, stem):
    """A chain of one to three images of random contents and headers; now
    and then one byte of it changed or its end cut off."""
    images = []
    for number in range(rng.randint(1, 3)):
        options = ["-t%d" % rng.randint(1, 15)]
        if rng.random() < 0.6:
            options.append("-v%d.%d.0.%d%s%d" % (
                rng.randint(0, 3), rng.randint(0, 20), rng.randint(0, 9),
                rng.choice("RBTA"), rng.randint(0, 255)))
        if rng.random() < 0.4:
            options.append("-i" + rng.choice(["P1", "XZ", "00"]))
        if rng.random() < 0.3:
            options.append("-r0x%X" % rng.randint(1, 0xFFFFFFFF))
        if rng.random() < 0.3:
            options.append("-pimg%d" % rng.randint(1, 64))
        size = rng.choice([1, 255, 4096, rng.randint(1, 30000)])
        images.append(make_image(folder, "%s-%d.bin" % (stem, number),
                                 rng.randbytes(size), options))
    chain = images[0] if len(images) == 1 else \
        combine(folder, images, stem + ".rom")
    data = bytearray(chain.read_bytes())
    fault = rng.random()
    if fault < 0.2:
        data[rng.randrange(len(data))] ^= 0x40
    elif fault < 0.3:
        del data[rng.randrange(len(data)):]
    path = Path(folder) / (stem + ".chain")
    path.write_bytes(bytes(data))
    return path


def random_dump(rng, folder, stem, chains=4):
    """A flash dump: runs of zeros, erased flash, random data and a stray
    HeaderID around random chains."""
    parts = []
    for number in range(chains):
        fill = rng.choice([b"\0", b"\xff", None])
        size = rng.choice([0, 17, 4096, rng.randint(1, 9000)])
        parts.append(rng.randbytes(size) if fill is None else fill * size)
        if rng.random() < 0.3:
            parts.append(HEADER_ID + rng.randbytes(rng.randint(0, 300)))
        parts.append(random_chain(rng, folder, "%s-%d" % (stem, number))
                     .read_bytes())
    path = Path(folder) / (stem + ".dump")
    path.write_bytes(b"".join(parts))
    return path


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    """A folder of the samples and their images as README.md makes them:
    the three images, sample.rom (their chain), damaged.rom (a byte of the
    kernel changed), truncated.rom (cut inside the root file system),
    dump.bin (the chain and the boot loader image among zeros and erased
    flash), the test-only key pair, a signature of sample.rom and a
    public key file that holds no key (malformed.pub)."""
    folder = tmp_path_factory.mktemp("samples")
    for name in os.listdir(EXAMPLES):
        if name.startswith(("sample-", "test-only-")):
            shutil.copy(EXAMPLES / name, folder)
    for options, name in [
            (["-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"], "sample-u-boot.bin"),
            (["-t4", "-r0x22000000", "-pimg64"], "sample-kelo-uImage"),
            (["-t10", "-v2.1.0.0B3", "-pimg1024", "-ptot4096"],
             "sample-rootfs.ubifs")]:
        done = run("zorv-makeimage", options[0], name, *options[1:], cwd=folder)
        assert done.returncode == 0, done.stderr
    chain = combine(folder, ["sample-u-boot.rom", "sample-kelo-uImage.rom",
                             "sample-rootfs.ubifs.rom"], "sample.rom")
    data = bytearray(chain.read_bytes())
    data[9000] = ord("X")
    (folder / "damaged.rom").write_bytes(bytes(data))
    (folder / "truncated.rom").write_bytes(chain.read_bytes()[:30000])
    (folder / "dump.bin").write_bytes(
        b"\0" * 4096 + chain.read_bytes() + b"\xff" * 5000 +
        (folder / "sample-u-boot.rom").read_bytes())
    (folder / "malformed.pub").write_text("untrusted comment: no key\nAAAA\n")
    done = run("zorv-checkimage", "--sign", "test-only-signing.key",
               "sample.rom", cwd=folder)
    assert done.returncode == 0, done.stderr
    return folder


@pytest.fixture(scope="session")
def randoms(tmp_path_factory):
    """Seeded random chains and dumps: {"chains": [...], "dumps": [...]}."""
    folder = tmp_path_factory.mktemp("random")
    rng = random.Random(20270102)
    return {"chains": [random_chain(rng, folder, "chain%d" % n)
                       for n in range(12)],
            "dumps": [random_dump(rng, folder, "dump%d" % n)
                      for n in range(6)]}
