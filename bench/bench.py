#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Throughput and memory benchmark for the roster program.

Throughput: a long run of invalid choices from a file, then 6, the output piped through cat.
The program is timed side by side with four anchors on the same workload: the textbook loop
(std::cin >> short, cout tied), the same dialogue in C stdio, cat of the expected output
piped through cat, and the pipe's own limit (the same number of bytes written into the same
pipe from one buffer, 64 KiB a write). Every command runs pinned to one core, so that its
time is the whole pipeline's CPU cost wherever the scheduler would have put its two ends, and
the commands take turns, so that machine noise falls on all of them alike.

Memory: peak resident size on huge inputs (white space only; one line of letters) against a
small one, as the kernel accounts it for the finished program.

With --check the exit status is 1 when any goal is missed.
"""

import argparse
import filecmp
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# The project's scripts leave no bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from dialogue_texts import INVALID, MENU  # noqa: E402

CHUNK = 1 << 20

# name: (goal, which way): the program against each anchor, as anchor time / program time for
# "faster" goals and program time / anchor time for "at most" goals.
SPEED_GOALS = {
    "textbook": (10.0, "faster"),
    "stdio": (2.5, "faster"),
    "copy": (1.0, "at most"),
    "pipe limit": (1.3, "at most"),
}
MEMORY_GOAL = 1.10


def write_repeated(path, unit, count, head=b"", tail=b""):
    """Writes head, `unit` `count` times, then tail, a chunk at a time; syncs it to disk and
    reads it back once, so that every timed run finds it in the page cache."""
    per_chunk = max(1, CHUNK // len(unit))
    with open(path, "wb") as out:
        out.write(head)
        left = count
        while left:
            n = min(left, per_chunk)
            out.write(unit * n)
            left -= n
        out.write(tail)
        out.flush()
        os.fsync(out.fileno())
    with open(path, "rb") as back:
        while back.read(CHUNK):
            pass


# Seconds that any one command may take before it is taken for a hang; --patience sets it.
patience = 600


def run(command, **options):
    """Runs `command` in a process group of its own and returns its CompletedProcess. One that
    is still running after `patience` seconds is killed, with whatever it started (a probe's
    program, a pipeline's stages), and ends the benchmark."""
    with subprocess.Popen(command, start_new_session=True, **options) as process:
        try:
            out, err = process.communicate(timeout=patience)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            sys.exit(f"still running after {patience} s, and killed: {shlex.join(command)}")
    return subprocess.CompletedProcess(command, process.returncode, out, err)


def run_to_file(command, input_path, output_path):
    with open(input_path, "rb") as src, open(output_path, "wb") as dst:
        return run(command, stdin=src, stdout=dst).returncode


def timed(command):
    start = time.perf_counter()
    if run(command).returncode != 0:
        sys.exit(f"failed: {shlex.join(command)}")
    return time.perf_counter() - start


def peak_kib(probe, program, input_path):
    """Peak resident size of `program` run on `input_path`, in KiB, and its exit status. The
    probe starts it: a child forked from Python would carry Python's own peak."""
    result = run([probe, program, input_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"the memory probe failed: {result.stderr.decode(errors='replace')}")
    peak, status = result.stdout.split()
    return int(peak), int(status)


def main():
    global patience  # one setting for every command that runs
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("roster", help="the built program")
    parser.add_argument("--tools", required=True,
                        help="folder of the built anchors and memory probe (build/*/bench)")
    parser.add_argument("--lines", type=int, default=1_000_000, help="invalid choices in the input")
    parser.add_argument("--rounds", type=int, default=11, help="timed runs of each command")
    parser.add_argument("--memory-mb", type=int, default=300, help="size of the large inputs")
    parser.add_argument("--check", action="store_true", help="exit 1 if a goal is missed")
    parser.add_argument("--patience", type=int, default=patience,
                        help="seconds any one command may take before it counts as a hang")
    args = parser.parse_args()
    patience = args.patience
    tools = os.path.abspath(args.tools)
    programs = {"roster": os.path.abspath(args.roster)}
    for name, file in (("textbook", "textbook"), ("stdio", "stdio_loop"),
                       ("pipe limit", "pipe_limit"), ("probe", "peak_memory")):
        programs[name] = os.path.join(tools, file)
    quoted = {name: shlex.quote(path) for name, path in programs.items()}
    pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []
    if not pin:
        print("note: taskset not found; pipelines are not pinned to one core")
    missed = []

    with tempfile.TemporaryDirectory(prefix="roster-bench-") as work:
        choices = os.path.join(work, "choices")
        expected = os.path.join(work, "expected")
        actual = os.path.join(work, "actual")
        write_repeated(choices, b"9\n", args.lines, tail=b"6\n")
        write_repeated(expected, INVALID + MENU, args.lines, head=MENU)
        size = os.path.getsize(expected)

        # Every dialogue must write exactly the expected bytes, or its time means nothing.
        for name in ("roster", "textbook", "stdio"):
            status = run_to_file([programs[name]], choices, actual)
            if status != 0 or not filecmp.cmp(expected, actual, shallow=False):
                sys.exit(f"{name}: the output is not the expected one (exit status {status})")
            os.unlink(actual)

        q_choices, q_expected = shlex.quote(choices), shlex.quote(expected)
        pipelines = {
            "roster": f"{quoted['roster']} < {q_choices} | cat > /dev/null",
            "textbook": f"{quoted['textbook']} < {q_choices} | cat > /dev/null",
            "stdio": f"{quoted['stdio']} < {q_choices} | cat > /dev/null",
            "copy": f"cat {q_expected} | cat > /dev/null",
            "pipe limit": f"{quoted['pipe limit']} {size} | cat > /dev/null",
        }
        times = {name: [] for name in pipelines}
        for round_number in range(args.rounds):
            # Take turns, starting one further along each round.
            names = list(pipelines)
            shift = round_number % len(names)
            for name in names[shift:] + names[:shift]:
                times[name].append(timed(pin + ["sh", "-c", pipelines[name]]))
        medians = {name: statistics.median(values) for name, values in times.items()}

        print(f"throughput: {args.lines} invalid choices, {size / 1e6:.1f} MB of output, "
              f"{args.rounds} rounds each{', pinned to core 0' if pin else ''}")
        for name, values in times.items():
            print(f"  {name:10}  median {medians[name]:.4f} s  (min {min(values):.4f}, "
                  f"max {max(values):.4f})")
        for name, (goal, way) in SPEED_GOALS.items():
            if way == "faster":
                ratio = medians[name] / medians["roster"]
                met = ratio >= goal
                text = f"{ratio:.2f}x faster than {name} (goal: at least {goal}x)"
            else:
                ratio = medians["roster"] / medians[name]
                met = ratio <= goal
                text = f"{ratio:.3f}x the time of {name} (goal: at most {goal}x)"
            print(f"  {'met ' if met else 'MISS'}  roster is {text}")
            if not met:
                missed.append(name)
        os.unlink(choices)
        os.unlink(expected)

        small = os.path.join(work, "small")
        write_repeated(small, b"9\n", 511, tail=b"6\n")
        baseline, status = peak_kib(programs["probe"], programs["roster"], small)
        print(f"memory: peak resident size, KiB (goal: within {MEMORY_GOAL - 1:.0%} of the "
              f"{os.path.getsize(small)}-byte input)")
        print(f"  small input             {baseline}")
        huge = args.memory_mb * 1_000_000
        large_inputs = (
            ("white space", b" \t\n\r\v\f  ", b""),
            ("one letter line", b"abcdefghijklmnopqrstuvwxyz", b"\n6\n"),
        )
        for name, unit, tail in large_inputs:
            path = os.path.join(work, "large")
            write_repeated(path, unit, huge // len(unit), tail=tail)
            peak, status = peak_kib(programs["probe"], programs["roster"], path)
            os.unlink(path)
            ratio = peak / baseline
            met = ratio <= MEMORY_GOAL
            print(f"  {'met ' if met else 'MISS'}  {args.memory_mb} MB {name:16} {peak}  "
                  f"({ratio:.3f}x, exit status {status})")
            if not met:
                missed.append(name)

    if missed and args.check:
        sys.exit(f"goals missed: {', '.join(missed)}")


if __name__ == "__main__":
    main()
