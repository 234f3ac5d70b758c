#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The release's versions as packaging/package_version.cmake decides them, for the build and
the scripts alike: the tags it takes and what they give, the packages' versions from
CHANGELOG.md, and a Debian package's; and the build cache that the scripts read them back
from.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# pylint: disable=wrong-import-position
import build_cache  # noqa: E402
import versions  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402


@unittest.skipUnless(shutil.which("cmake"), "no cmake here, which works out the versions")
class TagTest(unittest.TestCase):
    def test_the_tags_a_release_takes(self):
        cases = [
            ("v1.0.0", ("1.0.0", "1.0.0", "")),
            ("v1.0.0-rc.1", ("1.0.0-rc.1", "1.0.0", "rc.1")),
            ("v10.20.30-rc.40", ("10.20.30-rc.40", "10.20.30", "rc.40")),
        ]
        for tag, wanted in cases:
            with self.subTest(tag):
                self.assertEqual(tuple(versions.tag_version(tag, of) for of in ("tag", "release", "prerelease")),
                                 wanted)
        for tag in (
                "1.0.0",  # why: a tag without its v is no release's, and would name files 1.0.0 anyway
                "v1.0",
                "v1.0.0-beta",  # why: only an rc sorts before its release in both Debian and semver here
                "v1.0.0-rc.1 ",
                "v1.0.0-rc.",
                "v1.0.0+unreleased",  # why: the version between releases is never a release
                ""):
            with self.subTest(tag=tag):
                with self.assertRaises(Refused) as refusal:
                    versions.tag_version(tag)
                self.assertEqual(str(refusal.exception),
                                 f"'{tag}' is no version tag, v<version> or v<version>-rc.<n>")

    def test_the_debian_version(self):
        # why: Debian must sort the rc before the release, and apt move its users on
        self.assertEqual(versions.debian_version("1.0.0-rc.1"), "1.0.0~rc.1")
        self.assertEqual(versions.debian_version("1.0.0+unreleased"), "1.0.0+unreleased")
        self.assertEqual(versions.debian_version("1.0.0"), "1.0.0")

    def test_from_the_command_line(self):
        script = os.path.join(versions.CHECKOUT, "release", "versions.py")
        for arguments, status, out in ((["prerelease", "v2.0.0-rc.3"], 0, "rc.3\n"), (["release", "v2.0.0-rc.3"], 0, "2.0.0\n"),
                                       (["tag", "v2"], 1, "")):
            with self.subTest(arguments):
                run = subprocess.run([sys.executable, script, *arguments], capture_output=True, text=True, check=False)
                self.assertEqual((run.returncode, run.stdout), (status, out), run.stderr)
                if status:
                    self.assertEqual(run.stderr, "release: 'v2' is no version tag, v<version> or v<version>-rc.<n>\n")


