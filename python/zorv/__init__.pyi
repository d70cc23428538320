import os
from typing import (IO, Any, Callable, Dict, Iterable, Iterator, List,
                    Mapping, Optional, Sequence, Union)

Path = Union[str, "os.PathLike[str]"]
Data = Union[bytes, bytearray, memoryview]
Source = Union[Path, Data, IO[bytes]]
Target = Union[Path, IO[bytes]]
# done, total (None when unknown); a true return value stops the call.
Progress = Callable[[int, Optional[int]], Any]

OK: int
CORRUPT: int
TROUBLE: int
E_USAGE: int
E_NOMEM: int
E_CANCELLED: int
E_UNSUPPORTED: int
LIBRARY_PATH: str
__version__: str

class Error(Exception):
    message: str
    code: int
    offset: Optional[int]
    errno: int
    def __init__(self, message: str, code: int = ..., offset: Optional[int] = ...,
                 errno: int = ...) -> None: ...

class CorruptError(Error): ...
class IOError(Error, OSError): ...  # noqa: A001
class UsageError(Error, ValueError): ...
class NoMemoryError(Error, MemoryError): ...
class CancelledError(Error): ...
class UnsupportedError(Error, NotImplementedError): ...

class CheckResult:
    status: str
    json: str
    text: str
    @property
    def ok(self) -> bool: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def __getattr__(self, name: str) -> Any: ...
    def __getitem__(self, name: str) -> Any: ...

class Find:
    offset: int
    length: int
    image_count: int
    status: str
    json: str
    @property
    def ok(self) -> bool: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def __getattr__(self, name: str) -> Any: ...
    def __getitem__(self, name: str) -> Any: ...

class Scan(Iterator[Find]):
    status: Optional[str]
    def __iter__(self) -> "Scan": ...
    def __next__(self) -> Find: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Scan": ...
    def __exit__(self, *exc: Any) -> None: ...

def check(source: Source, *, key: Union[None, Path, Sequence[Path]] = ...,
          signature: Optional[Path] = ..., digest: bool = ...,
          expect: Optional[Mapping[str, Union[str, int, Iterable[int]]]] = ...,
          progress: Optional[Progress] = ..., name: Optional[Path] = ...) -> CheckResult: ...

def scan(source: Source, *, list_rejected: bool = ..., digest: bool = ...,
         carve: Optional[Path] = ..., map: Optional[Path] = ...,
         json: Optional[Target] = ..., progress: Optional[Progress] = ...,
         name: Optional[Path] = ...) -> Scan: ...

def create(source: Source, image: Optional[Target] = ..., *, type: int,
           version: Optional[str] = ..., product: Optional[str] = ...,
           load_address: Optional[int] = ..., image_partition: Optional[int] = ...,
           total_partition: Optional[int] = ..., name: Optional[Path] = ...) -> str: ...

def combine(images: Iterable[Source], chain: Target) -> str: ...

def dump(image: Source, *, name: Optional[Path] = ...) -> str: ...

def sign(image: Source, secret_key: Path, passphrase: Union[None, str, bytes] = ...,
         signature: Optional[Target] = ..., *, name: Optional[Path] = ...) -> Optional[bytes]: ...

def verify(image: Source, key: Path, signature: Union[None, Path, Data, IO[bytes]] = ...,
           *, name: Optional[Path] = ...) -> bool: ...
