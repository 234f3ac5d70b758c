#!/usr/bin/env python3
"""The faults that release.py guards against, each handed to the check that should refuse it,
beside the sound case that it should pass: archives and packages made here, in memory or by
the tools that make them (git archive, dpkg-deb, the C++ compiler that ROSTER_CXX names). No
release build is needed. Publishing and the release set are publish_test.py's.
"""

import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release  # noqa: E402  pylint: disable=wrong-import-position
from release import Refused  # noqa: E402  pylint: disable=wrong-import-position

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
            else:
                body = b"bytes of " + name.encode()
                info.size = len(body)
            archive.addfile(info, io.BytesIO(body))
    return data.getvalue()


def entries_of(members):
    with tarfile.open(fileobj=io.BytesIO(tar_of(members))) as archive:
        return release.tar_entries(archive.getmembers())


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


class ProgramArchiveTest(unittest.TestCase):
    def check(self, rows):
        release.check_program_archive(entries_of(rows), "the archive", TOP, {"bin/roster"})

    def test_sound_archive_passes(self):
        self.check(SOUND_ARCHIVE)
        self.check(SOUND_ARCHIVE + [(f"{TOP}/bin", "folder", 0o755, 0)])

    def test_refuses_each_fault(self):
        cases = [
            # why: under umask 077 a file came out for its owner alone
            ("an entry 0600", with_row(SOUND_ARCHIVE, 1, (f"{TOP}/share/man/man1/roster.1.gz", "file", 0o600, 0)),
             "has mode 0600"),
            # why: a program without its execute bits cannot be run
            ("the program 0644", with_row(SOUND_ARCHIVE, 0, (f"{TOP}/bin/roster", "file", 0o644, 0)),
             "has mode 0644"),
            # why: unpacked as root, the file would belong to a user of that number
            ("an entry not root's", with_row(SOUND_ARCHIVE, 2, (f"{TOP}/share/doc/roster/LICENSE", "file", 0o644, 1000)),
             "owned by 1000/1000"),
            # why: a link in an archive may point anywhere once unpacked into a prefix
            ("a symlink", SOUND_ARCHIVE + [(f"{TOP}/bin/link", "symlink", 0o777, 0)], "is a symlink"),
            # why: unpacked with --strip-components=1, a second folder spills into the prefix
            ("a second top folder", SOUND_ARCHIVE + [("other/README", "file", 0o644, 0)],
             "not in its one top folder"),
            ("a top folder of another name", [(n.replace(TOP, "roster"), k, m, u) for n, k, m, u in SOUND_ARCHIVE],
             "not in its one top folder"),
            ("a name that climbs out", SOUND_ARCHIVE + [(f"{TOP}/../evil", "file", 0o644, 0)],
             "not in its one top folder"),
            ("no program", SOUND_ARCHIVE[1:], "holds no"),
            ("nothing at all", [], "holds nothing"),
        ]
        for name, rows, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    self.check(rows)
                self.assertIn(named, str(refusal.exception))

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
                    entries = release.read_zip(path)
                    if refused is None:
                        release.check_program_archive(entries, "zip", top, {"roster.exe"})
                        continue
                    with self.assertRaises(Refused) as refusal:
                        release.check_program_archive(entries, "zip", top, {"roster.exe"})
                    self.assertIn(refused, str(refusal.exception))


SOUND_DEB = [
    ("./", "folder", 0o755, 0), ("./usr/", "folder", 0o755, 0), ("./usr/bin/", "folder", 0o755, 0),
    ("./usr/bin/roster", "file", 0o755, 0),
    ("./usr/share/man/man1/roster.1.gz", "file", 0o644, 0),
    ("./usr/share/doc/roster/copyright", "file", 0o644, 0),
    ("./usr/share/doc/roster/changelog.gz", "file", 0o644, 0),
]


