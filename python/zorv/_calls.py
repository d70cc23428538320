"""What one call into the library uses: its inputs, outputs and progress
callback as C handles, the Python objects they read from and write to,
and the exception a callback raised, which the call raises in place of the
library's status once it returns."""

import errno as _errno
import io
import os
import stat

from . import _errors
from ._native import (check_status, ffi, free_error, function, made,
                      take_error)


def is_path(source):
    """Whether `source` names a file (str or os.PathLike), as opposed to
    bytes or a file object."""
    return isinstance(source, str) or isinstance(source, os.PathLike)


def path_bytes(path, what):
    """The bytes of the file name `path` (str, bytes or os.PathLike), as
    the library takes it."""
    try:
        name = os.fsencode(path)
    except TypeError:
        raise TypeError("%s must be a path, not %s" %
                        (what, type(path).__name__)) from None
    if not name or b"\0" in name:
        raise _errors.UsageError(
            "%s %s" % ("empty name for" if not name else "NUL byte in", what),
            _errors.E_USAGE)
    return name


def optional_path(path, what):
    """path_bytes, or NULL for None."""
    return ffi.NULL if path is None else path_bytes(path, what)


def _descriptor(source):
    """The descriptor the library may read `source` through, a file object
    that is a plain file's (io.FileIO, or a buffered reader over one, of a
    regular file, whose position tell() gives), or None: another file
    object (one that decompresses, say) has bytes its descriptor does not."""
    raw = source
    if isinstance(source, (io.BufferedReader, io.BufferedRandom)):
        raw = source.raw
    if not isinstance(raw, io.FileIO) or raw.closed:
        return None
    fd = raw.fileno()
    if raw is not source:
        # What the buffer holds is behind the descriptor's position.
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        os.lseek(fd, source.tell(), os.SEEK_SET)
    return fd


def _file_name(source):
    """The name a file object was opened with, when it names a file."""
    name = getattr(source, "name", None)
    if isinstance(name, (str, bytes)) and name and \
            not (isinstance(name, str) and name.startswith("<")):
        return name
    return None


class Call:
    """The handles of one call, freed when it is left (a `with` block)."""

    def __init__(self, progress=None):
        self._owned = []
        self._kept = []
        self._after = []
        self.exception = None
        self.stop = False
        self.progress_function = progress

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Frees every handle the call made, once what follows the call
        has run (a file object moved to where the library stopped)."""
        while self._after:
            self._after.pop()()
        while self._owned:
            free, pointer = self._owned.pop()
            free(pointer)
        self._kept.clear()

    def own(self, pointer, free_name, what):
        """Takes `pointer` (NULL: no memory) to be freed by `free_name`."""
        made(pointer, what)
        self._owned.append((function(free_name), pointer))
        return pointer

    def keep(self, obj):
        """Keeps `obj` alive for the call; returns it."""
        self._kept.append(obj)
        return obj

    def handle(self):
        """The `void *user` of this call's callbacks."""
        return self.keep(ffi.new_handle(self))

    def input(self, source, name=None, what="source"):
        """A zorv_input for `source`: a path, bytes-like data or a binary
        file object; `name` the name reports give it (default: the path,
        a file object's name, else "-")."""
        if is_path(source):
            pointer = function("zorv_input_path")(path_bytes(source, what))
        elif isinstance(source, (bytes, bytearray, memoryview)):
            data = self.keep(ffi.from_buffer(source))
            pointer = function("zorv_input_memory")(data, len(data))
        elif (fd := _descriptor(source)) is not None:
            pointer = function("zorv_input_fd")(fd)
            self._after.append(lambda: source.seek(
                os.lseek(fd, 0, os.SEEK_CUR)) if source.seekable() else None)
            if name is None:
                name = _file_name(source)
        elif hasattr(source, "readinto") or hasattr(source, "read"):
            stream = self.keep(_Reader(self, source))
            pointer = function("zorv_input_reader")(
                _read, self.keep(ffi.new_handle(stream)))
            if name is None:
                name = _file_name(source)
        else:
            raise TypeError("%s must be a path, bytes or a binary file "
                            "object, not %s" % (what, type(source).__name__))
        pointer = self.own(pointer, "zorv_input_free", "an input")
        if name is not None:
            self.status(function("zorv_input_set_name")(
                pointer, path_bytes(name, "name")), "name")
        return pointer

    def output(self, target, what="output"):
        """A zorv_output for `target`: a path or a binary file object
        (written through its write()); for None, the output collects the
        bytes into the bytearray returned beside it."""
        collected = None
        if target is None:
            collected = bytearray()
            target = collected
        if is_path(target):
            pointer = function("zorv_output_path")(path_bytes(target, what))
        elif isinstance(target, bytearray) or hasattr(target, "write"):
            sink = self.keep(_Writer(self, target))
            pointer = function("zorv_output_writer")(
                _write, self.keep(ffi.new_handle(sink)))
        else:
            raise TypeError("%s must be a path or a binary file object, not "
                            "%s" % (what, type(target).__name__))
        return self.own(pointer, "zorv_output_free", "an output"), collected

    def progress(self):
        """The (callback, user) pair for a progress setter: it tells the
        call's progress function and stops the call once `stop` is set."""
        return _progress, self.handle()

    def status(self, status, what):
        """Raises UsageError for a setter that refused its value."""
        if status != _errors.OK:
            raise _errors.error_for(
                status, "%s: %s" % (what, _errors.STATUS_NAMES.get(
                    status, "status %d" % status)))

    @property
    def call(self):
        """The call itself, as callbacks reach it from their objects."""
        return self

    def tell(self, done, total):
        """Tells the progress function how far the call has read: 0 to go
        on, 1 to stop (asked by the function, or `stop` set)."""
        if self.stop:
            return 1
        told = self.progress_function
        return 0 if told is None or not told(done, total or None) else 1

    def failed(self, exception):
        """Records the first exception a callback raised."""
        if self.exception is None:
            self.exception = exception

    def finish(self, status, error_box, allowed=(_errors.OK,)):
        """The status of a call that returned `status`, or its exception:
        what a callback raised comes first (a read or write that failed
        with OSError as the library's IOError, naming the offset, caused
        by it), else the library's error unless `status` is `allowed`."""
        exception, self.exception = self.exception, None
        if exception is not None:
            if isinstance(exception, OSError) and status == _errors.TROUBLE:
                raise take_error(error_box, status) from exception
            free_error(error_box)
            raise exception
        return check_status(status, error_box, allowed)


