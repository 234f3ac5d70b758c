"""Publishing a release's files as the GitHub release of its tag, through a draft of this
run's own, never changing a published version, with gh's `api` as the client so that each
answer's status is read. Everything it touches it holds by the id that GitHub gave it, never by
a listing alone; it deletes only drafts that a run of the release workflow made (MARK in the
body) and that were never published, each read again just before; every call has a time limit,
and passing failures are tried again with a wait that doubles, within a limit for the whole.

publishing_test.py runs it through release/publish/publish with the real gh against
github_server.py.
"""

import dataclasses
import hashlib
import http.client
import io
import json
import os
import re
import secrets
import subprocess
import tempfile
import time
import urllib.parse

from refusal import Refused


# What marks a draft as one that a run of the release workflow made, and may delete while it
# is a draft that was never published. Hidden where the notes are shown.
MARK = "<!-- roster-release: a draft of the release workflow's, which a later run may delete -->"
# The time limits; publishing as a whole must end well within its job's 15 minutes
# (release.yml), whatever GitHub does.
LIMITS = {"call": 60.0, "upload": 300.0, "budget": 600.0, "wait": 2.0, "tries": 5}


@dataclasses.dataclass
class Timing:
    """Seconds for one call's answer, for one file's upload, and for publishing as a whole; the
    first wait before a call is tried again (doubled each time after), and how many tries."""

    call: float = LIMITS["call"]
    upload: float = LIMITS["upload"]
    budget: float = LIMITS["budget"]
    wait: float = LIMITS["wait"]
    tries: int = LIMITS["tries"]

    @classmethod
    def parse(cls, text):
        """From "call=5,upload=5,budget=60,wait=0.1,tries=3" (any of them), as the tests give it."""
        timing = cls()
        for item in filter(None, (text or "").split(",")):
            key, _, value = item.partition("=")
            if key not in LIMITS:
                raise Refused(f"ROSTER_PUBLISH_TIMING: {key} is none of {', '.join(LIMITS)}")
            try:
                setattr(timing, key, type(LIMITS[key])(value))
            except ValueError as error:
                raise Refused(f"ROSTER_PUBLISH_TIMING: {item} is no {key}") from error
        return timing


REPOSITORY_FORM = re.compile(r"(?:(?P<host>[A-Za-z0-9.-]+(?::[0-9]+)?)/)?"
                             r"(?P<repository>[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?/[A-Za-z0-9._-]+)")


def parse_repository(text):
    """(host or None, "owner/name") from GH_REPO, which gh takes as OWNER/NAME or HOST/OWNER/NAME."""
    match = REPOSITORY_FORM.fullmatch(text)
    if not match:
        raise Refused(f'GH_REPO is "{text}", which names no repository: OWNER/NAME, or HOST/OWNER/NAME')
    return match.group("host"), match.group("repository")


class Answer:
    """What a call came back with: the HTTP status (None where no answer came), its headers and
    its bytes, or, where none came, why."""

    def __init__(self, status, headers, data, why=""):
        self.status = status
        self.headers = headers
        self.data = data
        self.why = why
        self.tries = 1

    @classmethod
    def from_gh(cls, run):
        """gh api --include prints the status line and headers, then the body, also for an
        error status; where it prints no status line, no answer came, and gh's words say why."""
        out = run.stdout
        if not out.startswith(b"HTTP/"):
            words = " ".join(run.stderr.decode(errors="replace").split())
            return cls(None, {}, b"", f"gh said: {words or f'nothing, and exit status {run.returncode}'}")
        status_line, _, rest = out.partition(b"\n")
        head, _, data = rest.partition(b"\r\n\r\n")
        headers = http.client.parse_headers(io.BytesIO(head + b"\r\n\r\n"))
        return cls(int(status_line.split()[1]), headers, data)

    def json(self, what):
        try:
            return json.loads(self.data)
        except ValueError as error:
            raise Refused(f"{what}: GitHub's answer is no JSON ({error}): {self.data[:80]!r}") from error

    def words(self):
        """GitHub's message and the errors it lists, on one line."""
        try:
            body = json.loads(self.data)
        except ValueError:
            return " ".join(self.data[:200].decode(errors="replace").split())
        if not isinstance(body, dict):
            return ""
        errors = [error.get("message") or " ".join(filter(None, (error.get("field"), error.get("code"))))
                  for error in body.get("errors") or [] if isinstance(error, dict)]
        return " ".join(" ".join(filter(None, [body.get("message", ""), *errors])).split())

    def passing(self):
        """A failure that may pass: no answer, GitHub's 5xx, or a rate limit (429, or a 403
        that says so)."""
        if self.status is None or self.status >= 500 or self.status == 429:
            return True
        return self.status == 403 and ("rate limit" in self.words().lower()
                                       or self.headers.get("x-ratelimit-remaining") == "0")

    def invalid(self, code_or_words):
        """A 422 whose errors carry this code or these words."""
        if self.status != 422:
            return False
        try:
            errors = json.loads(self.data).get("errors") or []
        except (ValueError, AttributeError):
            errors = []
        return any(error.get("code") == code_or_words or code_or_words in (error.get("message") or "")
                   for error in errors if isinstance(error, dict)) or code_or_words in self.words()


