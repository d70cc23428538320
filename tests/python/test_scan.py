"""zorv.scan against zorv-checkimage --scan: the same finds for every dump
and every way of handing it over, carving and the map, and a scan stopped
early, by the caller or by a callback."""

import errno
import filecmp
import io
import json
import threading
import time

import pytest

import zorv
from conftest import program_json, program_message, run
from test_check import _Failing, _Unseekable


def dumps(samples, randoms):
    return [samples / name for name in ["dump.bin", "sample.rom",
                                        "damaged.rom", "truncated.rom",
                                        "sample-u-boot.bin"]] + \
        randoms["dumps"] + randoms["chains"][:4]


def compare(path, scan, *options):
    """The scan's finds are the program's document's "found", in order, and
    its status is the program's."""
    status, document = program_json("--scan", *options, path.name,
                                    cwd=path.parent)
    finds = list(scan)
    assert [find.to_dict() for find in finds] == document["found"]
    for find, element in zip(finds, document["found"]):
        assert find.offset == element["offset"]
        assert find.status == element["status"]
        assert find.image_count == len(element["images"])
    assert scan.status == ("ok", "corrupt")[status]
    return finds


def scan_threads():
    return [t for t in threading.enumerate() if t.name == "zorv.scan"]


def test_every_dump_in_every_form_as_the_program_scans_it(samples, randoms,
                                                          monkeypatch):
    for path in dumps(samples, randoms):
        monkeypatch.chdir(path.parent)
        data = path.read_bytes()
        compare(path, zorv.scan(path.name))
        compare(path, zorv.scan(data, name=path.name))
        with open(path.name, "rb") as f:
            compare(path, zorv.scan(f))
        compare(path, zorv.scan(_Unseekable(data, 777), name=path.name))
    assert not scan_threads()


def test_the_finds_lengths(samples):
    """A find's length is its chain's bytes: what --carve writes of it."""
    finds = list(zorv.scan(samples / "dump.bin"))
    assert [(f.offset, f.length, f.image_count) for f in finds] == \
        [(0x1000, (samples / "sample.rom").stat().st_size, 3),
         (0xC35B, (samples / "sample-u-boot.rom").stat().st_size, 1)]
    assert repr(finds[0]) == "<zorv.Find at 0x1000: ok, 3 images, " \
        "40915 bytes>"
    assert repr(finds[1]) == "<zorv.Find at 0xC35B: ok, 1 image, 8304 bytes>"


@pytest.mark.parametrize("kwargs, options", [
    ({"digest": True}, ["--digest"]),
    ({"list_rejected": True}, ["--list-rejected"]),
    ({"digest": True, "list_rejected": True},
     ["--digest", "--list-rejected"]),
])
def test_options(samples, randoms, kwargs, options, monkeypatch):
    for path in [samples / "dump.bin"] + randoms["dumps"]:
        monkeypatch.chdir(path.parent)
        compare(path, zorv.scan(path.name, **kwargs), *options)


def test_carve_and_map_as_the_program_does(samples, randoms, tmp_path):
    for path in [samples / "dump.bin"] + randoms["dumps"][:3]:
        ours, theirs = tmp_path / "ours", tmp_path / "theirs"
        with open(path, "rb") as f:
            list(zorv.scan(f, carve=ours, map=tmp_path / "ours.svg",
                           name=path.name))
        done = run("zorv-checkimage", "--scan", "--carve", theirs, "--map",
                   tmp_path / "theirs.svg", path.name, cwd=path.parent)
        assert done.returncode in (0, 1), done.stderr
        names = sorted(p.name for p in theirs.iterdir())
        assert sorted(p.name for p in ours.iterdir()) == names
        assert filecmp.cmpfiles(ours, theirs, names, shallow=False)[0] == \
            names
        assert filecmp.cmp(tmp_path / "ours.svg", tmp_path / "theirs.svg",
                           shallow=False)
        for folder in (ours, theirs):
            for carved in folder.iterdir():
                carved.unlink()
            folder.rmdir()


def test_the_whole_document_as_the_program_writes_it(samples, randoms,
                                                     tmp_path, monkeypatch):
    for path in [samples / "dump.bin"] + randoms["dumps"]:
        monkeypatch.chdir(path.parent)
        expected = run("zorv-checkimage", "--scan", "--json", "--digest",
                       path.name, cwd=path.parent).stdout
        written = io.BytesIO()
        finds = list(zorv.scan(path.name, digest=True, json=written))
        assert written.getvalue() == expected
        list(zorv.scan(path.name, digest=True, json=tmp_path / "doc.json"))
        assert (tmp_path / "doc.json").read_bytes() == expected
        assert [f.to_dict() for f in finds] == \
            json.loads(expected)["found"]


