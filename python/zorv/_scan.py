"""The scan of a flash dump: zorv.scan, an iterator of its finds.

The scan runs on a worker thread, in the library with the GIL released.
Each find's callback copies what the find says into the batch being
filled; a full batch goes to the caller through a bounded queue, so that
memory stays flat however many finds the dump holds, the scan waits while
the caller is slow, and the two threads meet once a batch rather than once
a find. A caller that has waited BATCH_SECONDS for a full batch takes the
one being filled, so that a find is seen soon after it is found however
far the next one is.

The scan takes the GIL only for its finds (and for a progress function,
when one is given): a stop is asked for through a stream's end-of-file
flag, which the C library's feof reads as the scan's progress callback.
Closing the iterator (or leaving its `with` block, or dropping it) stops
the scan at its next find or the next piece it reads."""

import os
import queue
import threading

from . import _errors
from ._calls import Call, callback, optional_path
from ._check import Document, counted
from ._native import ffi, function, libc, new_error_box, text

# The finds waiting for the caller: at most BATCHES batches of BATCH finds
# in the queue, and one being filled.
BATCH = 64
BATCHES = 4
BATCH_SECONDS = 0.02

# How often a worker waiting on a full queue looks whether it was stopped.
_POLL_SECONDS = 0.05

_END = object()

_FIND_STATUS = {_errors.OK: "ok", _errors.CORRUPT: "corrupt"}

# feof as a progress callback: nonzero, "stop", once the stream's
# end-of-file flag is set.
_STOP_FLAG = ffi.cast("zorv_progress_fn", libc.feof)


class Find(Document):
    """One find of a scan: `offset` of its first header in the dump,
    `length` of its chain in bytes, `image_count`, `status` ("ok" or
    "corrupt"), `json` (its element of the --scan --json document's
    "found" array, text) and that element's members as attributes."""

    __slots__ = ("offset", "length", "image_count", "status")

    def __init__(self, offset, length, image_count, status, json_bytes):
        # Made once a find: Document's fields are set here, without a call.
        self._bytes = json_bytes
        self._parsed = None
        self.offset = offset
        self.length = length
        self.image_count = image_count
        self.status = status

    def __repr__(self):
        return "<zorv.Find at 0x%X: %s, %s, %s>" % (
            self.offset, self.status, counted(self.image_count, "image"),
            counted(self.length, "byte"))


class _Worker:
    """The scan on its thread: what it was asked, the queue it fills and
    what it came to. It holds no reference to the Scan the caller holds,
    so that dropping that stops the scan."""

    def __init__(self, source, options, name):
        self.queue = queue.Queue(BATCHES)
        # The batch being filled, the full ones not yet taken and the stop
        # flag, shared with the caller's thread.
        self.lock = threading.Lock()
        self.batch = []
        self.in_flight = 0
        self.flag = None
        self.call = Call(options.pop("progress"))
        self.options = options
        self.source = source
        self.name = name
        self.outcome = None
        self.length = ffi.new("size_t *")
        self.read_find = [function("zorv_find_" + what) for what in
                          ("offset", "length", "image_count", "status",
                           "json")]

    def stop(self):
        """Asks the scan to stop (from the caller's thread)."""
        with self.lock:
            self.call.stop = True
            if self.flag is not None:
                libc.fgetc(self.flag)

    def put(self, item):
        """Hands `item` to the caller; False once the scan was stopped."""
        while not self.call.stop:
            try:
                self.queue.put(item, timeout=_POLL_SECONDS)
                return True
            except queue.Full:
                continue
        return False

    def hand_over(self, whole):
        """Hands the batch over when it is full (or, `whole`, whatever it
        holds); False once the scan was stopped."""
        with self.lock:
            batch = self.batch
            if not batch or (len(batch) < BATCH and not whole):
                return not self.call.stop
            self.batch = []
            self.in_flight += 1
        return self.put(batch)

    def taken(self):
        """The caller took a batch from the queue."""
        with self.lock:
            self.in_flight -= 1

    def pending(self):
        """The batch being filled, for a caller that has waited, when
        every full batch before it has been taken; else None."""
        with self.lock:
            if self.in_flight or not self.batch:
                return None
            batch, self.batch = self.batch, []
            return batch

    def progress(self, done, total):
        """The progress function's callback: 0 to go on, 1 to stop."""
        return self.call.tell(done, total)

    def work(self):
        call = self.call
        try:
            self.outcome = self._run(call)
        except BaseException as exception:  # pylint: disable=broad-except
            self.outcome = exception
        finally:
            call.close()
            with self.lock:
                if self.flag is not None:
                    libc.fclose(self.flag)
                    self.flag = None
            self.source = None
        if self.hand_over(True):
            self.put(_END)

    def _progress(self, call, options):
        """Sets the scan's progress callback: the progress function's, or
        the stop flag alone."""
        if call.progress_function is None:
            with self.lock:
                self.flag = libc.fopen(os.devnull.encode(), b"r")
                if self.flag == ffi.NULL:
                    self.flag = None
                elif call.stop:
                    libc.fgetc(self.flag)
            if self.flag is not None:
                return function("zorv_scan_options_set_progress")(
                    options, _STOP_FLAG, self.flag)
        return function("zorv_scan_options_set_progress")(
            options, _on_progress, call.keep(ffi.new_handle(self)))

    def _run(self, call):
        options = call.own(function("zorv_scan_options_new")(),
                           "zorv_scan_options_free", "scan options")
        setters = [("list_rejected", 1 if self.options["list_rejected"]
                    else 0),
                   ("digest", 1 if self.options["digest"] else 0),
                   ("carve", optional_path(self.options["carve"], "carve")),
                   ("map", optional_path(self.options["map"], "map"))]
        for what, value in setters:
            call.status(function("zorv_scan_options_set_" + what)(
                options, value), what)
        call.status(self._progress(call, options), "progress")
        # The document goes where it was asked, else nowhere: kept in
        # memory, it would hold what the finds already handed over.
        document = self.options["json"]
        call.status(function("zorv_scan_options_set_json_output")(
            options, call.output(os.devnull if document is None else document,
                                 "json")[0]), "json")
        pointer = call.input(self.source, self.name)
        result = ffi.new("zorv_result **")
        error = new_error_box()
        status = function("zorv_scan")(pointer, options, _on_find,
                                       call.keep(ffi.new_handle(self)),
                                       result, error)
        if result[0] != ffi.NULL:
            call.own(result[0], "zorv_result_free", "a result")
        if call.stop:
            return None
        call.finish(status, error, (_errors.OK, _errors.CORRUPT))
        return _errors.STATUS_NAMES[status]

    def found(self, find):
        """Takes one find from the library's callback: its fields, as
        plain values (the caller's thread makes the Find of them, so that
        the scan's thread is back in the library soonest)."""
        read, length = self.read_find, self.length
        item = (read[0](find), read[1](find), read[2](find), read[3](find),
                text(read[4](find, length), length[0]))
        with self.lock:
            self.batch.append(item)
        return 0 if self.hand_over(False) else 1


