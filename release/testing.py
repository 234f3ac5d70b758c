# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""How the tests run under CTest: a release module's tests, or those named on the command
line; a run that skipped any case exits with SKIPPED (77), which CTest shows as "***Skipped"
(SKIP_RETURN_CODE), since unittest would report the cases it could not run as passed; and,
for CI, which installs everything, the tests that a run skipped, read from CTest's JUnit file.

    python3 release/testing.py skipped JUNIT...   fails, naming each test skipped
"""

import sys
import unittest
from xml.etree import ElementTree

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


def skipped(path):
    """The tests of a CTest JUnit file, and those skipped: (count, [(name, why)])."""
    try:
        cases = list(ElementTree.parse(path).getroot().iter("testcase"))
    except (ElementTree.ParseError, OSError) as error:
        sys.exit(f"{path}: no JUnit file of CTest's ({error})")
    found = []
    for case in cases:
        if case.get("status") == "notrun" or case.find("skipped") is not None:
            said = [line for line in (case.findtext("system-out") or "").splitlines() if line.strip()]
            found.append((case.get("name"), said[-1].strip() if said else "no reason given"))
    return len(cases), found


def report_skipped(paths):
    """Exit status 1 where any of the JUnit files shows a test skipped, or holds none."""
    status = 0
    for path in paths:
        count, found = skipped(path)
        if not count:
            print(f"{path}: no test ran: nothing to check")
            status = 1
        for name, why in found:
            print(f"{path}: {name} was skipped: {why}")
            status = 1
        if count and not found:
            print(f"{path}: {count} tests, none skipped")
    return status


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "skipped":
        sys.exit("usage: testing.py skipped JUNIT...")
    sys.exit(report_skipped(sys.argv[2:]))
