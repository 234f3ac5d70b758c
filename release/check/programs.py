# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The release's programs, read as ELF by pyelftools: static and hardened, stripped, the oldest
Linux they start on as the README names it; and the hardening of the program's own sources,
read from the build's compile commands and from each object's GNU property note, since symbols
cannot show it object by object (the stack protector instruments only the functions that need
it, and fortify only the calls it can check)."""

import io
import json
import os
import re
import shlex

import build_cache
from refusal import Refused


def elf_file(path):
    try:
        from elftools.elf.elffile import ELFFile  # pylint: disable=import-outside-toplevel
    except ImportError as error:
        raise Refused(f"{path}: reading an ELF file needs pyelftools (Debian: python3-pyelftools)") from error
    with open(path, "rb") as file:
        return ELFFile(io.BytesIO(file.read()))


DF_TEXTREL = 0x4
DF_BIND_NOW = 0x8
DF_1_NOW = 0x1
PF_X = 0x1
# The machines that the release's programs are for, by the names the README and the archives
# give them: ELF's e_machine.
MACHINES = {"x86-64": "EM_X86_64", "arm64": "EM_AARCH64"}


def check_machine(elf, machine, what):
    wanted = MACHINES.get(machine)
    if wanted is None:
        raise Refused(f"{what}: no release program is for {machine} (only {', '.join(MACHINES)})")
    if elf.header["e_machine"] != wanted:
        raise Refused(f"{what}: a program for {elf.header['e_machine']}, not for {machine} ({wanted})")


def check_static(path, what, machine):
    """A static position-independent program for `machine`, hardened: ELF type DYN, no
    interpreter and no library to load, no text relocations, bound now, its relocations
    read-only after start, its stack not executable."""
    elf = elf_file(path)
    check_machine(elf, machine, what)
    if elf.header["e_type"] != "ET_DYN":
        raise Refused(f"{what}: not position-independent (ELF type {elf.header['e_type']}, not ET_DYN)")
    segments = {segment["p_type"]: segment for segment in elf.iter_segments()}
    if "PT_INTERP" in segments:
        raise Refused(f"{what}: has an interpreter, and is not static")
    tags = []
    dynamic = elf.get_section_by_name(".dynamic")
    if dynamic is not None:
        tags = list(dynamic.iter_tags())
    needed = [tag.needed for tag in tags if tag.entry.d_tag == "DT_NEEDED"]
    if needed:
        raise Refused(f"{what}: needs {' '.join(needed)}, and is not static")
    values = {tag.entry.d_tag: tag.entry.d_val for tag in tags}
    if "DT_TEXTREL" in values or values.get("DT_FLAGS", 0) & DF_TEXTREL:
        raise Refused(f"{what}: has text relocations (TEXTREL): its code is written at start, and"
                      " its pages are writable and executable at once")
    if not ("DT_BIND_NOW" in values or values.get("DT_FLAGS", 0) & DF_BIND_NOW
            or values.get("DT_FLAGS_1", 0) & DF_1_NOW):
        raise Refused(f"{what}: not bound now (no BIND_NOW), so its relocations stay writable")
    if "PT_GNU_RELRO" not in segments:
        raise Refused(f"{what}: no read-only relocations (no GNU_RELRO)")
    stack = segments.get("PT_GNU_STACK")
    if stack is None or stack["p_flags"] & PF_X:
        raise Refused(f"{what}: its stack is executable, or it says nothing of it (GNU_STACK)")


def check_stripped(path, what):
    if elf_file(path).get_section_by_name(".symtab") is not None:
        raise Refused(f"{what}: not stripped (it holds .symtab)")


def oldest_kernel(path, machine, what):
    """The oldest Linux that a program for `machine` starts on, as its GNU ABI tag says: X.Y.Z."""
    elf = elf_file(path)
    check_machine(elf, machine, what)
    for segment in elf.iter_segments():
        if segment["p_type"] == "PT_NOTE":
            for note in segment.iter_notes():
                if note["n_type"] == "NT_GNU_ABI_TAG" and note["n_desc"]["abi_os"] == "ELF_NOTE_OS_LINUX":
                    tag = note["n_desc"]
                    return f"{tag['abi_major']}.{tag['abi_minor']}.{tag['abi_tiny']}"
    raise Refused(f"{what}: no GNU ABI tag names the oldest Linux it starts on")


# The static archives by the machine they are for, as their names and the README's table give
# them.
ARCHIVE_CPUS = {"x86-64": "x86_64", "arm64": "aarch64"}


def readme_rows(readme):
    """The rows of the README's tables: [cells], each cell stripped, the | between them."""
    rows = []
    for line in readme.splitlines():
        line = line.strip()
        if line.startswith("|") and line.endswith("|") and not set(line) <= set("|-: "):
            rows.append([cell.strip() for cell in line[1:-1].split("|")])
    return rows


