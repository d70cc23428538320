"""zorv.create, combine, dump, sign and verify against the programs: the
same bytes written, the same reports, the same messages."""

import errno
import io
import random
from pathlib import Path

import pytest

import zorv
from conftest import GOLDEN, make_image, program_message, run

CREATES = [
    ({"type": 2, "version": "1.0.0.0R1", "product": "P1",
      "load_address": 0x23F00000}, ["-t2", "-v1.0.0.0R1", "-iP1",
                                    "-r0x23f00000"]),
    ({"type": 4, "load_address": 0x22000000, "image_partition": 64},
     ["-t4", "-r0x22000000", "-pimg64"]),
    ({"type": 10, "version": "2.1.0.0B3", "image_partition": 1024,
      "total_partition": 4096}, ["-t10", "-v2.1.0.0B3", "-pimg1024",
                                 "-ptot4096"]),
    ({"type": 15}, ["-t15"]),
]


@pytest.mark.parametrize("kwargs, options", CREATES)
def test_create_as_the_program_does(samples, tmp_path, kwargs, options):
    rng = random.Random(options[0])
    for contents in [b"x", rng.randbytes(5000),
                     (samples / "sample-kelo-uImage").read_bytes()]:
        expected = make_image(tmp_path, "theirs.bin", contents, options)
        report = run("zorv-makeimage", options[0], "theirs.bin",
                     *options[1:], cwd=tmp_path).stdout.decode()
        # Into a path next to the source, into a named file, into a file
        # object; from a path, bytes and a file object.
        source = tmp_path / "ours.bin"
        source.write_bytes(contents)
        assert zorv.create(source, **kwargs) == report
        assert (tmp_path / "ours.rom").read_bytes() == expected.read_bytes()
        assert zorv.create(contents, tmp_path / "named.rom", **kwargs) == \
            report
        assert (tmp_path / "named.rom").read_bytes() == \
            expected.read_bytes()
        written = io.BytesIO()
        with open(source, "rb") as f:
            assert zorv.create(f, written, **kwargs) == report
        assert written.getvalue() == expected.read_bytes()


@pytest.mark.parametrize("kwargs, kind", [
    ({"type": 2, "version": "1.0"}, zorv.UsageError),
    ({"type": 2, "product": "P"}, zorv.UsageError),
    ({"type": 2, "load_address": 1 << 32}, ValueError),
    ({"type": "2"}, TypeError),
])
def test_create_refuses_what_the_program_refuses(samples, kwargs, kind):
    with pytest.raises(kind):
        zorv.create(b"data", io.BytesIO(), **kwargs)


def test_create_failures(samples, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(zorv.IOError) as caught:
        zorv.create("missing.bin", type=2)
    done = run("zorv-makeimage", "-t2", "missing.bin", cwd=tmp_path)
    assert str(caught.value) == program_message(done).split("\n")[0]
    # Data has no name to put the image beside.
    with pytest.raises(zorv.UsageError):
        zorv.create(b"data", type=2)


def test_combine_as_the_program_does(samples, tmp_path):
    images = [samples / "sample-u-boot.rom", samples / "sample-kelo-uImage.rom",
              samples / "sample-rootfs.ubifs.rom"]
    for chosen in [images, images[:2], images[1:]]:
        done = run("zorv-makeimage", "-c", *chosen, tmp_path / "theirs.rom")
        assert done.returncode == 0
        assert zorv.combine(chosen, tmp_path / "ours.rom") == \
            done.stdout.decode()
        assert (tmp_path / "ours.rom").read_bytes() == \
            (tmp_path / "theirs.rom").read_bytes()
        written = io.BytesIO()
        zorv.combine([p.read_bytes() for p in chosen], written)
        assert written.getvalue() == (tmp_path / "theirs.rom").read_bytes()
    with pytest.raises(zorv.UsageError):
        zorv.combine(images[:1], tmp_path / "one.rom")
    with pytest.raises(zorv.UsageError):
        zorv.combine(images + images[:1], tmp_path / "four.rom")
    with pytest.raises(zorv.IOError) as caught:
        zorv.combine([images[0], tmp_path / "missing.rom"],
                     tmp_path / "x.rom")
    done = run("zorv-makeimage", "-c", images[0], tmp_path / "missing.rom",
               tmp_path / "x.rom")
    assert str(caught.value) == program_message(done).split("\n")[0]


def test_dump_as_the_program_does(samples, randoms):
    for path in [samples / "sample.rom", samples / "damaged.rom",
                 samples / "truncated.rom"] + sorted(GOLDEN.glob("*.rom")) + \
            randoms["chains"]:
        done = run("zorv-makeimage", "-d", path)
        if done.returncode == 0:
            assert zorv.dump(path) == done.stdout.decode("utf-8",
                                                         "surrogateescape")
            assert zorv.dump(path.read_bytes()) == zorv.dump(path)
        else:
            with pytest.raises(zorv.Error) as caught:
                zorv.dump(path)
            # The program closes a failed dump with a line of its own.
            message = str(caught.value)
            assert program_message(done) in \
                (message, message + "\nError dumping header")


def test_sign_and_verify(samples, tmp_path, monkeypatch):
    monkeypatch.chdir(samples)
    key, pub = "test-only-signing.key", Path("test-only-signing.pub")
    expected = (samples / "sample.rom.minisig").read_bytes()
    # Into a named file, as bytes, into a file object.
    zorv.sign("sample.rom", key, signature=tmp_path / "sig")
    assert (tmp_path / "sig").read_bytes() == expected
    data = (samples / "sample.rom").read_bytes()
    assert zorv.sign(data, key) == expected
    written = io.BytesIO()
    assert zorv.sign(data, key, signature=written) is None
    assert written.getvalue() == expected
    assert zorv.verify("sample.rom", pub) is True
    assert zorv.verify(data, pub, expected) is True
    assert zorv.verify(data, pub, tmp_path / "sig") is True
    assert zorv.verify(data, pub, io.BytesIO(expected)) is True
    assert zorv.verify("damaged.rom", pub, "sample.rom.minisig") is False
    # A corrupt chain is not signed.
    with pytest.raises(zorv.CorruptError):
        zorv.sign("damaged.rom", key, signature=tmp_path / "no.minisig")
    assert not (tmp_path / "no.minisig").exists()
    with pytest.raises(zorv.IOError):
        zorv.verify("sample.rom", "missing.pub")
    # No damaged.rom.minisig: a signature that does not hold, as --key says.
    assert zorv.verify("damaged.rom", pub) is False
