# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""How the release tooling's tests run under CTest: a module's tests, or those named on the
command line; and a run that skipped any case exits with SKIPPED (77), which CTest shows as
"***Skipped" (SKIP_RETURN_CODE), since unittest would report the cases it could not run as
passed.
"""

import sys
import unittest

SKIPPED = 77


def main(module="__main__"):
    names = sys.argv[1:]
    loader = unittest.TestLoader()
    suite = (loader.loadTestsFromNames(names, sys.modules[module]) if names
             else loader.loadTestsFromModule(sys.modules[module]))
    if not suite.countTestCases():
        sys.exit("no test to run")
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        reasons = sorted({reason for _, reason in result.skipped})
        print(f"skipped {len(result.skipped)} of {result.testsRun}: {'; '.join(reasons)}")
        sys.exit(SKIPPED)
