#!/usr/bin/env python3
"""The faults that release.py guards against, each handed to the check that should refuse it,
beside the sound case that it should pass: archives and packages made here, in memory or by
the tools that make them (git archive, dpkg-deb, the C++ compiler that ROSTER_CXX names). No
release build is needed. The release set is release_files_test.py's; publishing,
publishing_test.py's.
"""

import gzip
import importlib.util
import io
import json
import os
import shlex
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
import testing  # noqa: E402  pylint: disable=wrong-import-position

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


def named(entries, index, names):
    """Entries with entry `index` given these owner names, its ids left as they are."""
    entries[index].names = names
    return entries


class ProgramArchiveTest(unittest.TestCase):
    def check(self, rows):
        entries = rows if rows and isinstance(rows[0], release.Entry) else entries_of(rows)
        release.check_program_archive(entries, "the archive", TOP, {"bin/roster"})

    def test_sound_archive_passes(self):
        self.check(SOUND_ARCHIVE)
        self.check(SOUND_ARCHIVE + [(f"{TOP}/bin", "folder", 0o755, 0)])
        self.check(named(entries_of(SOUND_ARCHIVE), 0, ("root", "root")))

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
            ("a top folder of another name", [(n.replace(TOP, "roster"), k, m, u) for n, k, m, u in SOUND_ARCHIVE],
             "not in its one top folder"),
            ("a name that climbs out", SOUND_ARCHIVE + [(f"{TOP}/../evil", "file", 0o644, 0)],
             "not in its one top folder"),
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
            ("a file root's by id alone", named(entries_of(SOUND_DEB), 3, ("nobody", "nogroup")),
             "owned by the names nobody/nogroup"),
            ("a symlink", SOUND_DEB + [("./usr/bin/other", "symlink", 0o777, 0)], "is a symlink"),
            ("no changelog", SOUND_DEB[:-1], "holds no ./usr/share/doc/roster/changelog.gz"),
        ]
        for name, rows, wanted in cases:
            with self.subTest(name):
                entries = rows if isinstance(rows[0], release.Entry) else entries_of(rows)
                with self.assertRaises(Refused) as refusal:
                    release.check_deb(entries, "the .deb")
                self.assertIn(wanted, str(refusal.exception))

    def test_changelog_in_step(self):
        changelog_md = ("# Changelog\n\n## Unreleased\n\n- The `VERSION` file, naming the version\n"
                        "  installed.\n- A pre-release sorts first.\n\n## 1.0.0 (2026-12-16)\n\nThe first release.\n")
        debian = ("roster (1.0.0+unreleased) UNRELEASED; urgency=medium\n\n"
                  "  * The VERSION file, naming the version\n    installed.\n  * A pre-release sorts first.\n\n"
                  " -- A <a@roster.dev>  Thu, 17 Dec 2026 00:00:00 +0000\n")

        def deb_with(text):
            entries = entries_of(SOUND_DEB)
            entries[-1].data = text if isinstance(text, bytes) else gzip.compress(text.encode())
            return entries

        release.check_deb_changelog(deb_with(debian), "the .deb", changelog_md)
        cases = [
            # why: the package would tell its users of other changes than the release's
            ("another change", debian.replace("sorts first", "sorts last"), "at word 11, 'last.'"),
            ("a change left out", debian.replace("  * A pre-release sorts first.\n", ""), "'nothing more' where"),
            ("no signature", debian.split(" -- ")[0], "no signature line"),
            ("no gzip", b"not compressed", "no whole gzip file"),
        ]
        for name, text, wanted in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    release.check_deb_changelog(deb_with(text), "the .deb", changelog_md)
                self.assertIn(wanted, str(refusal.exception))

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

    def package(self, prefix="roster-1.0.0/", umask="022", commit="HEAD"):
        data = subprocess.run(["git", "-C", self.repo, "-c", f"tar.umask={umask}", "archive",
                               "--format=tar", f"--prefix={prefix}", commit],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            return release.tar_entries(archive.getmembers(), archive)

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
                entries = release.tar_entries(archive.getmembers(), archive)
            for entry in entries:
                entry.owner, entry.names = (0, 0), ("root", "root")
            return entries

        def edited(path, data):
            entries = self.package()
            for entry in entries:
                if entry.name == f"roster-1.0.0/{path}":
                    entry.data = data
            return entries

        def of_the_commit_before():
            git = ["git", "-C", self.repo, "-c", "user.name=T", "-c", "user.email=t@example.org"]
            with open(os.path.join(self.repo, "README.md"), "a", encoding="utf-8") as file:
                file.write(" and more")
            subprocess.run(git + ["commit", "-q", "-a", "-m", "more"], check=True)
            return self.package(commit="HEAD~1")

        cases = [
            # why: a package made with the wrong prefix unpacks into another folder
            ("another top folder", lambda: self.package(prefix="roster/"), "not in its one top folder"),
            # why: a tar of the working tree takes what git does not track
            ("an untracked file", from_working_tree, "not tracked: ['notes.txt']"),
            # why: under umask 077, git would give every entry to its owner alone
            ("entries for their owner alone", lambda: self.package(umask="077"), "has mode 0700"),
            ("a file too few", lambda: self.package()[:-1], "not packed"),
            ("a file 0600", lambda: [entry if entry.name != "roster-1.0.0/a;b" else release.Entry(entry.name, "file", 0o600, (0, 0))
                             for entry in self.package()], "roster-1.0.0/a;b has mode 0600"),
            # why: names, kinds and modes alone passed a package with other bytes in a file
            ("an edited file", lambda: edited("run.sh", b"echo other\n"), "roster-1.0.0/run.sh is not the commit's run.sh"),
            ("a symlink to elsewhere", lambda: edited("link", b"elsewhere"), "roster-1.0.0/link is not the commit's link"),
            ("a package of another commit", of_the_commit_before, "roster-1.0.0/README.md is not the commit's"),
        ]
        # Each made when its case runs: the last one commits again.
        for name, entries, named in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    self.check(entries())
                self.assertIn(named, str(refusal.exception))


class AnyFolderTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("git"), "no git here")
    def test_from_another_folder_with_gits_words(self):
        # why: from another folder, `source` failed with a Python error that dropped git's words
        with tempfile.TemporaryDirectory() as elsewhere:
            run = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "release.py"),
                                  "source", "roster-1.0.0.tar.gz", "--commit", "no-such-commit"],
                                 cwd=elsewhere, capture_output=True, text=True, check=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
        self.assertIn(f"git rev-parse in {release.CHECKOUT}: fatal:", run.stderr)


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

    def build(self, name, flags, compile_only=False, source=None):
        out = os.path.join(self.work, name)
        command = [self.compiler, *flags, source or self.source, "-o", out] + (["-c"] if compile_only else [])
        run = subprocess.run(command, capture_output=True, text=True, check=False)
        if run.returncode != 0:
            self.skipTest(f"{' '.join(command)} failed here: {run.stderr.strip()[:200]}")
        return out

    def machine(self, program):
        """The machine that this compiler builds for, as the release names it, and another."""
        found = {elf: name for name, elf in release.MACHINES.items()}.get(release.elf_file(program).header["e_machine"])
        if found is None:
            self.skipTest(f"{self.compiler} builds for no machine that a release program is for")
        return found, next(name for name in release.MACHINES if name != found)

    def test_static_programs(self):
        sound = self.build("sound", HARDENED + SOUND_LINK)
        machine, other = self.machine(sound)
        release.check_static(sound, "sound", machine)
        # why: an x86-64 program in the aarch64 archive passed, since no check read the machine
        with self.assertRaises(Refused) as refusal:
            release.check_static(sound, "sound", other)
        self.assertIn(f"not for {other}", str(refusal.exception))
        # A word of data among the code, which a position-independent program must relocate at
        # start, writing into its code.
        with open(os.path.join(self.work, "textrel.cpp"), "w", encoding="ascii") as file:
            file.write('asm(".text\\n.globl roster_textrel\\nroster_textrel: .quad main\\n");\n' + PROGRAM)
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
        for name, flags, wanted in cases:
            with self.subTest(name):
                program = self.build(name.replace(" ", "-"), flags)
                with self.assertRaises(Refused) as refusal:
                    release.check_static(program, name, machine)
                self.assertIn(wanted, str(refusal.exception))
        # why: text relocations leave the code's pages writable and executable at once
        program = self.build("textrel", HARDENED + SOUND_LINK + ["-Wl,-z,notext"],
                             source=os.path.join(self.work, "textrel.cpp"))
        with self.assertRaises(Refused) as refusal:
            release.check_static(program, "textrel", machine)
        self.assertIn("text relocations", str(refusal.exception))

    def test_stripped(self):
        release.check_stripped(self.build("stripped", HARDENED + SOUND_LINK + ["-s"]), "stripped")
        with self.assertRaises(Refused):
            release.check_stripped(self.build("unstripped", HARDENED + SOUND_LINK), "unstripped")

    def test_oldest_kernel_as_the_readme_names_it(self):
        program = self.build("kernel", HARDENED + SOUND_LINK)
        machine, other = self.machine(program)
        kernel = release.oldest_kernel(program, machine, "kernel")
        self.assertRegex(kernel, r"^\d+\.\d+\.\d+$")
        cpu, other_cpu = release.ARCHIVE_CPUS[machine], release.ARCHIVE_CPUS[other]

        def table(ours, theirs="9.9.9"):
            return ("| file | for |\n|---|---|\n"
                    f"| `roster-1.0.0-Linux-{cpu}.tar.gz` | any Linux on {machine}, its kernel {ours} or later: static |\n"
                    f"| `roster-1.0.0-Linux-{other_cpu}.tar.gz` | any Linux on {other}, its kernel {theirs} or later |\n")

        self.assertEqual(release.check_kernel_named(program, table(kernel), machine, "kernel"), kernel)
        cases = [
            # why: a table that names another kernel, or none, tells users a wrong floor
            ("another kernel", table("2.6.32"), "names 2.6.32"),
            # why: as a substring, 13.2.0 held 3.2.0
            ("a kernel that holds it", table("1" + kernel), f"names 1{kernel}"),
            ("the kernel in the other row alone", table("9.9.9", kernel), "names 9.9.9"),
            ("no kernel", table(kernel).replace(f"its kernel {kernel} or later", "any"), "names no kernel"),
            ("one row for both", "| `roster-1.0.0-Linux-x86_64.tar.gz`, `roster-1.0.0-Linux-aarch64.tar.gz` |"
             f" its kernel {kernel} or later |\n", "not one of its own"),
        ]
        for name, readme, wanted in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    release.check_kernel_named(program, readme, machine, "kernel")
                self.assertIn(wanted, str(refusal.exception))
        # why: an x86-64 program in the aarch64 archive was blamed on the README
        with self.assertRaises(Refused) as refusal:
            release.check_kernel_named(program, table(kernel), other, "kernel")
        self.assertIn(f"not for {other}", str(refusal.exception))

    def test_sources_hardened_in_the_build(self):
        probe = self.build("probe.o", ["-O2"], compile_only=True)
        machine = release.elf_file(probe).header["e_machine"]
        branch = {"EM_X86_64": ("-fcf-protection=full", "-fcf-protection=none"),
                  "EM_AARCH64": ("-mbranch-protection=standard", "-mbranch-protection=none")}.get(machine)
        if branch is None:
            self.skipTest(f"{self.compiler} builds for {machine}, which no release program is for")
        sound = ["-fstack-protector-strong", "-fstack-clash-protection", branch[0], "-O2",
                 "-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=3"]

        def build_folder(case, commands, objects=None):
            """A build of sources a.cpp and b.cpp: their objects compiled with `objects` (or
            each command's flags), their compile commands saying `commands`."""
            top = os.path.join(self.work, "hardened-" + case.replace(" ", "-"))
            os.makedirs(os.path.join(top, "src"))
            build = os.path.join(top, "build")
            os.makedirs(build)
            with open(os.path.join(build, "CMakeCache.txt"), "w", encoding="utf-8") as file:
                file.write(f"//the source\nCMAKE_HOME_DIRECTORY:INTERNAL={top}\nROSTER_FORTIFY_3:INTERNAL=1\n")
            entries = []
            for name, flags in commands.items():
                source = os.path.join(top, "src", name)
                shutil.copy(self.source, source)
                if flags is None:
                    continue
                built = (objects or {}).get(name, flags)
                run = subprocess.run([self.compiler, *built, "-c", source, "-o", os.path.join(build, name + ".o")],
                                     capture_output=True, text=True, check=False)
                if run.returncode != 0:
                    self.skipTest(f"{self.compiler} does not take {' '.join(built)}: {run.stderr.strip()[:200]}")
                command = " ".join(shlex.quote(word) for word in [self.compiler, *flags, "-o", name + ".o", "-c", source])
                entries.append({"directory": build, "command": command, "file": source})
            with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as file:
                json.dump(entries, file)
            return build

        build = build_folder("sound", {"a.cpp": sound, "b.cpp": sound + ["-Wp,-D_FORTIFY_SOURCE=3"]})
        self.assertEqual(release.check_hardened(build), ["a.cpp", "b.cpp"])
        cases = [
            # why: a source built without the stack protector passed while another had it
            ("stack protector off later", sound + ["-fno-stack-protector"], "the stack protector is not"),
            ("the weaker stack protector", [f for f in sound if f != "-fstack-protector-strong"] + ["-fstack-protector"],
             "its last is -fstack-protector"),
            ("no stack clash protection", [f for f in sound if f != "-fstack-clash-protection"], "stack clash protection"),
            ("stack clash protection off later", sound + ["-fno-stack-clash-protection"], "stack clash protection"),
            ("no CET or branch protection", [f for f in sound if f != branch[0]], "it has none"),
            ("fortify at a lower level", sound + ["-D_FORTIFY_SOURCE=2"], "fortify is not -D_FORTIFY_SOURCE=3"),
            ("fortify undone later", sound + ["-U_FORTIFY_SOURCE"], "its last is -U_FORTIFY_SOURCE"),
            ("fortify undone for the preprocessor", sound + ["-Wp,-U_FORTIFY_SOURCE"], "its last is -U_FORTIFY_SOURCE"),
            # why: without optimization fortify does nothing
            ("no optimization", sound + ["-O0"], "optimization"),
        ]
        for name, flags, wanted in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    release.check_hardened(build_folder(name, {"a.cpp": sound, "b.cpp": flags}))
                self.assertTrue(str(refusal.exception).startswith("src/b.cpp: "), refusal.exception)
                self.assertIn(wanted, str(refusal.exception))
        # why: the command may say one thing and the object hold another
        with self.assertRaises(Refused) as refusal:
            release.check_hardened(build_folder("unmarked", {"a.cpp": sound, "b.cpp": sound},
                                                {"b.cpp": sound + [branch[1]]}))
        self.assertIn("src/b.cpp: its object b.cpp.o is not marked", str(refusal.exception))
        with self.assertRaises(Refused) as refusal:
            release.check_hardened(build_folder("a source not built", {"a.cpp": sound, "b.cpp": None}))
        self.assertIn("no compile command for b.cpp", str(refusal.exception))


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


