# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The one model, for the Python checks, of what the program writes for an input: its texts,
spelled out here rather than taken from the program so that a changed byte there shows, and how
they follow one another. The twin of dialogue_texts.h."""

MENU = (b"\nMenu Choices:\n\n"
        b"1. Display the list of People\n"
        b"2. Add a new person to the list\n"
        b"3. Change a person's name\n"
        b"4. Change a person's age\n"
        b"5. Change a person's GPA\n\n"
        b"6. Quit this program\n\n"
        b"Enter your choice: ")

# The replies: what the program writes for an entry after which it asks again. A choice that
# ends the run has none.
INVALID = b"\n\n*** Invalid Choice: Please Reenter ***\n\n"


def transcript(replies, newline=b"\n"):
    """What the program writes for an input that draws `replies`: the menu, then each reply
    followed by the menu again, with newlines as the platform writes them. How the run ends
    adds nothing."""
    return (MENU + b"".join(reply + MENU for reply in replies)).replace(b"\n", newline)


def first_difference(seen, expected, context=40):
    """None where `seen` is `expected`; else where they first differ, with `context` bytes on
    either side, rather than two long texts to compare by eye."""
    if seen == expected:
        return None
    at = next((i for i, (a, b) in enumerate(zip(seen, expected)) if a != b),
              min(len(seen), len(expected)))
    return (f"{len(seen)} bytes where {len(expected)} were expected, differing first at byte {at},"
            f" after {expected[max(0, at - context):at]!r}: {seen[at:at + context]!r}"
            f" where {expected[at:at + context]!r} was expected")