IMMUTABLE_TAG = "tag_name was used by an immutable release"


class GitHub:
    """The repository GH_REPO names, through `gh api`, each call bounded in time."""

    def __init__(self, repository, timing=None, environment=None, clock=time.monotonic, sleep=time.sleep):
        host, self.repository = parse_repository(repository)
        self.timing = timing or Timing()
        self.clock = clock
        self.sleep = sleep
        self.deadline = clock() + self.timing.budget
        self.environment = dict(os.environ if environment is None else environment)
        if host:
            # gh takes a host from GH_HOST alone for `api` calls.
            self.environment["GH_HOST"] = host
        self.host = self.environment.get("GH_HOST") or "github.com"
        self.scratch = tempfile.TemporaryDirectory()
        self.retry_after = 0.0

    def endpoint(self, path):
        return f"repos/{self.repository}/{path}" if path else f"repos/{self.repository}"

    def ask(self, method, url, body=None, upload=None, accept=None):
        """One call, once, within the time left: its Answer."""
        left = self.deadline - self.clock()
        limit = min(self.timing.upload if upload else self.timing.call, left)
        if limit <= 0:
            return Answer(None, {}, b"", f"publishing's limit of {self.timing.budget:g} s was reached")
        command = ["gh", "api", "--include", "-X", method, url]
        if accept:
            command += ["-H", f"Accept: {accept}"]
        if body is not None:
            # From a file, which gh sends with its length.
            path = os.path.join(self.scratch.name, "body.json")
            with open(path, "w", encoding="utf-8") as file:
                json.dump(body, file)
            command += ["-H", "Content-Type: application/json", "--input", path]
        if upload:
            command += ["-H", "Content-Type: application/octet-stream", "--input", upload]
        try:
            run = subprocess.run(command, capture_output=True, env=self.environment, timeout=limit, check=False)
        except subprocess.TimeoutExpired:
            return Answer(None, {}, b"", f"no answer in {limit:g} s")
        answer = Answer.from_gh(run)
        if answer.passing() and (answer.headers.get("Retry-After") or "").isdigit():
            self.retry_after = float(answer.headers["Retry-After"])
        return answer

    def attempts(self, what):
        """The tries of a call: numbers from 1, a wait before each after the first that doubles,
        and none once publishing's limit would be passed."""
        wait = self.timing.wait
        for number in range(1, self.timing.tries + 1):
            if number > 1:
                # GitHub's Retry-After, on a rate limit, is the least wait it asks for.
                pause = max(wait, min(self.retry_after, 60.0))
                self.retry_after = 0.0
                if self.clock() + pause >= self.deadline:
                    return
                self.sleep(pause)
                wait *= 2
            yield number

    def call(self, what, method, url, body=None, upload=None, accept=None):
        """A call that may be made again (a read, or a write whose second try changes nothing),
        tried again where it failed in passing: its last Answer, and how many tries it took."""
        answer, tries = None, 0
        for tries in self.attempts(what):
            answer = self.ask(method, url, body, upload, accept)
            if not answer.passing():
                break
        if answer is None:
            answer = Answer(None, {}, b"", f"publishing's limit of {self.timing.budget:g} s was reached")
        answer.tries = tries
        return answer

    @staticmethod
    def failed(what, answer):
        """One line for a call that did not get what it needed."""
        tried = f" ({answer.tries} tries)" if answer.tries > 1 else ""
        if answer.status is None:
            return f"{what} failed{tried}: {answer.why}"
        return f"{what} failed{tried}; GitHub answered {answer.status}: {answer.words() or 'no message'}"

    def expect(self, what, answer, *statuses):
        if answer.status not in statuses:
            raise Refused(self.failed(what, answer))
        return answer

    # The calls that publishing makes.
    def check_repository(self):
        """The repository is there, the token sees it, and may write to it where GitHub says."""
        what = f"reading repository {self.repository} on {self.host}"
        answer = self.call(what, "GET", self.endpoint(""))
        if answer.status == 404:
            raise Refused(f"repository {self.repository} is not found on {self.host}, or the token may not see it")
        if answer.status == 401:
            raise Refused(f"GitHub at {self.host} refuses the token ({answer.words()}): GH_TOKEN is no token of it")
        repository = self.expect(what, answer, 200).json(what)
        # GitHub lists what the token may do for a user's token; an app's may list nothing.
        if (repository.get("permissions") or {}).get("push") is False:
            raise Refused(f"the token may not write to {self.repository}: the publish job needs"
                          " permissions contents: write")

    def tag_commit(self, tag):
        """The commit of `tag`, or None where there is no such tag."""
        what = f"looking up tag {tag}"
        answer = self.call(what, "GET", self.endpoint(f"commits/{urllib.parse.quote(tag, safe='')}"))
        if answer.status in (404, 422):
            return None
        return self.expect(what, answer, 200).json(what).get("sha")

    def releases_of(self, tag):
        """Every release of `tag` that the listing shows, drafts included, page by page."""
        url = self.endpoint("releases?per_page=100")
        found, page = [], 1
        while url:
            what = f"listing the releases, page {page}"
            answer = self.expect(what, self.call(what, "GET", url), 200)
            listed = answer.json(what)
            if not isinstance(listed, list):
                raise Refused(f"{what}: GitHub's answer is no list")
            found += [release for release in listed if release.get("tag_name") == tag]
            url = next_page(answer.headers.get("Link") or "")
            page += 1
        return found

    def release(self, release_id):
        """The release of this id as GitHub has it now, or None where it has none."""
        what = f"reading release {release_id}"
        answer = self.call(what, "GET", self.endpoint(f"releases/{release_id}"))
        if answer.status == 404:
            return None
        return self.expect(what, answer, 200).json(what)

    def download(self, asset):
        what = f"downloading {asset['name']}"
        answer = self.call(what, "GET", self.endpoint(f"releases/assets/{asset['id']}"),
                           accept="application/octet-stream")
        return self.expect(what, answer, 200).data

    def delete(self, what, path):
        """A DELETE, done where it answers 204, or 404 for what is gone already."""
        self.expect(what, self.call(what, "DELETE", self.endpoint(path)), 204, 404)


