#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The publish command: DIR's files checked as the release set of the tag's version (or, with
no tag, a rehearsal's, the checkout's), SHA256SUMS written over them, and then, unless
--check, published through publishing.py: as the tag's release, or, for a rehearsal, into a
draft of its own under names that GitHub keeps.

    publish.py [--check | --rehearse] DIR [TAG]   (gh, with GH_TOKEN, GH_REPO and
                                                   ROSTER_RELEASE_COMMIT, to publish;
                                                   ROSTER_PUBLISH_LIMIT, seconds, in place of publishing.LIMIT)
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

# Its modules come from the checkout, which no check may write into.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
import versions  # noqa: E402
from check import release_set  # noqa: E402
from check.notices import upload_name  # noqa: E402
from check.release_set import SUMS  # noqa: E402
from publish import publishing  # noqa: E402
from refusal import Refused, exit_on_refusal  # noqa: E402


class ReleaseFile:
    """A file to publish: its name as uploaded, where it is, and its SHA-256."""

    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.sha256 = publishing.sha256(path)


def sums_text(files):
    """SHA256SUMS, as sha256sum writes it, for [ReleaseFile]."""
    return "".join(f"{file.sha256}  {file.name}\n" for file in files)


def check_set(folder, version):
    """Every file of the release set in `folder`, each read whole once: [ReleaseFile]."""
    names = release_set.check_release_set(sorted(os.listdir(folder)), version)
    read = {name: release_set.check_release_file(os.path.join(folder, name), name, version) for name in names}
    release_set.check_static_set(folder, names, version, read)
    return [ReleaseFile(name, os.path.abspath(os.path.join(folder, name))) for name in names]


def publish_command(args):
    rehearse = args.rehearse or not args.tag
    if not args.check and not args.rehearse and not args.tag:
        raise Refused("no tag to publish: a release is made for a tag, v<version> or v<version>-rc.<n>")
    version = versions.tag_version(args.tag) if args.tag else versions.checkout_version()
    sums_path = os.path.join(args.dir, SUMS)
    if os.path.exists(sums_path):
        os.remove(sums_path)
    files = check_set(args.dir, version)
    with open(sums_path, "w", encoding="ascii") as file:
        file.write(sums_text(files))
    print(f"{'rehearsal' if not args.tag else 'release ' + args.tag}: {len(files)} files of {version},"
          f" each read whole, and {SUMS}")
    if args.check:
        return
    commit = os.environ.get("ROSTER_RELEASE_COMMIT", "")
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise Refused(f'ROSTER_RELEASE_COMMIT is "{commit}", not the commit built')
    if not os.environ.get("GH_REPO"):
        raise Refused("GH_REPO names no repository")
    limit = os.environ.get("ROSTER_PUBLISH_LIMIT") or str(publishing.LIMIT)
    try:
        gh = publishing.Gh(float(limit))
    except ValueError as error:
        raise Refused(f"ROSTER_PUBLISH_LIMIT is {limit!r}, no number of seconds") from error
    if not rehearse:
        prerelease = bool(versions.tag_version(args.tag, "prerelease"))
        publishing.publish(gh, files + [ReleaseFile(SUMS, os.path.abspath(sums_path))], args.tag, commit, prerelease)
        return
    # A rehearsal's files go up under names that GitHub keeps as they are, with their sums.
    with tempfile.TemporaryDirectory() as staged:
        renamed = []
        for file in files:
            path = os.path.join(staged, upload_name(file.name))
            shutil.copyfile(file.path, path)
            renamed.append(ReleaseFile(upload_name(file.name), path))
        with open(os.path.join(staged, SUMS), "w", encoding="ascii") as sums:
            sums.write(sums_text(renamed))
        publishing.publish(gh, renamed + [ReleaseFile(SUMS, os.path.join(staged, SUMS))],
                           versions.rehearsal_name(commit), commit, rehearsal=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--check", action="store_true")
    modes.add_argument("--rehearse", action="store_true")
    parser.add_argument("dir")
    parser.add_argument("tag", nargs="?", default="")
    exit_on_refusal(publish_command, parser.parse_args())


if __name__ == "__main__":
    main()
