#!/usr/bin/env python3
"""The release's files as `.ci/publish --check` reads them: the set that a version promises,
the versions that the build's CMake code gives them, and what is read inside each file, each
fault seeded into files made here as the release's tools make them. make_release_set is the
publishing tests' fixture too.
"""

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
sys.path.insert(0, HERE)
import release  # noqa: E402  pylint: disable=wrong-import-position
from release import Refused  # noqa: E402  pylint: disable=wrong-import-position
import testing  # noqa: E402  pylint: disable=wrong-import-position


def tar_gz(path, files):
    """A .tar.gz of {name: bytes}, root's, as the release's archives are."""
    with tarfile.open(path, "w:gz") as archive:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), 0o644
            archive.addfile(info, io.BytesIO(data))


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


GLIBC = "2.36-9+deb12u15"
GLIBC_SOURCE = "glibc-2.36-9.deb12u15-source.tar"


def notice(glibc=GLIBC, source=GLIBC_SOURCE, program_source="roster-1.0.0.tar.gz"):
    return (f"- The GNU C Library (glibc), version {glibc}, as the copy linked in\n  names itself: ...\n"
            f"  Its complete source is\n  {source}, a file of the same release.\n"
            f"Passing this archive on. Whoever passes it on passes two files with it, or beside it from\n"
            f"the same place: the library's source, named above, and the program's source package,\n"
            f"{program_source}, with which the program is linked again.\n").encode()


STL_NOTICES = (b"Copyright (c) 1994\nHewlett-Packard Company\n\nPermission to use...\n\n"
               b"Copyright (c) 1996\nSilicon Graphics Computer Systems, Inc.\n\nPermission to use...\n")


def static_docs(top, glibc=GLIBC, source=GLIBC_SOURCE):
    """What a static archive carries beside its program, as the LGPL and the STL's notices ask."""
    docs = f"{top}/share/doc/roster"
    return {f"{docs}/NOTICE": notice(glibc, source, top.split("-Linux-")[0] + ".tar.gz"),
            f"{docs}/LGPL-2.1": b"GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1\n",
            f"{docs}/glibc-copyright": b"Copyright (c) 1983 Regents of the University of California.\n",
            f"{docs}/STL-NOTICES": STL_NOTICES}


def glibc_source(path, version=GLIBC, xz=None):
    """A glibc source file as Debian's glibc-source holds it: the tarball and debian/."""
    top = os.path.basename(path)[: -len(".tar")]
    with tarfile.open(path, "w") as archive:
        for name, data in {f"{top}/glibc-2.36.tar.xz": lzma.compress(b"glibc's tree") if xz is None else xz,
                           f"{top}/debian/changelog": f"glibc ({version}) bookworm-security; urgency=medium\n".encode(),
                           f"{top}/debian/rules": b"#!/usr/bin/make -f\n",
                           f"{top}/debian/control": b"Source: glibc\n"}.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))


def make_release_set(folder, version, debs=True):
    """The release's files for `version` and its glibc source, each holding what its kind
    must, with bytes of its own; the .debs, made by dpkg-deb, only where `debs`."""
    os.makedirs(folder, exist_ok=True)
    for arch in release.DEB_ARCHITECTURES if debs else ():
        make_deb(os.path.join(folder, f"roster_{version}_{arch}.deb"), release.debian_version(version), arch)
    for platform in release.PROGRAM_ARCHIVES:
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
    tar_gz(os.path.join(folder, f"roster-{version}.tar.gz"),
           {f"roster-{version}/CMakeLists.txt": b"project(roster)\n"})


