#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The faults that check_binary.py must fail, each a stand-in program run in its place: one
that goes on writing once its input has ended, one that writes without end to standard error,
and one that hangs. Each must fail the check at its bounds, naming the case, and leave the
cases after it unrun, where an unbounded read would grow without end or wait for ctest's limit.
"""

import os
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_binary.py")


def stand_in(code):
    return [sys.executable, "-c", "import sys, time\nsys.stdin.buffer.read()\n" + code]


class CheckBinaryTest(unittest.TestCase):
    def test_bounds(self):
        cases = [
            # why: a dialogue that looped after the end of input grew the check's reading to 15 GiB
            ("output without end", "while True:\n    sys.stdout.buffer.write(b'x' * 65536)",
             "went on writing to standard output"),
            ("errors without end", "while True:\n    sys.stderr.buffer.write(b'x' * 65536)",
             "went on writing to standard error"),
            ("a hang", "time.sleep(3600)", "did not end within 2.0 s"),
        ]
        for name, code, wanted in cases:
            with self.subTest(name):
                # The check's own bounds end it long before this one.
                run = subprocess.run([sys.executable, CHECK, "--deadline", "2", "--", *stand_in(code)],
                                     capture_output=True, text=True, timeout=60, check=False)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn("FAIL  input b'6\\n'", run.stdout)
                self.assertIn(wanted, run.stdout)
                self.assertIn("the cases after it are not run", run.stdout)
                self.assertNotIn("input b'9", run.stdout)


if __name__ == "__main__":
    unittest.main()
