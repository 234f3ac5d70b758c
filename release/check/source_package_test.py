#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The source package against git's list of the commit's files, each fault seeded into a
package that git archive makes from a repository of awkward names.
"""

import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
from check import archives, source_package  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402

@unittest.skipUnless(shutil.which("git"), "no git here to make a source package")
class SourcePackageTest(unittest.TestCase):
    """A repository with names that broke the listing's patterns: a symlink, non-ASCII letters,
    quotes, a semicolon, a tab, an executable script and a plain file under a folder bin/."""

    TRACKED = {"README.md": 0o644, "run.sh": 0o755, "naïve.txt": 0o644, 'say "hi".txt': 0o644,
               "a;b": 0o644, "tab\there": 0o644, "docs/bin/notes.txt": 0o644}

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.repo = os.path.join(self.work, "repo")
        os.makedirs(self.repo)
        git = ["git", "-C", self.repo, "-c", "user.name=T", "-c", "user.email=t@example.org"]
        subprocess.run(git + ["init", "-q"], check=True)
        for path, mode in self.TRACKED.items():
            full = os.path.join(self.repo, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as file:
                file.write(path)
            os.chmod(full, mode)
        os.symlink("README.md", os.path.join(self.repo, "link"))
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "files"], check=True)
        # Untracked, and not to be packed.
        with open(os.path.join(self.repo, "notes.txt"), "w", encoding="utf-8") as file:
            file.write("draft")

    def tearDown(self):
        shutil.rmtree(self.work)

    def package(self, prefix="roster-1.0.0/", umask="022", commit="HEAD"):
        data = subprocess.run(["git", "-C", self.repo, "-c", f"tar.umask={umask}", "archive",
                               "--format=tar", f"--prefix={prefix}", commit],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            return archives.tar_entries(archive, "the package")

    def check(self, entries):
        source_package.check_source_package(entries, "the package", "roster-1.0.0", source_package.git_tree(self.repo))

    def test_git_archive_passes(self):
        self.check(self.package())

    def test_refuses_each_fault(self):
        def from_working_tree():
            data = io.BytesIO()
            with tarfile.open(fileobj=data, mode="w") as archive:
                for name in sorted(os.listdir(self.repo)):
                    if name != ".git":
                        archive.add(os.path.join(self.repo, name), f"roster-1.0.0/{name}")
            data.seek(0)
            with tarfile.open(fileobj=data) as archive:
                entries = archives.tar_entries(archive, "the package")
            for entry in entries:
                entry.owner, entry.names = (0, 0), ("root", "root")
            return entries

        def edited(path, data):
            entries = self.package()
            for entry in entries:
                if entry.name == f"roster-1.0.0/{path}":
                    entry.data = data
            return entries

        def of_the_commit_before():
            git = ["git", "-C", self.repo, "-c", "user.name=T", "-c", "user.email=t@example.org"]
            with open(os.path.join(self.repo, "README.md"), "a", encoding="utf-8") as file:
                file.write(" and more")
            subprocess.run(git + ["commit", "-q", "-a", "-m", "more"], check=True)
            return self.package(commit="HEAD~1")

        def with_first(kind, **fields):
            """The package, its first entry of `kind` given these fields."""
            entries = self.package()
            vars(next(entry for entry in entries if entry.kind == kind)).update(fields)
            return entries

        cases = [
            # why: a package made with the wrong prefix unpacks into another folder
            ("another top folder", lambda: self.package(prefix="roster/"), "not in its one top folder"),
            # why: a tar of the working tree takes what git does not track
            ("an untracked file", from_working_tree, "not tracked: ['notes.txt']"),
            # why: under umask 077, git would give every entry to its owner alone
            ("entries for their owner alone", lambda: self.package(umask="077"), "has mode 0700"),
            ("a file too few", lambda: self.package()[:-1], "not packed"),
            # why: unpacked as root, its files would belong to a user of that number
            ("an entry of another owner", lambda: with_first("file", owner=(1000, 1000)), "owned by 1000/1000"),
            # why: a folder that its group may write lets another user change the source
            ("a folder 0775", lambda: with_first("folder", mode=0o775), "has mode 0775, not 0755"),
            ("a file 0600", lambda: [entry if entry.name != "roster-1.0.0/a;b" else archives.Entry(entry.name, "file", 0o600, (0, 0))
                             for entry in self.package()], "roster-1.0.0/a;b has mode 0600"),
            # why: names, kinds and modes alone passed a package with other bytes in a file
            ("an edited file", lambda: edited("run.sh", b"echo other\n"), "roster-1.0.0/run.sh is not the commit's run.sh"),
            ("a symlink to elsewhere", lambda: edited("link", b"elsewhere"), "roster-1.0.0/link is not the commit's link"),
            # why: a file where git has a symlink holds the target's name, not what a build reads
            ("a file where git has a symlink",
             lambda: [archives.Entry(e.name, "file", 0o644, (0, 0), ("root", "root"), e.data) if e.name.endswith("/link")
                      else e for e in self.package()], "is a file, where git has a symlink"),
            ("a package of another commit", of_the_commit_before, "roster-1.0.0/README.md is not the commit's"),
        ]
        # Each made when its case runs: the last one commits again.
        for name, entries, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    self.check(entries())
                self.assertIn(named, str(refusal.exception))


class AnyFolderTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("git"), "no git here")
    def test_from_another_folder_with_gits_words(self):
        # why: from another folder, `source` failed with a Python error that dropped git's words
        with tempfile.TemporaryDirectory() as elsewhere:
            run = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "check.py"),
                                  "source", "roster-1.0.0.tar.gz", "--commit", "no-such-commit"],
                                 cwd=elsewhere, capture_output=True, text=True, check=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
        checkout = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        self.assertIn(f"git rev-parse in {checkout}: fatal:", run.stderr)


if __name__ == "__main__":
    testing.main()