def need(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    return unittest.skipIf(missing, f"no {' or '.join(missing)} here")


class ReleaseSetTest(unittest.TestCase):
    def test_the_promised_files(self):
        promised = release.promised_files("1.2.3")
        whole = promised + [GLIBC_SOURCE]
        self.assertEqual(release.check_release_set(whole + ["SHA256SUMS"], "1.2.3"), whole)
        cases = [
            ("a file too many", whole + ["notes.txt"], "notes.txt is no file"),
            ("a file too few", whole[1:], f"promises {promised[0]}"),
            ("a file of another version", promised[:-1] + [GLIBC_SOURCE, "roster-0.0.1.tar.gz"],
             "roster-0.0.1.tar.gz is no file"),
            # why: a static program's glibc must come with its source, which a redistributor passes on
            ("no glibc source", promised, "holds 0 glibc sources"),
            ("two glibc sources", whole + ["glibc-2.36-8-source.tar"], "holds 2 glibc sources"),
        ]
        for name, names, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    release.check_release_set(names, "1.2.3")
                self.assertIn(named, str(refusal.exception))

    def test_versions_and_names(self):
        self.assertEqual(release.parse_tag("v1.0.0"), ("1.0.0", False))
        self.assertEqual(release.parse_tag("v1.0.0-rc.1"), ("1.0.0-rc.1", True))
        # why: Debian must sort the rc before the release, and apt move its users on
        self.assertEqual(release.debian_version("1.0.0-rc.1"), "1.0.0~rc.1")
        self.assertEqual(release.debian_version("1.0.0+unreleased"), "1.0.0+unreleased")
        # why: GitHub renames a ~ (and maybe a +) in an upload, which SHA256SUMS would not name
        self.assertEqual(release.upload_name("roster_1.0.0+unreleased_amd64.deb"), "roster_1.0.0.unreleased_amd64.deb")
        for name in release.promised_files("1.0.0-rc.1"):
            self.assertEqual(release.upload_name(name), name)
        for tag in ("1.0.0", "v1.0", "v1.0.0-beta", "v1.0.0-rc.1 "):
            with self.subTest(tag=tag):
                with self.assertRaises(Refused):
                    release.parse_tag(tag)


@need("cmake")
class PackageVersionTest(unittest.TestCase):
    """The versions that the build gives a pre-release's packages, worked out by the build's
    own CMake code from a CHANGELOG.md with a release entry, or an Unreleased section."""

    RELEASED = "# Changelog\n\n## 1.0.0 (2026-12-01)\n\n- The first release.\n"
    UNRELEASED = "# Changelog\n\n## Unreleased\n\n- A change.\n\n" + RELEASED[len("# Changelog\n\n"):]

    def versions(self, changelog, prerelease):
        """(the files' version, the Debian changelog's first line), as configure has them."""
        top = os.path.dirname(HERE)
        with tempfile.TemporaryDirectory() as work:
            changelog_md = os.path.join(work, "CHANGELOG.md")
            with open(changelog_md, "w", encoding="utf-8") as file:
                file.write(changelog)
            script = os.path.join(work, "versions.cmake")
            with open(script, "w", encoding="utf-8") as file:
                file.write(f"""
include({top}/packaging/package_version.cmake)
include({top}/packaging/debian_changelog.cmake)
roster_package_version({changelog_md} 1.0.0 "{prerelease}" version)
string(REPLACE "-rc." "~rc." debian ${{version}})
roster_debian_changelog({changelog_md} ${{debian}} "A <a@roster.dev>" text)
string(REGEX MATCH "^[^\\n]*" first "${{text}}")
message(NOTICE "${{version}}|${{first}}")
""")
            run = subprocess.run(["cmake", "-P", script], capture_output=True, text=True, check=False)
            self.assertEqual(run.returncode, 0, run.stderr)
            return tuple(run.stderr.strip().split("|"))

    def test_a_pre_release_sorts_before_its_release(self):
        cases = [
            (self.RELEASED, "", ("1.0.0", "roster (1.0.0) unstable; urgency=medium")),
            # why: the rc's packages carried 1.0.0, and apt would not move its users on
            (self.RELEASED, "rc.1", ("1.0.0-rc.1", "roster (1.0.0~rc.1) unstable; urgency=medium")),
            (self.UNRELEASED, "", ("1.0.0+unreleased", "roster (1.0.0+unreleased) UNRELEASED; urgency=medium")),
            # a tag is refused while the section stands (.ci/assets): no rc of unreleased changes
            (self.UNRELEASED, "rc.1", ("1.0.0+unreleased", "roster (1.0.0+unreleased) UNRELEASED; urgency=medium")),
        ]
        for changelog, prerelease, wanted in cases:
            with self.subTest(changelog=changelog.split("\n")[2], prerelease=prerelease):
                self.assertEqual(self.versions(changelog, prerelease), wanted)
        for version in ("1.0.0-rc.1", "1.0.0~rc.1"):
            with self.subTest(version):
                self.assertEqual(release.debian_version(version), "1.0.0~rc.1")
        if shutil.which("dpkg"):
            subprocess.run(["dpkg", "--compare-versions", "1.0.0~rc.1", "lt", "1.0.0"], check=True)
            subprocess.run(["dpkg", "--compare-versions", "1.0.0~rc.1", "gt", "0.9.0+unreleased"], check=True)


@need("cmake")
class GlibcBannerTest(unittest.TestCase):
    """What the NOTICE says of the glibc linked in, from the banner of its libc.a, by the
    build's own CMake code."""

    def read(self, banner):
        """(version, source file, words on the source), or the error that configure stops with."""
        top = os.path.dirname(HERE)
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "banner.cmake")
            with open(script, "w", encoding="utf-8") as file:
                file.write(f"""include({top}/packaging/glibc_banner.cmake)
roster_glibc_from_banner("{banner}" "libc.a")
message(NOTICE "${{ROSTER_GLIBC_VERSION}}|${{ROSTER_GLIBC_SOURCE_FILE}}|${{ROSTER_GLIBC_SOURCE}}")
""")
            run = subprocess.run(["cmake", "-P", script], capture_output=True, text=True, check=False)
        if run.returncode != 0:
            return " ".join(run.stderr.split())
        return tuple(" ".join(part.split()) for part in run.stderr.strip().split("|"))

    def test_each_distributions_banner(self):
        debian = self.read("GNU C Library (Debian GLIBC 2.36-9+deb12u15) stable release version 2.36.")
        self.assertEqual(debian[:2], ("2.36-9+deb12u15", GLIBC_SOURCE))
        self.assertIn(f"is {GLIBC_SOURCE}, a file of the same release", debian[2])
        # why: off Debian there is no Debian version and no glibc-source to ship
        for banner, version in (("GNU C Library (Ubuntu GLIBC 2.39-0ubuntu8.3) stable release version 2.39.",
                                 "2.39 (Ubuntu GLIBC 2.39-0ubuntu8.3)"),
                                ("GNU C Library (GNU libc) stable release version 2.40.", "2.40 (GNU libc)")):
            with self.subTest(banner):
                version_read, file, words = self.read(banner)
                self.assertEqual((version_read, file), (version, ""))
                self.assertIn("the source package of glibc", words)
        # why: a libc.a that is not glibc's would be named as if it were
        self.assertIn("holds no glibc banner", self.read("musl libc 1.2.3"))


