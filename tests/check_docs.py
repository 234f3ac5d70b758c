#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Holds the manual page to the README and the version to the build: every paragraph, list item
and table row of the README's Input and Exit status sections must stand word for word in the
page as mandoc renders it (one way only: the page may say more), the page's .TH line must name
the build's version, and the newest release entry of CHANGELOG.md must be headed
"## <that version> (YYYY-MM-DD)" with the page's date. Above it may stand one "## Unreleased"
section, the changes made since, which must say something; below it, the older releases'
entries, each of an older version and no later date. Every date is a day of the calendar, and
every version that names a release in the README and doc/packaging.md (VERSIONED: in a file's
name, a tag, X.Y.Z+unreleased or a pre-release) is the build's, as the release's version bump
(release/make/bump_version.py) rewrites them.

    check_docs.py --version X.Y.Z [--mandoc PATH] SOURCE_DIR

Exits with 77, which CTest counts as skipped, where there is no mandoc to render the page.
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys

SECTIONS = ("Input", "Exit status")
SKIPPED = 77
# The documents whose examples name the release's own files and tag.
VERSIONED_DOCUMENTS = ("README.md", os.path.join("doc", "packaging.md"))
# A version that names this release: in a file's name or the VERSION file's words (roster-X.Y.Z,
# roster_X.Y.Z, roster X.Y.Z), in a tag (vX.Y.Z), or as the versions between releases and before
# one (X.Y.Z+unreleased, X.Y.Z-rc.N, X.Y.Z~rc.N). A kernel's or a tool's version is none.
VERSIONED = re.compile(r"(?:(?<=\broster[-_ ])|(?<=\bv))(\d+\.\d+\.\d+)(?!\.?\d)"
                       r"|\b(\d+\.\d+\.\d+)(?=\+unreleased|[-~]rc\.\d)")


def versioned(text):
    """Each version in `text` that names a release: [(the words around it, the version)]."""
    found = []
    for match in VERSIONED.finditer(text):
        start = text.rfind("\n", 0, match.start()) + 1
        around = re.search(r"\S*$", text[start:match.start()]).group(0) + match.group(0)
        around += re.match(r"[^\s`'\"|,;)]*", text[match.end():]).group(0)
        found.append((around.lstrip("`(\"'"), match.group(1) or match.group(2)))
    return found


def words(text):
    return " ".join(text.split())


