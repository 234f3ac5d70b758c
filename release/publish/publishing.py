# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Publishing a release's files as the GitHub release of its tag, with gh's own release
commands: a draft made by `gh release create --draft`, its files downloaded again and checked
byte for byte, then published by `gh release edit --draft=false` and read again. Nothing on
GitHub that this run did not make is changed or deleted, and this run deletes nothing: a
release or draft of the tag that is already there stops it untouched, unless it is published
with these very files, and a run that fails leaves its draft for a person. gh has no command
that reads the commit a tag names; that is the one `gh api` read.

publishing_test.py runs it through release/publish/publish with the real gh against
github_server.py.
"""

import hashlib
import json
import os
import subprocess
import tempfile
import time

from refusal import Refused

# Seconds for the whole publish, whatever GitHub does; release.yml's publish job allows 15
# minutes, which leave room for the files' check, the attestations and the last read.
LIMIT = 600.0
# Seconds for the one read, after a failure, that says what the run left on GitHub.
LAST_READ = 60.0
FIELDS = "apiUrl,tagName,isDraft,isPrerelease,publishedAt,assets"


class Gh:
    """gh, each command within what is left of publishing's one time limit."""

    def __init__(self, limit=LIMIT, environment=None):
        self.limit = limit
        self.deadline = time.monotonic() + limit
        self.environment = environment

    def run(self, what, *arguments, last=False):
        """gh's output; a failure, or no answer in time, is a refusal that names `what`."""
        left = self.deadline + (LAST_READ if last else 0.0) - time.monotonic()
        try:
            if left <= 0:
                raise subprocess.TimeoutExpired("gh", 0)
            run = subprocess.run(["gh", *arguments], capture_output=True, text=True, timeout=left,
                                 env=self.environment, check=False)
        except subprocess.TimeoutExpired as expired:
            raise Refused(f"{what}: no answer within publishing's limit of {self.limit:g} s") from expired
        if run.returncode != 0:
            words = " ".join(run.stderr.split()) or f"nothing, and exit status {run.returncode}"
            raise Refused(f"{what} failed; gh said: {words}")
        return run.stdout

    def release(self, tag, last=False):
        """The release or draft of `tag` that gh finds, as gh's JSON shows it, or None."""
        try:
            out = self.run(f"reading the release of {tag}", "release", "view", tag, "--json", FIELDS, last=last)
        except Refused as refusal:
            if str(refusal).endswith("gh said: release not found"):
                return None
            raise
        return json.loads(out)

    def tag_commit(self, tag):
        return self.run(f"reading the commit of tag {tag}", "api", f"repos/{{owner}}/{{repo}}/commits/{tag}",
                        "--jq", ".sha").strip()

    def differing(self, tag, files):
        """The names of `files` that the release of `tag` does not hold byte for byte, and those
        it holds that are none of them, from its files downloaded again."""
        with tempfile.TemporaryDirectory() as folder:
            self.run(f"downloading the files of {tag}", "release", "download", tag, "--dir", folder)
            held = {name: sha256(os.path.join(folder, name)) for name in os.listdir(folder)}
        ours = {file.name: file.sha256 for file in files}
        return sorted(name for name in set(ours) | set(held) if ours.get(name) != held.get(name))


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def release_id(release):
    return release["apiUrl"].rsplit("/", 1)[-1]


def assets(release):
    return sorted((asset["apiUrl"], asset["name"], asset["size"]) for asset in release["assets"])


def what_is_left(gh, tag):
    """What a failed run leaves, as read now, and what a person does."""
    try:
        release = gh.release(tag, last=True)
    except Refused as refusal:
        return f"what it left could not be read ({refusal}): look at the repository's releases"
    if release is None:
        return f"no release of {tag} is there: run the job again"
    if release["isDraft"]:
        return (f"its draft {release_id(release)} of {tag} is left, unpublished: look at it, delete it by hand"
                " (gh release delete), then run the job again")
    return f"release {tag} ({release_id(release)}) is published: look at its release page"


