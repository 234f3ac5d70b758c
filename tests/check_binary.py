#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Runs the built program, through an emulator where one is given, on a few inputs, and checks
every byte that it writes, its exit status and its silence on standard error. It reads no
more than a case's expected output and a few KiB beyond, and waits no longer than 20 seconds
for a run: a program that goes on writing, or hangs, fails its case in seconds, and the cases
after it are not run.

    check_binary.py [--newline crlf] [--deadline SECONDS] -- [EMULATOR ...] PROGRAM
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading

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
# What a run may write beyond its expected output, and how long it may take: the same bound as
# the in-process tests', long enough for a start under wine or qemu-user.
BEYOND = 4096
DEADLINE = 20


class Run:
    """A finished run: its exit status, what it wrote (each stream cut at its bound), and why
    it was stopped, if it was."""

    def __init__(self, status, stdout, stderr, stopped):
        self.returncode = status
        self.stdout = stdout
        self.stderr = stderr
        self.stopped = stopped


def run_bounded(command, data, limit, stdout=subprocess.PIPE, deadline=DEADLINE):
    """Runs `command` on input `data`, reading at most `limit` bytes of its output and BEYOND
    of its errors, for at most `deadline` seconds; past either bound it is killed. Threads feed
    and read the pipes, since Windows cannot wait on a pipe with select."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE)
    stopped = []

    def feed():
        try:
            process.stdin.write(data)
            process.stdin.close()
        except OSError:  # the program left without reading it all
            pass

    def drain(stream, into, bound, name):
        while len(into) <= bound:
            chunk = stream.read1(65536)
            if not chunk:
                return
            into.extend(chunk)
        stopped.append(f"it went on writing to {name}, past {bound} bytes")
        process.kill()

    out, err = bytearray(), bytearray()
    threads = [threading.Thread(target=feed, daemon=True),
               threading.Thread(target=drain, args=(process.stderr, err, BEYOND, "standard error"), daemon=True)]
    if stdout is subprocess.PIPE:
        threads.append(threading.Thread(target=drain, args=(process.stdout, out, limit, "standard output"),
                                        daemon=True))
    for thread in threads:
        thread.start()
    try:
        status = process.wait(timeout=deadline)
    except subprocess.TimeoutExpired:
        stopped.append(f"it did not end within {deadline} s")
        process.kill()
        status = process.wait()
    # A process that the program left behind may hold the pipes open: the readers are not waited
    # for past a second.
    for thread in threads:
        thread.join(timeout=1)
    return Run(status, bytes(out[:limit]), bytes(err[:BEYOND]), "; ".join(stopped))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--newline", choices=("lf", "crlf"), default="lf")
    parser.add_argument("--deadline", type=float, default=DEADLINE, help="seconds a run may take")
    parser.add_argument("command", nargs="+", help="the program, after its emulator if any")
    args = parser.parse_args()
    newline = b"\r\n" if args.newline == "crlf" else b"\n"
    cases = CASES + (CRLF_CASES if args.newline == "crlf" else [])

    failures = 0
    for data, replies, status in cases:
        expected = transcript(replies, newline)
        run = run_bounded(args.command, data, len(expected) + BEYOND, deadline=args.deadline)
        problems = [f"stopped: {run.stopped}"] if run.stopped else []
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
        if run.stopped:
            print("FAIL  the cases after it are not run: a program that loops or hangs does so again")
            sys.exit(1)
    # A standard output that takes no write: status 1, and not a word on standard error.
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "read-only")
        open(path, "wb").close()
        with open(path, "rb") as unwritable:
            run = run_bounded(args.command, b"6\n", 0, stdout=unwritable, deadline=args.deadline)
    problems = [f"stopped: {run.stopped}"] if run.stopped else []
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
