#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The faults that check_docs.py guards against, each seeded into a copy of the documents: it
must refuse every one, naming it, and pass the documents as they are.

    check_docs_test.py SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_docs.py")
SKIPPED = 77


class CheckDocsTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        os.mkdir(os.path.join(self.work, "doc"))
        for name in ("README.md", "CHANGELOG.md", os.path.join("doc", "roster.1"), os.path.join("doc", "packaging.md")):
            shutil.copy(os.path.join(SOURCE, name), os.path.join(self.work, name))
        with open(os.path.join(self.work, "CHANGELOG.md"), encoding="utf-8") as file:
            text = file.read()
        # The changelog as a release has it: the newest release's entry, nothing above it.
        release = re.search(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)\n", text, re.M)
        self.version, self.date = release.groups()
        self.released = "# Changelog\n\n" + text[release.start():]

    def tearDown(self):
        shutil.rmtree(self.work)

    def seed(self, name, old, new, count=1):
        """The copy of document `name` with pattern `old` replaced by `new`: a seed that finds
        nothing to replace fails as not seeded, never as the check's fault."""
        path = os.path.join(self.work, name)
        shutil.copy(os.path.join(SOURCE, name), path)
        with open(path, encoding="utf-8") as file:
            text, replaced = re.subn(old, new, file.read(), count=count, flags=re.M)
        if not replaced:
            self.fail(f"not seeded: {name} holds nothing of the form {old!r}")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)

    def check(self, changelog, page_date=None, readme=None):
        with open(os.path.join(self.work, "CHANGELOG.md"), "w", encoding="utf-8") as file:
            file.write(changelog)
        shutil.copy(os.path.join(SOURCE, "doc", "roster.1"), os.path.join(self.work, "doc", "roster.1"))
        shutil.copy(os.path.join(SOURCE, "README.md"), os.path.join(self.work, "README.md"))
        if page_date:
            # The date in whatever form the page has it, bare or in quotes.
            self.seed(os.path.join("doc", "roster.1"), r'^(\.TH ROSTER 1 )(?:"[^"]*"|\S+)',
                      lambda match: match.group(1) + page_date)
        if readme:
            self.seed("README.md", *readme)
        return subprocess.run([sys.executable, CHECK, "--version", self.version, self.work],
                              capture_output=True, text=True, check=False)

    def test_sound_changelogs_pass(self):
        unreleased = self.released.replace("\n\n## ", "\n\n## Unreleased\n\n- A change.\n\n## ", 1)
        for name, changelog in (("a release", self.released), ("changes since it", unreleased)):
            with self.subTest(name):
                run = self.check(changelog)
                self.assertIn(run.returncode, (0, SKIPPED), run.stdout)

    def test_refuses_each_fault(self):
        after = "\n\n## "
        cases = [
            # why: an entry of the next version, not dated, is neither a release nor Unreleased
            ("an undated entry", self.released.replace(after, "\n\n## 9.9.9 (unreleased)\n\n- A change." + after, 1),
             "not headed"),
            # why: a section with no change would give the package's changelog nothing to say
            ("an empty Unreleased section", self.released.replace(after, "\n\n## Unreleased\n" + after, 1),
             "says nothing"),
            # why: a second Unreleased section hides the release entry below it
            ("two Unreleased sections",
             self.released.replace(after, "\n\n## Unreleased\n\n- A.\n\n## Unreleased\n\n- B.\n" + after, 1),
             "not headed"),
            # why: the newest release is of another version than the one built
            ("another version", self.released.replace(f"## {self.version} ", "## 0.0.1 ", 1),
             "not headed"),
            # why: a date that no calendar has passed as YYYY-MM-DD
            ("a day that is not", self.released.replace(f"({self.date})", "(2026-02-30)", 1), "no day of the calendar"),
            # why: an older release's entry above a newer one, or dated after it, passed
            ("releases out of order", self.released + f"\n## 9.0.0 ({self.date})\n\n- Later.\n",
             "stands below"),
            ("an older release dated later", self.released + "\n## 0.9.0 (2999-01-01)\n\n- Earlier.\n",
             "dated 2999-01-01, after"),
            ("an older entry that is no release", self.released + "\n## Next\n\n- Something.\n",
             "is no release entry"),
        ]
        for name, changelog, named in cases:
            with self.subTest(name):
                run = self.check(changelog)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(named, run.stdout)

    def test_the_versions_that_documents_name(self):
        cases = [
            # why: the README's table still named 1.0.0's files at 1.0.1
            ("README.md", "the table", r"^\| `roster-\d+\.\d+\.\d+-Linux-x86_64", "| `roster-0.0.1-Linux-x86_64"),
            ("README.md", "a .deb", r"`roster_\d+\.\d+\.\d+_arm64\.deb`", "`roster_0.0.1_arm64.deb`"),
            ("README.md", "the VERSION file's words", r'"roster \d+\.\d+\.\d+"', '"roster 0.0.1"'),
            # why: the twelve versioned names of doc/packaging.md were left to the eye
            (os.path.join("doc", "packaging.md"), "a tag", r"\bv\d+\.\d+\.\d+\b", "v0.0.1"),
            (os.path.join("doc", "packaging.md"), "a version between releases", r"`\d+\.\d+\.\d+\+unreleased`",
             "`0.0.1+unreleased`"),
            (os.path.join("doc", "packaging.md"), "a pre-release's file", r"roster-\d+\.\d+\.\d+-rc\.1\.tar\.gz",
             "roster-0.0.1-rc.1.tar.gz"),
        ]
        for document, name, old, new in cases:
            with self.subTest(name):
                if document == "README.md":
                    run = self.check(self.released, readme=(old, new))
                else:
                    self.seed(document, old, new)
                    run = self.check(self.released)
                    shutil.copy(os.path.join(SOURCE, document), os.path.join(self.work, document))
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(f"{document} names", run.stdout)
                self.assertIn(f"of 0.0.1, where the version is {self.version}", run.stdout)
        # why: a rule that matched nothing would pass every document
        with self.subTest("no versioned name at all"):
            path = os.path.join(self.work, "doc", "packaging.md")
            with open(path, "w", encoding="utf-8") as file:
                file.write("# Packaging\n\nNo file is named here.\n")
            run = self.check(self.released)
            shutil.copy(os.path.join(SOURCE, "doc", "packaging.md"), path)
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("doc/packaging.md names no release file or tag of any version", run.stdout)
        # A kernel's version is no release's.
        run = self.check(self.released, readme=(r"kernel 3\.2\.0", "kernel 0.0.1"))
        self.assertIn(run.returncode, (0, SKIPPED), run.stdout)

    def test_the_pages_title_line(self):
        run = self.check(self.released, page_date=f'"{self.date}"')
        # why: man(7) allows the date in double quotes, as any argument
        self.assertIn(run.returncode, (0, SKIPPED), run.stdout)
        cases = [
            # why: the page would say another day than the release it documents
            ("another date", "1999-01-01", "is dated 1999-01-01"),
            # why: a date in words is a date, and not another version
            ("a date in words", '"December 16, 2026"', "not YYYY-MM-DD"),
            ("a day that is not", "2026-02-30", "no day of the calendar"),
            ("a day that is not, in quotes", '"2026-02-30"', "no day of the calendar"),
        ]
        for name, page_date, named in cases:
            with self.subTest(name):
                run = self.check(self.released, page_date=page_date)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(named, run.stdout)
                self.assertNotIn("version", run.stdout)

    @unittest.skipUnless(shutil.which("mandoc"), "no mandoc here to render the manual page")
    def test_a_readme_that_says_what_the_page_does_not(self):
        cases = [
            # why: a check that never compared the README with the page passed it all the same
            ("Input", (r"^(next entry, and an entry of )15( is judged)", r"\g<1>16\2")),
            ("Exit status", (r"^\| 0 \| a choice from 1 to 6 was read \|$", "| 0 | a choice from 1 to 7 was read |")),
        ]
        for section, readme in cases:
            with self.subTest(section):
                run = self.check(self.released, readme=readme)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(f"README '{section}' says what the page does not", run.stdout)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    # A case skipped is no pass: 77, which CTest shows as skipped.
    result = unittest.main(exit=False).result
    sys.exit(1 if not result.wasSuccessful() else 77 if result.skipped else 0)
