"""The C library, loaded in cffi's out-of-line ABI mode from the
declarations of its header (`_ffi`, made from include/zorv/zorv.h when the
module is built), and the conversion of its failures into exceptions.

The library is the file `_config.LIBRARY` names (the installed
libzorv.so.0 of the prefix the module was installed with, or the build
tree's for the module of the build tree); the environment variable
ZORV_LIBRARY names another, and without either the dynamic loader's search
for libzorv.so.0 decides. Calls into the library release the GIL (cffi
does so for every call); callbacks take it back while they run."""

import os

from . import _errors
from ._ffi import ffi

try:
    from . import _config
    _CONFIGURED = getattr(_config, "LIBRARY", None)
except ImportError:  # a copy of the sources without the build's file
    _CONFIGURED = None

def _library_path():
    named = os.environ.get("ZORV_LIBRARY")
    if named:
        return named
    if _CONFIGURED and os.path.exists(_CONFIGURED):
        return _CONFIGURED
    return "libzorv.so.0"


LIBRARY_PATH = _library_path()
try:
    lib = ffi.dlopen(LIBRARY_PATH)
except OSError as _failure:
    raise ImportError("zorv needs libzorv.so.0: %s (ZORV_LIBRARY names "
                      "another)" % _failure) from _failure
libc = ffi.dlopen(None)


def function(name):
    """The library's function `name`; UnsupportedError when the library
    found lacks it."""
    try:
        return getattr(lib, name)
    except AttributeError:
        raise _errors.UnsupportedError(
            "%s is missing from %s (zorv %s)" % (name, LIBRARY_PATH,
                                                  version()),
            _errors.E_UNSUPPORTED) from None


def version():
    """The library's project version, or "unknown" when it lacks the
    function."""
    try:
        return ffi.string(lib.zorv_version()).decode("ascii")
    except AttributeError:
        return "unknown"


def text(pointer, length=None):
    """The bytes of a string the library handed out (b"" for NULL)."""
    if pointer == ffi.NULL:
        return b""
    if length is None:
        return ffi.string(pointer)
    return ffi.unpack(pointer, length)


def take_error(error_box, status):
    """The exception for a failed call whose status is `status`, from the
    zorv_error in `error_box` (a "zorv_error **"), which is freed."""
    error = error_box[0]
    if error == ffi.NULL:
        return _errors.error_for(status, "zorv: %s" % _status_name(status))
    try:
        message = text(lib.zorv_error_message(error)).decode(
            "utf-8", "surrogateescape")
        offset = lib.zorv_error_offset(error)
        errno = lib.zorv_error_errno(error)
        code = lib.zorv_error_code(error)
    finally:
        lib.zorv_error_free(error)
        error_box[0] = ffi.NULL
    return _errors.error_for(code, message, None if offset < 0 else offset,
                             errno)


def _status_name(status):
    return _errors.STATUS_NAMES.get(status, "unknown status %d" % status)


def free_error(error_box):
    """Frees the zorv_error in `error_box`, if there is one."""
    if error_box[0] != ffi.NULL:
        lib.zorv_error_free(error_box[0])
        error_box[0] = ffi.NULL


def check_status(status, error_box, allowed=(_errors.OK,)):
    """Raises the exception of a call that ended with `status` unless it is
    one of `allowed`; returns the status."""
    if status in allowed:
        free_error(error_box)
        return status
    raise take_error(error_box, status)


def new_error_box():
    """A "zorv_error **" for a call, holding NULL."""
    return ffi.new("zorv_error **")


def made(pointer, what):
    """`pointer` from a constructor of the library: NoMemoryError for a
    NULL (the constructors return NULL only without memory once their
    arguments were checked here)."""
    if pointer == ffi.NULL:
        raise _errors.NoMemoryError("cannot make %s: no memory" % what,
                                    _errors.E_NOMEM)
    return pointer
