#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Publishing as release.yml runs it: `bash release/publish/publish [--rehearse] dist TAG` from a
checkout's root, the real gh talking to github_server.py on 127.0.0.1. Each case proves one
promise: published whole, and read back; a second run writes nothing; a release or draft of
the tag already there is left untouched and named; a file that arrives with other bytes is
never published; a rehearsal leaves its own draft; a call that hangs ends the run, naming it.
No verdict hangs on the machine's speed: the server answers every other request at once, and
the one time limit is a minute.

gh trusts the server's certificate through SSL_CERT_FILE on Linux alone (Go asks the system's
verifier elsewhere), so these run on Linux where gh, openssl and dpkg-deb are installed, and
say why they are skipped elsewhere.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
RELEASE = os.path.dirname(HERE)
CHECKOUT = os.path.dirname(RELEASE)
sys.path.insert(0, RELEASE)
sys.path.insert(0, os.path.join(RELEASE, "check"))
# pylint: disable=wrong-import-position
import testing  # noqa: E402
import versions  # noqa: E402
from check.notices import upload_name  # noqa: E402
from publish import github_server  # noqa: E402
from release_set_test import make_release_set  # noqa: E402

BUILT = "1" * 40
# The version that the checkout makes, which the tests' tag and files carry.
V = versions.project_version()
TAG = f"v{V}"
REHEARSAL = versions.rehearsal_name(BUILT)
# Far more than a loaded machine takes for the calls before a hang, and still short.
LIMIT = "60"
TOOLS = ("gh", "openssl", "dpkg-deb", "bash", "cmake")


def missing():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


@unittest.skipUnless(sys.platform.startswith("linux"),
                     "gh takes the test server's certificate from SSL_CERT_FILE on Linux alone")