class _Reader:
    """A file object read by the library through zorv_read_fn."""

    def __init__(self, call, source):
        self.call = call
        self.readinto = getattr(source, "readinto", None)
        self.read = getattr(source, "read", None)

    def into(self, buf, length):
        view = ffi.buffer(buf, length)
        if self.readinto is not None:
            count = self.readinto(view)
            if count is None:  # a non-blocking file with nothing ready
                raise BlockingIOError(_errno.EAGAIN, "no data ready")
            return count
        data = self.read(length)
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("read() of a binary file gave %s" %
                            type(data).__name__)
        view[:len(data)] = data
        return len(data)


class _Writer:
    """A file object or bytearray written by the library through
    zorv_write_fn."""

    def __init__(self, call, target):
        self.call = call
        self.target = target

    def take(self, buf, length):
        data = ffi.buffer(buf, length)
        if isinstance(self.target, bytearray):
            self.target += data
            return 0
        view = memoryview(data)
        while view:
            count = self.target.write(view)
            if count is None:  # a raw file that took nothing
                raise BlockingIOError(_errno.EAGAIN, "file takes no data")
            view = view[count:]
        return 0


def _errno_of(exception):
    return getattr(exception, "errno", None) or _errno.EIO


def callback(signature, method, failure, sets_errno=False):
    """A C callback of `signature` whose `void *user` is a handle of an
    object: it calls `method` of that object with the other arguments.
    What `method` raises goes to the object's call (`.call.failed`), and
    the callback returns `failure` to the library, with errno set from the
    exception when `sets_errno`."""

    def failed(target, exception):
        target.call.failed(exception)
        if sets_errno:
            ffi.errno = _errno_of(exception)
        return failure

    # One entry a number of arguments: the scan calls them thousands of
    # times a GiB, and a fixed list is quicker than *arguments.
    if signature.count(",") == 1:
        def entry(user, first):
            target = ffi.from_handle(user)
            try:
                return method(target, first)
            except BaseException as exception:  # pylint: disable=broad-except
                return failed(target, exception)
    else:
        def entry(user, first, second):
            target = ffi.from_handle(user)
            try:
                return method(target, first, second)
            except BaseException as exception:  # pylint: disable=broad-except
                return failed(target, exception)

    return ffi.callback(signature, entry)


_read = callback("long long(void *, void *, size_t)", _Reader.into, -1, True)
_write = callback("int(void *, const void *, size_t)", _Writer.take, -1, True)
_progress = callback("int(void *, unsigned long long, unsigned long long)",
                     Call.tell, 1)
