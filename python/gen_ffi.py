#!/usr/bin/env python3
"""Writes the module's view of the C interface, zorv/_ffi.py, from
include/zorv/zorv.h and the headers it includes, in cffi's out-of-line ABI mode: cffi reads the
header's declarations here, at build time, and writes them as a compact
table that the module loads with cffi's small backend alone, without
parsing C each time it is imported. What cffi reads is the header without
its comments, its preprocessor lines (but for its integer #defines), the
C++ guard and the export attribute.

Usage: gen_ffi.py HEADER OUTPUT
"""

import os
import re
import sys

import cffi


# What the module takes from the C library: a stream whose end-of-file
# flag is the stop flag of a scan, read by feof as its progress callback
# on the scan's thread without the interpreter's lock.
LIBC = """
typedef struct _IO_FILE FILE;
FILE *fopen(const char *path, const char *mode);
int fgetc(FILE *stream);
int feof(FILE *stream);
int fclose(FILE *stream);
"""


def declarations(path, seen=None):
    """The cdef text of the header at `path`, with the headers of the
    interface it includes (<zorv/NAME.h>, from its own folder) in place,
    each once."""
    seen = set() if seen is None else seen
    seen.add(os.path.basename(path))
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    out, skipping = [], []
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith("#"):
            words = stripped[1:].split()
            directive = words[0] if words else ""
            if directive in ("if", "ifdef", "ifndef"):
                # The C++ guard and the compiler test hold nothing that C
                # reads here; the include guards hold everything.
                skipping.append(directive != "ifndef")
            elif directive == "else" and skipping:
                skipping[-1] = True
            elif directive == "endif" and skipping:
                skipping.pop()
            elif any(skipping):
                continue
            elif directive == "define" and len(words) == 3 and \
                    re.fullmatch(r"-?\d+", words[2]):
                out.append("#define %s %s" % (words[1], words[2]))
            elif directive == "include":
                included = re.fullmatch(r"<zorv/(\w+\.h)>", words[1])
                if included and included.group(1) not in seen:
                    out.append(declarations(os.path.join(
                        os.path.dirname(path), included.group(1)), seen))
            continue
        if any(skipping):
            continue
        out.append(line.replace("ZORV_EXPORT ", "").rstrip())
    return "\n".join(l for l in out if l.strip())


def main():
    builder = cffi.FFI()
    builder.cdef(declarations(sys.argv[1]) + "\n" + LIBC)
    builder.set_source("zorv._ffi", None)
    builder.emit_python_code(sys.argv[2])


if __name__ == "__main__":
    main()
