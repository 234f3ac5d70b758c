#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The ELF checks and the hardening of the program's sources, each fault seeded into a
program or a build made here with the C++ compiler that ROSTER_CXX names.
"""

import importlib.util
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
from check import programs  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402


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
PT_GNU_STACK, PT_NULL = 0x6474E551, 0
DT_DEBUG, DT_TEXTREL = 21, 22


def patched(path, out, change):
    """A copy of the ELF program at `path`, at `out`, with one field rewritten:
    change(elf) gives (offset, size, old value, new value)."""
    elf = programs.elf_file(path)
    offset, size, old, new = change(elf)
    with open(path, "rb") as file:
        data = bytearray(file.read())
    order = "little" if elf.little_endian else "big"
    assert int.from_bytes(data[offset:offset + size], order) == old
    data[offset:offset + size] = new.to_bytes(size, order)
    with open(out, "wb") as file:
        file.write(data)
    return out


def segment_type(name, old, new):
    """A program header's p_type, that of segment `name` (PT_...), `old`, rewritten to `new`."""
    def change(elf):
        for index, segment in enumerate(elf.iter_segments()):
            if segment["p_type"] == name:
                return elf.header["e_phoff"] + index * elf.header["e_phentsize"], 4, old, new
        raise AssertionError(f"no segment {name}")
    return change


def dynamic_tag(name, old, new):
    """The d_tag of the .dynamic entry `name` (DT_...), `old`, rewritten to `new`."""
    def change(elf):
        dynamic = elf.get_section_by_name(".dynamic")
        size = dynamic["sh_entsize"]
        for index, entry in enumerate(dynamic.iter_tags()):
            if entry.entry.d_tag == name:
                return dynamic["sh_offset"] + index * size, size // 2, old, new
        raise AssertionError(f"no dynamic entry {name}")
    return change


SOUND_LINK = ["-static-pie", "-Wl,-z,now", "-Wl,-z,relro", "-Wl,-z,noexecstack"]


