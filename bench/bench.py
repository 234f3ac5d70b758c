#!/usr/bin/env python3
"""Throughput and memory benchmark for the roster program.

Throughput: the program answering a long run of invalid choices from a file, its output piped
through cat, against the cost of moving the same bytes without it (cat of the expected output,
piped through cat). The two are timed alternately, so machine noise falls on both alike.

Memory: peak resident size for huge inputs (white space only, one letter line) against a small
one.
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

MENU = (b"\nMenu Choices:\n\n"
        b"1. Display the list of People\n"
        b"2. Add a new person to the list\n"
        b"3. Change a person's name\n"
        b"4. Change a person's age\n"
        b"5. Change a person's GPA\n\n"
        b"6. Quit this program\n\n"
        b"Enter your choice: ")
INVALID = b"\n\n*** Invalid Choice: Please Reenter ***\n\n"
CHUNK = 1 << 20


def write_repeated(path, unit, count, tail=b""):
    """Writes `unit` `count` times, then `tail`, without holding it all in memory."""
    per_chunk = max(1, CHUNK // len(unit))
    with open(path, "wb") as out:
        left = count
        while left:
            n = min(left, per_chunk)
            out.write(unit * n)
            left -= n
        out.write(tail)


def timed(command):
    start = time.perf_counter()
    subprocess.run(["sh", "-c", command], check=True)
    return time.perf_counter() - start


def peak_kib(roster, input_path):
    result = subprocess.run(
        ["/usr/bin/time", "-f", "%M", roster],
        stdin=open(input_path, "rb"), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        check=False)
    return int(result.stderr.decode().strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("roster", help="path of the built program")
    parser.add_argument("--lines", type=int, default=1_000_000, help="invalid choices in the input")
    parser.add_argument("--rounds", type=int, default=11, help="timed runs of each command")
    parser.add_argument("--memory-mb", type=int, default=300, help="size of the large inputs")
    args = parser.parse_args()
    roster = os.path.abspath(args.roster)

    with tempfile.TemporaryDirectory(prefix="roster-bench-") as work:
        choices = os.path.join(work, "choices")
        expected = os.path.join(work, "expected")
        actual = os.path.join(work, "actual")
        write_repeated(choices, b"9\n", args.lines, b"6\n")
        write_repeated(expected, INVALID + MENU, args.lines)
        with open(expected, "r+b") as out:  # the first menu has no message before it
            body = out.read()
            out.seek(0)
            out.write(MENU + body)

        with open(choices, "rb") as src, open(actual, "wb") as dst:
            status = subprocess.run([roster], stdin=src, stdout=dst, check=False).returncode
        if status != 0 or not filecmp.cmp(expected, actual, shallow=False):
            sys.exit(f"roster's output is not the expected one (exit status {status})")
        os.unlink(actual)

        program = f"'{roster}' < '{choices}' | cat > /dev/null"
        copy = f"cat '{expected}' | cat > /dev/null"
        program_times, copy_times = [], []
        for _ in range(args.rounds):
            program_times.append(timed(program))
            copy_times.append(timed(copy))
        program_median = statistics.median(program_times)
        copy_median = statistics.median(copy_times)
        size_mb = os.path.getsize(expected) / 1e6
        print(f"throughput: {args.lines} invalid choices, {size_mb:.1f} MB of output, "
              f"{args.rounds} rounds each")
        print(f"  roster  median {program_median:.4f} s  (min {min(program_times):.4f}, "
              f"max {max(program_times):.4f})")
        print(f"  copy    median {copy_median:.4f} s  (min {min(copy_times):.4f}, "
              f"max {max(copy_times):.4f})")
        print(f"  ratio   {program_median / copy_median:.3f}  (goal: at most 1.0)")

        small = os.path.join(work, "small")
        write_repeated(small, b"9\n", 511, b"6\n")
        huge = args.memory_mb * 1_000_000
        blank = os.path.join(work, "blank")
        write_repeated(blank, b" \t\n\r\v\f  ", huge // 8)
        baseline = peak_kib(roster, small)
        print(f"memory: peak resident size, KiB (goal: within 10% of the {os.path.getsize(small)}"
              f"-byte input)")
        print(f"  small input            {baseline}")
        for name, path in (("white space", blank),):
            peak = peak_kib(roster, path)
            print(f"  {args.memory_mb} MB {name:14} {peak}  ({peak / baseline:.3f} x)")
        os.unlink(blank)
        letters = os.path.join(work, "letters")
        write_repeated(letters, b"abcdefghijklmnopqrstuvwxyz", huge // 26, b"\n6\n")
        peak = peak_kib(roster, letters)
        print(f"  {args.memory_mb} MB one letter line {peak}  ({peak / baseline:.3f} x)")


if __name__ == "__main__":
    main()
