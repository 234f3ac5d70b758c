# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The source package, roster-X.Y.Z.tar.gz, against the commit it is made from: git's own
list of that commit's files, with their modes and blob ids."""

import hashlib
import os
import subprocess

from check.archives import check_owner, check_top, mode_text
from refusal import Refused


def git(repository, *arguments):
    """git's output, or a refusal in git's own words."""
    run = subprocess.run(["git", "-C", repository, *arguments], capture_output=True, check=False)
    if run.returncode != 0:
        raise Refused(f"git {arguments[0]} in {repository}: {' '.join(run.stderr.decode(errors='replace').split())}")
    return run.stdout


def git_tree(repository, commit="HEAD"):
    """The files of a commit: path -> (git's mode, "100644", "100755" or "120000", and the
    blob's id), whatever bytes the paths hold."""
    listing = git(repository, "ls-tree", "-r", "-z", "--full-tree", commit)
    tree = {}
    for line in listing.split(b"\0"):
        if line:
            info, _, path = line.partition(b"\t")
            mode, kind, blob = info.split(b" ")
            if kind == b"blob":  # a submodule's commit is not in git's archive
                tree[os.fsdecode(path)] = (mode.decode(), blob.decode())
    return tree


def blob_id(data, like):
    """git's id for a blob of these bytes, by the hash of the id `like`: SHA-1, or SHA-256 in
    a repository of that format, whose ids are 64 digits long."""
    digest = hashlib.sha256 if len(like) == 64 else hashlib.sha1
    return digest(b"blob %d\0" % len(data) + data).hexdigest()


def check_source_package(entries, what, top, tree):
    """The source package: exactly the files of `tree` under the one top folder `top`, each
    root's, of git's kind and mode (0755 where git has it executable, a symlink where git
    has one) and holding the commit's very bytes, and folders 0755."""
    check_top(entries, what, top)
    packed = {}
    for entry in entries:
        check_owner(entry, what)
        if entry.kind == "folder":
            if entry.mode != 0o755:
                raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not 0755")
            continue
        packed[entry.name.partition("/")[2]] = entry
    missing = sorted(set(tree) - set(packed))
    extra = sorted(set(packed) - set(tree))
    if missing or extra:
        raise Refused(f"{what} holds {len(packed)} files where git tracks {len(tree)}; not tracked:"
                      f" {extra[:5]}; not packed: {missing[:5]}")
    for path, (mode, blob) in sorted(tree.items()):
        entry = packed[path]
        kind, wanted = {"100755": ("file", 0o755), "120000": ("symlink", None)}.get(mode, ("file", 0o644))
        if entry.kind != kind:
            raise Refused(f"{what}: {entry.name} is a {entry.kind}, where git has a {kind}")
        if wanted is not None and entry.mode != wanted:
            raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not {mode_text(wanted)}")
        if entry.data is None or blob_id(entry.data, blob) != blob:
            raise Refused(f"{what}: {entry.name} is not the commit's {path} (blob {blob[:12]}), byte for byte")
