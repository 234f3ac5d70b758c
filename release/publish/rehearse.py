#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""A tag's release, or a rehearsal, run here from end to end on Debian as the release workflow
runs it, with the project's local GitHub server (github_server.py) in GitHub's place: in a
clean clone of the commit checked out, the tag is checked (release/make/assets --check-tag), this
Debian's release files are made and checked (release/make/assets) with stand-ins for the macOS and
Windows ones (release/make/stand-ins), the whole set is checked (release/publish/publish --check), published with
the real gh, the tag at the commit (release/publish/publish), downloaded again with gh and checked
against its SHA256SUMS (sha256sum --check). Nothing leaves the machine. With no TAG it
rehearses: the files stop in a draft of their own, rehearsal-<commit>.

It needs what release/make/assets needs (which installs it as root), gh, openssl and sha256sum. About
a minute on 8 cores, most of it in release/make/assets. A tag's rehearsal needs
ROSTER_PACKAGE_CONTACT, the maintainer, as its release does. Its scratch folder is deleted unless
--keep is given.

    python3 release/publish/rehearse.py [--keep] [TAG]
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

RELEASE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(RELEASE)
sys.path.insert(0, RELEASE)
# The checkout's modules, imported without writing into it.
sys.dont_write_bytecode = True
# pylint: disable=wrong-import-position
import versions  # noqa: E402
from check.notices import upload_name  # noqa: E402
from check.release_set import SUMS  # noqa: E402
from publish import github_server  # noqa: E402

# The packages' maintainer where no tag is rehearsed: a name kept from reaching anyone, as a
# build that is no release may have. A tag's rehearsal, like its release, takes the real one
# from ROSTER_PACKAGE_CONTACT.
CONTACT = "Release Rehearsal <release-rehearsal@roster.invalid>"
# release/make/assets builds four programs and packs each; the rest are quick.
ASSETS_SECONDS = 3600
STEP_SECONDS = 600


