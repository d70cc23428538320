"""zorv.check against zorv-checkimage: the same document and report for
every file and every way of handing it over, the same options, and the
program's messages in the exceptions."""

import errno
import gzip
import io
import os
import shutil
from pathlib import Path

import pytest

import zorv
from conftest import GOLDEN, program_json, program_message, run

SAMPLES = ["sample.rom", "damaged.rom", "truncated.rom", "sample-u-boot.rom",
           "sample-kelo-uImage.rom", "dump.bin", "sample-u-boot.bin"]


def files(samples, randoms):
    """Every file the check is compared on, by the name the program is
    given (relative to its folder)."""
    found = [samples / name for name in SAMPLES]
    found += sorted(GOLDEN.glob("*.rom"))
    return found + randoms["chains"]


def compare(path, result, *options):
    """The result equals the program's document, report and status."""
    status, document = program_json(*options, path.name, cwd=path.parent)
    assert result.to_dict() == document
    text = run("zorv-checkimage", *options, path.name, cwd=path.parent)
    assert result.text == text.stdout.decode("utf-8")
    assert text.returncode == status
    assert result.status == ("ok", "corrupt")[status]
    assert result.ok == (status == 0)


class _Unseekable(io.RawIOBase):
    """A pipe-like file: read in small pieces, never positioned."""

    def __init__(self, data, piece=1000):
        self._data, self._at, self._piece = data, 0, piece

    def readable(self):
        return True

    def readinto(self, buffer):
        count = min(len(buffer), self._piece, len(self._data) - self._at)
        buffer[:count] = self._data[self._at:self._at + count]
        self._at += count
        return count


def test_every_file_in_every_form_as_the_program_checks_it(samples, randoms,
                                                           monkeypatch):
    for path in files(samples, randoms):
        monkeypatch.chdir(path.parent)
        data = path.read_bytes()
        compare(path, zorv.check(path.name))
        compare(path, zorv.check(Path(path.name)))
        compare(path, zorv.check(data, name=path.name))
        compare(path, zorv.check(memoryview(bytearray(data)), name=path.name))
        with open(path.name, "rb") as f:
            compare(path, zorv.check(f))
        compare(path, zorv.check(_Unseekable(data), name=path.name))


def test_file_objects_are_read_from_where_they_stand(samples, tmp_path):
    """A file object is read from its position to its end, and left at
    the end, whether the library reads its descriptor (a plain file,
    buffered or not) or reads through it (a gzip file, whose descriptor
    holds other bytes)."""
    chain = (samples / "sample.rom").read_bytes()
    expected = zorv.check(chain, name="x").to_dict()
    (tmp_path / "x").write_bytes(b"\xff" * 5000 + chain)
    with gzip.open(tmp_path / "x.gz", "wb") as f:
        f.write(b"\xff" * 5000 + chain)
    for opened in [lambda: open(tmp_path / "x", "rb"),
                   lambda: open(tmp_path / "x", "rb", buffering=0),
                   lambda: gzip.open(tmp_path / "x.gz", "rb")]:
        with opened() as f:
            assert f.read(5000) == b"\xff" * 5000
            assert zorv.check(f, name="x").to_dict() == expected
            assert f.read() == b""


def test_a_file_object_with_read_alone(samples, monkeypatch):
    monkeypatch.chdir(samples)

    class ReadOnly:
        def __init__(self, data):
            self._f = io.BytesIO(data)

        def read(self, count):
            return self._f.read(min(count, 333))

    compare(samples / "damaged.rom",
            zorv.check(ReadOnly((samples / "damaged.rom").read_bytes()),
                       name="damaged.rom"))


@pytest.mark.parametrize("kwargs, options", [
    ({"key": "test-only-signing.pub"}, ["--key", "test-only-signing.pub"]),
    ({"key": ["test-only-signing.pub", Path("keys")],
      "signature": "sample.rom.minisig"},
     ["--key", "test-only-signing.pub", "--key", "keys", "--signature",
      "sample.rom.minisig"]),
    ({"key": "test-only-signing.pub", "signature": "missing.minisig"},
     ["--key", "test-only-signing.pub", "--signature", "missing.minisig"]),
    ({"key": "malformed.pub"}, ["--key", "malformed.pub"]),
    ({"digest": True}, ["--digest"]),
    ({"expect": {"product": "P1"}}, ["--expect-product", "P1"]),
    ({"expect": {"type": [2, 4], "min_version": "1.0.0.0R1"}},
     ["--expect-type", "2,4", "--min-version", "1.0.0.0R1"]),
    ({"expect": {"type": 10, "min-version": "2.0.0.0A0"}, "digest": True,
      "key": "test-only-signing.pub"},
     ["--expect-type", "10", "--min-version", "2.0.0.0A0", "--digest",
      "--key", "test-only-signing.pub"]),
])
def test_options_as_the_program_takes_them(samples, kwargs, options,
                                           monkeypatch):
    monkeypatch.chdir(samples)
    (samples / "keys").mkdir(exist_ok=True)
    shutil.copy(samples / "test-only-signing.pub", samples / "keys" / "a.pub")
    for name in ["sample.rom", "damaged.rom"]:
        compare(samples / name, zorv.check(name, **kwargs), *options)
    # From a pipe-like file the signature is found by the name given.
    data = (samples / "sample.rom").read_bytes()
    compare(samples / "sample.rom",
            zorv.check(_Unseekable(data), name="sample.rom", **kwargs),
            *options)