@unittest.skipUnless(importlib.util.find_spec("elftools"), "no pyelftools here (Debian: python3-pyelftools): the ELF checks are not tried")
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
        found = {elf: name for name, elf in programs.MACHINES.items()}.get(programs.elf_file(program).header["e_machine"])
        if found is None:
            self.skipTest(f"{self.compiler} builds for no machine that a release program is for")
        return found, next(name for name in programs.MACHINES if name != found)

    def test_static_programs(self):
        sound = self.build("sound", HARDENED + SOUND_LINK)
        machine, other = self.machine(sound)
        programs.check_static(sound, "sound", machine)
        # why: an x86-64 program in the aarch64 archive passed, since no check read the machine
        with self.assertRaises(Refused) as refusal:
            programs.check_static(sound, "sound", other)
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
                    programs.check_static(program, name, machine)
                self.assertIn(wanted, str(refusal.exception))
        # why: text relocations leave the code's pages writable and executable at once
        textrel = self.build("textrel", HARDENED + SOUND_LINK + ["-Wl,-z,notext"],
                             source=os.path.join(self.work, "textrel.cpp"))
        seeded = [
            ("text relocations", textrel, "text relocations"),
            # why: a linker may mark them in DT_FLAGS alone
            ("text relocations in DT_FLAGS alone",
             patched(textrel, textrel + "-flags", dynamic_tag("DT_TEXTREL", DT_TEXTREL, DT_DEBUG)), "text relocations"),
            # why: without GNU_STACK the kernel gives the program an executable stack
            ("no GNU_STACK", patched(sound, sound + "-nostack", segment_type("PT_GNU_STACK", PT_GNU_STACK, PT_NULL)),
             "says nothing of it"),
        ]
        # why: a program that needs a library is not static, with or without an interpreter
        dynamic = self.build("dynamic-lib", HARDENED + ["-pie", "-Wl,-z,now", "-Wl,-z,relro"])
        seeded.append(("a library needed, no interpreter",
                       patched(dynamic, dynamic + "-nointerp", segment_type("PT_INTERP", 3, PT_NULL)), "needs lib"))
        # why: a program that names an interpreter is loaded by it, whatever else it holds
        interp = self.build("interp", HARDENED + SOUND_LINK + ["-Wl,--dynamic-linker=/lib/ld.so"])
        if "PT_INTERP" in {segment["p_type"] for segment in programs.elf_file(interp).iter_segments()}:
            seeded.append(("a static program with an interpreter", interp, "has an interpreter"))
        for name, program, wanted in seeded:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    programs.check_static(program, name, machine)
                self.assertIn(wanted, str(refusal.exception))

    def test_stripped(self):
        programs.check_stripped(self.build("stripped", HARDENED + SOUND_LINK + ["-s"]), "stripped")
        with self.assertRaises(Refused):
            programs.check_stripped(self.build("unstripped", HARDENED + SOUND_LINK), "unstripped")

    def test_oldest_kernel_as_the_readme_names_it(self):
        program = self.build("kernel", HARDENED + SOUND_LINK)
        machine, other = self.machine(program)
        kernel = programs.oldest_kernel(program, machine, "kernel")
        self.assertRegex(kernel, r"^\d+\.\d+\.\d+$")
        cpu, other_cpu = programs.ARCHIVE_CPUS[machine], programs.ARCHIVE_CPUS[other]

        def table(ours, theirs="9.9.9"):
            return ("| file | for |\n|---|---|\n"
                    f"| `roster-1.0.0-Linux-{cpu}.tar.gz` | any Linux on {machine}, its kernel {ours} or later: static |\n"
                    f"| `roster-1.0.0-Linux-{other_cpu}.tar.gz` | any Linux on {other}, its kernel {theirs} or later |\n")

        self.assertEqual(programs.check_kernel_named(program, table(kernel), machine, "kernel"), kernel)
        cases = [
            # why: a table that names another kernel, or none, tells users a wrong floor
            ("another kernel", table("2.6.32"), "names 2.6.32"),
            # why: as a substring, 13.2.0 held 3.2.0
            ("a kernel that holds it", table("1" + kernel), f"names 1{kernel}"),
            ("the kernel in the other row alone", table("9.9.9", kernel), "names 9.9.9"),
            ("no kernel", table(kernel).replace(f"its kernel {kernel} or later", "any"), "names no kernel"),
            ("one row for both", "| `roster-1.0.0-Linux-x86_64.tar.gz`, `roster-1.0.0-Linux-aarch64.tar.gz` |"
             f" its kernel {kernel} or later |\n", "not one of its own"),
            # why: two rows of one archive may each name a kernel, and a reader takes either
            ("two rows for one archive", table(kernel) + table(kernel).splitlines(keepends=True)[2],
             "has 2 rows for the archive"),
        ]
        for name, readme, wanted in cases:
            with self.subTest(name):
                with self.assertRaises(Refused) as refusal:
                    programs.check_kernel_named(program, readme, machine, "kernel")
                self.assertIn(wanted, str(refusal.exception))
        # why: an x86-64 program in the aarch64 archive was blamed on the README
        with self.assertRaises(Refused) as refusal:
            programs.check_kernel_named(program, table(kernel), other, "kernel")
        self.assertIn(f"not for {other}", str(refusal.exception))

    def test_sources_hardened_in_the_build(self):
        probe = self.build("probe.o", ["-O2"], compile_only=True)
        machine = programs.elf_file(probe).header["e_machine"]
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
        self.assertEqual(programs.check_hardened(build), ["a.cpp", "b.cpp"])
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
                    programs.check_hardened(build_folder(name, {"a.cpp": sound, "b.cpp": flags}))
                self.assertTrue(str(refusal.exception).startswith("src/b.cpp: "), refusal.exception)
                self.assertIn(wanted, str(refusal.exception))
        # why: the command may say one thing and the object hold another
        with self.assertRaises(Refused) as refusal:
            programs.check_hardened(build_folder("unmarked", {"a.cpp": sound, "b.cpp": sound},
                                                {"b.cpp": sound + [branch[1]]}))
        self.assertIn("src/b.cpp: its object b.cpp.o is not marked", str(refusal.exception))
        with self.assertRaises(Refused) as refusal:
            programs.check_hardened(build_folder("a source not built", {"a.cpp": sound, "b.cpp": None}))
        self.assertIn("no compile command for b.cpp", str(refusal.exception))
        # why: a build of no source of the program's would check nothing, and pass
        with self.assertRaises(Refused) as refusal:
            programs.check_hardened(build_folder("no source", {}))
        self.assertIn("no compile command for any source in src/", str(refusal.exception))
        if machine == "EM_X86_64":
            # why: -fcf-protection=branch marks IBT alone, without shadow stacks (alone: GCC 14
            # adds it to an earlier =full, where older compilers take the last)
            ibt = [flag for flag in sound if flag != branch[0]] + ["-fcf-protection=branch"]
            with self.assertRaises(Refused) as refusal:
                programs.check_hardened(build_folder("ibt alone", {"a.cpp": sound, "b.cpp": sound},
                                                    {"b.cpp": ibt}))
            self.assertIn("src/b.cpp: its object b.cpp.o is not marked IBT and SHSTK", str(refusal.exception))


if __name__ == "__main__":
    testing.main()
