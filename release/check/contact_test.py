#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The packages' maintainer, each fault a row.
"""

import os
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
from check import contact  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402


class ContactTest(unittest.TestCase):
    def test_a_maintainer_who_can_be_reached(self):
        placeholder = "The roster authors <roster@example.org>"
        contact.check_contact("Jane Doe <jane@roster.dev>", release=True, placeholder=placeholder)
        contact.check_contact(placeholder, release=False)  # builds between releases keep it
        # A name that an address parser reads as words of its own, such as an initial, is a name.
        contact.check_contact("J. R. Doe <j.doe@roster.dev>", release=True)
        cases = [
            ("nobody", False, "not \"Name <address>\""),
            ("Jane Doe jane@roster.dev", False, "not \"Name <address>\""),
            ("<jane@roster.dev>", False, "not \"Name <address>\""),
            # why: an address parser takes the first address and drops what follows it
            ("Jane Doe <jane@roster.dev> and more", False, "not \"Name <address>\""),
            ("Jane Doe <jane@a@roster.dev>", False, "not \"Name <address>\""),
            ("Jane Doe <@roster.dev>", False, "not \"Name <address>\""),
            # why: an address parser also reads the comment form and a quoted name, which a
            # package's Maintainer field is not
            ("jane@roster.dev (Jane Doe)", False, "not \"Name <address>\""),
            ('"Jane Doe" <jane@roster.dev>', False, "not \"Name <address>\""),
            # why: the NOTICE's offer of glibc's source, made in this name, would reach nobody
            (placeholder, True, "placeholder"),
            ("Jane Doe <jane@example.org>", True, "kept for examples"),
            ("Jane Doe <jane@EXAMPLE.COM>", True, "kept for examples"),
            ("Jane Doe <jane@lists.example.net>", True, "kept for examples"),
            ("Jane Doe <jane@roster.example>", True, "under .example"),
            ("Jane Doe <jane@roster.invalid>", True, "under .invalid"),
            ("Jane Doe <jane@roster.test>", True, "under .test"),
            ("Jane Doe <jane@box.localhost>", True, "under .localhost"),
            ("Jane Doe <jane@localhost>", True, "under .localhost"),
            ("x <a@b>", True, "no domain that mail reaches"),
        ]
        for text, is_release, named in cases:
            with self.subTest(text):
                with self.assertRaises(Refused) as refusal:
                    contact.check_contact(text, is_release, placeholder)
                self.assertIn(named, str(refusal.exception))

    def test_the_command_line(self):
        """`check.py contact`, as release/make/assets runs it: a release's placeholder is refused."""
        placeholder = "The roster authors <roster@example.org>"
        check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check.py")
        cases = [
            ([placeholder], 0, "Name <address>"),
            (["Jane Doe <jane@roster.dev>", "--release", "--placeholder", placeholder], 0, "not reserved"),
            # why: a release signed with the build's placeholder names no one to write to
            ([placeholder, "--release", "--placeholder", placeholder], 1, "placeholder"),
            ([placeholder, "--release"], 1, "kept for examples"),
        ]
        for arguments, status, said in cases:
            with self.subTest(arguments):
                run = subprocess.run([sys.executable, check, "contact", *arguments], capture_output=True, text=True,
                                     timeout=60, check=False)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(said, run.stdout + run.stderr)


if __name__ == "__main__":
    testing.main()
