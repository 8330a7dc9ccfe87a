#!/usr/bin/python3
"""Validates JSON documents against one of the project's JSON Schemas.

Usage: validate.py SCHEMA [FILE ...]
Reads each FILE ("-" or none: standard input) and reports every place where
it breaks the schema. Exit status 0 when every document is valid, 1 when
one is not, 2 when a file cannot be read or is not JSON.
"""
import json
import pathlib
import sys

import jsonschema


def validator_for(schema_path):
    schema_path = pathlib.Path(schema_path).resolve()
    schema = json.loads(schema_path.read_text(encoding="utf-8"))
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    # Each schema names itself by its $id; they refer to each other by file
    # name relative to it. A validator given the schemas of the folder finds
    # each by its $id, with nothing fetched.
    store = {}
    for other in schema_path.parent.glob("*.schema.json"):
        text = json.loads(other.read_text(encoding="utf-8"))
        if "$id" not in text or not text["$id"].endswith("/" + other.name):
            raise SystemExit(f"{other}: its $id must end in /{other.name}")
        store[text["$id"]] = text
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    return cls(schema, resolver=resolver)


def where(error):
    return "/" + "/".join(str(p) for p in error.absolute_path)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    validator = validator_for(argv[1])
    status = 0
    for name in argv[2:] or ["-"]:
        try:
            text = sys.stdin.read() if name == "-" else pathlib.Path(name).read_text(encoding="utf-8")
            document = json.loads(text)
        except (OSError, ValueError) as e:
            print(f"{name}: cannot read a JSON document: {e}", file=sys.stderr)
            return 2
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        for e in errors:
            # A failed oneOf's own message repeats the whole value.
            message = ("matches none of the forms allowed here" if e.validator in ("oneOf", "anyOf")
                       else e.message)
            print(f"{name}: {where(e)}: {message}", file=sys.stderr)
            # A failed oneOf says little by itself: name what each branch missed.
            for sub in sorted(e.context, key=lambda s: list(s.absolute_path)):
                print(f"{name}:   {where(sub)}: {sub.message}", file=sys.stderr)
        if errors:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
