#!/usr/bin/env python3
"""Writes the module's view of the C interface, zorv/_ffi.py, from
include/zorv/zorv.h, in cffi's out-of-line ABI mode: cffi reads the
header's declarations here, at build time, and writes them as a compact
table that the module loads with cffi's small backend alone, without
parsing C each time it is imported. What cffi reads is the header without
its comments, its preprocessor lines (but for its integer #defines), the
C++ guard and the export attribute.

Usage: gen_ffi.py HEADER OUTPUT
"""

import re
import sys

import cffi


def declarations(text):
    """The cdef text of the header `text`."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    out, skipping = [], []
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith("#"):
            words = stripped[1:].split()
            directive = words[0] if words else ""
            if directive in ("if", "ifdef", "ifndef"):
                # The C++ guard and the compiler test hold nothing that C
                # reads here; the include guard holds everything.
                skipping.append(directive != "ifndef")
            elif directive == "else" and skipping:
                skipping[-1] = True
            elif directive == "endif" and skipping:
                skipping.pop()
            elif directive == "define" and not any(skipping) and \
                    len(words) == 3 and re.fullmatch(r"-?\d+", words[2]):
                out.append("#define %s %s" % (words[1], words[2]))
            continue
        if any(skipping):
            continue
        out.append(line.replace("ZORV_EXPORT ", "").rstrip())
    return "\n".join(l for l in out if l.strip()) + "\n"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = declarations(f.read())
    builder = cffi.FFI()
    builder.cdef(text)
    builder.set_source("zorv._ffi", None)
    builder.emit_python_code(sys.argv[2])


if __name__ == "__main__":
    main()