def step(what, command, environment, cwd, seconds=STEP_SECONDS, capture=False):
    """Runs one step, saying what it is; stops the rehearsal where it fails."""
    print(f"=== {what}", flush=True)
    try:
        run = subprocess.run(command, cwd=cwd, env=environment, check=False, timeout=seconds,
                             capture_output=capture, text=capture)
    except subprocess.TimeoutExpired:
        sys.exit(f"rehearse: {what}: no end in {seconds} s")
    if run.returncode != 0:
        if capture:
            print(run.stdout, run.stderr, sep="", end="")
        sys.exit(f"rehearse: {what} failed, exit status {run.returncode}")
    return run.stdout if capture else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder, and say where")
    parser.add_argument("tag", nargs="?", default="")
    args = parser.parse_args()
    if args.tag and not os.environ.get("ROSTER_PACKAGE_CONTACT"):
        sys.exit("rehearse: a tag's packages name their real maintainer, as its release does: set"
                 ' ROSTER_PACKAGE_CONTACT="Name <address>"')
    missing = [tool for tool in ("git", "gh", "openssl", "sha256sum", "bash") if shutil.which(tool) is None]
    if missing:
        sys.exit(f"rehearse: no {' or '.join(missing)} here (Debian: apt-get install git gh openssl coreutils)")
    python = checks_python()
    work = tempfile.mkdtemp(prefix="roster-rehearsal.")
    try:
        rehearse(args.tag, work, python)
    finally:
        if args.keep:
            print(f"rehearse: kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def checks_python():
    """The Python that the release checks run with: this one, or the system's, whichever has
    pyelftools and python-debian, which Debian installs for its own Python where pyenv may put
    another first."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(candidate) and subprocess.run([candidate, "-c", "import elftools, debian"], capture_output=True,
                                                        check=False, timeout=60).returncode == 0:
            return candidate
    sys.exit(f"rehearse: neither {sys.executable} nor /usr/bin/python3 has pyelftools and python-debian, which"
             " the release checks need (Debian: apt-get install python3-pyelftools python3-debian)")


def rehearse(tag, work, python):
    source = os.path.join(work, "checkout")
    subprocess.run(["git", "clone", "-q", "--no-hardlinks", CHECKOUT, source], check=True, timeout=STEP_SECONDS)
    commit = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True, text=True,
                            check=True, timeout=60).stdout.strip()
    # A clone holds the commit alone: what is not committed here is not rehearsed.
    uncommitted = subprocess.run(["git", "-C", CHECKOUT, "status", "--porcelain"], capture_output=True, text=True,
                                 check=True, timeout=60).stdout.splitlines()
    if uncommitted:
        print(f"rehearse: rehearses the commit {commit[:12]}, HEAD; the {len(uncommitted)} uncommitted changes here"
              " are not in it", flush=True)
    with github_server.GitHubServer(work) as server:
        server.tags[tag or "main"] = commit
        environment = dict(os.environ, GITHUB_REPOSITORY=server.repository, GITHUB_SERVER_URL=f"https://{server.host}",
                           ROSTER_PACKAGE_CONTACT=os.environ.get("ROSTER_PACKAGE_CONTACT") or CONTACT,
                           ROSTER_PYTHON=python)
        for name in ("GITHUB_REF_TYPE", "GITHUB_REF_NAME", "GH_TOKEN", "GITHUB_TOKEN"):
            environment.pop(name, None)
        if tag:
            environment.update(GITHUB_REF_TYPE="tag", GITHUB_REF_NAME=tag)
        checked = step("the tag names the version", ["bash", "release/make/assets", "--check-tag", "build/tag"],
                       environment, source, capture=True)
        print(checked, end="")
        if checked.strip() != f"tag={tag}":
            sys.exit(f"rehearse: release/make/assets --check-tag said {checked.strip()!r}, not 'tag={tag}'")
        made = os.path.join(work, "made")
        step("this Debian's release files, made and checked", ["bash", "release/make/assets", made], environment, source,
             seconds=ASSETS_SECONDS)
        # The tag's version, as its files carry it, or, for a rehearsal, the clone's.
        version = subprocess.run([python, "release/versions.py", "tag", tag] if tag else
                                 ["cmake", "-P", "packaging/package_version.cmake"], cwd=source, capture_output=True,
                                 text=True, check=True, timeout=60).stdout.strip()
        dist = os.path.join(source, "dist")
        step("the whole set, with stand-ins for macOS and Windows", ["bash", "release/make/stand-ins", made, dist, version],
             environment, source)
        step("the files checked, SHA256SUMS written", ["bash", "release/publish/publish", "--check", "dist", tag],
             environment, source)
        environment.update(server.environment(os.path.join(work, "gh")), ROSTER_RELEASE_COMMIT=commit)
        publish = ["bash", "release/publish/publish", "dist", tag] if tag else ["bash", "release/publish/publish", "--rehearse", "dist", ""]
        step(f"published to the local GitHub at {server.host}", publish, environment, source)
        downloaded = os.path.join(work, "downloaded")
        os.makedirs(downloaded)
        step("downloaded again", ["gh", "release", "download", tag or versions.rehearsal_name(commit), "--dir",
                                  downloaded], environment, source)
        step("checked against SHA256SUMS", ["sha256sum", "--check", "--strict", "SHA256SUMS"], environment,
             downloaded)
        # Each file as it went up: a rehearsal's under the names that GitHub keeps, with sums of
        # its own, which sha256sum has read above.
        names = sorted(os.listdir(downloaded))
        sent = {(upload_name(name) if not tag else name): name for name in os.listdir(dist)
                if tag or name != SUMS}
        if set(names) - {SUMS} != set(sent) - {SUMS}:
            sys.exit(f"rehearse: downloaded {', '.join(names)}, where {', '.join(sorted(sent))} were published")
        for name, made_name in sent.items():
            with open(os.path.join(downloaded, name), "rb") as ours, open(os.path.join(dist, made_name), "rb") as theirs:
                if hashlib.sha256(ours.read()).digest() != hashlib.sha256(theirs.read()).digest():
                    sys.exit(f"rehearse: {name} came back other than it went up")
        done = "published" if tag else f"put in the draft {versions.rehearsal_name(commit)}"
        print(f"rehearse: {tag or 'a rehearsal'} of {commit[:12]}: {len(names)} files {done} on the local server,"
              " downloaded again and checked, byte for byte")


if __name__ == "__main__":
    main()
