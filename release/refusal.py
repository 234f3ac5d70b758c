# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The one way the release tooling stops: a fault in what would be made, shipped or published,
said in one line that names the file and the fault."""

import sys


class Refused(Exception):
    """A fault, said in one line."""


def exit_on_refusal(action, *arguments):
    """`action(*arguments)`, for a command line: a refusal, or a file that cannot be read or
    written, ends the program with its one line, "release: ..."."""
    try:
        return action(*arguments)
    except Refused as refusal:
        sys.exit(f"release: {refusal}")
    except OSError as error:
        sys.exit(f"release: {' '.join(str(error).split())}")
