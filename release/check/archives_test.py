#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The rules that every archive of the release keeps, each fault seeded into an archive made
here in memory; the readers of .tar.gz and .zip. tar_of and entries_of are the .deb tests'
fixtures too.
"""

import io
import os
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
from check import archives  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402

TOP = "roster-1.0.0-Linux-x86_64"


def tar_of(members, gzip=True):
    """A tar archive from (name, kind, mode, uid) rows, as bytes."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz" if gzip else "w") as archive:
        for name, kind, mode, uid in members:
            info = tarfile.TarInfo(name)
            info.mode, info.uid, info.gid = mode, uid, uid
            body = b""
            if kind == "folder":
                info.type = tarfile.DIRTYPE
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, "elsewhere"
            elif kind == "hard link":
                info.type, info.linkname = tarfile.LNKTYPE, members[0][0]
            else:
                body = b"bytes of " + name.encode()
                info.size = len(body)
            archive.addfile(info, io.BytesIO(body))
    return data.getvalue()


def entries_of(members):
    with tarfile.open(fileobj=io.BytesIO(tar_of(members))) as archive:
        return archives.tar_entries(archive, "the archive")


SOUND_ARCHIVE = [
    (f"{TOP}/bin/roster", "file", 0o755, 0),
    (f"{TOP}/share/man/man1/roster.1.gz", "file", 0o644, 0),
    (f"{TOP}/share/doc/roster/LICENSE", "file", 0o644, 0),
    # A folder named bin elsewhere holds no program: its files are plain.
    (f"{TOP}/share/doc/roster/bin/notes", "file", 0o644, 0),
]


def with_row(rows, index, row):
    rows = list(rows)
    rows[index] = row
    return rows


def named(entries, index, names):
    """Entries with entry `index` given these owner names, its ids left as they are."""
    entries[index].names = names
    return entries



class ProgramArchiveTest(unittest.TestCase):
    def check(self, rows):
        entries = rows if rows and isinstance(rows[0], archives.Entry) else entries_of(rows)
        archives.check_program_archive(entries, "the archive", TOP, {"bin/roster"})

    def test_sound_archive_passes(self):
        self.check(SOUND_ARCHIVE)
        self.check(SOUND_ARCHIVE + [(f"{TOP}/bin", "folder", 0o755, 0)])
        self.check(named(entries_of(SOUND_ARCHIVE), 0, ("root", "root")))

    def test_refuses_each_fault(self):
        cases = [
            # why: under umask 077 a file came out for its owner alone
            ("an entry 0600", with_row(SOUND_ARCHIVE, 1, (f"{TOP}/share/man/man1/roster.1.gz", "file", 0o600, 0)),
             "has mode 0600"),
            # why: a folder that its group may write lets another user change what is installed
            ("a folder 0775", SOUND_ARCHIVE + [(f"{TOP}/bin", "folder", 0o775, 0)], "has mode 0775"),
            # why: unpacked as root, a setuid or setgid program runs as root for every user
            ("a setuid program", with_row(SOUND_ARCHIVE, 0, (f"{TOP}/bin/roster", "file", 0o4755, 0)),
             "has mode 4755"),
            ("a setgid program", with_row(SOUND_ARCHIVE, 0, (f"{TOP}/bin/roster", "file", 0o2755, 0)),
             "has mode 2755"),
            ("a sticky folder", SOUND_ARCHIVE + [(f"{TOP}/bin", "folder", 0o1755, 0)], "has mode 1755"),
            # why: a program without its execute bits cannot be run
            ("the program 0644", with_row(SOUND_ARCHIVE, 0, (f"{TOP}/bin/roster", "file", 0o644, 0)),
             "has mode 0644"),
            # why: unpacked as root, the file would belong to a user of that number
            ("an entry not root's", with_row(SOUND_ARCHIVE, 2, (f"{TOP}/share/doc/roster/LICENSE", "file", 0o644, 1000)),
             "owned by 1000/1000"),
            # why: GNU tar run as root takes the owner by name where the name exists: installed,
            # the program was nobody's
            ("root's by id, nobody's by name", named(entries_of(SOUND_ARCHIVE), 0, ("nobody", "staff")),
             "owned by the names nobody/staff"),
            ("root's by id, another group's by name", named(entries_of(SOUND_ARCHIVE), 1, ("root", "staff")),
             "owned by the names root/staff"),
            # why: a link in an archive may point anywhere once unpacked into a prefix
            ("a symlink", SOUND_ARCHIVE + [(f"{TOP}/bin/link", "symlink", 0o777, 0)], "is a symlink"),
            ("a hard link", SOUND_ARCHIVE + [(f"{TOP}/bin/again", "hard link", 0o755, 0)], "is a hard link"),
            # why: unpacked with --strip-components=1, a second folder spills into the prefix
            ("a second top folder", SOUND_ARCHIVE + [("other/README", "file", 0o644, 0)],
             "not in its one top folder"),
            # why: a name that begins with the top folder's is another folder, which spills too
            ("a second top folder that begins as the first", SOUND_ARCHIVE + [(f"{TOP}x/README", "file", 0o644, 0)],
             "not in its one top folder"),
            ("a top folder of another name", [(n.replace(TOP, "roster"), k, m, u) for n, k, m, u in SOUND_ARCHIVE],
             "not in its one top folder"),
            ("a name that climbs out", SOUND_ARCHIVE + [(f"{TOP}/../evil", "file", 0o644, 0)],
             "not in its one top folder"),
            # why: tar unpacks the later of two entries of a name, which no check of the first has read
            ("an entry twice", SOUND_ARCHIVE + [SOUND_ARCHIVE[0]], "is in it twice"),
            ("no program", SOUND_ARCHIVE[1:], "holds no"),
            ("nothing at all", [], "holds nothing"),
        ]
        for name, rows, wanted in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    self.check(rows)
                self.assertIn(wanted, str(refusal.exception))

    def test_zip(self):
        def zip_of(names):
            data = io.BytesIO()
            with zipfile.ZipFile(data, "w") as archive:
                for name in names:
                    archive.writestr(name, b"bytes")
            return data

        top = "roster-1.0.0-Windows-x86_64"
        with zipfile.ZipFile(zip_of([f"{top}/roster.exe", f"{top}/LICENSE"])) as archive:
            self.assertEqual(len(archive.infolist()), 2)
        with tempfile.TemporaryDirectory() as work:
            for names, refused in (([f"{top}/roster.exe", f"{top}/LICENSE"], None),
                                   ([f"{top}/roster.exe", "other/LICENSE"], "not in its one top folder"),
                                   ([f"{top}/LICENSE"], "holds no")):
                with self.subTest(names=names):
                    path = os.path.join(work, f"{top}.zip")
                    with open(path, "wb") as file:
                        file.write(zip_of(names).getvalue())
                    entries = archives.read_zip(path)
                    if refused is None:
                        archives.check_program_archive(entries, "zip", top, {"roster.exe"})
                        continue
                    with self.assertRaises(Refused) as refusal:
                        archives.check_program_archive(entries, "zip", top, {"roster.exe"})
                    self.assertIn(refused, str(refusal.exception))


if __name__ == "__main__":
    testing.main()