class DebTest(unittest.TestCase):
    def test_sound_entries_pass(self):
        release.check_deb(entries_of(SOUND_DEB), "the .deb")

    def test_refuses_each_fault(self):
        cases = [
            # why: CPack's folders came out 0700 under umask 077
            ("a folder 0700", with_row(SOUND_DEB, 1, ("./usr/", "folder", 0o700, 0)), "has mode 0700"),
            ("a file 0600", with_row(SOUND_DEB, 5, ("./usr/share/doc/roster/copyright", "file", 0o600, 0)),
             "has mode 0600"),
            ("a file not root's", with_row(SOUND_DEB, 3, ("./usr/bin/roster", "file", 0o755, 1000)), "owned by"),
            ("a symlink", SOUND_DEB + [("./usr/bin/other", "symlink", 0o777, 0)], "is a symlink"),
            ("no changelog", SOUND_DEB[:-1], "holds no ./usr/share/doc/roster/changelog.gz"),
        ]
        for name, rows, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    release.check_deb(entries_of(rows), "the .deb")
                self.assertIn(named, str(refusal.exception))

    @unittest.skipUnless(shutil.which("dpkg-deb"), "no dpkg-deb here to make a .deb")
    def test_reads_a_deb_as_dpkg_makes_it(self):
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "root")
            for path, kind, mode, _ in SOUND_DEB:
                full = os.path.join(root, path)
                if kind == "folder":
                    os.makedirs(full, exist_ok=True)
                else:
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "wb") as file:
                        file.write(b"bytes")
                os.chmod(full, mode)
            os.makedirs(os.path.join(root, "DEBIAN"))
            with open(os.path.join(root, "DEBIAN", "control"), "w", encoding="ascii") as file:
                file.write("Package: roster\nVersion: 1.0.0\nArchitecture: all\n"
                           "Maintainer: A <a@example.org>\nDescription: a test\n")
            for mode, refused in ((0o644, None), (0o600, "has mode 0600")):
                with self.subTest(mode=oct(mode)):
                    os.chmod(os.path.join(root, "usr/share/doc/roster/copyright"), mode)
                    deb = os.path.join(work, "roster.deb")
                    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, deb],
                                   check=True, capture_output=True)
                    entries = release.read_deb(deb)
                    if refused is None:
                        release.check_deb(entries, "roster.deb")
                        continue
                    with self.assertRaises(Refused) as refusal:
                        release.check_deb(entries, "roster.deb")
                    self.assertIn(refused, str(refusal.exception))