@unittest.skipUnless(shutil.which("cmake"), "no cmake here, which works out the versions")
class PackageVersionTest(unittest.TestCase):
    """The versions that the build gives a pre-release's packages, worked out by the build's
    own CMake code from a CHANGELOG.md with a release entry, or an Unreleased section."""

    RELEASED = "# Changelog\n\n## 1.0.0 (2026-12-01)\n\n- The first release.\n"
    UNRELEASED = "# Changelog\n\n## Unreleased\n\n- A change.\n\n" + RELEASED[len("# Changelog\n\n"):]

    def versions(self, changelog, prerelease):
        """(the files' version, the Debian changelog's first line), as configure has them."""
        top = versions.CHECKOUT
        with tempfile.TemporaryDirectory() as work:
            changelog_md = os.path.join(work, "CHANGELOG.md")
            with open(changelog_md, "w", encoding="utf-8") as file:
                file.write(changelog)
            script = os.path.join(work, "versions.cmake")
            with open(script, "w", encoding="utf-8") as file:
                file.write(f"""
include({top}/packaging/package_version.cmake)
include({top}/packaging/debian_changelog.cmake)
roster_package_version({changelog_md} 1.0.0 "{prerelease}" version)
string(REPLACE "-rc." "~rc." debian ${{version}})
roster_debian_changelog({changelog_md} ${{debian}} "A <a@roster.dev>" text)
string(REGEX MATCH "^[^\\n]*" first "${{text}}")
message(NOTICE "${{version}}|${{first}}")
""")
            run = subprocess.run(["cmake", "-P", script], capture_output=True, text=True, check=False)
            if run.returncode != 0:
                return " ".join(run.stderr.split())
            return tuple(run.stderr.strip().split("|"))

    def test_a_pre_release_sorts_before_its_release(self):
        cases = [
            (self.RELEASED, "", ("1.0.0", "roster (1.0.0) unstable; urgency=medium")),
            # why: the rc's packages carried 1.0.0, and apt would not move its users on
            (self.RELEASED, "rc.1", ("1.0.0-rc.1", "roster (1.0.0~rc.1) unstable; urgency=medium")),
            (self.UNRELEASED, "", ("1.0.0+unreleased", "roster (1.0.0+unreleased) UNRELEASED; urgency=medium")),
            # a tag is refused while the section stands (release/make/assets): no rc of unreleased changes
            (self.UNRELEASED, "rc.1", ("1.0.0+unreleased", "roster (1.0.0+unreleased) UNRELEASED; urgency=medium")),
        ]
        for changelog, prerelease, wanted in cases:
            with self.subTest(changelog=changelog.split("\n")[2], prerelease=prerelease):
                self.assertEqual(self.versions(changelog, prerelease), wanted)
        for version in ("1.0.0-rc.1", "1.0.0~rc.1"):
            with self.subTest(version):
                self.assertEqual(versions.debian_version(version), "1.0.0~rc.1")
        # why: a pre-release with more around rc.N made packages of a version no tag names
        for prerelease in ("rc.1x", "xrc.1", "rc.", "beta.1"):
            with self.subTest(prerelease=prerelease):
                self.assertIn(f"ROSTER_PRERELEASE is '{prerelease}', not rc.N", self.versions(self.RELEASED, prerelease))
        if shutil.which("dpkg"):
            subprocess.run(["dpkg", "--compare-versions", "1.0.0~rc.1", "lt", "1.0.0"], check=True)
            subprocess.run(["dpkg", "--compare-versions", "1.0.0~rc.1", "gt", "0.9.0+unreleased"], check=True)


class BuildCacheTest(unittest.TestCase):
    def test_a_cache_as_cmake_writes_it(self):
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "CMakeCache.txt"), "w", encoding="utf-8") as file:
                file.write("# This is the CMakeCache file.\n//Where the sources are: NAME=not this\n"
                           "CMAKE_HOME_DIRECTORY:INTERNAL=/src\nROSTER_PACKAGE_CONTACT:STRING=A <a=b@roster.dev>\n"
                           "ROSTER_GLIBC_SOURCE_FILE:INTERNAL=\n")
            self.assertEqual(build_cache.value(build, "CMAKE_HOME_DIRECTORY"), "/src")
            # why: a value may hold = itself, and may be empty where the build decided so
            self.assertEqual(build_cache.value(build, "ROSTER_PACKAGE_CONTACT"), "A <a=b@roster.dev>")
            self.assertEqual(build_cache.value(build, "ROSTER_GLIBC_SOURCE_FILE"), "")
            # why: a comment's words are no entry
            for name in ("//Where the sources are: NAME", "NAME", "ROSTER_OLDEST_MACOS"):
                with self.subTest(name):
                    with self.assertRaises(Refused) as refusal:
                        build_cache.value(build, name)
                    self.assertIn(f"CMakeCache.txt holds no {name}", str(refusal.exception))
            with self.assertRaises(Refused) as refusal:
                build_cache.value(os.path.join(build, "none"), "NAME")
            self.assertIn("no configured build", str(refusal.exception))


if __name__ == "__main__":
    testing.main()
