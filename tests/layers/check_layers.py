#!/usr/bin/env python3
"""Checks every source's includes against the table of docs/architecture.md,
"What each folder may include".

A row names a folder (its files and those of its subfolders without a row of
their own) or a file, and what its files may include besides the standard
library and installed headers: a folder there stands for anything in it. An
include of the tree is named from the tree's root ("host/services.h"), or
from the including file's folder ("host_fixture.hpp"); both are checked by
the file they reach.

Usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
NOT_SOURCES = {".git", "docs", "examples", "scripts"}
ROW = re.compile(r"^\| `([A-Za-z0-9_./-]+)` \| (`.*`) \|\s*$")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)


def read_rules(root):
    """The table as {folder or file: [what it may include]}."""
    path = os.path.join(root, "docs", "architecture.md")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    rules = {}
    for n, line in enumerate(lines, 1):
        m = ROW.match(line)
        if not m:
            continue
        if m.group(1) in rules:
            raise SystemExit(f"docs/architecture.md:{n}: a second row for {m.group(1)}")
        rules[m.group(1)] = re.findall(r"`([^`]+)`", m.group(2))
    if not rules:
        raise SystemExit("docs/architecture.md: no table of what each folder may include")
    return rules


def rule_for(rules, name):
    """The row that applies to the file NAME (a path from the root)."""
    if name in rules:
        return name
    best = None
    for key in rules:
        if key.endswith("/") and name.startswith(key) and (best is None or len(key) > len(best)):
            best = key
    return best


def allowed(entries, target):
    return any(target == e or (e.endswith("/") and target.startswith(e)) for e in entries)


def sources(root):
    """The tree's source files; build folders (a CMakeCache.txt in them) are
    not the tree's."""
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        dirs[:] = sorted(d for d in dirs
                         if not (rel == "." and d in NOT_SOURCES)
                         and not os.path.exists(os.path.join(top, d, "CMakeCache.txt")))
        for f in sorted(files):
            if f.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel, f)).replace(os.sep, "/")


def check(root):
    """The list of problems, each a line naming the file."""
    rules = read_rules(root)
    tops = {e.split("/")[0] + "/" for entries in rules.values() for e in entries} | {
        k.split("/")[0] + "/" for k in rules}
    problems = []
    for name in sources(root):
        row = rule_for(rules, name)
        if row is None:
            problems.append(f"{name}: no row of docs/architecture.md's include table covers it")
            continue
        with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            kind, included = m.group(1), m.group(2)
            line = text.count("\n", 0, m.start()) + 1
            target = None
            if kind == '"':
                beside = os.path.normpath(os.path.join(os.path.dirname(name), included))
                if os.path.isfile(os.path.join(root, beside)):
                    target = beside.replace(os.sep, "/")
                elif os.path.isfile(os.path.join(root, included)):
                    target = os.path.normpath(included).replace(os.sep, "/")
                else:
                    problems.append(f"{name}:{line}: \"{included}\" is no file of the tree")
                    continue
            elif included.split("/")[0] + "/" in tops:
                target = os.path.normpath(included).replace(os.sep, "/")
            else:
                continue  # the standard library or an installed library
            if target.startswith("../"):
                problems.append(f"{name}:{line}: \"{included}\" lies outside the tree")
            elif not allowed(rules[row], target):
                problems.append(f"{name}:{line}: includes {target}, which {row} may not "
                                f"(it may include {' '.join(rules[row])})")
    return problems


def main():
    root = os.path.abspath(sys.argv[1])
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} includes break the layer rules of docs/architecture.md")
        return 1
    print("every include keeps to the layer rules of docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
