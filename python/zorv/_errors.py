"""The exceptions of the module: one base class, `Error`, carrying the
library's status code, the input offset and the errno of what failed, and a
subclass for each kind of failure that also derives from the built-in
exception a Python caller would catch for it."""

import builtins

OK, CORRUPT, TROUBLE, E_USAGE, E_NOMEM, E_CANCELLED, E_UNSUPPORTED = range(7)

STATUS_NAMES = {OK: "ok", CORRUPT: "corrupt", TROUBLE: "trouble",
                E_USAGE: "usage", E_NOMEM: "no memory",
                E_CANCELLED: "cancelled", E_UNSUPPORTED: "unsupported"}


class Error(Exception):
    """A call of the library failed: `code` is its status (one of the
    module's OK ... E_UNSUPPORTED), `offset` the byte offset in the input
    where it failed (None when there is none), `errno` the errno of the
    system call that failed (0 when none did) and `message` the text the
    program prints for it."""

    def __init__(self, message, code=TROUBLE, offset=None, errno=0):
        Exception.__init__(self, message)
        self.message = message
        self.code = code
        self.offset = offset
        self.errno = errno

    def __str__(self):
        return self.message

    def __repr__(self):
        parts = ["code=%s" % STATUS_NAMES.get(self.code, self.code)]
        if self.offset is not None:
            parts.append("offset=%d" % self.offset)
        if self.errno:
            parts.append("errno=%d" % self.errno)
        return "%s(%r, %s)" % (type(self).__name__, self.message,
                               ", ".join(parts))


class CorruptError(Error):
    """A call refused a corrupt chain or a key it cannot use (status
    CORRUPT where the call has no result to say so)."""


class IOError(Error, builtins.OSError):  # pylint: disable=redefined-builtin
    """A file or stream cannot be read or written (status TROUBLE)."""

    def __init__(self, message, code=TROUBLE, offset=None, errno=0):
        Error.__init__(self, message, code, offset, errno)
        self.strerror = message


class UsageError(Error, ValueError):
    """An argument is wrong: an empty name, a bad value, a combination the
    program refuses (status E_USAGE)."""


class NoMemoryError(Error, MemoryError):
    """Memory ran out in the library (status E_NOMEM)."""


class CancelledError(Error):
    """A progress callback asked to stop (status E_CANCELLED)."""


class UnsupportedError(Error, NotImplementedError):
    """The library this module found lacks the call (status
    E_UNSUPPORTED, or a function missing from it)."""


_CLASSES = {CORRUPT: CorruptError, TROUBLE: IOError, E_USAGE: UsageError,
            E_NOMEM: NoMemoryError, E_CANCELLED: CancelledError,
            E_UNSUPPORTED: UnsupportedError}


def error_for(code, message, offset=None, errno=0):
    """The exception of the class that fits `code`."""
    return _CLASSES.get(code, Error)(message, code, offset, errno)