@unittest.skipUnless(shutil.which("git"), "no git here to make a source package")
class SourcePackageTest(unittest.TestCase):
    """A repository with names that broke the listing's patterns: a symlink, non-ASCII letters,
    quotes, a semicolon, a tab, an executable script and a plain file under a folder bin/."""

    TRACKED = {"README.md": 0o644, "run.sh": 0o755, "naïve.txt": 0o644, 'say "hi".txt': 0o644,
               "a;b": 0o644, "tab\there": 0o644, "docs/bin/notes.txt": 0o644}

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.repo = os.path.join(self.work, "repo")
        os.makedirs(self.repo)
        git = ["git", "-C", self.repo, "-c", "user.name=T", "-c", "user.email=t@example.org"]
        subprocess.run(git + ["init", "-q"], check=True)
        for path, mode in self.TRACKED.items():
            full = os.path.join(self.repo, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as file:
                file.write(path)
            os.chmod(full, mode)
        os.symlink("README.md", os.path.join(self.repo, "link"))
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "files"], check=True)
        # Untracked, and not to be packed.
        with open(os.path.join(self.repo, "notes.txt"), "w", encoding="utf-8") as file:
            file.write("draft")

    def tearDown(self):
        shutil.rmtree(self.work)

    def package(self, prefix="roster-1.0.0/", umask="022"):
        data = subprocess.run(["git", "-C", self.repo, "-c", f"tar.umask={umask}", "archive",
                               "--format=tar", f"--prefix={prefix}", "HEAD"],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            return release.tar_entries(archive.getmembers())

    def check(self, entries):
        release.check_source_package(entries, "the package", "roster-1.0.0", release.git_tree(self.repo))

    def test_git_archive_passes(self):
        self.check(self.package())

    def test_refuses_each_fault(self):
        def from_working_tree():
            data = io.BytesIO()
            with tarfile.open(fileobj=data, mode="w") as archive:
                for name in sorted(os.listdir(self.repo)):
                    if name != ".git":
                        archive.add(os.path.join(self.repo, name), f"roster-1.0.0/{name}")
            data.seek(0)
            with tarfile.open(fileobj=data) as archive:
                entries = release.tar_entries(archive.getmembers())
            for entry in entries:
                entry.owner = (0, 0)
            return entries

        cases = [
            # why: a package made with the wrong prefix unpacks into another folder
            ("another top folder", self.package(prefix="roster/"), "not in its one top folder"),
            # why: a tar of the working tree takes what git does not track
            ("an untracked file", from_working_tree(), "not tracked: ['notes.txt']"),
            # why: under umask 077, git would give every entry to its owner alone
            ("entries for their owner alone", self.package(umask="077"), "has mode 0700"),
            ("a file too few", self.package()[:-1], "not packed"),
            ("a file 0600", [entry if entry.name != "roster-1.0.0/a;b" else release.Entry(entry.name, "file", 0o600, (0, 0))
                             for entry in self.package()], "roster-1.0.0/a;b has mode 0600"),
        ]
        for name, entries, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    self.check(entries)
                self.assertIn(named, str(refusal.exception))


def have_elftools():
    try:
        import elftools  # noqa: F401  pylint: disable=import-outside-toplevel,unused-import
    except ImportError:
        return False
    return True


PROGRAM = r"""
#include <sys/select.h>
#include <cstdio>
#include <cstring>
// A local array whose address escapes, which the stack protector guards, and FD_SET, which
// fortify checks.
int main(int argc, char** argv) {
  char name[64];
  std::strncpy(name, argc > 1 ? argv[1] : "x", sizeof name - 1);
  name[sizeof name - 1] = 0;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(argc, &set);
  std::puts(name);
  return FD_ISSET(argc, &set) ? 0 : 1;
}
"""
HARDENED = ["-O2", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=3"]
SOUND_LINK = ["-static-pie", "-Wl,-z,now", "-Wl,-z,relro", "-Wl,-z,noexecstack"]


@unittest.skipUnless(have_elftools(), "no pyelftools here (Debian: python3-pyelftools): the ELF checks are not tried")
@unittest.skipUnless(sys.platform.startswith("linux"), "ELF programs are made on Linux")
class ProgramTest(unittest.TestCase):
    """Programs built here with the compiler that ROSTER_CXX names, one fault each."""

    @classmethod
    def setUpClass(cls):
        cls.compiler = os.environ.get("ROSTER_CXX") or shutil.which("c++")
        if not cls.compiler:
            raise unittest.SkipTest("no C++ compiler named by ROSTER_CXX")
        cls.work = tempfile.mkdtemp()
        cls.source = os.path.join(cls.work, "program.cpp")
        with open(cls.source, "w", encoding="ascii") as file:
            file.write(PROGRAM)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def build(self, name, flags, compile_only=False):
        out = os.path.join(self.work, name)
        command = [self.compiler, *flags, self.source, "-o", out] + (["-c"] if compile_only else [])
        run = subprocess.run(command, capture_output=True, text=True, check=False)
        if run.returncode != 0:
            self.skipTest(f"{' '.join(command)} failed here: {run.stderr.strip()[:200]}")
        return out

    def test_static_programs(self):
        sound = self.build("sound", HARDENED + SOUND_LINK)
        release.check_static(sound, "sound")
        cases = [
            # why: a dynamic program needs a C library of the right age where it runs
            ("dynamic", HARDENED + ["-pie", "-Wl,-z,now", "-Wl,-z,relro"], "is not static"),
            # why: lazy binding leaves the relocations writable for the program's life
            ("lazy", HARDENED + ["-static-pie", "-Wl,-z,lazy", "-Wl,-z,relro", "-Wl,-z,noexecstack"],
             "not bound now"),
            ("execstack", HARDENED + ["-static-pie", "-Wl,-z,now", "-Wl,-z,relro", "-Wl,-z,execstack"],
             "stack is executable"),
            ("norelro", HARDENED + ["-static-pie", "-Wl,-z,now", "-Wl,-z,norelro", "-Wl,-z,noexecstack"],
             "no read-only relocations"),
            # why: a static program at a fixed address defeats address randomization
            ("not pie", HARDENED + ["-static", "-no-pie", "-Wl,-z,now", "-Wl,-z,relro"], "not position-independent"),
        ]
        for name, flags, named in cases:
            with self.subTest(name):
                program = self.build(name.replace(" ", "-"), flags)
                with self.assertRaises(Refused) as refusal:
                    release.check_static(program, name)
                self.assertIn(named, str(refusal.exception))

    def test_stripped(self):
        release.check_stripped(self.build("stripped", HARDENED + SOUND_LINK + ["-s"]), "stripped")
        with self.assertRaises(Refused):
            release.check_stripped(self.build("unstripped", HARDENED + SOUND_LINK), "unstripped")

    def test_oldest_kernel_as_the_readme_names_it(self):
        program = self.build("kernel", HARDENED + SOUND_LINK)
        kernel = release.oldest_kernel(program)
        self.assertRegex(kernel, r"^\d+\.\d+\.\d+$")
        readme = f"| any Linux, its kernel {kernel} or later on x86-64,\n 9.9.9 or later on arm64 |"
        self.assertEqual(release.check_kernel_named(program, readme, "x86-64", "kernel"), kernel)
        # why: a table that names another kernel, or names none, tells users a wrong floor
        for wrong in (readme.replace(kernel, "2.6.32"), "| any Linux |"):
            with self.subTest(readme=wrong):
                with self.assertRaises(Refused) as refusal:
                    release.check_kernel_named(program, wrong, "x86-64", "kernel")
                self.assertIn(f"needs Linux {kernel}", str(refusal.exception))

    def test_own_objects_hardened(self):
        release.check_protected([self.build("sound.o", HARDENED, compile_only=True)])
        cases = [
            # why: the C library linked in defines the handler anyway, so only the program's own
            # objects show whether its code is protected
            ("no stack protector", ["-O2", "-fno-stack-protector", "-D_FORTIFY_SOURCE=3"], "__stack_chk_fail"),
            ("no fortify", ["-O2", "-fstack-protector-strong", "-U_FORTIFY_SOURCE"], "__fdelt_chk"),
        ]
        for name, flags, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    release.check_protected([self.build(name.replace(" ", "-") + ".o", flags, compile_only=True)])
                self.assertIn(named, str(refusal.exception))
        with self.assertRaises(Refused):
            release.check_protected([])


class ReadableTest(unittest.TestCase):
    def test_files_every_user_can_read(self):
        with tempfile.TemporaryDirectory() as work:
            with self.assertRaises(Refused):
                release.check_readable(work)  # nothing to check
            path = os.path.join(work, "roster_1.0.0_amd64.deb")
            open(path, "wb").close()
            os.chmod(path, 0o644)
            self.assertEqual(release.check_readable(work), ["roster_1.0.0_amd64.deb"])
            # why: made under umask 077, the uploader, another user, could not read it
            os.chmod(path, 0o600)
            with self.assertRaises(Refused) as refusal:
                release.check_readable(work)
            self.assertIn("mode 0600", str(refusal.exception))


class ScriptTest(unittest.TestCase):
    def test_pipes_cut_short(self):
        sound = ("#!/usr/bin/env bash\nset -euo pipefail\nfound=$(ls)\n"
                 "grep -q -x -F roster <<<\"$found\"\nprintf '%s\\n' a | sort  # | head is fine here\n"
                 "[[ -n $found ]] || grep -c x file\n")
        release.check_script(sound, "sound")
        release.check_script("#!/bin/sh\nls | head -n 1\n", "no pipefail")
        cases = [
            # why: grep -q leaves at its first match, and printf dies of SIGPIPE
            ("grep -q", "printf '%s\\n' \"${files[@]}\" | grep -q -x -F \"$file\""),
            ("grep -m", "dpkg -l | grep -m 1 roster"),
            ("grep --quiet", "ls | grep --quiet roster"),
            ("head", "value=$(ls \"$dir\" | head -n 1)"),
            ("a pipe that goes on at the next line", "ls |\n  grep -q roster"),
        ]
        for name, line in cases:
            with self.subTest(name):
                with self.assertRaises(Refused):
                    release.check_script(f"#!/usr/bin/env bash\nset -euo pipefail\n{line}\n", name)


class ContactTest(unittest.TestCase):
    def test_a_maintainer_who_can_be_reached(self):
        placeholder = "The roster authors <roster@example.org>"
        release.check_contact("Jane Doe <jane@roster.dev>", release=True, placeholder=placeholder)
        release.check_contact(placeholder, release=False)  # builds between releases keep it
        cases = [
            ("nobody", False, "not \"Name <address>\""),
            ("Jane Doe jane@roster.dev", False, "not \"Name <address>\""),
            ("<jane@roster.dev>", False, "not \"Name <address>\""),
            # why: the NOTICE's offer of glibc's source, made in this name, would reach nobody
            (placeholder, True, "placeholder"),
            ("Jane Doe <jane@example.org>", True, "kept for examples"),
            ("Jane Doe <jane@EXAMPLE.COM>", True, "kept for examples"),
            ("Jane Doe <jane@lists.example.net>", True, "kept for examples"),
            ("Jane Doe <jane@roster.example>", True, "under .example"),
            ("Jane Doe <jane@roster.invalid>", True, "under .invalid"),
            ("Jane Doe <jane@roster.test>", True, "under .test"),
            ("Jane Doe <jane@box.localhost>", True, "under .localhost"),
            ("Jane Doe <jane@localhost>", True, "under .localhost"),
            ("x <a@b>", True, "no domain that mail reaches"),
        ]
        for contact, is_release, named in cases:
            with self.subTest(contact):
                with self.assertRaises(Refused) as refusal:
                    release.check_contact(contact, is_release, placeholder)
                self.assertIn(named, str(refusal.exception))


if __name__ == "__main__":
    unittest.main()
