#!/usr/bin/env python3
"""Publishing as release.yml runs it: `bash release/publish/publish [--check |
--rehearse] dist TAG` from a
checkout's root, the real gh talking to github_server.py on 127.0.0.1, which plays GitHub as
strictly as GitHub is, and its faults: uploads cut short, changed or never finished; a 502, a
hang or a lost answer on any call; listings that lag; other releases of the tag, a person's
draft, a release that is a draft again, one published meanwhile; the tag moving or deleted;
tokens that may not write; immutable releases.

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
import time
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
from publish import github_server, publishing  # noqa: E402
from release_set_test import make_release_set  # noqa: E402

BUILT = "1" * 40
MOVED = "2" * 40
# The version that the checkout makes, which the tests' tag and files carry, and the next one.
V = versions.project_version()
TAG = f"v{V}"
NEXT = ".".join(V.split(".")[:2] + [str(int(V.split(".")[2]) + 1)])
# Short waits, so that a call failed on every try gives up in well under a second.
TIMING = "call=20,upload=20,budget=120,wait=0.05,tries=3"


def missing(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


@unittest.skipUnless(sys.platform.startswith("linux"),
                     "gh takes the test server's certificate from SSL_CERT_FILE on Linux alone")
@unittest.skipIf(missing("gh", "openssl", "dpkg-deb", "bash", "cmake"),
                 f"no {' or '.join(missing('gh', 'openssl', 'dpkg-deb', 'bash', 'cmake'))} here")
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
        cls.unreleased = subprocess.run(["cmake", "-P", os.path.join(cls.root, "packaging", "package_version.cmake")],
                                        capture_output=True, text=True, check=True, timeout=60).stdout.strip()
        cls.folders = {}
        for version in (V, f"{V}-rc.1", cls.unreleased):
            cls.folders[version] = os.path.join(cls.work, f"made-{version}")
            make_release_set(cls.folders[version], version)

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()
        shutil.rmtree(cls.work)

    def setUp(self):
        self.server.reset()
        self.server.tokens = {"test-token": "write", "read-token": "read"}
        self.server.tags.clear()
        self.server.tags.update({TAG: BUILT, f"v{V}-rc.1": BUILT})
        self.environment = dict(os.environ, **self.server.environment(os.path.join(self.work, "gh")),
                                ROSTER_RELEASE_COMMIT=BUILT, ROSTER_PUBLISH_TIMING=TIMING,
                                ROSTER_PYTHON=sys.executable)
        for name in ("GH_TOKEN", "GITHUB_TOKEN"):
            self.environment.pop(name, None)

    def dist(self, version=V):
        folder = os.path.join(self.root, "dist")
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.folders[version], folder)
        return folder

    def run_publish(self, *arguments, **environment):
        """`bash release/publish/publish ARGUMENTS` from the checkout's root: (exit status, stdout,
        stderr)."""
        run = subprocess.run(["bash", "release/publish/publish", *arguments], cwd=self.root,
                             env=dict(self.environment, **environment), capture_output=True, text=True,
                             timeout=300, check=False)
        return run.returncode, run.stdout, run.stderr

    @staticmethod
    def files(folder):
        result = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as file:
                result[name] = file.read()
        return result

    @staticmethod
    def held(release_):
        return {asset["name"]: asset["data"] for asset in release_["assets"]}

    def assert_refused(self, named, status, err):
        self.assertNotEqual(status, 0, err)
        self.assertEqual(len(err.strip().splitlines()), 1, f"not one line: {err}")
        self.assertIn(named, err)

    def run_drafts_of(self, tag, count=1):
        return [self.server.add_release(tag, True, [(f"roster-{V}.tar.gz", b"half")], body=publishing.MARK)
                for _ in range(count)]

    def test_publishes_every_file_as_made(self):
        for tag, version, prerelease in ((TAG, V, False), (f"v{V}-rc.1", f"{V}-rc.1", True)):
            with self.subTest(tag):
                folder = self.dist(version)
                status, _, err = self.run_publish("--check", "dist", tag)
                self.assertEqual(status, 0, err)
                status, out, err = self.run_publish("dist", tag)
                self.assertEqual(status, 0, err)
                self.assertIn("published", out)
                (published,) = self.server.published(tag)
                self.assertEqual(self.held(published), self.files(folder))
                self.assertEqual(published["prerelease"], prerelease)
                self.assertEqual(published["target_commitish"], BUILT)
                self.assertIn("SHA256SUMS", self.held(published))
                # Downloaded again as a user does, the files check against their sums.
                downloaded = os.path.join(self.work, f"downloaded-{tag}")
                run = subprocess.run(["gh", "release", "download", tag, "--dir", downloaded], env=self.environment,
                                     capture_output=True, text=True, timeout=120, check=False)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(self.files(downloaded), self.files(folder))
                if shutil.which("sha256sum"):
                    subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"], cwd=downloaded,
                                   check=True, timeout=120)

    def test_deletes_only_the_drafts_of_its_runs(self):
        folder = self.dist()
        stale = self.run_drafts_of(TAG, 2)
        other = self.server.add_release("v0.9.0", True, [], body=publishing.MARK)
        rehearsal = self.server.add_release("rehearsal-0123456789ab", True, [], body=publishing.MARK)
        # Older than a page of a hundred: the listing's second page holds the run's draft.
        for number in range(120):
            self.server.add_release(f"v0.0.{number}", False, [])
        status, _, err = self.run_publish("dist", TAG)
        self.assertEqual(status, 0, err)
        for release_ in stale:
            self.assertNotIn(release_, self.server.releases)
        self.assertIn(other, self.server.releases)
        self.assertIn(rehearsal, self.server.releases)
        self.assertEqual(self.held(self.server.published(TAG)[0]), self.files(folder))

    def test_leaves_alone_what_no_run_made(self):
        self.dist()

        def a_persons_draft():
            self.server.add_release(TAG, True, [("notes.txt", b"mine")], body="Written by hand.")

        def a_draft_again():
            # A published release whose tag was deleted, then pushed again.
            self.server.add_release(TAG, False, [(f"roster-{V}.tar.gz", b"the release")],
                                    body=publishing.MARK)
            self.server.delete_tag(TAG)
            self.server.tags[TAG] = BUILT

        def published_meanwhile():
            # Someone publishes the run's draft between the listing and the delete.
            (draft,) = self.run_drafts_of(TAG)
            path = f"/api/v3/repos/{self.server.repository}/releases/{draft['id']}"

            def publish_it(request):
                if request.method == "GET" and request.path == path and draft["draft"]:
                    draft.update(draft=False, published_at="2026-12-01T00:00:00Z")
            self.server.before = publish_it

        cases = [
            # why: a maintainer's hand-written draft was deleted as "left unfinished"
            ("a person's draft", a_persons_draft, "that no run of the release workflow made"),
            # why: a published release shown as a draft once its tag was deleted was deleted and replaced
            ("a published release that is a draft again", a_draft_again, "is a draft again"),
            # why: a release published between the listing and the delete was deleted
            ("a draft published meanwhile", published_meanwhile, "changed while this run looked at it"),
        ]
        for what, seed, named in cases:
            with self.subTest(what):
                self.setUp()
                seed()
                before = [dict(release_) for release_ in self.server.releases]
                status, _, err = self.run_publish("dist", TAG)
                self.assert_refused(named, status, err)
                self.assertEqual(self.server.writes(), [])
                self.assertEqual(len(self.server.releases), len(before))

    def test_a_tag_gone_before_publishing_is_made_at_the_commit(self):
        self.dist()

        def delete_tag(request):
            if request.method == "PATCH":
                self.server.delete_tag(TAG)
        self.server.before = delete_tag
        status, _, err = self.run_publish("dist", TAG)
        # why: with no target, GitHub made the tag again at the default branch's head
        self.assertEqual(status, 0, err)
        self.assertEqual(self.server.tags[TAG], BUILT)

    def test_a_call_that_never_answers(self):
        self.dist()
        cases = [
            ("the tag's lookup", lambda request: "/commits/" in request.path, f"looking up tag v{V}"),
            ("one upload", lambda request: request.query.get("name") == [f"roster-{V}.tar.gz"],
             f"uploading roster-{V}.tar.gz"),
        ]
        for what, hang, named in cases:
            with self.subTest(what):
                self.setUp()
                self.server.hang = hang
                started = time.monotonic()
                status, _, err = self.run_publish(
                    "dist", TAG, ROSTER_PUBLISH_TIMING="call=1,upload=1,budget=30,wait=0.05,tries=2")
                # why: gh has no answer timeout, and the run waited past 200 s
                self.assert_refused(named, status, err)
                self.assertIn("no answer in 1 s", err)
                self.assertLess(time.monotonic() - started, 30)
                self.assertEqual(self.server.published(TAG), [])

    def test_passing_failures_are_tried_again(self):
        self.dist()

        def once(matches, answer):
            seen = []

            def fail(request):
                if matches(request) and not seen:
                    seen.append(request)
                    return answer
                return None
            return fail

        limited = (403, "You have exceeded a secondary rate limit. Please wait a few minutes before you try again.",
                   (("Retry-After", "1"),))
        cases = [
            ("a 502 on the listing", once(lambda r: r.path.endswith("/releases") and r.method == "GET",
                                          (502, "Bad Gateway")), 0),
            # why: GitHub asks a client to wait at least Retry-After seconds on a secondary rate limit
            ("a secondary rate limit on the tag's lookup", once(lambda r: "/commits/" in r.path, limited), 1),
            ("a 503 on an upload", once(lambda r: r.query.get("name") == [f"roster-{V}.tar.gz"],
                                        (503, "Service Unavailable")), 0),
        ]
        for what, fail, waited in cases:
            with self.subTest(what):
                self.setUp()
                self.server.fail = fail
                started = time.monotonic()
                status, out, err = self.run_publish("dist", TAG)
                self.assertEqual(status, 0, err)
                self.assertIn("published", out)
                self.assertEqual(len(self.server.published(TAG)), 1)
                self.assertEqual(len(self.server.published(TAG)[0]["assets"]), len(os.listdir(self.folders[V])) + 1)
                self.assertGreaterEqual(time.monotonic() - started, waited)

    def test_listings_that_lag(self):
        self.dist()
        # why: a draft or assets listed late read as another run's draft, or as files not arrived
        self.server.lag = 1.0
        status, out, err = self.run_publish("dist", TAG, ROSTER_PUBLISH_TIMING="wait=0.25,tries=5")
        self.assertEqual(status, 0, err)
        self.assertIn("published", out)
        self.assertEqual(len(self.server.published(TAG)), 1)

    def test_words_for_each_cause(self):
        self.dist()
        host = self.server.host
        cases = [
            # why: a form that gh takes was read as "there is no tag"
            ("HOST/OWNER/NAME", {"GH_REPO": f"{host}/owner/roster"}, None),
            ("no repository's form", {"GH_REPO": "roster"}, 'GH_REPO is "roster", which names no repository'),
            ("a repository not found", {"GH_REPO": "owner/missing"}, "repository owner/missing is not found"),
            ("a token that may only read", {"GH_ENTERPRISE_TOKEN": "read-token"}, "the token may not write"),
            ("a token GitHub does not know", {"GH_ENTERPRISE_TOKEN": "stale"}, "refuses the token"),
        ]
        for what, environment, named in cases:
            with self.subTest(what):
                self.setUp()
                status, _, err = self.run_publish("dist", TAG, **environment)
                if named is None:
                    self.assertEqual(status, 0, err)
                    self.assertEqual(len(self.server.published(TAG)), 1)
                else:
                    self.assert_refused(named, status, err)
                    self.assertEqual(self.server.writes(), [])
        with self.subTest("no such tag"):
            self.setUp()
            self.server.tags.clear()
            status, _, err = self.run_publish("dist", TAG)
            self.assert_refused(f"there is no tag v{V} in owner/roster", status, err)

    def test_a_lost_answer_is_read_again(self):
        self.dist()
        # Every answer to the publishing lost; the first to making the draft.
        cases = [("publishing", lambda request, seen: request.method == "PATCH"),
                 ("making the draft", lambda request, seen: request.method == "POST"
                  and request.path.endswith("/releases") and not seen),
                 # The file arrived whole: it is deleted and sent again, not left beside a second.
                 ("an upload", lambda request, seen: request.query.get("name") == [f"roster-{V}.tar.gz"]
                  and not seen)]
        for what, lost in cases:
            with self.subTest(what):
                self.setUp()
                seen = []

                def lose(request, lost=lost, seen=seen):
                    if lost(request, seen):
                        seen.append(request)
                        return True
                    return False
                self.server.lose = lose
                status, out, err = self.run_publish("dist", TAG)
                # why: a PATCH that published and whose answer was lost said "publishing failed"
                self.assertEqual(status, 0, err)
                self.assertTrue(seen)
                self.assertEqual(len(self.server.published(TAG)), 1)
                self.assertEqual(len(self.server.releases), 1)
                if what == "publishing":
                    self.assertIn("read again, the release is published", out)

    def test_immutable_releases(self):
        folder = self.dist()
        self.server.immutable = True
        status, _, err = self.run_publish("dist", TAG)
        self.assertEqual(status, 0, err)
        (published,) = self.server.published(TAG)
        self.assertTrue(published["immutable"])
        self.assertEqual(self.held(published), self.files(folder))
        # Run again: the same files are success, as without immutability.
        self.assertEqual(self.run_publish("dist", TAG)[0], 0)
        # An immutable release deleted keeps its tag from any other release.
        self.server.releases.remove(published)
        self.server.burnt_tags.add(TAG)
        status, _, err = self.run_publish("dist", TAG)
        self.assert_refused("was used by an immutable release", status, err)
        self.assertEqual(self.server.published(TAG), [])

    def test_published_already(self):
        folder = self.dist()
        self.assertEqual(self.run_publish("--check", "dist", TAG)[0], 0)
        same = sorted(self.files(folder).items())
        changed = [f"roster_{V}_arm64.deb", f"roster-{V}-Darwin-universal.tar.gz"]
        other = [(name, data + b"." if name in changed else data) for name, data in same]
        cases = [
            ("the same files", same, True, 0, "nothing to do"),
            # why: GitHub Enterprise servers before digests: the files are downloaded and compared
            ("the same files, no digests listed", same, False, 0, "nothing to do"),
            ("two files of other bytes", other, True, 1, ", ".join(sorted(changed))),
            ("two files of other bytes, no digests listed", other, False, 1, ", ".join(sorted(changed))),
            ("a file fewer", same[1:], True, 1, same[0][0]),
        ]
        for what, files, digests, wanted, named in cases:
            with self.subTest(what):
                self.setUp()
                self.server.digests = digests
                self.server.add_release(TAG, False, files)
                status, out, err = self.run_publish("dist", TAG)
                self.assertEqual(status, wanted, err)
                self.assertIn(named, out if wanted == 0 else err)
                self.assertEqual(self.server.writes(), [])

    def test_each_fault_publishes_nothing(self):
        def cut_short(name, data):
            return data[:-100] if name.endswith(".deb") else data

        def a_byte_changed(name, data):
            if name != f"roster-{V}-Linux-aarch64.tar.gz":
                return data
            return data[:10] + bytes([data[10] ^ 1]) + data[11:]

        def never_finished(name, data):
            return (data, "starter") if name == f"roster-{V}.tar.gz" else data

        def another_draft(server):
            server.after_create = lambda _: None
            server.new_release({"tag_name": TAG, "draft": True, "body": publishing.MARK})

        def another_published(server):
            server.after_create = lambda _: None
            server.new_release({"tag_name": TAG, "draft": False})["published_at"] = "2026-12-01T00:00:00Z"

        def tag_moves(server):
            server.tags[TAG] = MOVED

        cases = [
            # why: a file cut short or changed on the way is published for good
            ("an upload cut short", {"on_upload": cut_short}, f"roster_{V}_amd64.deb, roster_{V}_arm64.deb"),
            ("an upload with one byte changed", {"on_upload": a_byte_changed}, f"roster-{V}-Linux-aarch64.tar.gz"),
            # why: an asset whose state is not "uploaded" was never looked at
            ("an upload never finished", {"on_upload": never_finished}, f"roster-{V}.tar.gz"),
            # why: two runs of one tag would each delete or publish the other's draft
            ("another run's draft", {"after_create": another_draft}, "another run or a person"),
            ("a release published meanwhile", {"after_create": another_published}, "another run or a person"),
            # why: the files were built from the commit the tag named then, not now
            ("the tag moves during the upload", {"after_create": tag_moves}, f"has moved to {MOVED}"),
        ]
        self.dist()
        for what, hooks, named in cases:
            with self.subTest(what):
                self.setUp()
                self.server.on_upload = hooks.get("on_upload", self.server.on_upload)
                self.server.after_create = hooks.get("after_create", self.server.after_create)
                status, _, err = self.run_publish("dist", TAG)
                self.assert_refused(named, status, err)
                self.assertNotIn("PATCH", " ".join(self.server.writes()))
        with self.subTest("GitHub refuses a second published release"):
            self.setUp()

            def publish_another(request):
                if request.method == "PATCH":
                    self.server.before = lambda _: None
                    self.server.add_release(TAG, False, [])
            self.server.before = publish_another
            status, _, err = self.run_publish("dist", TAG)
            self.assert_refused("GitHub refused to publish the draft", status, err)
            self.assertEqual(len(self.server.published(TAG)), 1)
        for what, tags, named in (("the tag moved before", {TAG: MOVED}, "has moved"),
                                  ("no such tag", {}, f"there is no tag v{V}")):
            with self.subTest(what):
                self.setUp()
                self.server.tags.clear()
                self.server.tags.update(tags)
                status, _, err = self.run_publish("dist", TAG)
                self.assert_refused(named, status, err)
                self.assertEqual(self.server.writes(), [])

    def test_a_failed_call_says_so(self):
        self.dist()
        # The calls of a release that goes through, each failed in turn with every call after it
        # of the same kind, so that every try of it fails too.
        status, _, err = self.run_publish("dist", TAG)
        self.assertEqual(status, 0, err)
        calls = [(request.method, request.path, request.query.get("name")) for request in self.server.requests]
        self.assertGreater(len(calls), 5)
        # One upload stands for them all.
        uploads = [call for call in calls if call[2]]
        calls = [call for call in calls if not call[2] or call == uploads[0]]
        for index, call in enumerate(calls):
            occurrence = calls[: index + 1].count(call)
            with self.subTest(f"{call[0]} {call[1]} {call[2] or ''}, call {occurrence} of its kind"):
                self.setUp()

                def fail(request, call=call, occurrence=occurrence):
                    seen = [(r.method, r.path, r.query.get("name")) for r in self.server.requests]
                    if seen[-1] == call and seen.count(call) >= occurrence:
                        return 502, "Bad Gateway"
                    return None

                self.server.fail = fail
                status, _, err = self.run_publish("dist", TAG,
                                                  ROSTER_PUBLISH_TIMING="call=20,upload=20,wait=0.05,tries=2")
                published = self.server.published(TAG)
                if call[0] == "GET" and published:
                    # A read after the publishing: the release is published, and the line says so.
                    self.assert_refused("is published, but", status, err)
                    continue
                # why: a lookup that failed is no answer that the tag is not there
                self.assert_refused("failed (2 tries); GitHub answered 502: Bad Gateway", status, err)
                self.assertEqual(published, [])

    def test_rehearsal_touches_no_version(self):
        # Between releases the files carry X.Y.Z+unreleased, for the version that the checkout makes.
        version = self.unreleased
        self.assertTrue(version.endswith("+unreleased"), version)
        folder = self.dist(version)
        published = self.server.add_release(TAG, False, [(f"roster-{V}.tar.gz", b"the release")])
        draft = self.server.add_release(f"v{NEXT}", True, [(f"roster-{NEXT}.tar.gz", b"half")])
        for arguments in (("--check", "dist", ""), ("--rehearse", "dist", "")):
            status, out, err = self.run_publish(*arguments)
            self.assertEqual(status, 0, err)
        self.assertIn("rehearsal-111111111111", out)
        self.assertEqual(self.server.releases[:2], [published, draft])
        (rehearsed,) = self.server.releases[2:]
        self.assertEqual(rehearsed["tag_name"], "rehearsal-111111111111")
        self.assertTrue(rehearsed["draft"])
        self.assertEqual(rehearsed["target_commitish"], BUILT)
        made = self.files(folder)
        held = self.held(rehearsed)
        self.assertEqual(sorted(held), sorted(upload_name(name) for name in made))
        for name, data in made.items():
            if name != "SHA256SUMS":
                self.assertEqual(held[upload_name(name)], data)
        sums = held["SHA256SUMS"].decode()
        self.assertIn(upload_name(f"roster_{version}_amd64.deb"), sums)
        self.assertNotIn("+", sums)
        # Rehearsed again from the same commit, its own draft is replaced; nothing else moves.
        status, _, err = self.run_publish("--rehearse", "dist", "")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.server.releases[:2], [published, draft])
        self.assertEqual(len(self.server.releases), 3)

    def test_refused_before_any_call(self):
        self.dist()
        cases = [
            # why: main's files carry +unreleased, and a release is made for a tag alone
            ("no tag to publish", ("dist", ""), "no tag to publish"),
            ("a tag that is no version", ("dist", "1.0"), "no version tag"),
            ("files of another version", ("dist", f"v{NEXT}"), f"is no file that the release of {NEXT} promises"),
        ]
        for what, arguments, named in cases:
            with self.subTest(what):
                self.server.requests.clear()
                status, _, err = self.run_publish(*arguments)
                self.assert_refused(named, status, err)
                self.assertEqual(self.server.requests, [])


if __name__ == "__main__":
    testing.main()
