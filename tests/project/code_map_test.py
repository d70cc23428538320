#!/usr/bin/env python3
"""Holds the map of the code in README.md to the code.

The folders of the code and their roles are listed once, in
cmake/layers.txt. The README's "For contributors" section has an item for
each of them, in the same order, that begins with "`FOLDER/`: " and the
folder's role as the list gives it, and names every source of the folder by
its file name without the extension, in backticks: a file added, renamed
or removed without its line in the map fails this test.

Usage: code_map_test.py SOURCE_DIR
"""

import os
import re
import sys


def layers(source):
    """The (folder, role) pairs of cmake/layers.txt, bottom up."""
    found = []
    with open(os.path.join(source, "cmake", "layers.txt"),
              encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([a-z]+):[^|]*\|\s*(.*?)\s*$", line)
            if m:
                found.append((m.group(1), m.group(2)))
    return found


def map_items(source):
    """The items of the README's map: {folder: text of its item, joined}."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## For contributors\n")
    end = text.index("\n## ", start + 1) if "\n## " in text[start + 1:] \
        else len(text)
    section = text[start:end]
    items, order, current = {}, [], None
    for line in section.split("\n"):
        m = re.match(r"^- `([a-z]+)/`: (.*)$", line)
        if m:
            current = m.group(1)
            order.append(current)
            items[current] = m.group(2)
        elif current and line.startswith("  ") and line.strip():
            items[current] += " " + line.strip()
        else:
            current = None
    return items, order


def main():
    source = os.path.abspath(sys.argv[1])
    failures = []
    items, order = map_items(source)
    listed = layers(source)
    folders = [folder for folder, _ in listed]
    shown = [folder for folder in order if folder in folders]
    if shown != folders:
        failures.append("the map's folders %s are not those of "
                        "cmake/layers.txt, in its order: %s" %
                        (shown, folders))
    for folder, role in listed:
        item = items.get(folder)
        if item is None:
            continue
        if not item.startswith(role):
            failures.append("`%s/`: the item does not begin with the role "
                            "'%s'" % (folder, role))
        named = set(re.findall(r"`([A-Za-z0-9_.-]+)`", item))
        stems = sorted({os.path.splitext(name)[0]
                        for name in os.listdir(os.path.join(source, folder))
                        if name.endswith((".cpp", ".hpp"))})
        for stem in stems:
            if stem not in named and stem + ".cpp" not in named:
                failures.append("`%s/`: the map does not name `%s`" %
                                (folder, stem))
        for name in named:
            # A lower-case word in backticks names a source of the folder:
            # one that is none is a file gone or renamed.
            if re.fullmatch(r"[a-z0-9_]+", name) and name not in stems:
                failures.append("`%s/`: the map names `%s`, which is no "
                                "source of the folder" % (folder, name))
    for failure in failures:
        print("FAIL " + failure)
    print("%d folders in the map, %d failures" % (len(shown), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
