"""What the module shows of itself: its names against its type stubs,
its exceptions' kinds, its version against the program's."""

import ast
import errno
import inspect
from pathlib import Path

import pytest

import zorv
from conftest import run


def test_the_stubs_declare_what_the_module_offers():
    package = Path(zorv.__file__).parent
    assert (package / "py.typed").exists()
    tree = ast.parse((package / "__init__.pyi").read_text())
    declared = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            declared.add(node.target.id)
    assert set(zorv.__all__) <= declared
    public = {name for name in declared if name[0].isupper() or
              name in zorv.__all__ or name == "__version__"}
    aliases = {"Path", "Data", "Source", "Target", "Progress"}
    assert public - aliases - {"__version__"} == set(zorv.__all__)
    # Each function's parameters, in order, as the stub gives them.
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            arguments = node.args
            stubbed = [a.arg for a in arguments.args + arguments.kwonlyargs]
            assert stubbed == list(inspect.signature(
                getattr(zorv, node.name)).parameters), node.name


@pytest.mark.parametrize("kind, code, builtin", [
    (zorv.CorruptError, zorv.CORRUPT, None),
    (zorv.IOError, zorv.TROUBLE, OSError),
    (zorv.UsageError, zorv.E_USAGE, ValueError),
    (zorv.NoMemoryError, zorv.E_NOMEM, MemoryError),
    (zorv.CancelledError, zorv.E_CANCELLED, None),
    (zorv.UnsupportedError, zorv.E_UNSUPPORTED, NotImplementedError),
])
def test_exceptions(kind, code, builtin):
    error = kind("cannot read 'x': Input/output error", code, 4096,
                 errno.EIO)
    assert isinstance(error, zorv.Error)
    if builtin is not None:
        assert isinstance(error, builtin)
    assert (error.code, error.offset, error.errno) == (code, 4096, errno.EIO)
    assert str(error) == "cannot read 'x': Input/output error"
    assert repr(error).startswith(kind.__name__ + "(")
    assert "offset=4096" in repr(error)


def test_version_is_the_programs():
    done = run("zorv-checkimage", "--version")
    assert zorv.__version__ in done.stdout.decode()
    assert zorv.__version__ != "unknown"


def test_inputs_of_the_wrong_kind():
    for wrong in [12, None, ["a.rom"]]:
        with pytest.raises(TypeError):
            zorv.check(wrong)
    with pytest.raises(zorv.UsageError):
        zorv.check("a\0b")