def check_tag(gh, tag, commit):
    tagged = gh.tag_commit(tag)
    if tagged != commit:
        raise Refused(f"tag {tag} is at {tagged}, not at {commit}, the commit built: release the tag as it is now")


def publish(gh, files, tag, commit, prerelease=False, rehearsal=False, say=print):
    """Publishes `files` (objects with name, path and sha256; SHA256SUMS among them) as the
    release of `tag`, built from `commit`. With `rehearsal`, `tag` is a rehearsal's name, which
    no tag has: the files go into a draft of that name and stay there."""
    found = gh.release(tag)
    if found and not found["isDraft"] and not rehearsal:
        wrong = gh.differing(tag, files)
        if not wrong:
            say(f"release {tag} is published with these very files, read back: nothing to do")
            return
        raise Refused(f"release {tag} ({release_id(found)}) is published with other files ({', '.join(wrong)}):"
                      " nothing is touched; a published version never changes: release a new version")
    if found:
        state = "a draft" if found["isDraft"] else "published"
        raise Refused(f"{tag} already has a release, {release_id(found)}, {state}: nothing is touched; look at it,"
                      " publish or delete it by hand, then run the job again")
    if not rehearsal:
        check_tag(gh, tag, commit)
    title = f"roster rehearsal of {commit[:12]}" if rehearsal else f"roster {tag[1:]}"
    try:
        gh.run(f"making the draft of {tag} with its files", "release", "create", tag, "--draft", "--target", commit,
               "--title", title, "--notes", "What changed is in CHANGELOG.md; SHA256SUMS holds each file's SHA-256.",
               *([] if rehearsal else ["--verify-tag"]), *(["--prerelease"] if prerelease else []),
               *(file.path for file in files))
        draft = gh.release(tag)
        if draft is None or not draft["isDraft"] or draft["tagName"] != tag:
            raise Refused(f"the draft of {tag} is not found as made")
        wrong = gh.differing(tag, files)
        if wrong:
            raise Refused(f"the draft of {tag} does not hold these files as they were made: {', '.join(wrong)}")
        if rehearsal:
            say(f"{tag}: draft {release_id(draft)} holds every file, byte for byte, read back; nothing is published")
            return
        check_tag(gh, tag, commit)
        failed = None
        try:
            gh.run(f"publishing release {tag}", "release", "edit", tag, "--draft=false", "--tag", tag)
        except Refused as refusal:
            failed = refusal
        # Read again either way: an answer lost on the way may have taken effect, and an answer
        # of success may have changed nothing.
        now = gh.release(tag)
        if now is None or now["isDraft"] or release_id(now) != release_id(draft):
            raise failed or Refused(f"publishing release {tag} was answered, but read again, its draft is not"
                                    " what is published")
    except Refused as refusal:
        raise Refused(f"{refusal}: {what_is_left(gh, tag)}") from refusal
    try:
        check_published(gh, now, draft, tag, commit, prerelease)
    except Refused as refusal:
        if str(refusal).startswith(f"release {tag} is published, but"):
            raise
        raise Refused(f"release {tag} is published, but reading its tag again failed: {refusal}") from refusal
    say(f"release {tag}: published{' as a pre-release' if prerelease else ''} at {commit}, holding the"
        f" {len(files)} files checked byte for byte in its draft, read back")


def check_published(gh, now, draft, tag, commit, prerelease):
    """The draft that was checked, read again and found published: at the tag given and the
    commit built, with the pre-release flag asked for, holding the same files."""
    def wrong(what):
        return Refused(f"release {tag} is published, but {what}: look at its release page and its tag")

    if now["tagName"] != tag or not now.get("publishedAt"):
        raise wrong(f"GitHub shows it with tag {now['tagName']}, published at {now.get('publishedAt')}")
    if now["isPrerelease"] != prerelease:
        raise wrong(f"its pre-release flag is {now['isPrerelease']}")
    if assets(now) != assets(draft):
        raise wrong("its files are not those checked in its draft")
    tagged = gh.tag_commit(tag)
    if tagged != commit:
        raise wrong(f"tag {tag} is at {tagged}, not at {commit}, the commit built")
