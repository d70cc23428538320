"""The check of an image or chain, and its signatures: zorv.check,
zorv.sign and zorv.verify."""

from . import _errors
from ._calls import Call, is_path, path_bytes
from ._native import ffi, function, new_error_box, text


class Document:
    """A JSON document of the library, decoded and parsed when first asked
    for; its members read as attributes too (`result.summary["images"]`)."""

    __slots__ = ("_bytes", "_parsed", "__dict__")

    def __init__(self, json_bytes):
        self._bytes = json_bytes
        self._parsed = None

    @property
    def json(self):
        """The document's text."""
        return self._bytes.decode("utf-8")

    @property
    def ok(self):
        """Whether every image it tells of is sound (warnings allowed):
        its `status`, set by the kind of document, is "ok"."""
        return self.status == "ok"  # pylint: disable=no-member

    def to_dict(self):
        """The document as json.loads gives it (a new copy each call)."""
        import json  # pylint: disable=import-outside-toplevel
        return json.loads(self._bytes)

    def _members(self):
        if self._parsed is None:
            self._parsed = self.to_dict()
        return self._parsed

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        members = self._members()
        if name in members:
            return members[name]
        raise AttributeError("%s has no member %r" % (type(self).__name__,
                                                      name))

    def __getitem__(self, name):
        return self._members()[name]

    def __eq__(self, other):
        if isinstance(other, Document):
            return type(self) is type(other) and self._bytes == other._bytes
        return NotImplemented

    __hash__ = None


class CheckResult(Document):
    """What zorv.check found: `status` ("ok" or "corrupt", the program's
    exit status 0 or 1), `ok`, `json` (the --json document, text), `text`
    (the report the program prints without --json) and the document's
    members as attributes."""

    def __init__(self, json_bytes, report, status):
        Document.__init__(self, json_bytes)
        self.text = report
        self.status = status

    def __repr__(self):
        members = self._members()
        summary = members.get("summary", {})
        return "<zorv.CheckResult %r: %s, %s, %s corrupt, %s>" % (
            members.get("file"), self.status,
            counted(summary.get("images"), "image"), summary.get("corrupt"),
            counted(summary.get("warnings"), "warning"))


def counted(number, thing):
    """"1 image", "3 images"."""
    return "%s %s%s" % (number, thing, "" if number == 1 else "s")


def _keys(key):
    if key is None:
        return []
    if is_path(key) or isinstance(key, bytes):
        return [key]
    return list(key)


def _expectations(expect):
    """The (name, value) pairs the library takes for `expect`, a mapping
    of "product", "type" (a number, a list of them, or a text "2,4") and
    "min-version" (or min_version)."""
    pairs = []
    for name, value in (expect or {}).items():
        name = name.replace("_", "-")
        if name == "type" and not isinstance(value, (str, int)):
            value = ",".join(str(v) for v in value)
        pairs.append((name, str(value)))
    return pairs


def check(source, *, key=None, signature=None, digest=False, expect=None,
          progress=None, name=None):
    """Checks the image or chain in `source` as `zorv-checkimage IMAGE`
    does: a path, bytes-like data or a binary file object."""
    with Call(progress) as call:
        options = call.own(function("zorv_check_options_new")(),
                           "zorv_check_options_free", "check options")
        for one in _keys(key):
            call.status(function("zorv_check_options_add_key")(
                options, path_bytes(one, "key")), "key %r" % (one,))
        if signature is not None:
            call.status(function("zorv_check_options_set_signature")(
                options, path_bytes(signature, "signature")), "signature")
        call.status(function("zorv_check_options_set_digest")(
            options, 1 if digest else 0), "digest")
        for expected, value in _expectations(expect):
            call.status(function("zorv_check_options_set_expect")(
                options, expected.encode(), value.encode()),
                "expect %s=%r" % (expected, value))
        if progress is not None:
            # Asked for only: each call takes the interpreter's lock.
            callback, user = call.progress()
            call.status(function("zorv_check_options_set_progress")(
                options, callback, user), "progress")
        pointer = call.input(source, name)
        result = ffi.new("zorv_result **")
        error = new_error_box()
        status = function("zorv_check")(pointer, options, result, error)
        if result[0] != ffi.NULL:
            call.own(result[0], "zorv_result_free", "a result")
        call.finish(status, error, (_errors.OK, _errors.CORRUPT))
        return result_of(result[0], status)


def result_of(result, status):
    """The CheckResult of a zorv_result."""
    length = ffi.new("size_t *")
    document = text(function("zorv_result_json")(result, length), length[0])
    report = text(function("zorv_result_text")(result, length), length[0])
    return CheckResult(document, report.decode("utf-8", "surrogateescape"),
                       _errors.STATUS_NAMES[status])


def _passphrase(passphrase):
    if passphrase is None:
        return ffi.NULL
    if isinstance(passphrase, str):
        passphrase = passphrase.encode("utf-8")
    return bytes(passphrase)


def sign(image, secret_key, passphrase=None, signature=None, *, name=None):
    """Signs `image` as `zorv-checkimage --sign` does. The signature goes
    to `signature` (a path or a binary file object), by default to
    IMAGE.minisig for a path; for data or a file object without
    `signature`, the signature file's bytes are returned. CorruptError when
    the chain is corrupt or the key cannot be used; nothing is written
    then."""
    with Call() as call:
        pointer = call.input(image, name, "image")
        returned = signature is None and not is_path(image) and name is None
        output, collected = (call.output(signature, "signature")
                             if signature is not None or returned
                             else (ffi.NULL, None))
        error = new_error_box()
        status = function("zorv_sign")(
            pointer, path_bytes(secret_key, "secret key"),
            _passphrase(passphrase), output, error)
        call.finish(status, error)
        return bytes(collected) if returned else None


def verify(image, key, signature=None, *, name=None):
    """Whether the detached signature (`signature`: a path, bytes or a
    file object; by default IMAGE.minisig) holds for `image` with the
    public key `key` and records this chain, as --key checks it."""
    with Call() as call:
        pointer = call.input(image, name, "image")
        signed = ffi.NULL if signature is None else \
            call.input(signature, None, "signature")
        error = new_error_box()
        status = function("zorv_verify")(pointer, path_bytes(key, "key"),
                                         signed, error)
        call.finish(status, error, (_errors.OK, _errors.CORRUPT))
        return status == _errors.OK


__all__ = ["check", "sign", "verify", "CheckResult"]