class ReleaseFileTest(unittest.TestCase):
    """What `publish --check` reads inside each file: the version in every place it is written,
    and the whole file, by its format's reader."""

    VERSION = "1.0.0-rc.1"

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.sound = os.path.join(cls.work, "sound")
        cls.has_dpkg = shutil.which("dpkg-deb") is not None
        make_release_set(cls.sound, cls.VERSION, debs=cls.has_dpkg)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def names(self):
        return [name for name in release.promised_files(self.VERSION) + [GLIBC_SOURCE]
                if self.has_dpkg or not name.endswith(".deb")]

    def seeded(self, name, make):
        """A copy of file `name` made by `make(path)`, where the sound one was."""
        path = os.path.join(self.work, "seeded", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        make(path)
        return path

    def test_sound_files_pass(self):
        for name in self.names():
            with self.subTest(name):
                release.check_release_file(os.path.join(self.sound, name), name, self.VERSION)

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
            ("the source of another glibc", GLIBC_SOURCE, glibc_with(version="2.36-8"), "of '2.36-8', another glibc"),
            # why: an upload or a copy cut short still carries its name
            ("an archive cut short", program, cut_short(program), "no whole tar archive"),
            ("an empty archive", program, empty, "no whole tar archive"),
            ("a zip cut short", zipped, cut_short(zipped), "no whole zip archive"),
            ("a zip with a changed byte", zipped, zip_damaged, "is damaged"),
            ("a source package cut short", source, cut_short(source), "no whole tar archive"),
            # why: a file renamed for the release, made between releases, says another version
            ("an archive whose VERSION says another", program, other_version_file, "does not say 'roster 1.0.0-rc.1'"),
            ("an archive without VERSION", program, no_version_file, "it holds none"),
            ("an archive under another top folder", program, other_top, "is not under"),
            ("a source package of another version", source, source_of_another, "is not under"),
            ("a tar that is no source package", source, source_of_nothing, "no source package"),
        ]
        if self.has_dpkg:
            deb = f"roster_{version}_amd64.deb"
            cases += [
                ("a .deb cut short", deb, cut_short(deb), "dpkg-deb cannot read"),
                ("an empty .deb", deb, empty, "dpkg-deb cannot read"),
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
                    release.check_release_file(path, name, version)
                self.assertIn(named, str(refusal.exception))
                self.assertIn(name, str(refusal.exception))


class StaticNoticeTest(unittest.TestCase):
    """The static archives' NOTICEs against the release's glibc source, as publish --check and
    .ci/assets read them (`release.py notices`)."""

    def test_each_names_the_glibc_and_its_source(self):
        version = "1.0.0"
        x86, arm = (f"roster-{version}-Linux-{cpu}" for cpu in ("x86_64", "aarch64"))
        with tempfile.TemporaryDirectory() as folder:
            glibc_source(os.path.join(folder, GLIBC_SOURCE))

            def check(arm_docs):
                for top, docs in ((x86, static_docs(x86)), (arm, arm_docs)):
                    tar_gz(os.path.join(folder, f"{top}.tar.gz"),
                           {f"{top}/share/doc/roster/VERSION": f"roster {version}\n".encode(), **docs})
                return release.check_static_set(folder, sorted(os.listdir(folder)), version)

            self.assertEqual(check(static_docs(arm)), ([f"{arm}.tar.gz", f"{x86}.tar.gz"], GLIBC_SOURCE, GLIBC))
            docs = f"{arm}/share/doc/roster"
            cases = [
                # why: the arm64 program linked an older glibc than the x86-64 one, whose source was not shipped
                ("another glibc", static_docs(arm, glibc="2.36-8"), "names glibc 2.36-8, where"),
                ("no source named", static_docs(arm, source="the source, somewhere"), f"does not name {GLIBC_SOURCE}"),
                ("no NOTICE", {k: v for k, v in static_docs(arm).items() if not k.endswith("NOTICE")}, "holds no"),
                # why: 4.4 BSD's licence asks a binary that holds such code to carry its notice
                ("no BSD notice", {**static_docs(arm), f"{docs}/glibc-copyright": b"(c) someone\n"}, "4.4 BSD"),
                ("no LGPL", {k: v for k, v in static_docs(arm).items() if not k.endswith("LGPL-2.1")}, "LGPL"),
                # why: libstdc++'s headers carry HP's and SGI's notices, which ask to be in the documentation
                ("no STL notices", {k: v for k, v in static_docs(arm).items() if not k.endswith("STL-NOTICES")},
                 "Hewlett-Packard and Silicon Graphics"),
                # why: the README and NOTICE never said that roster's own source must go with the archive
                ("no word on the program's source",
                 {**static_docs(arm), f"{docs}/NOTICE": notice(program_source="roster-0.0.1.tar.gz")},
                 f"passes roster-{version}.tar.gz"),
            ]
            for what, arm_docs, wanted in cases:
                with self.subTest(what):
                    with self.assertRaises(Refused) as refusal:
                        check(arm_docs)
                    self.assertIn(wanted, str(refusal.exception))
                    self.assertIn(f"{arm}.tar.gz", str(refusal.exception))


if __name__ == "__main__":
    testing.main()
