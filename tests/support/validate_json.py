#!/usr/bin/env python3
"""Validates JSON documents against a JSON Schema (draft 2020-12).

Usage: validate_json.py SCHEMA DOCUMENT...
Prints each failure and exits with 1 when any document fails.
"""

import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = 0
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            raw = f.read()
        try:
            document = json.loads(raw.decode("utf-8"))
        except ValueError as error:
            print("%s: not JSON in UTF-8: %s" % (path, error))
            failed += 1
            continue
        for error in validator.iter_errors(document):
            print("%s: %s at %s" % (path, error.message, list(error.path)))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