@unittest.skipUnless(shutil.which("shfmt"), "no shfmt here (Debian: shfmt): scripts are not read as the shell reads them")
class ScriptTest(unittest.TestCase):
    def test_pipes_cut_short(self):
        sound = ("#!/usr/bin/env bash\nset -euo pipefail\nfound=$(ls)\n"
                 "grep -q -x -F roster <<<\"$found\"\nprintf '%s\\n' a | sort  # | head is fine here\n"
                 "[[ -n $found ]] || grep -c x file\n"
                 # why: text in quotes is no pipe
                 "echo \"list | head\" 'ls | grep -q x'\n"
                 "ls | grep -E 'quiet|max' | sed 's/quit/left/' | awk '{ print \"exit\" }' | wc -l\n")
        release.check_script(sound, "sound")
        release.check_script("#!/bin/sh\nls | head -n 1\n", "no pipefail")
        release.check_script("#!/bin/bash\nset -o errexit\nls | head -n 1\n", "errexit alone")
        cases = [
            # why: grep -q leaves at its first match, and printf dies of SIGPIPE
            ("grep -q", "printf '%s\\n' \"${files[@]}\" | grep -q -x -F \"$file\""),
            ("grep -qE", "ls | grep -qE 'a|b'"),
            ("grep -m1", "dpkg -l | grep -m1 roster"),
            ("grep -m 1", "dpkg -l | grep -m 1 roster"),
            ("grep --max-count", "dpkg -l | grep --max-count=1 roster"),
            ("grep --quiet", "ls | grep --quiet roster"),
            ("grep --silent", "ls | grep --silent roster"),
            ("grep -l", "ls | grep -l roster"),
            ("grep -L", "ls | grep -L roster"),
            ("head", "value=$(ls \"$dir\" | head -n 1)"),
            ("|& head", "ls |& head"),
            ("sed 1q", "ls | sed -n 1q"),
            ("sed /x/Q", "ls | sed '/x/Q'"),
            ("awk exit", "ls | awk '/roster/ { print; exit }'"),
            ("a reader in the middle", "ls | head -n 3 | sort"),
            ("a pipe that goes on at the next line", "ls |\n  grep -q roster"),
            ("a line continued", "ls \\\n  | grep -q roster"),
        ]
        for setting in ("set -euo pipefail", "set -Eeuo pipefail", "set -o errexit -o nounset -o pipefail",
                        "set -o pipefail"):
            for name, line in cases:
                with self.subTest(name, setting=setting):
                    with self.assertRaises(Refused) as refusal:
                        release.check_script(f"#!/usr/bin/env bash\n{setting}\n{line}\n", name)
                    # The reader's own line.
                    self.assertIn(f"{name}:{3 + line.count(chr(10))}: a pipe into a reader", str(refusal.exception))

    @unittest.skipUnless(importlib.util.find_spec("yaml"), "no PyYAML here (Debian: python3-yaml): workflows are not read")
    def test_workflow_steps(self):
        workflow = """
name: w
on: push
jobs:
  build:
    runs-on: ubuntu-latest
    steps:
      - name: unsafe, but run by bash -e alone
        run: ls | head -n 1
      - name: sound
        shell: bash
        run: |
          echo "${{ github.ref }}" | sort
      - name: the step
        shell: bash
        run: |
          dpkg -l | grep -q "${{ inputs.package }}"
"""
        steps = release.workflow_steps(workflow, "w.yml")
        self.assertEqual([name for name, _ in steps], ["build, step 2 (sound)", "build, step 3 (the step)"])
        release.check_script(steps[0][1], steps[0][0], pipefail=True)
        # why: GitHub runs a step with shell: bash as bash -eo pipefail, which no script says
        with self.assertRaises(Refused) as refusal:
            release.check_script(steps[1][1], steps[1][0], pipefail=True)
        self.assertIn("build, step 3 (the step):1:", str(refusal.exception))
        action = "runs:\n  using: composite\n  steps:\n    - shell: bash\n      run: ls | head\n"
        ((name, script),) = release.workflow_steps(action, "action.yml")
        with self.assertRaises(Refused):
            release.check_script(script, name, pipefail=True)
        defaults = "defaults:\n  run:\n    shell: bash\njobs:\n  j:\n    steps:\n      - run: ls | head\n"
        self.assertEqual(len(release.workflow_steps(defaults, "defaults.yml")), 1)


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
    testing.main()