def next_page(link):
    """The next page's URL from GitHub's Link header, or None on the last page."""
    for part in link.split(","):
        match = re.fullmatch(r'\s*<([^>]+)>\s*;\s*rel="next"\s*', part)
        if match:
            return match.group(1)
    return None


def sha256_of(github, asset):
    """An uploaded file's SHA-256, as GitHub worked it out from what arrived (its digest), or
    from the file downloaded again where GitHub lists no digest."""
    listed = asset.get("digest") or ""
    if listed.startswith("sha256:"):
        return listed[len("sha256:"):]
    return hashlib.sha256(github.download(asset)).hexdigest()


def differing(github, release, files):
    """The names of `files` that `release` does not hold whole, byte for byte, and those it
    holds that are not among them."""
    ours = {file.name: file for file in files}
    held = {asset["name"]: asset for asset in release["assets"]}
    wrong = sorted(set(ours) ^ set(held))
    for name in sorted(set(ours) & set(held)):
        if held[name].get("state") != "uploaded" or sha256_of(github, held[name]) != ours[name].sha256:
            wrong.append(name)
    return sorted(wrong)


def ours(release):
    """A draft that a run of the release workflow made and that was never published."""
    return bool(release.get("draft")) and MARK in (release.get("body") or "") and not release.get("published_at")


def foreign(release, name):
    """Why a release of `name` that is no draft of a run's is left alone, and what to do."""
    if release.get("draft") and release.get("published_at"):
        return (f"release {name} ({release['id']}) was published on {release['published_at']} and is a draft"
                " again, as GitHub makes a release whose tag was deleted: nothing is touched; publish it"
                " again or delete it by hand, then run the job again")
    if release.get("draft"):
        return (f"release {name} has a draft ({release['id']}) that no run of the release workflow made:"
                " nothing is touched; publish or delete it by hand, then run the job again")
    return f"release {name} ({release['id']}) is published: nothing is touched"


