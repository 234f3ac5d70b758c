# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The .deb packages, read whole by python-debian (debian.debfile): their control fields,
their files as Debian asks them to be, and a changelog (read by debian.changelog) that says
what CHANGELOG.md's newest section says."""

import gzip
import os
import re

from check.archives import check_owner, mode_text, tar_entries
from refusal import Refused

# What a .deb must hold.
DEB_FILES = ("./usr/bin/roster", "./usr/share/man/man1/roster.1.gz",
             "./usr/share/doc/roster/copyright", "./usr/share/doc/roster/changelog.gz")


def read_deb(path, what=None):
    """A .deb's control fields and its files, each read to its end: ({field: value}, [Entry])."""
    what = what or os.path.basename(path)
    try:
        from debian import debfile  # pylint: disable=import-outside-toplevel
    except ImportError as error:
        raise Refused(f"{what}: reading a .deb needs python-debian (Debian: python3-debian)") from error
    try:
        package = debfile.DebFile(path)
        fields = dict(package.debcontrol())
        entries = tar_entries(package.data.tgz(), what)
    except (debfile.DebError, debfile.ArError, OSError, EOFError, KeyError, ValueError) as error:
        raise Refused(f"{what}: no whole .deb, cut short or damaged ({' '.join(str(error).split())})") from error
    return fields, entries


def check_deb(entries, what):
    """A .deb's files as Debian asks: root's, folders and the program 0755, every other file
    0644, nothing but files and folders, and the program, its page and Debian's documents."""
    names = set()
    for entry in entries:
        if entry.kind not in ("file", "folder"):
            raise Refused(f"{what}: {entry.name} is a {entry.kind}")
        check_owner(entry, what)
        wanted = 0o755 if entry.kind == "folder" or entry.name.startswith("./usr/bin/") else 0o644
        if entry.mode != wanted:
            raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not {mode_text(wanted)}")
        names.add(entry.name)
    for path in DEB_FILES:
        if path not in names:
            raise Refused(f"{what} holds no {path}")


def check_fields(fields, what, version, arch):
    """A .deb of roster, of the Debian `version` and for `arch`."""
    wanted = {"Package": "roster", "Version": version, "Architecture": arch}
    for field, value in wanted.items():
        if fields.get(field) != value:
            raise Refused(f"{what}: its {field} is {fields.get(field)!r}, not {value!r}")


def changelog_entry_words(changelog_md):
    """The words of CHANGELOG.md's newest section, its list marks and backquotes taken off, as
    the Debian changelog is made from them."""
    sections = re.split(r"^## .*\n", changelog_md, flags=re.M)
    if len(sections) < 2:
        raise Refused("CHANGELOG.md has no section headed '## '")
    body = re.sub(r"^- ", "", sections[1], flags=re.M).replace("`", "")
    return body.split()


def check_deb_changelog(entries, what, changelog_md):
    """The .deb's changelog says what CHANGELOG.md's newest section says, word for word."""
    from debian import changelog  # pylint: disable=import-outside-toplevel

    packed = {entry.name: entry for entry in entries}.get("./usr/share/doc/roster/changelog.gz")
    if packed is None or packed.data is None:
        raise Refused(f"{what} holds no ./usr/share/doc/roster/changelog.gz")
    try:
        text = gzip.decompress(packed.data).decode("utf-8")
    except (OSError, EOFError, UnicodeDecodeError) as error:
        raise Refused(f"{what}: its changelog.gz is no whole gzip file of UTF-8 text ({error})") from error
    try:
        newest = changelog.Changelog(text, strict=True)[0]
    except (changelog.ChangelogParseError, IndexError) as error:
        raise Refused(f"{what}: its changelog is no Debian changelog ({' '.join(str(error).split())})") from error
    words = " ".join(re.sub(r"^  \* ", "", line) for line in newest.changes()).split()
    wanted = changelog_entry_words(changelog_md)
    if words != wanted:
        index = next((i for i, (a, b) in enumerate(zip(words, wanted)) if a != b), min(len(words), len(wanted)))
        said = " ".join(words[index:index + 6]) or "nothing more"
        meant = " ".join(wanted[index:index + 6]) or "nothing more"
        raise Refused(f"{what}: its changelog does not say what CHANGELOG.md's newest section says: at word"
                      f" {index + 1}, '{said}' where '{meant}'")