def check_kernel_named(path, readme, machine, what):
    """The README's table row of the static archive for `machine` names the program's oldest
    kernel, as "kernel X.Y.Z or later", and no other."""
    kernel = oldest_kernel(path, machine, what)
    archive = f"-Linux-{ARCHIVE_CPUS[machine]}.tar.gz"
    own = re.compile(rf"`roster-[^`,]+{re.escape(archive)}`")
    rows = [row for row in readme_rows(readme) if row and own.fullmatch(row[0])]
    if len(rows) != 1:
        raise Refused(f"{what}: README.md has {len(rows)} rows for the archive roster-VERSION{archive} alone,"
                      " not one of its own")
    named = re.findall(r"\bkernel (\d+\.\d+\.\d+) or later\b", " ".join(rows[0][1:]))
    if named != [kernel]:
        raise Refused(f"{what} needs Linux {kernel} or later, and README.md's row of its archive names"
                      f" {' and '.join(named) or 'no kernel'} (\"kernel {kernel} or later\")")
    return kernel


# The GNU property notes' features, which the compiler writes for CET and branch protection.
X86_FEATURE_1_AND, X86_IBT, X86_SHSTK = 0xC0000002, 0x1, 0x2
AARCH64_FEATURE_1_AND, AARCH64_BTI, AARCH64_PAC = 0xC0000000, 0x1, 0x2
PROPERTY_NAMES = {"GNU_PROPERTY_X86_FEATURE_1_AND": X86_FEATURE_1_AND,
                  "GNU_PROPERTY_AARCH64_FEATURE_1_AND": AARCH64_FEATURE_1_AND}


def last_of(flags, family):
    """The last flag for which `family(flag)` holds: the one that the compiler obeys."""
    found = [flag for flag in flags if family(flag)]
    return found[-1] if found else None


def preprocessor_flags(flags):
    """The flags as the compiler takes them, -Wp,A,B split into A and B."""
    taken = []
    for flag in flags:
        taken.extend(flag[len("-Wp,"):].split(",") if flag.startswith("-Wp,") else [flag])
    return taken


