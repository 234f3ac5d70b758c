#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The tests that a CTest run skipped, read from its JUnit file, as CI fails on them."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# pylint: disable=wrong-import-position
import testing  # noqa: E402

RAN = '<testcase name="docs.in_step" classname="docs.in_step" time="0.1" status="run"><system-out>in step\n</system-out></testcase>'
SKIPPED = ('<testcase name="release.deb" classname="release.deb" time="0.2" status="notrun">'
           '<skipped message="SKIP_RETURN_CODE=77"/><system-out>ok\nskipped 2 of 4: no python-debian here\n'
           '</system-out></testcase>')


def junit(*cases):
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="Linux-c++" tests="{len(cases)}">{"".join(cases)}</testsuite>\n'


class SkippedTest(unittest.TestCase):
    def run_on(self, text):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "junit.xml")
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
            run = subprocess.run([sys.executable, testing.__file__, "skipped", path], capture_output=True, text=True,
                                 timeout=60, check=False)
        return run.returncode, run.stdout + run.stderr

    def test_each_skipped_test_is_named(self):
        cases = [
            (junit(RAN, RAN), 0, "2 tests, none skipped"),
            # why: CTest says "100% tests passed" where a test skipped every case it has
            (junit(RAN, SKIPPED), 1, "release.deb was skipped: skipped 2 of 4: no python-debian here"),
            # why: a run of no test has shown nothing
            (junit(), 1, "no test ran: nothing to check"),
            ("not xml", 1, "no JUnit file of CTest's"),
        ]
        for text, status, said in cases:
            with self.subTest(said):
                got, out = self.run_on(text)
                self.assertEqual(got, status, out)
                self.assertIn(said, out)


if __name__ == "__main__":
    testing.main()
