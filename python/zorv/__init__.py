"""Checks, scans, makes and signs .rom firmware images and chains, as
zorv-checkimage and zorv-makeimage do, through their C library
libzorv.so.0: the same reports and documents, byte for byte.

    >>> import zorv
    >>> result = zorv.check("firmware.rom", key="release.pub")
    >>> result.ok, result.summary["images"]
    >>> for find in zorv.scan("dump.bin"):
    ...     print(find.offset, find.status)
"""

from ._errors import (CORRUPT, E_CANCELLED, E_NOMEM, E_UNSUPPORTED, E_USAGE,
                      OK, TROUBLE, CancelledError, CorruptError, Error,
                      IOError, NoMemoryError, UnsupportedError, UsageError)
from ._native import LIBRARY_PATH, version as _library_version
from ._check import CheckResult, check, sign, verify
from ._scan import Find, Scan, scan
from ._make import combine, create, dump

__version__ = _library_version()

__all__ = ["check", "scan", "create", "combine", "dump", "sign", "verify",
           "CheckResult", "Find", "Scan", "Error", "CorruptError", "IOError",
           "UsageError", "NoMemoryError", "CancelledError",
           "UnsupportedError", "OK", "CORRUPT", "TROUBLE", "E_USAGE",
           "E_NOMEM", "E_CANCELLED", "E_UNSUPPORTED", "LIBRARY_PATH"]
