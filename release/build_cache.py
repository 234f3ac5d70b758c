#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""A build folder's CMakeCache.txt, read in one place for every script that needs what the
build decided (its version, its glibc, its placeholder maintainer): lines NAME:TYPE=VALUE,
with // and # lines its comments.

    build_cache.py BUILD NAME   NAME's value (which may be empty), or a refusal where the cache
                                has no NAME
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from refusal import Refused, exit_on_refusal  # noqa: E402  pylint: disable=wrong-import-position


def read(build):
    """{name: value} of the cache in folder `build`."""
    values = {}
    path = os.path.join(build, "CMakeCache.txt")
    try:
        with open(path, encoding="utf-8") as file:
            for line in file:
                if line.startswith(("#", "//")):
                    continue
                name, equals, value = line.rstrip("\n").partition("=")
                if equals:
                    values[name.partition(":")[0]] = value
    except OSError as error:
        raise Refused(f"{path}: {error.strerror}: no configured build") from error
    return values


def value(build, name):
    values = read(build)
    if name not in values:
        raise Refused(f"{build}/CMakeCache.txt holds no {name}")
    return values[name]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: build_cache.py BUILD NAME")
    print(exit_on_refusal(value, sys.argv[1], sys.argv[2]))


if __name__ == "__main__":
    main()