def _big_dump(samples, copies=200):
    return (samples / "sample.rom").read_bytes() * copies


def test_leaving_the_scan_early_stops_it(samples, tmp_path):
    data = _big_dump(samples)
    with zorv.scan(data, carve=tmp_path / "carved") as finds:
        first = next(finds)
        assert first.offset == 0
    assert not scan_threads()
    # A stopped scan leaves nothing it would have made.
    assert not (tmp_path / "carved").exists()
    # Closing, and dropping the iterator, stop it too.
    finds = zorv.scan(data)
    next(finds)
    finds.close()
    assert list(finds) == []
    finds = zorv.scan(data)
    next(finds)
    del finds
    assert not scan_threads()


def test_a_stop_between_finds(samples):
    """A scan stopped where no find follows ends at the next piece it
    reads, not at the end of the dump: here a chain and then 4 GiB of
    zeros, made as they are read."""

    class Endless(io.RawIOBase):
        def __init__(self, head, size):
            self.head, self.size, self.at = head, size, 0

        def readable(self):
            return True

        def readinto(self, buffer):
            count = min(len(buffer), self.size - self.at)
            start = self.head[self.at:self.at + count]
            buffer[:len(start)] = start
            buffer[len(start):count] = bytes(count - len(start))
            self.at += count
            return count

    source = Endless((samples / "sample.rom").read_bytes(), 4 << 30)
    with zorv.scan(source) as finds:
        assert next(finds).offset == 0
    assert source.at < 1 << 30
    assert not scan_threads()


def test_a_slow_caller_holds_the_scan_back(samples):
    """The worker waits on the bounded queue: while the caller holds on to
    one find, the scan reads no further than the queue's finds take."""
    read = []

    class Counting(io.BytesIO):
        def readinto(self, buffer):
            count = super().readinto(buffer)
            read.append(count)
            return count

    data = _big_dump(samples, 2000)
    with zorv.scan(Counting(data)) as finds:
        next(finds)
        time.sleep(0.5)
        held = sum(read)
    assert held < len(data) // 4


def test_scans_and_checks_on_threads_at_once(samples, randoms):
    """Calls on several threads at once share nothing: each gets what it
    gets alone."""
    paths = [samples / "dump.bin"] + randoms["dumps"]
    alone = {p: ([f.to_dict() for f in zorv.scan(p)], zorv.check(p).json)
             for p in paths}
    together = {}

    def work(path):
        finds = [f.to_dict() for f in zorv.scan(path.read_bytes(),
                                                name=str(path))]
        together[path] = (finds, zorv.check(path).json)

    threads = [threading.Thread(target=work, args=(p,)) for p in paths]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert together == alone


def test_progress(samples):
    seen = []
    path = samples / "dump.bin"
    list(zorv.scan(path, progress=lambda done, total:
                   seen.append((done, total, threading.current_thread()))))
    assert seen
    assert seen[-1][:2] == (path.stat().st_size, path.stat().st_size)
    dones = [done for done, _, _ in seen]
    assert dones == sorted(dones)


def test_a_callback_stops_the_scan(samples, tmp_path):
    data = _big_dump(samples)
    with pytest.raises(zorv.CancelledError):
        list(zorv.scan(data, carve=tmp_path / "c",
                       progress=lambda done, total: done > 100000))
    assert not (tmp_path / "c").exists()

    def fails(done, total):
        raise KeyError("enough")

    with pytest.raises(KeyError):
        list(zorv.scan(data, progress=fails))
    assert not scan_threads()


def test_failures(samples, monkeypatch):
    monkeypatch.chdir(samples)
    with pytest.raises(zorv.IOError) as caught:
        list(zorv.scan("missing.bin"))
    assert caught.value.errno == errno.ENOENT
    done = run("zorv-checkimage", "--scan", "missing.bin", cwd=samples)
    assert done.returncode == 2
    assert str(caught.value) == program_message(done)
    data = (samples / "dump.bin").read_bytes()
    finds = zorv.scan(_Failing(data, 0xC35B + 300, OSError(errno.EIO, "bad")))
    with pytest.raises(zorv.IOError) as caught:
        for _ in finds:
            pass
    assert caught.value.errno == errno.EIO
    assert caught.value.offset == 0xC35B + 300
    with pytest.raises(zorv.UsageError):
        list(zorv.scan("dump.bin", carve=""))
    assert not scan_threads()
