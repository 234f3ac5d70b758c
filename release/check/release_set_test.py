#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The release's files as `release/publish/publish --check` reads them: the set that a version
promises and what is read inside each file, each fault seeded into files made here as the
release's tools make them; and the folder that is uploaded. make_release_set is the
publishing tests' fixture too.
"""

import importlib.util
import io
import lzma
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
# pylint: disable=wrong-import-position
import versions  # noqa: E402
from check import release_set  # noqa: E402
from check.notices import upload_name  # noqa: E402
from notices_test import GLIBC_SOURCE, glibc_source, static_docs, tar_gz  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402

# The .debs are read by python-debian, and made by dpkg-deb.
DEBS = bool(shutil.which("dpkg-deb") and importlib.util.find_spec("debian"))
NO_DEBS = "no dpkg-deb or python-debian here (Debian: dpkg, python3-debian): the .deb cases are not tried"


def make_deb(path, version, arch):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "DEBIAN"))
        os.makedirs(os.path.join(root, "usr", "bin"))
        with open(os.path.join(root, "usr", "bin", "roster"), "wb") as file:
            file.write(f"the program of {version} for {arch}".encode())
        with open(os.path.join(root, "DEBIAN", "control"), "w", encoding="ascii") as file:
            file.write(f"Package: roster\nVersion: {version}\nArchitecture: {arch}\n"
                       "Maintainer: A <a@roster.dev>\nDescription: a test\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, path], check=True, capture_output=True)


def make_release_set(folder, version, debs=True):
    """The release's files for `version` and its glibc source, each holding what its kind
    must, with bytes of its own; the .debs, made by dpkg-deb, only where `debs`."""
    os.makedirs(folder, exist_ok=True)
    for arch in release_set.DEB_ARCHITECTURES if debs else ():
        make_deb(os.path.join(folder, f"roster_{version}_{arch}.deb"), versions.debian_version(version), arch)
    for platform in release_set.PROGRAM_ARCHIVES:
        top = f"roster-{version}-{platform}"
        tar_gz(os.path.join(folder, f"{top}.tar.gz"),
               {f"{top}/bin/roster": f"the program for {platform}".encode(),
                f"{top}/share/doc/roster/VERSION": f"roster {version}\n".encode(),
                **(static_docs(top) if platform.startswith("Linux") else {})})
    glibc_source(os.path.join(folder, GLIBC_SOURCE))
    top = f"roster-{version}-Windows-x86_64"
    with zipfile.ZipFile(os.path.join(folder, f"{top}.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(f"{top}/roster.exe", b"the program for Windows")
        archive.writestr(f"{top}/VERSION", f"roster {version}\n")
        archive.writestr(f"{top}/RUNTIME-TERMS.txt", "Microsoft's \"Distributable Code\" terms.\n")
    tar_gz(os.path.join(folder, f"roster-{version}.tar.gz"),
           {f"roster-{version}/CMakeLists.txt": b"project(roster)\n"})



class ReleaseSetTest(unittest.TestCase):
    def test_the_promised_files(self):
        promised = release_set.promised_files("1.2.3")
        whole = promised + [GLIBC_SOURCE]
        self.assertEqual(release_set.check_release_set(whole + ["SHA256SUMS"], "1.2.3"), whole)
        cases = [
            ("a file too many", whole + ["notes.txt"], "notes.txt is no file"),
            ("a file too few", whole[1:], f"promises {promised[0]}"),
            # why: the Windows zip is made on another runner, whose job may hand nothing on
            ("no Windows zip", [name for name in whole if not name.endswith(".zip")],
             "promises roster-1.2.3-Windows-x86_64.zip"),
            ("a file of another version", promised[:-1] + [GLIBC_SOURCE, "roster-0.0.1.tar.gz"],
             "roster-0.0.1.tar.gz is no file"),
            # why: a static program's glibc must come with its source, which a redistributor passes on
            ("no glibc source", promised, "holds 0 glibc sources"),
            ("two glibc sources", whole + ["glibc-2.36-8-source.tar"], "holds 2 glibc sources"),
        ]
        for name, names, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    release_set.check_release_set(names, "1.2.3")
                self.assertIn(named, str(refusal.exception))

    def test_names_that_github_keeps(self):
        # why: GitHub renames a ~ (and maybe a +) in an upload, which SHA256SUMS would not name
        self.assertEqual(upload_name("roster_1.0.0+unreleased_amd64.deb"), "roster_1.0.0.unreleased_amd64.deb")
        for name in release_set.promised_files("1.0.0-rc.1"):
            self.assertEqual(upload_name(name), name)


class ReleaseFileTest(unittest.TestCase):
    """What `publish --check` reads inside each file: the version in every place it is written,
    and the whole file, by its format's reader."""

    VERSION = "1.0.0-rc.1"

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.sound = os.path.join(cls.work, "sound")
        make_release_set(cls.sound, cls.VERSION, debs=DEBS)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def names(self):
        return [name for name in release_set.promised_files(self.VERSION) + [GLIBC_SOURCE]
                if DEBS or not name.endswith(".deb")]

    def seeded(self, name, make):
        """A copy of file `name` made by `make(path)`, where the sound one was."""
        path = os.path.join(self.work, "seeded", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        make(path)
        return path

    def test_sound_files_pass(self):
        for name in self.names():
            with self.subTest(name):
                release_set.check_release_file(os.path.join(self.sound, name), name, self.VERSION)
        if not DEBS:
            self.skipTest(NO_DEBS)

    def test_refuses_each_fault(self):
        version = self.VERSION
        top = f"roster-{version}-Linux-x86_64"
        unreleased = "1.0.0+unreleased"

        def cut_short(name, keep=None):
            def make(path):
                with open(os.path.join(self.sound, name), "rb") as file:
                    data = file.read()
                with open(path, "wb") as file:
                    file.write(data[: keep or len(data) * 2 // 3])
            return make

        def empty(path):
            open(path, "wb").close()

        def other_version_file(path):
            tar_gz(path, {f"{top}/bin/roster": b"x", f"{top}/share/doc/roster/VERSION": f"roster {unreleased}\n".encode()})

        def no_version_file(path):
            tar_gz(path, {f"{top}/bin/roster": b"x"})

        def other_top(path):
            other = f"roster-{unreleased}-Linux-x86_64"
            tar_gz(path, {f"{other}/bin/roster": b"x", f"{other}/share/doc/roster/VERSION": f"roster {version}\n".encode()})

        def zip_damaged(path):
            wtop = f"roster-{version}-Windows-x86_64"
            with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
                archive.writestr(f"{wtop}/roster.exe", b"the program for Windows, at some length")
                archive.writestr(f"{wtop}/VERSION", f"roster {version}\n")
            with open(path, "r+b") as file:
                data = file.read()
                file.seek(data.index(b"the program") + 4)
                file.write(b"X")

        def zip_without_terms(path):
            wtop = f"roster-{version}-Windows-x86_64"
            with zipfile.ZipFile(path, "w") as archive:
                archive.writestr(f"{wtop}/roster.exe", b"the program for Windows")
                archive.writestr(f"{wtop}/VERSION", f"roster {version}\n")

        def source_of_another(path):
            tar_gz(path, {f"roster-{unreleased}/CMakeLists.txt": b"project(roster)\n"})

        def source_of_nothing(path):
            tar_gz(path, {f"roster-{version}/notes.txt": b"notes\n"})

        def glibc_with(**changes):
            return lambda path: glibc_source(path, **changes)

        def glibc_without(member):
            def make(path):
                glibc_source(path)
                with tarfile.open(path) as archive:
                    kept = [(m, archive.extractfile(m).read()) for m in archive.getmembers() if not m.name.endswith(member)]
                with tarfile.open(path, "w") as archive:
                    for info, data in kept:
                        archive.addfile(info, io.BytesIO(data))
            return make

        program = f"{top}.tar.gz"
        zipped = f"roster-{version}-Windows-x86_64.zip"
        source = f"roster-{version}.tar.gz"
        cases = [
            # why: the glibc source is what a redistributor passes on: it must be whole and glibc's
            # A plain tar's end is padding: cut in its first file's bytes.
            ("a glibc source cut short", GLIBC_SOURCE, cut_short(GLIBC_SOURCE, keep=520), "no whole tar archive"),
            ("a glibc tarball cut short", GLIBC_SOURCE, glibc_with(xz=lzma.compress(b"glibc's tree" * 99)[:-30]),
             "is no whole xz file"),
            ("no debian/ folder", GLIBC_SOURCE, glibc_without("debian/rules"), "holds no"),
            # why: a tarball's name with more after it (a download left unfinished) is no tarball
            ("a tarball's name with more after it", GLIBC_SOURCE, glibc_with(tarball="glibc-2.36.tar.xz.part"),
             "holds 0 source tarballs"),
            ("the source of another glibc", GLIBC_SOURCE, glibc_with(version="2.36-8"), "of '2.36-8', another glibc"),
            # why: an upload or a copy cut short still carries its name
            ("an archive cut short", program, cut_short(program), "no whole tar archive"),
            ("an empty archive", program, empty, "no whole tar archive"),
            ("a zip cut short", zipped, cut_short(zipped), "no whole zip archive"),
            ("a zip with a changed byte", zipped, zip_damaged, "is damaged"),
            # why: roster.exe holds Microsoft's runtime, whose terms bind whoever passes it on
            ("a zip without its runtime terms", zipped, zip_without_terms, "holds no roster-1.0.0-rc.1-Windows-x86_64/RUNTIME-TERMS.txt"),
            ("a source package cut short", source, cut_short(source), "no whole tar archive"),
            # why: a file renamed for the release, made between releases, says another version
            ("an archive whose VERSION says another", program, other_version_file, "does not say 'roster 1.0.0-rc.1'"),
            ("an archive without VERSION", program, no_version_file, "it holds none"),
            ("an archive under another top folder", program, other_top, "is not in its one top folder"),
            ("a source package of another version", source, source_of_another, "is not in its one top folder"),
            ("a tar that is no source package", source, source_of_nothing, "no source package"),
        ]
        if DEBS:
            deb = f"roster_{version}_amd64.deb"
            cases += [
                ("a .deb cut short", deb, cut_short(deb), "no whole .deb"),
                ("an empty .deb", deb, empty, "no whole .deb"),
                # why: a package of 1.0.0 where the rc's is promised would not be moved on from
                ("a .deb of the release's version", deb, lambda path: make_deb(path, "1.0.0", "amd64"),
                 "its Version is '1.0.0', not '1.0.0~rc.1'"),
                ("a .deb for another architecture", deb, lambda path: make_deb(path, "1.0.0~rc.1", "arm64"),
                 "its Architecture is 'arm64'"),
            ]
        for what, name, make, named in cases:
            with self.subTest(what):
                path = self.seeded(name, make)
                with self.assertRaises(Refused) as refusal:
                    release_set.check_release_file(path, name, version)
                self.assertIn(named, str(refusal.exception))
                self.assertIn(name, str(refusal.exception))
        if not DEBS:
            self.skipTest(NO_DEBS)



class ReadableTest(unittest.TestCase):
    def test_files_every_user_can_read(self):
        with tempfile.TemporaryDirectory() as work:
            with self.assertRaises(Refused):
                release_set.check_readable(work)  # nothing to check
            path = os.path.join(work, "roster_1.0.0_amd64.deb")
            open(path, "wb").close()
            os.chmod(path, 0o644)
            self.assertEqual(release_set.check_readable(work), ["roster_1.0.0_amd64.deb"])
            # why: made under umask 077, the uploader, another user, could not read it
            os.chmod(path, 0o600)
            with self.assertRaises(Refused) as refusal:
                release_set.check_readable(work)
            self.assertIn("mode 0600", str(refusal.exception))



if __name__ == "__main__":
    testing.main()