def readme_units(readme, section):
    """The section's paragraphs, list items and table rows (its header row left out), as plain
    words."""
    match = re.search(rf"^## {re.escape(section)}\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
    if not match:
        sys.exit(f"README.md has no section '## {section}'")
    units = []
    for block in re.split(r"\n\s*\n", match.group(1).strip()):
        lines = block.splitlines()
        if lines[0].startswith("|"):
            for row in lines[1:]:
                if not re.fullmatch(r"\|[-| :]+\|", row.strip()):
                    units.append(" ".join(cell.strip() for cell in row.strip("|").split("|")))
        elif lines[0].startswith("- "):
            units.extend(re.split(r"\n(?=- )", block))
        else:
            units.append(block)
    return [words(re.sub(r"^- ", "", unit).replace("`", "")) for unit in units]


def calendar_day(text):
    """Whether YYYY-MM-DD is a day of the calendar (2026-02-30 is not)."""
    try:
        datetime.date.fromisoformat(text)
    except ValueError:
        return False
    return True


def version_key(version):
    return tuple(int(part) for part in version.split("."))


def release_order(entries):
    """The problems of the release entries [(version, date)], newest first: each of an older
    version than the one above it, and of no later date."""
    problems = []
    for (newer, newer_date), (older, older_date) in zip(entries, entries[1:]):
        if version_key(older) >= version_key(newer):
            problems.append(f"CHANGELOG.md's entry {older} stands below {newer}: the entries go newest first")
        elif older_date > newer_date:
            problems.append(f"CHANGELOG.md's entry {older} is dated {older_date}, after {newer}'s {newer_date}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--mandoc", default=shutil.which("mandoc"))
    parser.add_argument("source_dir")
    args = parser.parse_args()
    page_path = os.path.join(args.source_dir, "doc", "roster.1")
    with open(os.path.join(args.source_dir, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    with open(page_path, encoding="utf-8") as file:
        page = file.read()
    with open(os.path.join(args.source_dir, "CHANGELOG.md"), encoding="utf-8") as file:
        changelog = file.read()

    problems = []
    # The date may stand in double quotes, as man(7) allows any argument to.
    title = re.search(r'^\.TH ROSTER 1 (?:"([^"]*)"|(\S+)) "roster ([^"]*)"', page, re.M)
    date = (title.group(1) if title.group(1) is not None else title.group(2)) if title else None
    if not title:
        problems.append('doc/roster.1 has no .TH line of the form .TH ROSTER 1 DATE "roster VERSION"')
    elif title.group(3) != args.version:
        problems.append(f"doc/roster.1 names version {title.group(3)} in its .TH line, not {args.version}")
    if date is not None and not re.fullmatch(r"\d{4}-\d{2}-\d{2}", date):
        problems.append(f"doc/roster.1 is dated '{date}' in its .TH line, not YYYY-MM-DD as CHANGELOG.md is")
        date = None
    elif date is not None and not calendar_day(date):
        problems.append(f"doc/roster.1 is dated {date} in its .TH line, which is no day of the calendar")
    # The Debian changelog is made from the newest section, which is the version built, dated,
    # or the changes since it under "## Unreleased": another heading, such as
    # "## 1.0.1 (unreleased)", would say nothing that a package could carry.
    sections = re.findall(r"^(## .*)\n((?:(?!## ).*\n?)*)", changelog, re.M)
    if sections and sections[0][0] == "## Unreleased":
        if not sections[0][1].strip():
            problems.append("the '## Unreleased' section of CHANGELOG.md says nothing: it holds"
                            " the changes made since the last release, or is not there")
        sections = sections[1:]
    latest = sections[0][0] if sections else None
    heading = re.fullmatch(r"## (\S+) \((\d{4}-\d{2}-\d{2})\)", latest) if latest else None
    if not heading or heading.group(1) != args.version:
        problems.append(f"the newest entry of CHANGELOG.md below any '## Unreleased' is not headed"
                        f" '## {args.version} (YYYY-MM-DD)': {latest or 'no entry'}")
    elif date is not None and date != heading.group(2):
        problems.append(f"doc/roster.1 is dated {date} in its .TH line, and the newest"
                        f" entry of CHANGELOG.md {heading.group(2)}")
    # Every entry below is a release's, each of an older version on no later day.
    entries = []
    for section, _ in sections:
        entry = re.fullmatch(r"## (\d+\.\d+\.\d+) \((\d{4}-\d{2}-\d{2})\)", section)
        if not entry:
            if section != latest:
                problems.append(f"CHANGELOG.md's section '{section}' is no release entry, '## X.Y.Z (YYYY-MM-DD)'")
            continue
        if not calendar_day(entry.group(2)):
            problems.append(f"CHANGELOG.md's entry {entry.group(1)} is dated {entry.group(2)}, which is no day"
                            " of the calendar")
        entries.append(entry.groups())
    problems.extend(release_order(entries))
    # The release files, tags and versions that the documents name are the version's.
    for document in VERSIONED_DOCUMENTS:
        with open(os.path.join(args.source_dir, document), encoding="utf-8") as file:
            named = versioned(file.read())
        # Each names the release's files: a rule that finds none there has checked nothing.
        if not named:
            problems.append(f"{document} names no release file or tag of any version: nothing to check")
        for name, version in named:
            if version != args.version:
                problems.append(f"{document} names {name}, of {version}, where the version is {args.version}")

    if not args.mandoc:
        for problem in problems:
            print(problem)
        print("no mandoc here: the page was not compared with the README")
        sys.exit(1 if problems else SKIPPED)
    rendered = subprocess.run([args.mandoc, "-T", "ascii", "-O", "width=1000", page_path],
                              capture_output=True, check=True, text=True).stdout
    # Bold and underlined letters come as overstrikes: the letter, a backspace, the letter.
    rendered = words(re.sub(r".\x08", "", rendered))
    for section in SECTIONS:
        for unit in readme_units(readme, section):
            if unit not in rendered:
                problems.append(f"README '{section}' says what the page does not: {unit}")

    for problem in problems:
        print(problem)
    print("in step" if not problems else f"{len(problems)} differences")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