@pytest.mark.parametrize("kwargs, options, kind, code", [
    ({"key": ""}, ["--key="], zorv.UsageError, zorv.E_USAGE),
    ({"expect": {"type": "x"}}, ["--expect-type", "x"], zorv.UsageError,
     zorv.E_USAGE),
    ({"expect": {"min-version": "1.0"}}, ["--min-version", "1.0"],
     zorv.UsageError, zorv.E_USAGE),
    ({"expect": {"colour": "red"}}, None, zorv.UsageError, zorv.E_USAGE),
    ({"key": "missing.pub"}, ["--key", "missing.pub"], zorv.IOError,
     zorv.TROUBLE),
])
def test_refused_options(samples, kwargs, options, kind, code, monkeypatch):
    monkeypatch.chdir(samples)
    with pytest.raises(kind) as caught:
        zorv.check("sample.rom", **kwargs)
    assert isinstance(caught.value, zorv.Error)
    assert caught.value.code == code
    if options is not None and code == zorv.TROUBLE:
        done = run("zorv-checkimage", *options, "sample.rom", cwd=samples)
        assert done.returncode == 2
        assert str(caught.value) == program_message(done)


def test_a_file_that_cannot_be_read(samples, monkeypatch):
    monkeypatch.chdir(samples)
    for source in ["missing.rom", Path("missing.rom")]:
        with pytest.raises(zorv.IOError) as caught:
            zorv.check(source)
        assert isinstance(caught.value, OSError)
        assert caught.value.errno == errno.ENOENT
        assert caught.value.code == zorv.TROUBLE
        done = run("zorv-checkimage", "missing.rom", cwd=samples)
        assert str(caught.value) == program_message(done)
    with pytest.raises(zorv.IOError) as caught:
        zorv.check(samples)  # a folder
    assert caught.value.errno == errno.EISDIR
    with pytest.raises(zorv.UsageError):
        zorv.check("")
    with pytest.raises(TypeError):
        zorv.check(12)


class _Failing(io.RawIOBase):
    """Gives `good` bytes of `data`, then fails as a device does."""

    def __init__(self, data, good, failure):
        self._data, self._good, self._failure, self._at = data, good, \
            failure, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._at >= self._good:
            raise self._failure
        count = min(len(buffer), self._good - self._at)
        buffer[:count] = self._data[self._at:self._at + count]
        self._at += count
        return count


def test_a_read_that_fails_midway(samples):
    data = (samples / "sample.rom").read_bytes()
    with pytest.raises(zorv.IOError) as caught:
        zorv.check(_Failing(data, 10000, OSError(errno.EIO, "I/O error")))
    assert caught.value.errno == errno.EIO
    assert caught.value.offset == 10000
    assert isinstance(caught.value.__cause__, OSError)
    # What is no failure of the input stays what it is.
    with pytest.raises(ZeroDivisionError):
        zorv.check(_Failing(data, 100, ZeroDivisionError()))
    with pytest.raises(TypeError):
        with open(samples / "sample.rom", encoding="latin-1") as text:
            zorv.check(text)


def test_progress(samples):
    seen = []
    path = samples / "dump.bin"
    result = zorv.check(path, progress=lambda done, total:
                        seen.append((done, total)))
    assert result.status == "corrupt" or result.status == "ok"
    assert seen, "no progress told"
    assert all(total == os.path.getsize(path) for _, total in seen)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)
    assert seen[-1][0] == os.path.getsize(path)
    # A reader's total is not known.
    seen.clear()
    zorv.check(_Unseekable(path.read_bytes()),
               progress=lambda done, total: seen.append(total))
    assert seen and set(seen) == {None}


def test_progress_stops_the_check(samples):
    with pytest.raises(zorv.CancelledError) as caught:
        zorv.check(samples / "sample.rom", progress=lambda done, total: True)
    assert caught.value.code == zorv.E_CANCELLED

    def fails(done, total):
        raise KeyError("stop here")

    with pytest.raises(KeyError):
        zorv.check(samples / "sample.rom", progress=fails)


def test_result_reads_as_its_document(samples):
    result = zorv.check(samples / "damaged.rom")
    document = result.to_dict()
    assert result.summary == document["summary"]
    assert result["images"] == document["images"]
    assert result.json.endswith("}\n")
    with pytest.raises(AttributeError):
        result.no_such_member  # pylint: disable=pointless-statement
    assert repr(result) == "<zorv.CheckResult %r: corrupt, 3 images, " \
        "1 corrupt, 0 warnings>" % str(samples / "damaged.rom")
    # A result is its own: changing a dict given out changes nothing.
    document["summary"]["images"] = 99
    assert result.to_dict()["summary"]["images"] == 3