@unittest.skipIf(missing(), f"no {' or '.join(missing())} here")
@unittest.skipUnless(importlib.util.find_spec("debian"), "no python-debian here (Debian: python3-debian)")
class PublishTest(unittest.TestCase):
    """`release/publish/publish` with release.yml's command lines, run from a checkout's root by
    bash, with the real gh against the local server."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        # A checkout's root: the release tooling and what works out the version, in place.
        cls.root = os.path.join(cls.work, "checkout")
        shutil.copytree(RELEASE, os.path.join(cls.root, "release"),
                        ignore=shutil.ignore_patterns("__pycache__", "*_test.py", "README.md"))
        for path in ("packaging/package_version.cmake", "CMakeLists.txt"):
            os.makedirs(os.path.dirname(os.path.join(cls.root, path)), exist_ok=True)
            shutil.copy(os.path.join(CHECKOUT, path), os.path.join(cls.root, path))
        with open(os.path.join(cls.root, "CHANGELOG.md"), "w", encoding="utf-8") as file:
            file.write("# Changelog\n\n## Unreleased\n\n- A change.\n")
        cls.server = github_server.GitHubServer(cls.work)
        cls.server.__enter__()
        # The version that the checkout's copy makes between releases, as a rehearsal's files carry it.
        unreleased = subprocess.run(["cmake", "-P", os.path.join(cls.root, "packaging", "package_version.cmake")],
                                    capture_output=True, text=True, check=True, timeout=60).stdout.strip()
        cls.folders = {}
        for version in (V, f"{V}-rc.1", unreleased):
            cls.folders[version] = os.path.join(cls.work, f"made-{version}")
            make_release_set(cls.folders[version], version)
        cls.unreleased = unreleased

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()
        shutil.rmtree(cls.work)

    def setUp(self):
        self.server.reset()
        self.server.tags.update({TAG: BUILT, f"{TAG}-rc.1": BUILT})
        self.environment = dict(os.environ, **self.server.environment(os.path.join(self.work, "gh")),
                                ROSTER_RELEASE_COMMIT=BUILT, ROSTER_PUBLISH_LIMIT=LIMIT, ROSTER_PYTHON=sys.executable)
        for name in ("GH_TOKEN", "GITHUB_TOKEN"):
            self.environment.pop(name, None)

    def dist(self, version=V):
        folder = os.path.join(self.root, "dist")
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.folders[version], folder)
        return folder

    def run_publish(self, *arguments):
        """`bash release/publish/publish ARGUMENTS` from the checkout's root: (exit status,
        stdout, stderr)."""
        run = subprocess.run(["bash", "release/publish/publish", *arguments], cwd=self.root, env=self.environment,
                             capture_output=True, text=True, timeout=300, check=False)
        return run.returncode, run.stdout, run.stderr

    @staticmethod
    def files(folder):
        result = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as file:
                result[name] = file.read()
        return result

    @staticmethod
    def held(release):
        return {asset["name"]: asset["data"] for asset in release["assets"]}

    def assert_refused(self, status, err, *named):
        self.assertNotEqual(status, 0, err)
        self.assertEqual(len(err.strip().splitlines()), 1, f"not one line: {err}")
        for words in named:
            self.assertIn(words, err)

    def test_publishes_every_file_as_made(self):
        for tag, version, prerelease in ((TAG, V, False), (f"{TAG}-rc.1", f"{V}-rc.1", True)):
            with self.subTest(tag):
                folder = self.dist(version)
                status, out, err = self.run_publish("dist", tag)
                self.assertEqual(status, 0, err)
                self.assertIn(f"release {tag}: published{' as a pre-release' if prerelease else ''} at {BUILT}", out)
                (release,) = self.server.of(tag)
                self.assertFalse(release["draft"])
                self.assertEqual(release["prerelease"], prerelease)
                self.assertEqual(self.held(release), self.files(folder))
                self.assertIn("SHA256SUMS", self.held(release))
                # Downloaded as a user does, the files check against their sums.
                downloaded = os.path.join(self.work, f"downloaded-{tag}")
                subprocess.run(["gh", "release", "download", tag, "--dir", downloaded], env=self.environment,
                               capture_output=True, timeout=120, check=True)
                subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"], cwd=downloaded,
                               check=True, timeout=120)

    def test_refused_before_any_call(self):
        self.dist()
        cases = [
            # why: publishing with no tag would make a release of nothing that a user can name
            ("no tag", ("dist",), {}, "no tag to publish"),
            # why: the draft's target would be no commit that was built
            ("no commit", ("dist", TAG), {"ROSTER_RELEASE_COMMIT": "main"}, 'ROSTER_RELEASE_COMMIT is "main"'),
            ("no repository", ("dist", TAG), {"GH_REPO": ""}, "GH_REPO names no repository"),
            # why: a limit that is no number would be no limit at all
            ("no limit", ("dist", TAG), {"ROSTER_PUBLISH_LIMIT": "ten"}, "ROSTER_PUBLISH_LIMIT is 'ten'"),
        ]
        for what, arguments, environment, named in cases:
            with self.subTest(what):
                self.environment.update(environment)
                status, _, err = self.run_publish(*arguments)
                self.assert_refused(status, err, named)
                self.assertEqual(self.server.requests, [])
                self.setUp()

    def test_a_second_run_writes_nothing(self):
        self.dist()
        status, _, err = self.run_publish("dist", TAG)
        self.assertEqual(status, 0, err)
        self.server.requests.clear()
        status, out, err = self.run_publish("dist", TAG)
        self.assertEqual(status, 0, err)
        self.assertIn("is published with these very files", out)
        self.assertEqual(self.server.writes(), [])

    def test_leaves_what_is_there_untouched_and_names_it(self):
        self.dist()
        cases = [
            # why: a maintainer's own draft of the tag was once deleted as "left unfinished"
            ("a person's draft", True, [("notes.txt", b"mine")], "already has a release, {id}, a draft"),
            # why: a published version's files must never change, nor be called the same
            ("a published release with other files", False, [(f"roster-{V}.tar.gz", b"old")],
             "release {tag} ({id}) is published with other files"),
        ]
        for what, draft, files, named in cases:
            with self.subTest(what):
                self.server.reset()
                self.server.tags[TAG] = BUILT
                there = self.server.add_release(TAG, draft, files)
                before = repr(self.server.releases)
                status, _, err = self.run_publish("dist", TAG)
                self.assert_refused(status, err, named.format(id=there["id"], tag=TAG), "nothing is touched")
                self.assertEqual(self.server.writes(), [])
                self.assertEqual(repr(self.server.releases), before)
                self.assertEqual(there["draft"], draft)

    def test_the_tag_moved_since_the_build(self):
        self.dist()
        self.server.tags[TAG] = "2" * 40
        status, _, err = self.run_publish("dist", TAG)
        self.assert_refused(status, err, f"tag {TAG} is at {'2' * 40}, not at {BUILT}")
        self.assertEqual(self.server.writes(), [])

    def test_a_file_that_arrives_changed_is_never_published(self):
        self.dist()
        name = f"roster-{V}-Linux-x86_64.tar.gz"
        self.server.on_upload = lambda uploaded, data: data[:-1] + b"!" if uploaded == name else data
        status, _, err = self.run_publish("dist", TAG)
        (draft,) = self.server.of(TAG)
        self.assert_refused(status, err, f"does not hold these files as they were made: {name}",
                            f"its draft {draft['id']} of {TAG} is left, unpublished")
        self.assertTrue(draft["draft"])
        self.assertNotIn("DELETE", " ".join(self.server.writes()))

    def test_the_publishing_call_is_judged_by_the_release_read_again(self):
        self.dist()
        # why: an answer lost on the way may have published it, and a failure may have not
        self.server.lose = lambda request: request.method == "PATCH"
        status, out, err = self.run_publish("dist", TAG)
        self.assertEqual(status, 0, err)
        self.assertIn(f"release {TAG}: published", out)
        self.assertFalse(self.server.of(TAG)[0]["draft"])
        self.server.reset()
        self.server.tags[TAG] = BUILT
        self.server.fail = lambda request: request.method == "PATCH"
        status, _, err = self.run_publish("dist", TAG)
        (draft,) = self.server.of(TAG)
        self.assert_refused(status, err, f"publishing release {TAG} failed",
                            f"its draft {draft['id']} of {TAG} is left, unpublished")
        self.assertTrue(draft["draft"])

    def test_a_rehearsal_leaves_its_own_draft(self):
        folder = self.dist(self.unreleased)
        status, out, err = self.run_publish("--rehearse", "dist", "")
        self.assertEqual(status, 0, err)
        self.assertIn(f"{REHEARSAL}: draft", out)
        (draft,) = self.server.of(REHEARSAL)
        self.assertTrue(draft["draft"])
        self.assertEqual(set(self.held(draft)), {upload_name(name) for name in self.files(folder)})
        self.assertEqual(len(self.server.releases), 1)
        # A second rehearsal of the commit finds the first's draft and leaves it as it is.
        self.server.requests.clear()
        status, _, err = self.run_publish("--rehearse", "dist", "")
        self.assert_refused(status, err, f"{REHEARSAL} already has a release, {draft['id']}, a draft")
        self.assertEqual(self.server.writes(), [])

    def test_a_call_that_hangs_ends_the_run_naming_it(self):
        self.dist()
        self.environment["ROSTER_PUBLISH_LIMIT"] = "30"
        uploads = "/api/uploads/"
        # The first upload alone: every other call is answered at once.
        self.server.hang = lambda request: request.path.startswith(uploads) and \
            [seen for seen in self.server.requests if seen.path.startswith(uploads)] == [request]
        status, _, err = self.run_publish("dist", TAG)
        (draft,) = self.server.of(TAG)
        self.assert_refused(status, err, f"making the draft of {TAG} with its files: no answer within publishing's"
                            " limit of 30 s", f"its draft {draft['id']} of {TAG} is left, unpublished")
        self.assertTrue(draft["draft"])


if __name__ == "__main__":
    testing.main()
