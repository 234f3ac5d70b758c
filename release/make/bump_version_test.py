#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The release commit of the next version, made by bump_version.py in a copy of the checkout's
tracked files, as a maintainer makes it: the versions that it writes, the refusals, and the
release's checks and publishing tests run on the copy, which must pass there as here.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests"))
import bump_version  # noqa: E402  pylint: disable=wrong-import-position
import check_docs  # noqa: E402  pylint: disable=wrong-import-position
import testing  # noqa: E402  pylint: disable=wrong-import-position

NAMES = ("CHANGELOG.md", "CMakeLists.txt", "doc/roster.1", "README.md", "doc/packaging.md")


def cmake_version(checkout, *options):
    return subprocess.run(["cmake", *options, "-P", os.path.join(checkout, "packaging", "package_version.cmake")],
                          capture_output=True, text=True, check=True, timeout=60).stdout.strip()


def next_minor(version):
    major, minor, _ = version.split(".")
    return f"{major}.{int(minor) + 1}.0"


class BumpTest(unittest.TestCase):
    FILES = {
        "CHANGELOG.md": "# Changelog\n\n## Unreleased\n\n- A change.\n\n## 1.0.0 (2026-12-01)\n\n- First.\n",
        "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\nproject(roster VERSION 1.0.0\n        LANGUAGES CXX)\n",
        "doc/roster.1": '.TH ROSTER 1 2026-12-01 "roster 1.0.0"\n.SH NAME\n',
        "README.md": "| `roster_1.0.0_amd64.deb` | Debian |\nits kernel 3.2.0 or later\n\"roster 1.0.0\"\n",
        "doc/packaging.md": "`1.0.0+unreleased`, `roster-1.0.0-rc.1.tar.gz`, v1.0.0, glibc 2.36\n",
    }

    def test_writes_the_version_everywhere_it_names_the_release(self):
        changed = bump_version.bumped(self.FILES, "1.1.0", "2026-12-20", check_docs.VERSIONED)
        self.assertEqual(changed["CHANGELOG.md"],
                         "# Changelog\n\n## 1.1.0 (2026-12-20)\n\n- A change.\n\n## 1.0.0 (2026-12-01)\n\n- First.\n")
        self.assertIn("project(roster VERSION 1.1.0\n        LANGUAGES", changed["CMakeLists.txt"])
        self.assertTrue(changed["doc/roster.1"].startswith('.TH ROSTER 1 2026-12-20 "roster 1.1.0"\n'))
        # why: the kernel's 3.2.0 is no release's version, and stays
        self.assertEqual(changed["README.md"],
                         "| `roster_1.1.0_amd64.deb` | Debian |\nits kernel 3.2.0 or later\n\"roster 1.1.0\"\n")
        self.assertEqual(changed["doc/packaging.md"],
                         "`1.1.0+unreleased`, `roster-1.1.0-rc.1.tar.gz`, v1.1.0, glibc 2.36\n")

    def test_refuses(self):
        released = dict(self.FILES, **{"CHANGELOG.md": "# Changelog\n\n## 1.0.0 (2026-12-01)\n\n- First.\n"})
        cases = [
            ("an older version", self.FILES, "0.9.0", "no version X.Y.Z after the project's 1.0.0"),
            ("the same version", self.FILES, "1.0.0", "after the project's 1.0.0"),
            ("no version", self.FILES, "1.1", "no version X.Y.Z"),
            # why: a bump with no changes to release would date an empty entry
            ("nothing unreleased", released, "1.0.1", "no '## Unreleased' section"),
            # why: a release that adds an installed file is no fix alone, and raises Y
            ("a new file, Z raised", dict(self.FILES, **{"CHANGELOG.md": "# Changelog\n\n## Unreleased\n\n- Adds"
                                                          " `share/doc/roster/VERSION`.\n\n## 1.0.0 (2026-12-01)\n\n- First.\n"}),
             "1.0.1", "names new files (share/doc/roster/VERSION), and a new file raises Y: 1.1.0"),
        ]
        for what, files, version, named in cases:
            with self.subTest(what):
                with self.assertRaises(bump_version.Refused) as refusal:
                    bump_version.bumped(files, version, "2026-12-20", check_docs.VERSIONED)
                self.assertIn(named, str(refusal.exception))
        # Where the files it names are none of them new, the maintainer says so.
        bump_version.bumped(cases[-1][1], "1.0.1", "2026-12-20", check_docs.VERSIONED, no_new_files=True)

    def test_refuses_to_bump_unchecked(self):
        # why: without mandoc the documents check compared nothing, and the bump passed
        with tempfile.TemporaryDirectory() as empty:
            run = subprocess.run([sys.executable, bump_version.__file__, "9.9.9", "--checkout", empty],
                                 env=dict(os.environ, PATH=empty), capture_output=True, text=True, timeout=60,
                                 check=False)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no mandoc here", run.stderr)


