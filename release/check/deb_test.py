#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""A .deb's files and changelog as Debian asks, each fault seeded into entries made here, or
into a .deb that dpkg-deb makes.
"""

import gzip
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# pylint: disable=wrong-import-position
from archives_test import entries_of, named, with_row  # noqa: E402
from check import archives, deb  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402

HAVE_NO_DEBIAN = "no python-debian here (Debian: python3-debian): a .deb is not read"
SOUND_DEB = [
    ("./", "folder", 0o755, 0), ("./usr/", "folder", 0o755, 0), ("./usr/bin/", "folder", 0o755, 0),
    ("./usr/bin/roster", "file", 0o755, 0),
    ("./usr/share/man/man1/roster.1.gz", "file", 0o644, 0),
    ("./usr/share/doc/roster/copyright", "file", 0o644, 0),
    ("./usr/share/doc/roster/changelog.gz", "file", 0o644, 0),
]


class DebTest(unittest.TestCase):
    def test_sound_entries_pass(self):
        deb.check_deb(entries_of(SOUND_DEB), "the .deb")

    def test_refuses_each_fault(self):
        cases = [
            # why: CPack's folders came out 0700 under umask 077
            ("a folder 0700", with_row(SOUND_DEB, 1, ("./usr/", "folder", 0o700, 0)), "has mode 0700"),
            ("a file 0600", with_row(SOUND_DEB, 5, ("./usr/share/doc/roster/copyright", "file", 0o600, 0)),
             "has mode 0600"),
            ("a file not root's", with_row(SOUND_DEB, 3, ("./usr/bin/roster", "file", 0o755, 1000)), "owned by"),
            ("a file root's by id alone", named(entries_of(SOUND_DEB), 3, ("nobody", "nogroup")),
             "owned by the names nobody/nogroup"),
            ("a symlink", SOUND_DEB + [("./usr/bin/other", "symlink", 0o777, 0)], "is a symlink"),
            ("no changelog", SOUND_DEB[:-1], "holds no ./usr/share/doc/roster/changelog.gz"),
        ]
        for name, rows, wanted in cases:
            with self.subTest(name):
                entries = rows if isinstance(rows[0], archives.Entry) else entries_of(rows)
                with self.assertRaises(Refused) as refusal:
                    deb.check_deb(entries, "the .deb")
                self.assertIn(wanted, str(refusal.exception))

    @unittest.skipUnless(importlib.util.find_spec("debian"), HAVE_NO_DEBIAN)
    def test_changelog_in_step(self):
        changelog_md = ("# Changelog\n\n## Unreleased\n\n- The `VERSION` file, naming the version\n"
                        "  installed.\n- A pre-release sorts first.\n\n## 1.0.0 (2026-12-16)\n\nThe first release.\n")
        debian = ("roster (1.0.0+unreleased) UNRELEASED; urgency=medium\n\n"
                  "  * The VERSION file, naming the version\n    installed.\n  * A pre-release sorts first.\n\n"
                  " -- A <a@roster.dev>  Thu, 17 Dec 2026 00:00:00 +0000\n")

        def deb_with(text):
            entries = entries_of(SOUND_DEB)
            entries[-1].data = text if isinstance(text, bytes) else gzip.compress(text.encode())
            return entries

        deb.check_deb_changelog(deb_with(debian), "the .deb", changelog_md)
        cases = [
            # why: the package would tell its users of other changes than the release's
            ("another change", debian.replace("sorts first", "sorts last"), "at word 11, 'last.'"),
            ("a change left out", debian.replace("  * A pre-release sorts first.\n", ""), "'nothing more' where"),
            # why: a changelog that begins with the section and says more still says other changes
            ("a change added", debian.replace("sorts first.\n", "sorts first.\n  * And more.\n"),
             "'And more.' where 'nothing more'"),
            ("no signature", debian.split(" -- ")[0], "is no Debian changelog"),
            ("no gzip", b"not compressed", "no whole gzip file"),
        ]
        # why: read alone, a .deb without a changelog would have nothing to differ
        with self.assertRaises(Refused) as refusal:
            deb.check_deb_changelog(entries_of(SOUND_DEB[:-1]), "the .deb", changelog_md)
        self.assertIn("holds no ./usr/share/doc/roster/changelog.gz", str(refusal.exception))
        # why: a CHANGELOG.md without a section gives no words to compare with
        with self.assertRaises(Refused) as refusal:
            deb.check_deb_changelog(deb_with(debian), "the .deb", "# Changelog\n")
        self.assertIn("CHANGELOG.md has no section", str(refusal.exception))
        for name, text, wanted in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    deb.check_deb_changelog(deb_with(text), "the .deb", changelog_md)
                self.assertIn(wanted, str(refusal.exception))

    @unittest.skipUnless(importlib.util.find_spec("debian"), HAVE_NO_DEBIAN)
    @unittest.skipUnless(shutil.which("dpkg-deb"), "no dpkg-deb here to make a .deb")
    def test_reads_a_deb_as_dpkg_makes_it(self):
        """read_deb, and `check.py deb` as release/check/packages runs it, on .debs that dpkg-deb
        makes: the command checks the files' modes and the changelog against CHANGELOG.md."""
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "CHANGELOG.md"), encoding="utf-8") as file:
            words = deb.changelog_entry_words(file.read())
        debian = (f"roster (1.0.0) unstable; urgency=medium\n\n  * {' '.join(words)}\n\n"
                  " -- A <a@roster.dev>  Thu, 17 Dec 2026 00:00:00 +0000\n")
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "root")
            for path, kind, mode, _ in SOUND_DEB:
                full = os.path.join(root, path)
                if kind == "folder":
                    os.makedirs(full, exist_ok=True)
                else:
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "wb") as file:
                        file.write(b"bytes")
            os.makedirs(os.path.join(root, "DEBIAN"))
            with open(os.path.join(root, "DEBIAN", "control"), "w", encoding="ascii") as file:
                file.write("Package: roster\nVersion: 1.0.0\nArchitecture: all\n"
                           "Maintainer: A <a@example.org>\nDescription: a test\n")
            cases = [
                (0o644, debian, None),
                # why: a file that only root may read fails for every user once installed
                (0o600, debian, "has mode 0600"),
                # why: the package would tell its users of other changes than the release's
                (0o644, debian.replace("  * ", "  * More. "), "does not say what CHANGELOG.md's newest section says"),
            ]
            for mode, changelog_text, refused in cases:
                with self.subTest(mode=oct(mode), refused=refused):
                    for path, kind, wanted, _ in SOUND_DEB:
                        os.chmod(os.path.join(root, path), wanted)
                    os.chmod(os.path.join(root, "usr/share/doc/roster/copyright"), mode)
                    with open(os.path.join(root, "usr/share/doc/roster/changelog.gz"), "wb") as file:
                        file.write(gzip.compress(changelog_text.encode()))
                    package = os.path.join(work, "roster.deb")
                    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, package],
                                   check=True, capture_output=True)
                    fields, entries = deb.read_deb(package)
                    self.assertEqual(fields["Package"], "roster")
                    run = subprocess.run([sys.executable, os.path.join(here, "check.py"), "deb", package],
                                         capture_output=True, text=True, timeout=60, check=False)
                    if refused is None:
                        deb.check_deb(entries, "roster.deb")
                        self.assertEqual(run.returncode, 0, run.stderr)
                        continue
                    self.assertNotEqual(run.returncode, 0, run.stdout)
                    self.assertIn(refused, run.stderr)


if __name__ == "__main__":
    testing.main()
