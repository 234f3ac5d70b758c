# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Holds release/README.md, the map of the CI and release tooling, to the files: under each
heading that names a folder ("## ...: `release/check/`"), its table names every file of that
folder but the tests beside the modules, and no file that is not there."""

import os
import re
import subprocess

# The folders of the tooling, each mapped under a heading of its own.
FOLDERS = (".ci", "release", "release/make", "release/check", "release/publish")
HEADING = re.compile(r"^## .*: `([^`]+)/`$")
ROW = re.compile(r"^\| `([^`]+)` \|")
# Beside the modules, and named by the map's words rather than a row each.
UNMAPPED = re.compile(r".*_test\.py|__init__\.py|README\.md")


def mapped(text):
    """{folder: [file]} as the map's headings and table rows give them."""
    found, folder = {}, None
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading:
            folder = heading.group(1)
            found.setdefault(folder, [])
        elif line.startswith("## "):
            folder = None
        elif folder is not None and ROW.match(line):
            found[folder].append(ROW.match(line).group(1))
    return found


def folder_files(checkout, folder):
    """The files of `folder` (not of the folders in it), as git tracks them where the checkout is
    a repository of its own, and as they stand otherwise (an unpacked source package)."""
    top = subprocess.run(["git", "-C", checkout, "rev-parse", "--show-toplevel"], capture_output=True,
                         text=True, check=False)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(checkout):
        listed = subprocess.run(["git", "-C", checkout, "ls-files", "-z", "--", f"{folder}/"], capture_output=True,
                                check=True).stdout.decode().split("\0")
        names = [path[len(folder) + 1:] for path in listed if path and "/" not in path[len(folder) + 1:]]
    else:
        path = os.path.join(checkout, folder)
        names = [name for name in os.listdir(path) if os.path.isfile(os.path.join(path, name))]
    return sorted(name for name in names if not UNMAPPED.fullmatch(name))


def problems(text, files):
    """What the map gets wrong, for `files` ({folder: [file]}): [one line each]."""
    found = mapped(text)
    said = []
    for folder, names in files.items():
        if folder not in found:
            said.append(f"release/README.md has no heading for {folder}/")
            continue
        for name in sorted(set(names) - set(found[folder])):
            said.append(f"release/README.md does not map {folder}/{name}")
        for name in sorted(set(found[folder]) - set(names)):
            said.append(f"release/README.md maps {folder}/{name}, which is not there")
    for folder in sorted(set(found) - set(files)):
        said.append(f"release/README.md maps {folder}/, which is no folder of the tooling")
    return said
