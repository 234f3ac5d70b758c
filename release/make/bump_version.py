#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Makes a checkout the release commit of version X.Y.Z, as doc/release-checklist.md's step 5
has it: CHANGELOG.md's "## Unreleased" section becomes the entry "## X.Y.Z (DATE)",
project() in CMakeLists.txt and the manual page's .TH line name X.Y.Z (the page with DATE),
and every version that names a release in the README and doc/packaging.md (check_docs.py's
VERSIONED, the rule that docs.in_step holds them to) names X.Y.Z. Refuses, changing nothing,
a version that is not newer than the project's, a CHANGELOG.md with no Unreleased section, a
Z raised where that section names a new file (unless --no-new-files), and a machine without
mandoc. Then it runs check_docs.py on the result, as docs.in_step does.

    bump_version.py X.Y.Z [--date YYYY-MM-DD] [--no-new-files] [--checkout DIR]
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys

RELEASE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(RELEASE)
sys.path.insert(0, RELEASE)
# Imported without writing into the checkout.
sys.dont_write_bytecode = True
from refusal import Refused  # noqa: E402  pylint: disable=wrong-import-position
# As packaging/package_version.cmake reads it: the version ends its line.
PROJECT_LINE = re.compile(r"^project\(roster VERSION (\d+\.\d+\.\d+)$", re.M)
TITLE_LINE = re.compile(r'^(\.TH ROSTER 1 )(?:"[^"]*"|\S+)( "roster )[^"]*(")', re.M)


def version_key(version):
    return tuple(int(part) for part in version.split("."))


# A file's name or path, as CHANGELOG.md writes one in backquotes: `share/doc/roster/VERSION`,
# `glibc-VERSION-source.tar`; a version (`X.Y.Z-rc.N`) or a command is none.
FILE_NAMED = re.compile(r"`([^`\s]*/[^`\s]*|[\w.-]+\.(?:tar|gz|xz|zip|deb|txt|md|1))`")


def new_files(changelog):
    """The files that CHANGELOG.md's Unreleased section names and no older entry does."""
    unreleased, _, older = changelog.partition("\n## Unreleased\n")[2].partition("\n## ")
    return sorted(set(FILE_NAMED.findall(unreleased)) - set(FILE_NAMED.findall(older)))


def bumped(files, version, date, versioned, no_new_files=False):
    """{name: text} of the files as the release of `version` on `date` has them, from `files`
    ({name: text}); `versioned` is check_docs's VERSIONED. Where the documents name the
    project's version as a release's, they name `version`."""
    project = PROJECT_LINE.search(files["CMakeLists.txt"])
    if not project:
        raise Refused("CMakeLists.txt has no line that starts project(roster VERSION X.Y.Z and ends there")
    old = project.group(1)
    if not re.fullmatch(r"\d+\.\d+\.\d+", version) or version_key(version) <= version_key(old):
        raise Refused(f"{version} is no version X.Y.Z after the project's {old}")
    changelog = files["CHANGELOG.md"]
    headings = re.findall(r"^## .*$", changelog, re.M)
    if not headings or headings[0] != "## Unreleased":
        raise Refused("CHANGELOG.md has no '## Unreleased' section at its top: there is nothing to release")
    added = new_files(changelog)
    if added and version.split(".")[:2] == old.split(".")[:2] and not no_new_files:
        major, minor, _ = old.split(".")
        raise Refused(f"CHANGELOG.md's Unreleased section names new files ({', '.join(added)}), and a new file"
                      f" raises Y: {major}.{int(minor) + 1}.0, not {version} (or --no-new-files, where none is new)")
    changed = {
        "CHANGELOG.md": changelog.replace("\n## Unreleased\n", f"\n## {version} ({date})\n", 1),
        "CMakeLists.txt": PROJECT_LINE.sub(f"project(roster VERSION {version}", files["CMakeLists.txt"], count=1),
    }
    page, titles = TITLE_LINE.subn(lambda match: f"{match.group(1)}{date}{match.group(2)}{version}{match.group(3)}",
                                   files["doc/roster.1"], count=1)
    if not titles:
        raise Refused('doc/roster.1 has no line .TH ROSTER 1 DATE "roster VERSION"')
    changed["doc/roster.1"] = page
    for name in ("README.md", "doc/packaging.md"):
        text = files[name]
        # Each place that names the old version as a release's, whatever its form.
        spans = [match.span(1) if match.group(1) else match.span(2) for match in versioned.finditer(text)]
        for start, end in reversed(spans):
            if text[start:end] == old:
                text = text[:start] + version + text[end:]
        changed[name] = text
    return changed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("version")
    parser.add_argument("--date", default=datetime.date.today().isoformat())
    parser.add_argument("--checkout", default=CHECKOUT)
    parser.add_argument("--no-new-files", action="store_true",
                        help="the files that the Unreleased section names are none of them new")
    args = parser.parse_args()
    # The documents check compares the manual page with the README as mandoc renders it: without
    # mandoc it compares nothing, and a bump must not pass unchecked.
    mandoc = shutil.which("mandoc")
    if mandoc is None:
        sys.exit("bump: no mandoc here, which the documents check needs to compare the manual page with the"
                 " README (Debian: apt-get install mandoc): nothing is changed")
    sys.path.insert(0, os.path.join(args.checkout, "tests"))
    import check_docs  # pylint: disable=import-outside-toplevel

    names = ("CHANGELOG.md", "CMakeLists.txt", "doc/roster.1", "README.md", "doc/packaging.md")
    files = {}
    for name in names:
        with open(os.path.join(args.checkout, name), encoding="utf-8") as file:
            files[name] = file.read()
    try:
        datetime.date.fromisoformat(args.date)
        changed = bumped(files, args.version, args.date, check_docs.VERSIONED, args.no_new_files)
    except (Refused, ValueError) as refusal:
        sys.exit(f"bump: {refusal}")
    for name, text in changed.items():
        if text != files[name]:
            with open(os.path.join(args.checkout, name), "w", encoding="utf-8") as file:
                file.write(text)
    print(f"{', '.join(name for name in names if changed[name] != files[name])}: version {args.version}, {args.date}")
    # docs.in_step's check, on what was written; 77, "no mandoc to compare with", is no pass.
    run = subprocess.run([sys.executable, os.path.join(args.checkout, "tests", "check_docs.py"),
                          "--version", args.version, "--mandoc", mandoc, args.checkout], check=False)
    if run.returncode == check_docs.SKIPPED:
        sys.exit("bump: the documents check compared nothing: it found no mandoc")
    sys.exit(0 if run.returncode == 0 else 1)


if __name__ == "__main__":
    main()
