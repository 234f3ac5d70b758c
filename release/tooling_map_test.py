#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The map of the tooling, release/README.md, against the files of the checkout, and the faults
that it is held against: a file that the map leaves out, and a row for a file that is gone."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# pylint: disable=wrong-import-position
import testing  # noqa: E402
import tooling_map  # noqa: E402

CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

MAP = """# The tooling

## CI of the code: `.ci/`

| file | job |
|---|---|
| `run` | everything |

## Making them: `release/make/`

| file | job |
|---|---|
| `assets` | the files |
| `twice` | made twice |
"""


class MapTest(unittest.TestCase):
    def test_the_map_names_every_file(self):
        files = {folder: tooling_map.folder_files(CHECKOUT, folder) for folder in tooling_map.FOLDERS}
        # A folder of the tooling without files would leave nothing to hold the map to.
        for folder, names in files.items():
            self.assertTrue(names, f"{folder}/ holds no file")
        with open(os.path.join(CHECKOUT, "release", "README.md"), encoding="utf-8") as file:
            self.assertEqual(tooling_map.problems(file.read(), files), [])

    def test_refuses_each_fault(self):
        files = {".ci": ["run"], "release/make": ["assets", "twice"]}
        self.assertEqual(tooling_map.problems(MAP, files), [])
        cases = [
            # why: a new script that the map leaves out cannot be found from it
            ("a file left out", {**files, ".ci": ["needs", "run"]}, "does not map .ci/needs"),
            ("a folder left out", {**files, "release/check": ["check.py"]}, "no heading for release/check/"),
            # why: a file moved or deleted leaves the map pointing at nothing
            ("a file gone", {**files, "release/make": ["assets"]}, "maps release/make/twice, which is not there"),
            ("a folder gone", {".ci": ["run"]}, "maps release/make/, which is no folder"),
        ]
        for name, listed, wanted in cases:
            with self.subTest(name):
                said = tooling_map.problems(MAP, listed)
                self.assertEqual(len(said), 1, said)
                self.assertIn(wanted, said[0])


if __name__ == "__main__":
    testing.main()