def delete_own_draft(github, draft, name):
    """Deletes a run's draft of `name`, once read again by id and found still such a draft.
    GitHub has no conditional delete: the window that remains is the one call between that
    read and the delete, in which a person could still publish it."""
    again = github.release(draft["id"])
    if again is None:
        return
    if not ours(again) or again.get("tag_name") != name:
        state = "published" if not again.get("draft") else f"of {again.get('tag_name')}, not marked as a run's"
        raise Refused(f"the draft {draft['id']} of {name} changed while this run looked at it (it is now {state}):"
                      " nothing is deleted or published; run the job again")
    github.delete(f"deleting the draft {draft['id']} of {name}", f"releases/{draft['id']}")


def create_draft(github, name, title, commit, prerelease):
    """A draft of `name` at `commit`, the commit built: GitHub ignores the target while the tag
    exists, and makes the tag there if it is gone by the time the draft is published. An
    answer lost on the way is looked for by this run's own mark before a second try."""
    run_mark = f"<!-- run {secrets.token_hex(8)} -->"
    fields = {"tag_name": name, "target_commitish": commit, "name": title, "body": f"{MARK}\n{run_mark}",
              "draft": True, "prerelease": prerelease, "generate_release_notes": True}
    what = f"making the draft of {name}"
    answer = None
    for number in github.attempts(what):
        answer = github.ask("POST", github.endpoint("releases"), body=fields)
        answer.tries = number
        if answer.status == 201:
            return answer.json(what)
        if answer.invalid(IMMUTABLE_TAG):
            raise Refused(f"tag {name} was used by an immutable release that was deleted, and GitHub gives that"
                          " tag to no release again: release a new version")
        if not answer.passing():
            break
        made = [release for release in github.releases_of(name) if run_mark in (release.get("body") or "")]
        if made:
            return made[0]
    raise Refused(github.failed(what, answer or Answer(None, {}, b"", "no try was left")) + ": nothing is published")


def upload(github, draft, file):
    """One file into the draft, under its name; where an upload fails in passing, what arrived of
    it is deleted before it is sent again."""
    url = draft["upload_url"].split("{", 1)[0] + "?name=" + urllib.parse.quote(file.name, safe="")
    what = f"uploading {file.name}"
    answer = None
    for number in github.attempts(what):
        answer = github.ask("POST", url, upload=file.path)
        answer.tries = number
        if answer.status == 201:
            return
        if not (answer.passing() or answer.invalid("already_exists")):
            break
        held = github.release(draft["id"]) or {"assets": []}
        for asset in held["assets"]:
            if asset["name"] == file.name:
                github.delete(f"deleting what arrived of {file.name}", f"releases/assets/{asset['id']}")
    raise Refused(github.failed(what, answer or Answer(None, {}, b"", "no try was left")) + ": nothing is published")


def settled(github, release_id, files, what):
    """The release read by id once every file is listed as uploaded, or as it is after the
    tries, for assets that GitHub lists late."""
    names = {file.name for file in files}
    held = None
    for _ in github.attempts(what):
        held = github.release(release_id)
        if held is None:
            raise Refused(f"{what}: the release {release_id} is gone: nothing is published; run the job again")
        uploaded = {asset["name"] for asset in held["assets"] if asset.get("state") == "uploaded"}
        if names <= uploaded:
            break
    return held


def verify_draft(github, draft_id, files, name):
    """The draft holds exactly the files, each uploaded, byte for byte: its assets."""
    held = settled(github, draft_id, files, f"reading the draft of {name}")
    wrong = differing(github, held, files)
    if wrong:
        raise Refused(f"the draft of {name} does not hold these files as they were made: {', '.join(wrong)}:"
                      " nothing is published; run the job again")
    return sorted((asset["id"], asset["name"], asset["size"]) for asset in held["assets"])


def check_tag_at(github, tag, commit):
    tagged = github.tag_commit(tag)
    if tagged is None:
        raise Refused(f"there is no tag {tag} in {github.repository}")
    if tagged != commit:
        raise Refused(f"tag {tag} has moved to {tagged} since {commit} was built: nothing is"
                      " published; release the tag as it is now")


