"""How the release tooling's tests run under CTest: all of a module's tests, or one shard of
them (`--shard K/N`, the K-th of N, by name), so that a slow module runs as several tests in
parallel, each with its own time limit; and a run that skipped any case exits with
SKIPPED (77), which CTest shows as "***Skipped" (SKIP_RETURN_CODE), since unittest would report
the cases it could not run as passed.
"""

import argparse
import sys
import unittest

SKIPPED = 77


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def main(module="__main__"):
    parser = argparse.ArgumentParser()
    parser.add_argument("--shard", default="1/1", help="K/N: run the K-th of N shares of the tests")
    args, rest = parser.parse_known_args()
    shard, _, shards = args.shard.partition("/")
    shard, shards = int(shard), int(shards)
    if not 1 <= shard <= shards:
        sys.exit(f"--shard {args.shard}: K must be from 1 to N")
    loader = unittest.TestLoader()
    suite = (loader.loadTestsFromNames(rest, sys.modules[module]) if rest
             else loader.loadTestsFromModule(sys.modules[module]))
    every = sorted(cases(suite), key=lambda test: test.id())
    share = unittest.TestSuite(test for index, test in enumerate(every) if index % shards == shard - 1)
    if not share.countTestCases():
        sys.exit(f"shard {args.shard} of {len(every)} tests holds none: nothing to run")
    result = unittest.TextTestRunner(verbosity=2).run(share)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        reasons = sorted({reason for _, reason in result.skipped})
        print(f"skipped {len(result.skipped)} of {result.testsRun}: {'; '.join(reasons)}")
        sys.exit(SKIPPED)
