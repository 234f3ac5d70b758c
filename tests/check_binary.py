#!/usr/bin/env python3
"""Runs the built program, through an emulator where one is given, on a few inputs, and checks
every byte that it writes, its exit status and its silence on standard error.

    check_binary.py [--newline crlf] -- [EMULATOR ...] PROGRAM
"""

import argparse
import os
import subprocess
import sys
import tempfile

# The project's scripts leave no bytecode in the source tree.
sys.dont_write_bytecode = True
from dialogue_texts import INVALID, first_difference, transcript  # noqa: E402


# input, the replies that it draws, exit status
CASES = [
    (b"6\n", [], 0),
    (b"9\r\n1\r\n", [INVALID], 0),
    (b"08\n6\n", [INVALID, INVALID], 0),  # octal 0, then the 8 left behind
    (b"abc 5\n9 2\n", [INVALID, INVALID], 0),
    (b"", [], 1),
    (b"9\n", [INVALID], 1),
    (b"9\n" * 1000 + b"6\n", [INVALID] * 1000, 0),  # output across many full buffers
]
# Ctrl-Z ends the input where the text convention says so.
CRLF_CASES = [
    (b"9\n\x1a6\n", [INVALID], 1),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--newline", choices=("lf", "crlf"), default="lf")
    parser.add_argument("command", nargs="+", help="the program, after its emulator if any")
    args = parser.parse_args()
    newline = b"\r\n" if args.newline == "crlf" else b"\n"
    cases = CASES + (CRLF_CASES if args.newline == "crlf" else [])

    failures = 0
    for data, replies, status in cases:
        expected = transcript(replies, newline)
        run = subprocess.run(args.command, input=data, capture_output=True, timeout=120,
                             check=False)
        problems = []
        if run.returncode != status:
            problems.append(f"exit status {run.returncode}, expected {status}")
        difference = first_difference(run.stdout, expected)
        if difference:
            problems.append(f"output: {difference}")
        if run.stderr:
            problems.append(f"standard error {run.stderr[:300]!r}")
        shown = data if len(data) <= 40 else data[:40] + b"..."
        print(f"{'ok  ' if not problems else 'FAIL'}  input {shown!r} ({len(data)} bytes)")
        for problem in problems:
            print(f"      {problem}")
        failures += bool(problems)
    # A standard output that takes no write: status 1, and not a word on standard error.
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "read-only")
        open(path, "wb").close()
        with open(path, "rb") as unwritable:
            run = subprocess.run(args.command, input=b"6\n", stdout=unwritable,
                                 stderr=subprocess.PIPE, timeout=120, check=False)
    problems = []
    if run.returncode != 1:
        problems.append(f"exit status {run.returncode}, expected 1")
    if run.stderr:
        problems.append(f"standard error {run.stderr[:300]!r}")
    print(f"{'ok  ' if not problems else 'FAIL'}  output that cannot be written")
    for problem in problems:
        print(f"      {problem}")
    failures += bool(problems)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