def publish_draft(github, draft, tag, say):
    """Publishes the draft by id. Where the answer is lost or is a failure, the release is read
    again, so that the words say what is true."""
    what = f"publishing release {tag}"
    answer = github.call(what, "PATCH", github.endpoint(f"releases/{draft['id']}"), body={"draft": False})
    if answer.status == 200:
        return
    now = github.release(draft["id"])
    if now is not None and not now.get("draft"):
        say(f"release {tag}: the answer to the publishing was lost ({github.failed(what, answer)}); read again,"
            " the release is published")
        return
    if answer.invalid("already_exists"):
        raise Refused(f"GitHub refused to publish the draft {draft['id']} of {tag}: another release of {tag} is"
                      " published: nothing of this run is published")
    if answer.invalid(IMMUTABLE_TAG):
        raise Refused(f"tag {tag} was used by an immutable release that was deleted, and GitHub gives that tag to"
                      " no release again: nothing is published; release a new version")
    raise Refused(f"{github.failed(what, answer)}: the draft {draft['id']} is not published")


def check_published(github, release_id, tag, commit, prerelease, assets):
    """After publishing: the release read by id is published, at the commit, with the very files
    verified in the draft, and is the tag's only published release."""
    def wrong(what):
        return Refused(f"release {tag} is published, but {what}: look at its release page and its tag")

    now = github.release(release_id)
    if now is None:
        raise Refused(f"release {tag} was published and is gone: look at its release page")
    if now.get("draft") or not now.get("published_at") or now.get("tag_name") != tag:
        raise wrong(f"GitHub shows it as draft={now.get('draft')}, tag {now.get('tag_name')}")
    if bool(now.get("prerelease")) != prerelease:
        raise wrong(f"its prerelease flag is {now.get('prerelease')}")
    held = sorted((asset["id"], asset["name"], asset["size"]) for asset in now["assets"])
    if held != assets:
        raise wrong("its files are not those verified in its draft")
    tagged = github.tag_commit(tag)
    if tagged != commit:
        raise wrong(f"tag {tag} is at {tagged}, not at {commit}, the commit built")
    others = []
    for _ in github.attempts(f"listing the releases of {tag}"):
        published = [release["id"] for release in github.releases_of(tag) if not release.get("draft")]
        others = [release for release in published if release != release_id]
        if release_id in published or others:
            break
    if others:
        raise wrong(f"so are other releases of the tag ({', '.join(map(str, others))})")


def publish(github, files, tag, commit, prerelease=False, rehearsal=None, say=print):
    """Publishes `files` (objects with name, path and sha256; SHA256SUMS among them) as the
    release of `tag`, built from `commit`, through a draft of this run's own, never changing a
    published version. With `rehearsal`, a name that no version's tag takes, the files go into
    a draft of that name and stay there; no release of a version is touched."""
    name = rehearsal or tag
    title = f"roster rehearsal of {commit[:12]}" if rehearsal else f"roster {tag[1:]}"
    github.check_repository()
    if not rehearsal:
        check_tag_at(github, tag, commit)
    releases = github.releases_of(name)
    published = [release for release in releases if not release.get("draft")]
    if published:
        if rehearsal:
            raise Refused(f"release {name} is published, which no rehearsal does: delete it")
        wrong = differing(github, published[0], files)
        if wrong:
            raise Refused(f"release {tag} is published, and these files differ from its own: {', '.join(wrong)}:"
                          " a published version never changes; release a new version")
        say(f"release {tag} is published with these very files: nothing to do")
        return "unchanged"
    # Every draft of the name must be a run's before any is deleted.
    for release in releases:
        if not ours(release):
            raise Refused(foreign(release, name))
    for release in releases:
        delete_own_draft(github, release, name)
    if releases:
        say(f"release {name}: {len(releases)} draft(s) that runs left unfinished, deleted")
    draft = create_draft(github, name, title, commit, prerelease)
    for file in files:
        upload(github, draft, file)
    assets = verify_draft(github, draft["id"], files, name)
    others = [release["id"] for release in github.releases_of(name) if release["id"] != draft["id"]]
    if others:
        raise Refused(f"other releases of {name} ({', '.join(map(str, others))}) appeared beside this run's draft"
                      f" {draft['id']}: another run or a person is publishing it; nothing is published")
    if rehearsal:
        say(f"{name}: a draft for {commit} holds every file, byte for byte; nothing is published"
            " (doc/release-checklist.md says how to delete it)")
        return "rehearsed"
    check_tag_at(github, tag, commit)
    publish_draft(github, draft, tag, say)
    try:
        check_published(github, draft["id"], tag, commit, prerelease, assets)
    except Refused as refusal:
        if str(refusal).startswith(f"release {tag} "):
            raise
        raise Refused(f"release {tag} is published, but reading it again failed: {refusal}") from refusal
    say(f"release {tag}: published{' as a pre-release' if prerelease else ''}, with every file")
    return "published"
