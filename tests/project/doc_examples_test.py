#!/usr/bin/env python3
"""Runs the examples that README.md and the manual pages show, and compares
what the built programs print with what the documents say, byte for byte.

An example is a line "$ command" in a fenced block of README.md or between
.EX and .EE of a manual page, followed by the lines it prints (standard
output and standard error together, in order). A line "..." stands for any
number of lines the document leaves out. The commands of one document run
one after another in one fresh directory holding the sample files and the
test-only key pair of examples/, with the built programs first on PATH, so
that a later example may use what an earlier one made, as a reader
following the text would.

A command that ends in a here-document (`<<'EOF'`) takes the lines up to
the one that ends it; its output follows that line. An example run by
python3 uses the Python module of the build tree: it runs when
ZORV_PYTHONPATH names that module's folder (python3 is then ZORV_PYTHON3,
the interpreter it was built for) and is skipped otherwise.

Blocks without a "$" line show commands without output (building,
installing) and are not run.

Usage: doc_examples_test.py SOURCE_DIR BIN_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# Each group runs in a directory of its own, its documents in this order:
# the examples of zorv-checkimage's page check the chain that those of
# zorv-makeimage's page make.
GROUPS = [["README.md"],
          ["man/zorv-makeimage.1.in", "man/zorv-checkimage.1.in"]]

# Examples that show a command and its output but cannot be run here, with
# the reason. Each entry is (document, command); it must match an example.
NOT_RUN = []


def roff_text(line):
    """A line of a manual page's example as the reader sees it."""
    line = line.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
    return line.replace("\\&", "")


def examples(path):
    """The examples of one document: a list of (command, expected lines)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    manual = not path.endswith(".md")
    blocks, block, inside = [], None, False
    for line in lines:
        if manual:
            if line.startswith(".EX"):
                inside, block = True, []
                continue
            if line.startswith(".EE"):
                inside = False
                blocks.append(block)
                continue
            if inside:
                block.append(roff_text(line))
        else:
            if line.startswith("```"):
                if inside:
                    blocks.append(block)
                    inside = False
                else:
                    inside, block = True, []
                continue
            if inside:
                block.append(line)
    found = []
    for block in blocks:
        current, here = None, None
        for line in block:
            if here is not None:
                current[0] += "\n" + line
                if line == here:
                    here = None
            elif line.startswith("$ "):
                current = [line[2:], []]
                found.append(current)
                m = re.search(r"<<-?'?(\w+)'?$", line)
                here = m.group(1) if m else None
            elif current is not None:
                current[1].append(line)
    return found


def matches(expected, actual):
    """Whether the actual lines fit the expected ones, "..." matching any run
    of lines."""
    if not expected:
        return not actual
    if expected[0].strip() == "...":
        return any(matches(expected[1:], actual[i:])
                   for i in range(len(actual) + 1))
    return bool(actual) and actual[0] == expected[0] and \
        matches(expected[1:], actual[1:])


def main():
    source, bins = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures, ran = 0, 0
    skipped = set(NOT_RUN)
    module = os.environ.get("ZORV_PYTHONPATH")
    for group in GROUPS:
        work = tempfile.mkdtemp(prefix="zorv-doc-")
        try:
            for name in os.listdir(os.path.join(source, "examples")):
                if name.startswith(("sample-", "test-only-")):
                    shutil.copy(os.path.join(source, "examples", name), work)
            env = dict(os.environ, PATH=bins + os.pathsep + os.environ["PATH"],
                       LC_ALL="C")
            if module:
                env["PYTHONPATH"] = module
                env["PATH"] = bins + os.pathsep + \
                    os.path.dirname(os.environ["ZORV_PYTHON3"]) + os.pathsep + \
                    os.environ["PATH"]
            status = 0
            shown = []
            for document in group:
                found = examples(os.path.join(source, document))
                if not found:
                    failures += 1
                    print("FAIL %s: no example found" % document)
                shown += [(document, example) for example in found]
            for document, (command, expected) in shown:
                if (document, command) in skipped:
                    skipped.discard((document, command))
                    continue
                if command.startswith("python3") and not module:
                    print("skip %s: $ %s (no ZORV_PYTHONPATH)" %
                          (document, command.split("\n")[0]))
                    continue
                # "$?" in an example is the status of the one before it.
                result = subprocess.run(
                    ["bash", "-c", "(exit %d); %s" % (status, command)],
                    cwd=work, env=env, stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                status = result.returncode
                # The zero byte that ends HeaderID shows as nothing.
                text = result.stdout.replace(b"\0", b"").decode("utf-8")
                actual = text.split("\n")
                if actual and actual[-1] == "":
                    actual.pop()
                # A block ends where the document's text goes on: trailing
                # empty lines of the output are shown as the block's end.
                while expected and expected[-1] == "" and \
                        not (actual and actual[-1] == ""):
                    expected = expected[:-1]
                ran += 1
                if matches(expected, actual):
                    continue
                failures += 1
                print("FAIL %s: $ %s\n--- shown\n%s\n--- printed\n%s\n---" %
                      (document, command, "\n".join(expected),
                       "\n".join(actual)))
        finally:
            shutil.rmtree(work)
    for document, command in sorted(skipped):
        failures += 1
        print("FAIL %s: no example '$ %s' to leave out" % (document, command))
    print("%d examples run, %d failed" % (ran, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