class Scan:
    """The finds of a scan, in file order: an iterator and a context
    manager. `status` is "ok" or "corrupt" (the program's exit status)
    once the last find has been taken."""

    def __init__(self, source, options, name):
        self._done = True  # until the worker runs: nothing to stop
        self._batch = iter(())
        self.status = None
        self._worker = _Worker(source, options, name)
        self._thread = threading.Thread(target=self._worker.work,
                                        daemon=True, name="zorv.scan")
        self._thread.start()
        self._done = False

    def __iter__(self):
        return self

    def __next__(self):
        for item in self._batch:
            return item
        if self._done:
            raise StopIteration
        worker = self._worker
        while True:
            try:
                item = worker.queue.get(timeout=BATCH_SECONDS)
            except queue.Empty:
                item = worker.pending()
                if item is None:
                    continue
            else:
                if item is _END:
                    break
                worker.taken()
            self._batch = iter([Find(offset, length, count,
                                     _FIND_STATUS.get(status, "corrupt"), raw)
                                for offset, length, count, status, raw in item])
            return next(self._batch)
        self._done = True
        self._thread.join()
        outcome, worker.outcome = worker.outcome, None
        if isinstance(outcome, BaseException):
            raise outcome
        self.status = outcome
        raise StopIteration

    def close(self):
        """Stops the scan (if it is still running) and waits for it."""
        self._batch = iter(())
        if self._done:
            return
        self._done = True
        self._worker.stop()
        self._thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def __repr__(self):
        state = "running" if not self._done else (self.status or "stopped")
        return "<zorv.Scan %s>" % state


_on_find = callback("int(void *, const zorv_find *)", _Worker.found, 1)
_on_progress = callback(
    "int(void *, unsigned long long, unsigned long long)", _Worker.progress, 1)


def scan(source, *, list_rejected=False, digest=False, carve=None, map=None,
         json=None, progress=None,
         name=None):  # pylint: disable=redefined-builtin
    """Scans the flash dump in `source` (a path, bytes-like data or a
    binary file object) as `zorv-checkimage --scan` does; returns the
    iterator of its finds. `json` (a path or a binary file object) takes
    the whole document of --scan --json as it is written; `progress` is
    called on the scan's thread."""
    return Scan(source, {"list_rejected": list_rejected, "digest": digest,
                         "carve": carve, "map": map, "json": json,
                         "progress": progress}, name)
