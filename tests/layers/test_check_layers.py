#!/usr/bin/env python3
"""The include check on small trees: each case a tree that breaks one rule
(or none) and what the check must say of it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TABLE = """# A tree

| folder or file | may include |
|---|---|
| `lib/` | `lib/` `api/a.h` |
| `lib/inner/` | `lib/inner/` |
| `lib/special.cpp` | `lib/` `api/` |
| `api/` | `api/` |
"""

BASE = {
    "api/a.h": "#pragma once\n",
    "api/b.h": "#pragma once\n#include \"api/a.h\"\n",
    "lib/x.hpp": "#pragma once\n#include <vector>\n#include \"api/a.h\"\n",
    "lib/x.cpp": "#include \"lib/x.hpp\"\n#include \"x.hpp\"\n#include <cstdio>\n",
    "lib/inner/y.hpp": "#pragma once\n",
}

CASES = [
    # (name, extra files, the problems expected, each a part of one line)
    ("the base tree keeps to its rules", {}, []),
    ("a folder may not include what its row leaves out",
     {"lib/z.cpp": "#include \"api/b.h\"\n"}, ["lib/z.cpp:1: includes api/b.h, which lib/ may not"]),
    ("a subfolder's own row is narrower than its folder's",
     {"lib/inner/z.cpp": "\n#include \"lib/x.hpp\"\n"},
     ["lib/inner/z.cpp:2: includes lib/x.hpp, which lib/inner/ may not"]),
    ("a file's own row is wider than its folder's",
     {"lib/special.cpp": "#include \"api/b.h\"\n"}, []),
    ("an include named from the file's folder is checked by the file it reaches",
     {"lib/inner/w.cpp": "#include \"../x.hpp\"\n"},
     ["lib/inner/w.cpp:1: includes lib/x.hpp, which lib/inner/ may not"]),
    ("an include in angle brackets of the tree is checked as well",
     {"api/c.h": "#include <lib/x.hpp>\n"}, ["api/c.h:1: includes lib/x.hpp, which api/ may not"]),
    ("a folder without a row is named",
     {"other/o.cpp": "int o;\n"}, ["other/o.cpp: no row"]),
    ("a build folder is not the tree's",
     {"out/CMakeCache.txt": "", "out/CMakeFiles/id.cpp": "#include \"lib/x.hpp\"\n"}, []),
    ("a quoted include that names no file is named",
     {"lib/v.cpp": "#include \"lib/missing.hpp\"\n"}, ["lib/v.cpp:1: \"lib/missing.hpp\" is no file"]),
]


def make_tree(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, extra, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, {"docs/architecture.md": TABLE, **BASE, **extra})
                problems = check_layers.check(root)
                self.assertEqual(len(problems), len(expected), problems)
                for want, got in zip(expected, problems):
                    self.assertIn(want, got)

    def test_a_second_row_for_one_folder_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"docs/architecture.md": TABLE + "| `api/` | `lib/` |\n"})
            with self.assertRaises(SystemExit) as e:
                check_layers.check(root)
            self.assertIn("a second row for api/", str(e.exception))


if __name__ == "__main__":
    unittest.main()