@unittest.skipIf(shutil.which("git") is None or shutil.which("cmake") is None, "no git or cmake here")
class ReleaseCommitTest(unittest.TestCase):
    """The next version's release commit, in a copy, through the release's own checks."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.copy = os.path.join(cls.work, "checkout")
        # The working tree's files as they would be committed, new ones too; an unpacked source
        # package is no checkout, and its files are the commit's already.
        listed = subprocess.run(["git", "-C", TOP, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, check=False, timeout=60)
        if listed.returncode != 0 or subprocess.run(["git", "-C", TOP, "rev-parse", "--show-toplevel"],
                                                    capture_output=True, text=True, check=False,
                                                    timeout=60).stdout.strip() != os.path.realpath(TOP):
            shutil.rmtree(cls.work)
            raise unittest.SkipTest(f"{TOP} is no git checkout of its own: the tracked files are not known")
        tracked = listed.stdout.decode().split("\0")
        for name in filter(None, tracked):
            if os.path.isfile(os.path.join(TOP, name)):
                os.makedirs(os.path.dirname(os.path.join(cls.copy, name)), exist_ok=True)
                shutil.copy2(os.path.join(TOP, name), os.path.join(cls.copy, name))
        cls.old = cmake_version(cls.copy, "-DROSTER_VERSION_OF=project")
        cls.new = next_minor(cls.old)
        with open(os.path.join(cls.copy, "CHANGELOG.md"), encoding="utf-8") as file:
            changelog = file.read()
        if not re.search(r"\A# Changelog\n\n## Unreleased\n", changelog):
            # A checkout at a release commit: the next change opens the section.
            changelog = changelog.replace("\n## ", "\n## Unreleased\n\n- A change.\n\n## ", 1)
            with open(os.path.join(cls.copy, "CHANGELOG.md"), "w", encoding="utf-8") as file:
                file.write(changelog)
        cls.before = {}
        for name in NAMES:
            with open(os.path.join(cls.copy, name), encoding="utf-8") as file:
                cls.before[name] = file.read()
        cls.bump = subprocess.run([sys.executable, os.path.join(cls.copy, "release", "make", "bump_version.py"), cls.new],
                                  capture_output=True, text=True, check=False, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def run_in_copy(self, *command):
        run = subprocess.run([sys.executable, *command], cwd=self.copy, capture_output=True, text=True,
                             check=False, timeout=600)
        self.assertIn(run.returncode, (0, testing.SKIPPED), run.stdout[-3000:] + run.stderr[-3000:])
        if run.returncode == testing.SKIPPED:
            self.skipTest(f"{command[0]} skipped its cases: {run.stdout.strip().splitlines()[-1]}")

    def test_the_release_commit(self):
        self.assertEqual(self.bump.returncode, 0, self.bump.stdout + self.bump.stderr)
        self.assertEqual(cmake_version(self.copy), self.new)
        for name in NAMES:
            with open(os.path.join(self.copy, name), encoding="utf-8") as file:
                text = file.read()
            with self.subTest(name):
                self.assertNotEqual(text, self.before[name])
                # Every release's version named is the new one.
                if name in ("README.md", "doc/packaging.md"):
                    self.assertEqual({version for _, version in check_docs.versioned(text)}, {self.new})

    def test_the_release_checks_pass_on_it(self):
        self.assertEqual(self.bump.returncode, 0, self.bump.stderr)
        self.run_in_copy(os.path.join("tests", "check_docs_test.py"), self.copy)
        for test in ("versions_test.py", "check/release_set_test.py", "check/notices_test.py", "check/deb_test.py",
                     "check/archives_test.py", "check/programs_test.py"):
            with self.subTest(test):
                self.run_in_copy(os.path.join("release", *test.split("/")))

    def test_publishing_passes_on_it(self):
        self.assertEqual(self.bump.returncode, 0, self.bump.stderr)
        # The cases that depend on the version the checkout makes.
        self.run_in_copy(os.path.join("release", "publish", "publishing_test.py"), "PublishTest.test_publishes_every_file_as_made",
                         "PublishTest.test_a_rehearsal_leaves_its_own_draft", "PublishTest.test_refused_before_any_call")


if __name__ == "__main__":
    testing.main()