def check_compile_flags(flags, machine, fortify, what):
    """One source's command: each hardening flag there, at its strength, and not undone later."""
    flags = preprocessor_flags(flags)
    rules = [
        ("the stack protector", lambda f: f.startswith(("-fstack-protector", "-fno-stack-protector")),
         ("-fstack-protector-strong", "-fstack-protector-all"), "-fstack-protector-strong"),
        ("stack clash protection", lambda f: f in ("-fstack-clash-protection", "-fno-stack-clash-protection"),
         ("-fstack-clash-protection",), "-fstack-clash-protection"),
        ("fortify", lambda f: f.startswith(("-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE")),
         tuple(f"-D_FORTIFY_SOURCE={level}" for level in range(fortify, 4)), f"-D_FORTIFY_SOURCE={fortify}"),
        ("optimization, which fortify needs", lambda f: f.startswith("-O"),
         ("-O1", "-O2", "-O3", "-Os", "-Oz", "-Ofast", "-O", "-Og"), "-O2"),
    ]
    if machine == "EM_X86_64":
        rules.append(("CET", lambda f: f.startswith(("-fcf-protection", "-fno-cf-protection")),
                      ("-fcf-protection", "-fcf-protection=full"), "-fcf-protection=full"))
    elif machine == "EM_AARCH64":
        rules.append(("branch protection", lambda f: f.startswith("-mbranch-protection="),
                      ("-mbranch-protection=standard",), "-mbranch-protection=standard"))
    for name, family, sound, wanted in rules:
        last = last_of(flags, family)
        if last not in sound:
            said = f"its last is {last}" if last else "it has none"
            raise Refused(f"{what}: {name} is not {wanted} ({said})")


def object_features(elf):
    """The features that an object's GNU property note marks: {property: bits}. pyelftools
    names the properties it knows and gives their bits as a number; others (AArch64's, in
    Debian 12's) come as a number and the raw 4 bytes, in the object's byte order."""
    features = {}
    for section in elf.iter_sections():
        if section["sh_type"] != "SHT_NOTE":
            continue
        for note in section.iter_notes():
            if note["n_type"] != "NT_GNU_PROPERTY_TYPE_0":
                continue
            for prop in note["n_desc"]:
                kind = PROPERTY_NAMES.get(prop["pr_type"], prop["pr_type"])
                data = prop["pr_data"]
                if isinstance(data, bytes) and len(data) == 4:
                    data = int.from_bytes(data, "little" if elf.little_endian else "big")
                if isinstance(kind, int) and isinstance(data, int):
                    features[kind] = data
    return features


def check_object_marked(path, machine, what):
    """An object's note marks CET (IBT and shadow stacks) on x86-64, BTI and PAC on arm64."""
    wanted = {"EM_X86_64": (X86_FEATURE_1_AND, X86_IBT | X86_SHSTK, "IBT and SHSTK"),
              "EM_AARCH64": (AARCH64_FEATURE_1_AND, AARCH64_BTI | AARCH64_PAC, "BTI and PAC")}.get(machine)
    if wanted is None:
        return
    kind, bits, names = wanted
    if object_features(elf_file(path)).get(kind, 0) & bits != bits:
        raise Refused(f"{what}: its object {os.path.basename(path)} is not marked {names}")


def check_hardened(build):
    """Every source of the program's own (src/*.cpp of the build's source tree) compiled in
    `build` with each hardening flag at its strength, and its object marked for CET or branch
    protection: [source]."""
    cache = build_cache.read(build)
    source_dir = os.path.realpath(cache.get("CMAKE_HOME_DIRECTORY", ""))
    fortify = 3 if cache.get("ROSTER_FORTIFY_3") == "1" else 2
    own = os.path.join(source_dir, "src")
    expected = sorted(name for name in os.listdir(own) if name.endswith(".cpp"))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
        commands = json.load(file)
    checked = set()
    for command in commands:
        source = os.path.realpath(os.path.join(command["directory"], command["file"]))
        if os.path.dirname(source) != own:
            continue
        name = os.path.basename(source)
        flags = command.get("arguments") or shlex.split(command["command"])
        output = flags[flags.index("-o") + 1] if "-o" in flags else None
        if output is None:
            raise Refused(f"src/{name}: its compile command names no object (-o)")
        path = os.path.join(command["directory"], output)
        machine = elf_file(path).header["e_machine"]
        check_compile_flags(flags[1:], machine, fortify, f"src/{name}")
        check_object_marked(path, machine, f"src/{name}")
        checked.add(name)
    missing = [name for name in expected if name not in checked]
    if not expected or missing:
        raise Refused(f"{build}: no compile command for {', '.join(missing) or 'any source in src/'}")
    return expected


