#!/usr/bin/env python3
"""The checks of what a release ships, in one place, and the command that publishes it
(publishing itself is publishing.py's): every file read with a library made for its format
(tarfile, zipfile, dpkg-deb's data tarfile, pyelftools), never a pattern over a tool's listing.
Each check stops at the first fault, in one line that names it. release_test.py hands each
check the faults it guards against.

    release.py archive FILE [--executable PATH]...   a program's archive, .tar.gz or .zip
    release.py deb FILE                              a .deb's files, and its changelog
    release.py source FILE                           the source package, against git's HEAD
    release.py static PROGRAM                        a static, hardened ELF program
    release.py stripped PROGRAM                      an ELF program without its symbols
    release.py kernel PROGRAM --machine M            its oldest Linux, as README.md names it
    release.py hardened BUILD                        the program's own sources, hardened there
    release.py readable DIR                          every file in DIR readable by all
    release.py notices DIR VERSION                   the static archives' NOTICEs and glibc source
    release.py scripts FILE...                       no pipe cut short under pipefail, in
                                                     scripts and workflows' bash steps
    release.py contact [--release --placeholder P] TEXT   the packages' maintainer
    release.py publish [--check | --rehearse] DIR [TAG]   (no TAG: a rehearsal of the checkout)
"""

import argparse
import gzip
import hashlib
import io
import json
import lzma
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

# Its sibling modules come from the checkout, which no check may write into.
sys.dont_write_bytecode = True
import publishing  # noqa: E402  pylint: disable=wrong-import-position


class Refused(Exception):
    """A fault in what would be shipped, said in one line."""


# The checkout that this script is in, whatever the working folder.
CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# The archives: entries of one form, whatever the format.
class Entry:
    def __init__(self, name, kind, mode, owner=None, names=None, data=None):
        self.name = name.rstrip("/")
        self.kind = kind  # "file", "folder", "symlink", "hard link", or a special file's kind
        self.mode = mode  # the permission bits alone, or None where they mean nothing
        self.owner = owner  # (uid, gid), or None where the format keeps none
        self.names = names  # (user, group) names, "" where none is recorded, or None
        self.data = data  # a file's bytes, or a symlink's target, where they were read


TAR_KINDS = {tarfile.REGTYPE: "file", tarfile.AREGTYPE: "file", tarfile.DIRTYPE: "folder",
             tarfile.SYMTYPE: "symlink", tarfile.LNKTYPE: "hard link", tarfile.CHRTYPE: "character device",
             tarfile.BLKTYPE: "block device", tarfile.FIFOTYPE: "named pipe", tarfile.CONTTYPE: "contiguous file"}


def tar_entries(members, archive=None):
    """Entries of tar members; with `archive`, each file's bytes read, and each symlink's target."""
    entries = []
    for member in members:
        data = None
        if archive is not None and member.isfile():
            data = archive.extractfile(member).read()
        elif member.issym():
            data = os.fsencode(member.linkname)
        entries.append(Entry(member.name, TAR_KINDS.get(member.type, "special entry"), member.mode & 0o7777,
                             (member.uid, member.gid), (member.uname, member.gname), data))
    return entries


def read_tar(path, with_data=False):
    """A tar archive's entries, refused in one line where it is cut short or damaged."""
    try:
        with tarfile.open(path, "r:*") as archive:
            return tar_entries(archive.getmembers(), archive if with_data else None)
    except (tarfile.TarError, EOFError, zlib.error) as error:
        raise Refused(f"{os.path.basename(path)}: no whole tar archive, cut short or damaged ({error})") from error


def read_zip(path):
    entries = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            unix = info.external_attr >> 16
            if info.is_dir():
                kind = "folder"
            elif stat.S_ISLNK(unix):
                kind = "symlink"
            else:
                kind = "file"
            # Modes mean nothing on Windows, where the zip is unpacked.
            entries.append(Entry(info.filename, kind, None))
    return entries


def read_deb(path):
    run = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=False)
    if run.returncode != 0:
        raise Refused(f"{os.path.basename(path)}: dpkg-deb cannot read its files:"
                      f" {' '.join(run.stderr.decode(errors='replace').split())}")
    with tarfile.open(fileobj=io.BytesIO(run.stdout)) as archive:
        return tar_entries(archive.getmembers(), archive)


def mode_text(mode):
    return f"{mode:04o}"


def check_owner(entry, what):
    """Root's by id and by name: GNU tar run as root gives an entry the owner that its names
    name, where that user exists, before its ids."""
    if entry.owner is not None and entry.owner != (0, 0):
        raise Refused(f"{what}: {entry.name} is owned by {entry.owner[0]}/{entry.owner[1]}, not by root (0/0)")
    if entry.names is not None and entry.names not in (("root", "root"), ("", "")):
        raise Refused(f"{what}: {entry.name} is owned by the names {entry.names[0] or '(none)'}/"
                      f"{entry.names[1] or '(none)'}, not root/root or none")


def check_program_archive(entries, what, top, executables):
    """A program's archive: files (and any folders) alone, under one top folder named `top`,
    each root's, 0755 for the executables (paths under the top folder) and the folders, 0644
    for every other file; the executables all there."""
    if not entries:
        raise Refused(f"{what} holds nothing")
    seen = set()
    for entry in entries:
        first, _, inner = entry.name.partition("/")
        if first != top or entry.name.startswith("/") or ".." in entry.name.split("/"):
            raise Refused(f"{what}: {entry.name} is not in its one top folder, {top}/")
        if entry.kind not in ("file", "folder"):
            raise Refused(f"{what}: {entry.name} is a {entry.kind}, where the archive holds files alone")
        if entry.name in seen:
            raise Refused(f"{what}: {entry.name} is in it twice")
        seen.add(entry.name)
        check_owner(entry, what)
        if entry.mode is None:
            continue
        wanted = 0o755 if entry.kind == "folder" or inner in executables else 0o644
        if entry.mode != wanted:
            raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not {mode_text(wanted)}")
    for program in executables:
        if f"{top}/{program}" not in seen:
            raise Refused(f"{what} holds no {top}/{program}")


# What a .deb must hold, and its only executable folder.
DEB_FILES = ("./usr/bin/roster", "./usr/share/man/man1/roster.1.gz",
             "./usr/share/doc/roster/copyright", "./usr/share/doc/roster/changelog.gz")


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
    packed = {entry.name: entry for entry in entries}.get("./usr/share/doc/roster/changelog.gz")
    if packed is None or packed.data is None:
        raise Refused(f"{what} holds no ./usr/share/doc/roster/changelog.gz")
    try:
        text = gzip.decompress(packed.data).decode("utf-8")
    except (OSError, EOFError, UnicodeDecodeError) as error:
        raise Refused(f"{what}: its changelog.gz is no whole gzip file of UTF-8 text ({error})") from error
    lines = text.split("\n")
    end = next((index for index, line in enumerate(lines) if line.startswith(" -- ")), None)
    if end is None:
        raise Refused(f"{what}: its changelog's first entry has no signature line ' -- '")
    words = " ".join(re.sub(r"^  \* ", "", line) for line in lines[1:end]).split()
    wanted = changelog_entry_words(changelog_md)
    if words != wanted:
        index = next((i for i, (a, b) in enumerate(zip(words, wanted)) if a != b), min(len(words), len(wanted)))
        said = " ".join(words[index:index + 6]) or "nothing more"
        meant = " ".join(wanted[index:index + 6]) or "nothing more"
        raise Refused(f"{what}: its changelog does not say what CHANGELOG.md's newest section says: at word"
                      f" {index + 1}, '{said}' where '{meant}'")


def git(repository, *arguments):
    """git's output, or a refusal in git's own words."""
    run = subprocess.run(["git", "-C", repository, *arguments], capture_output=True, check=False)
    if run.returncode != 0:
        raise Refused(f"git {arguments[0]} in {repository}: {' '.join(run.stderr.decode(errors='replace').split())}")
    return run.stdout


def git_tree(repository, commit="HEAD"):
    """The files of a commit: path -> (git's mode, "100644", "100755" or "120000", and the
    blob's id), whatever bytes the paths hold."""
    listing = git(repository, "ls-tree", "-r", "-z", "--full-tree", commit)
    tree = {}
    for line in listing.split(b"\0"):
        if line:
            info, _, path = line.partition(b"\t")
            mode, kind, blob = info.split(b" ")
            if kind == b"blob":  # a submodule's commit is not in git's archive
                tree[os.fsdecode(path)] = (mode.decode(), blob.decode())
    return tree


def blob_id(data, like):
    """git's id for a blob of these bytes, by the hash of the id `like`: SHA-1, or SHA-256 in
    a repository of that format, whose ids are 64 digits long."""
    digest = hashlib.sha256 if len(like) == 64 else hashlib.sha1
    return digest(b"blob %d\0" % len(data) + data).hexdigest()


def check_source_package(entries, what, top, tree):
    """The source package: exactly the files of `tree` under the one top folder `top`, each
    root's, of git's kind and mode (0755 where git has it executable, a symlink where git
    has one) and holding the commit's very bytes, and folders 0755."""
    if not entries:
        raise Refused(f"{what} holds nothing")
    packed = {}
    for entry in entries:
        first, _, inner = entry.name.partition("/")
        if first != top:
            raise Refused(f"{what}: {entry.name} is not in its one top folder, {top}/")
        check_owner(entry, what)
        if entry.kind == "folder":
            if entry.mode != 0o755:
                raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not 0755")
            continue
        packed[inner] = entry
    missing = sorted(set(tree) - set(packed))
    extra = sorted(set(packed) - set(tree))
    if missing or extra:
        raise Refused(f"{what} holds {len(packed)} files where git tracks {len(tree)}; not tracked:"
                      f" {extra[:5]}; not packed: {missing[:5]}")
    for path, (mode, blob) in sorted(tree.items()):
        entry = packed[path]
        kind, wanted = {"100755": ("file", 0o755), "120000": ("symlink", None)}.get(mode, ("file", 0o644))
        if entry.kind != kind:
            raise Refused(f"{what}: {entry.name} is a {entry.kind}, where git has a {kind}")
        if wanted is not None and entry.mode != wanted:
            raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not {mode_text(wanted)}")
        if entry.data is None or blob_id(entry.data, blob) != blob:
            raise Refused(f"{what}: {entry.name} is not the commit's {path} (blob {blob[:12]}), byte for byte")


def archive_top(path):
    """The top folder that an archive of this name holds: its name without the format."""
    name = os.path.basename(path)
    for suffix in (".tar.gz", ".zip"):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    raise Refused(f"{name} is neither a .tar.gz nor a .zip")


# The programs: ELF, through pyelftools.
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


# The hardening of the program's own code, as cmake/hardening.cmake sets it: read from the
# compile commands of the release's build, since symbols cannot show it object by object (the
# stack protector instruments only the functions that need it, and fortify only the calls it
# can check), and from each object's GNU property note, which the compiler writes for CET and
# for branch protection.
X86_FEATURE_1_AND, X86_IBT, X86_SHSTK = 0xC0000002, 0x1, 0x2
AARCH64_FEATURE_1_AND, AARCH64_BTI, AARCH64_PAC = 0xC0000000, 0x1, 0x2
PROPERTY_NAMES = {"GNU_PROPERTY_X86_FEATURE_1_AND": X86_FEATURE_1_AND,
                  "GNU_PROPERTY_AARCH64_FEATURE_1_AND": AARCH64_FEATURE_1_AND}


def cmake_cache(build):
    """A build folder's CMakeCache.txt: {name: value}."""
    values = {}
    path = os.path.join(build, "CMakeCache.txt")
    with open(path, encoding="utf-8") as file:
        for line in file:
            name, equals, value = line.rstrip("\n").partition("=")
            if equals and not line.startswith(("#", "//")):
                values[name.partition(":")[0]] = value
    return values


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
    cache = cmake_cache(build)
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


def check_readable(folder):
    """Every file in `folder` readable by every user, as an upload by another user needs."""
    names = sorted(os.listdir(folder))
    if not names:
        raise Refused(f"{folder} holds nothing")
    for name in names:
        mode = stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode)
        if mode & 0o444 != 0o444:
            raise Refused(f"{folder}/{name} has mode {mode_text(mode)}: not every user can read it")
    return names


# A pipe into a reader that may leave before the writer is done: under pipefail, the writer's
# SIGPIPE fails the whole pipe at random. Scripts are read as the shell reads them, through
# shfmt's syntax tree (shfmt --to-json), so that quotes, comments, continued lines and |& are
# what bash takes them for.
def shell_tree(text, what):
    if shutil.which("shfmt") is None:
        raise Refused("reading a script as the shell does needs shfmt (Debian: shfmt)")
    run = subprocess.run(["shfmt", "--to-json"], input=text.encode(), capture_output=True, check=False)
    if run.returncode != 0:
        raise Refused(f"{what}: shfmt cannot parse it: {' '.join(run.stderr.decode(errors='replace').split())}")
    return json.loads(run.stdout)


def pipe_operators():
    """The numbers by which this shfmt's tree names | and |&, which differ between versions."""
    tree = shell_tree("a | b\na |& b\n", "shfmt's own probe")
    return {statement["Cmd"]["Op"] for statement in tree["Stmts"]}


def nodes(tree, kind):
    """Every node of `kind` in a shfmt tree, in the order of the text."""
    if isinstance(tree, dict):
        if tree.get("Type") == kind:
            yield tree
        for key, value in tree.items():
            if key not in ("Pos", "End"):
                yield from nodes(value, kind)
    elif isinstance(tree, list):
        for value in tree:
            yield from nodes(value, kind)


def word_text(word):
    """A word's text where it is literal: quotes taken off; what is expanded at run time is \0."""
    text = ""
    for part in word.get("Parts", []):
        if part.get("Type") in ("Lit", "SglQuoted"):
            text += part.get("Value", "")
        elif part.get("Type") == "DblQuoted":
            text += word_text(part)
        else:
            text += "\0"
    return text


def call_words(statement):
    command = (statement or {}).get("Cmd") or {}
    if command.get("Type") != "CallExpr":
        return []
    return [word_text(word) for word in command.get("Args", [])]


def sets_pipefail(tree):
    """Whether any `set` of the script turns pipefail on, however it is spelled: -o pipefail,
    -euo pipefail, -Eeuo pipefail, or -o errexit -o nounset -o pipefail."""
    for call in nodes(tree, "CallExpr"):
        words = [word_text(word) for word in call.get("Args", [])]
        if not words or words[0] != "set":
            continue
        pending = 0
        for word in words[1:]:
            if pending:
                pending -= 1
                if word == "pipefail":
                    return True
            elif word.startswith("-") and not word.startswith("--"):
                pending = word.count("o")
    return False


def early_reader(words):
    """Why the command `words` may leave before its input ends, or None."""
    if not words:
        return None
    name, arguments = os.path.basename(words[0]), words[1:]
    if "--" in arguments:
        arguments = arguments[: arguments.index("--")]
    options = [word for word in arguments if word.startswith("-") and word != "-"]
    if name in ("grep", "egrep", "fgrep"):
        for option in options:
            if option.startswith("--"):
                if option.split("=")[0] in ("--quiet", "--silent", "--max-count", "--files-with-matches",
                                            "--files-without-match"):
                    return f"{name} {option} leaves at its first match"
            elif set(option[1:].split("=")[0]) & set("qmlL"):
                return f"{name} {option} leaves at its first match"
    elif name == "head":
        return "head leaves once it has its lines"
    elif name == "sed":
        for script in (word for word in arguments if not word.startswith("-")):
            if re.search(r"(^|[;{}\n0-9$/])\s*[qQ]\s*(\d*)\s*($|[;}\n])", script):
                return f"sed '{script}' quits before its input ends"
    elif name in ("awk", "gawk", "mawk", "nawk"):
        for script in (word for word in arguments if not word.startswith("-")):
            # An exit statement, not the word in one of awk's strings.
            if re.search(r"\bexit\b", re.sub(r'"(\\.|[^"\\])*"', '""', script)):
                return f"{name} '{script}' exits before its input ends"
    return None


def check_script(text, what, pipefail=None, operators=None):
    """No command after the first of a pipeline, under pipefail (set by the script, or given
    for a workflow's step), may leave before its input ends."""
    tree = shell_tree(text, what)
    if not (sets_pipefail(tree) if pipefail is None else pipefail):
        return
    operators = operators or pipe_operators()

    def commands(statement):
        command = statement.get("Cmd") or {}
        if command.get("Type") == "BinaryCmd" and command.get("Op") in operators:
            return commands(command["X"]) + commands(command["Y"])
        return [statement]

    for pipe in nodes(tree, "BinaryCmd"):
        if pipe.get("Op") not in operators:
            continue
        # Every command of the pipeline but its first reads from the one before it.
        for reader in commands(pipe["X"])[1:] + commands(pipe["Y"]):
            why = early_reader(call_words(reader))
            if why:
                line = reader.get("Pos", {}).get("Line", 0)
                raise Refused(f"{what}:{line}: a pipe into a reader that may leave early, under pipefail,"
                              f" fails when the writer is cut short ({why}): read from a variable instead")


def workflow_steps(text, what):
    """The steps of a workflow or composite action that GitHub runs with `bash -eo pipefail`
    (shell: bash, given by the step or the defaults): [(name, script)], each ${{ }} replaced by
    a word, which shfmt would refuse."""
    try:
        import yaml  # pylint: disable=import-outside-toplevel
    except ImportError as error:
        raise Refused(f"{what}: reading a workflow needs PyYAML (Debian: python3-yaml)") from error
    try:
        document = yaml.safe_load(text) or {}
    except yaml.YAMLError as error:
        raise Refused(f"{what}: no YAML: {' '.join(str(error).split())}") from error
    default = ((document.get("defaults") or {}).get("run") or {}).get("shell")
    groups = [(name, job) for name, job in (document.get("jobs") or {}).items()]
    if "runs" in document:
        groups.append(("runs", document["runs"]))
    steps = []
    for group, job in groups:
        shell = ((job.get("defaults") or {}).get("run") or {}).get("shell", default)
        for index, step in enumerate(job.get("steps") or [], 1):
            if "run" in step and step.get("shell", shell) == "bash":
                script = re.sub(r"\$\{\{.*?\}\}", "GITHUB_EXPRESSION", str(step["run"]), flags=re.S)
                steps.append((f"{group}, step {index} ({step.get('name') or step['run'].splitlines()[0]})", script))
    return steps


# Who answers for a release's packages: "Name <address>", at a domain that mail reaches.
CONTACT_FORM = re.compile(r"[^<>]*[^<> ] <([^<> @]+)@([^<> @]+)>")
# Names that RFC 2606 and RFC 6761 keep from ever reaching anyone.
RESERVED_DOMAINS = ("example.org", "example.com", "example.net")
RESERVED_TOP_LEVELS = ("example", "invalid", "test", "localhost")


def check_contact(contact, release, placeholder=""):
    """Refuses a maintainer not of the form "Name <address>"; for a release, also the build's
    placeholder and an address under a reserved name, which would reach nobody."""
    match = CONTACT_FORM.fullmatch(contact)
    if not match:
        raise Refused(f'the maintainer "{contact}" is not "Name <address>"')
    if not release:
        return
    if placeholder and contact == placeholder:
        raise Refused(f'the maintainer "{contact}" is the build\'s placeholder: a release names its real maintainer')
    domain = match.group(2).lower().rstrip(".")
    labels = domain.split(".")
    if domain in RESERVED_DOMAINS or any(domain.endswith("." + reserved) for reserved in RESERVED_DOMAINS):
        raise Refused(f'the maintainer "{contact}" is at {domain}, a name kept for examples, which reaches nobody')
    if labels[-1] in RESERVED_TOP_LEVELS:
        raise Refused(f'the maintainer "{contact}" is at {domain}, under .{labels[-1]}, a reserved name that'
                      " reaches nobody")
    if len(labels) < 2:
        raise Refused(f'the maintainer "{contact}" is at {domain}, which is no domain that mail reaches')


# The release's files: what .ci/assets makes on each platform, for a version as the files
# carry it (1.0.0, 1.0.0-rc.1, or 1.0.0+unreleased between releases).
PROGRAM_ARCHIVES = ("Linux-x86_64", "Linux-aarch64", "Darwin-universal")
DEB_ARCHITECTURES = ("amd64", "arm64")


def promised_files(version):
    return ([f"roster_{version}_{arch}.deb" for arch in DEB_ARCHITECTURES]
            + [f"roster-{version}-{platform}.tar.gz" for platform in PROGRAM_ARCHIVES]
            + [f"roster-{version}-Windows-x86_64.zip", f"roster-{version}.tar.gz"])


TAG_FORM = re.compile(r"v(\d+\.\d+\.\d+)(-rc\.\d+)?")
SUMS = "SHA256SUMS"


def parse_tag(tag):
    """A tag's version as its files carry it, and whether it is a pre-release."""
    match = TAG_FORM.fullmatch(tag)
    if not match:
        raise Refused(f"{tag} is no version tag, v<version> or v<version>-rc.<n>")
    return match.group(1) + (match.group(2) or ""), bool(match.group(2))


def debian_version(version):
    """The version inside a .deb: a pre-release's -rc.N is Debian's ~rc.N, which sorts before
    the release, where a file name keeps -rc.N (GitHub renames a ~ in an upload's name)."""
    return version.replace("-rc.", "~rc.")


def upload_name(name):
    """The name that GitHub surely keeps for an upload: it renames characters outside these
    (a ~ or a space, and by some reports a +) to a full stop."""
    return re.sub(r"[^A-Za-z0-9._-]", ".", name)


# The complete source of the glibc that the static programs link, named for that glibc's
# version (Debian's, GitHub's renaming applied: 2.36-9+deb12u15 is glibc-2.36-9.deb12u15-source.tar).
GLIBC_SOURCE_FORM = re.compile(r"glibc-[0-9][A-Za-z0-9._-]*-source\.tar")


def check_release_set(names, version):
    """The release's files: exactly the promised ones and one glibc source, SHA256SUMS apart,
    which is written: [name]."""
    promised = promised_files(version)
    names = [name for name in names if name != SUMS]
    sources = sorted(name for name in names if GLIBC_SOURCE_FORM.fullmatch(name))
    for name in sorted(names):
        if name not in promised and name not in sources:
            raise Refused(f"{name} is no file that the release of {version} promises")
    for name in promised:
        if name not in names:
            raise Refused(f"the release of {version} promises {name}, and it is not there")
    if len(sources) != 1:
        raise Refused(f"the release of {version} holds {len(sources)} glibc sources ({', '.join(sources) or 'none'}),"
                      " where its static programs link one glibc, whose source it must hold:"
                      " glibc-<version>-source.tar")
    return promised + sources


def read_whole_tar(path, name):
    """Every entry of a tar archive, each file's bytes read to their end, so that one cut
    short or damaged is refused: {entry name: bytes, or None for what is not a file}."""
    held = {}
    try:
        with tarfile.open(path, "r:*") as archive:
            for member in archive:
                stream = archive.extractfile(member) if member.isfile() else None
                data = stream.read() if stream else None
                if data is not None and len(data) != member.size:
                    raise EOFError(f"{member.name} ends after {len(data)} of its {member.size} bytes")
                held[member.name.rstrip("/")] = data
    except (tarfile.TarError, EOFError, zlib.error, OSError) as error:
        raise Refused(f"{name}: no whole tar archive, cut short or damaged ({error})") from error
    if not held:
        raise Refused(f"{name} holds nothing")
    return held


def read_whole_zip(path, name):
    try:
        with zipfile.ZipFile(path) as archive:
            damaged = archive.testzip()
            if damaged is not None:
                raise Refused(f"{name}: {damaged} is damaged (its CRC does not match)")
            return {info.filename.rstrip("/"): None if info.is_dir() else archive.read(info)
                    for info in archive.infolist()}
    except (zipfile.BadZipFile, EOFError, zlib.error, OSError) as error:
        raise Refused(f"{name}: no whole zip archive, cut short or damaged ({error})") from error


def check_top(held, name, top):
    for entry in held:
        if entry.split("/", 1)[0] != top:
            raise Refused(f"{name}: {entry} is not under {top}/, the top folder of this version")


def check_version_file(held, name, path, version):
    wanted = f"roster {version}\n".encode()
    if held.get(path) != wanted:
        found = held.get(path)
        said = "it holds none" if found is None else f"it says {found.decode(errors='replace').strip()!r}"
        raise Refused(f"{name}: {path} does not say {wanted.decode().strip()!r}: {said}")


def check_deb_version(path, name, version, arch):
    """A .deb of roster, of this Debian version and architecture, that dpkg-deb reads whole."""
    fields = {}
    for field in ("Package", "Version", "Architecture"):
        run = subprocess.run(["dpkg-deb", "--field", path, field], capture_output=True, check=False)
        if run.returncode != 0:
            raise Refused(f"{name}: dpkg-deb cannot read it: {run.stderr.decode(errors='replace').strip()}")
        fields[field] = run.stdout.decode().strip()
    wanted = {"Package": "roster", "Version": debian_version(version), "Architecture": arch}
    for field, value in wanted.items():
        if fields[field] != value:
            raise Refused(f"{name}: its {field} is {fields[field]!r}, not {value!r}")
    run = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=False)
    if run.returncode != 0:
        raise Refused(f"{name}: dpkg-deb cannot read its files: {run.stderr.decode(errors='replace').strip()}")
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "data.tar")
        with open(data, "wb") as file:
            file.write(run.stdout)
        read_whole_tar(data, name)


def check_glibc_source(held, name):
    """The glibc source file: under its one top folder, glibc's source tree (an xz that
    unpacks whole) and Debian's debian/ folder, whose changelog names the version that the
    file's name carries. Its Debian version."""
    top = name[: -len(".tar")]
    check_top(held, name, top)
    tarballs = [entry for entry in held if re.fullmatch(rf"{re.escape(top)}/glibc-[0-9.]+\.tar\.xz", entry)]
    if len(tarballs) != 1:
        raise Refused(f"{name} holds {len(tarballs)} source tarballs {top}/glibc-X.Y.tar.xz, not one")
    try:
        # Unpacked to its end, a piece at a time, so that its checksums are all read.
        decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
        data, start = held[tarballs[0]], 0
        while not decompressor.eof:
            chunk = b""
            if decompressor.needs_input:
                if start >= len(data):
                    raise lzma.LZMAError("it ends before its last block")
                chunk, start = data[start:start + (1 << 20)], start + (1 << 20)
            decompressor.decompress(chunk, max_length=1 << 20)
    except lzma.LZMAError as error:
        raise Refused(f"{name}: {tarballs[0]} is no whole xz file ({error})") from error
    for wanted in ("debian/rules", "debian/changelog", "debian/control"):
        if not held.get(f"{top}/{wanted}"):
            raise Refused(f"{name} holds no {top}/{wanted}: it is not Debian's source of glibc")
    return glibc_source_version(held, name)


def glibc_source_version(held, name):
    """The Debian version of glibc that its debian/changelog names, which the file's name carries."""
    first = (held.get(f"{name[: -len('.tar')]}/debian/changelog") or b"").decode(errors="replace").split("\n", 1)[0]
    entry = re.match(r"glibc \(([^)]+)\) ", first)
    if not entry or upload_name(f"glibc-{entry.group(1)}-source.tar") != name:
        raise Refused(f"{name}: its debian/changelog is of {entry.group(1) if entry else first!r}, another glibc")
    return entry.group(1)


def check_notices(archives, source_name, glibc_version, program_source):
    """Each static archive ({name: its entries' bytes}) carries the LGPL's text, glibc's
    notices, the STL headers' notices, and a NOTICE that names the glibc linked, the one whose
    source is `source_name`, that source file by name, and the program's source package,
    `program_source`, as a file that whoever passes the archive on passes with it."""
    for name, held in sorted(archives.items()):
        docs = f"{name[: -len('.tar.gz')]}/share/doc/roster"
        notice = " ".join((held.get(f"{docs}/NOTICE") or b"").decode(errors="replace").split())
        if not notice:
            raise Refused(f"{name} holds no {docs}/NOTICE")
        if f"version {glibc_version}, as the copy linked in names itself" not in notice:
            found = re.search(r"\(glibc\), version (\S+), as the copy", notice)
            raise Refused(f"{name}: its NOTICE names glibc {found.group(1) if found else 'of no version'},"
                          f" where the release's glibc source is of {glibc_version}")
        if source_name not in notice:
            raise Refused(f"{name}: its NOTICE does not name {source_name}, the glibc source of the release")
        if b"Regents of the University of California" not in (held.get(f"{docs}/glibc-copyright") or b""):
            raise Refused(f"{name}: its glibc-copyright does not carry the 4.4 BSD notice of the code linked in")
        if b"GNU LESSER GENERAL PUBLIC LICENSE" not in (held.get(f"{docs}/LGPL-2.1") or b""):
            raise Refused(f"{name}: it carries no text of the LGPL 2.1 as {docs}/LGPL-2.1")
        stl = held.get(f"{docs}/STL-NOTICES") or b""
        if b"Hewlett-Packard Company" not in stl or b"Silicon Graphics Computer Systems" not in stl:
            raise Refused(f"{name}: its {docs}/STL-NOTICES does not carry the Hewlett-Packard and Silicon Graphics"
                          " notices of libstdc++'s headers")
        if "Whoever passes it on passes two files with it" not in notice or \
                f"program's source package, {program_source}," not in notice:
            raise Refused(f"{name}: its NOTICE does not say that whoever passes it on passes {program_source},"
                          " the program's source, with it")


def check_release_file(path, name, version):
    """What a release file holds, read whole by its format's reader: the version of the
    release in every place that it is written. An archive's entries, or None."""
    if GLIBC_SOURCE_FORM.fullmatch(name):
        held = read_whole_tar(path, name)
        check_glibc_source(held, name)
        return held
    for arch in DEB_ARCHITECTURES:
        if name == f"roster_{version}_{arch}.deb":
            if shutil.which("dpkg-deb") is None:
                raise Refused(f"{name}: reading a .deb needs dpkg-deb (Debian: dpkg)")
            check_deb_version(path, name, version, arch)
            return
    for platform in PROGRAM_ARCHIVES + ("Windows-x86_64",):
        top = f"roster-{version}-{platform}"
        if name == f"{top}.tar.gz":
            held = read_whole_tar(path, name)
            check_top(held, name, top)
            check_version_file(held, name, f"{top}/share/doc/roster/VERSION", version)
            return held
        if name == f"{top}.zip":
            held = read_whole_zip(path, name)
            check_top(held, name, top)
            check_version_file(held, name, f"{top}/VERSION", version)
            return held
    if name == f"roster-{version}.tar.gz":
        held = read_whole_tar(path, name)
        check_top(held, name, f"roster-{version}")
        if f"roster-{version}/CMakeLists.txt" not in held:
            raise Refused(f"{name} holds no roster-{version}/CMakeLists.txt: it is no source package")
        return held
    raise Refused(f"{name}: no rule says what it holds")


def check_static_set(folder, names, version, held=None):
    """The static Linux archives among `names` in `folder`, with the one glibc source beside
    them: their NOTICEs name that glibc and its source. `held` has each file's entries where
    check_release_file has read it already."""
    held = dict(held or {})
    for name in names:
        if name not in held and (GLIBC_SOURCE_FORM.fullmatch(name) or "-Linux-" in name):
            held[name] = check_release_file(os.path.join(folder, name), name, version)
    sources = [name for name in names if GLIBC_SOURCE_FORM.fullmatch(name)]
    if len(sources) != 1:
        raise Refused(f"{folder} holds {len(sources)} glibc sources, not the one that its static programs link")
    glibc_version = glibc_source_version(held[sources[0]], sources[0])
    archives = {name: held[name] for name in names
                if re.fullmatch(rf"roster-{re.escape(version)}-Linux-[a-z0-9_]+\.tar\.gz", name)}
    if not archives:
        raise Refused(f"{folder} holds no static archive roster-{version}-Linux-*.tar.gz")
    check_notices(archives, sources[0], glibc_version, f"roster-{version}.tar.gz")
    return sorted(archives), sources[0], glibc_version


class ReleaseFile:
    """A file to publish: its name as uploaded, where it is, and its SHA-256."""

    def __init__(self, name, path):
        self.name = name
        self.path = path
        sha = hashlib.sha256()
        with open(path, "rb") as file:
            for block in iter(lambda: file.read(1 << 20), b""):
                sha.update(block)
        self.sha256 = sha.hexdigest()


def sums_text(files):
    """SHA256SUMS, as sha256sum writes it, for [ReleaseFile]."""
    return "".join(f"{file.sha256}  {file.name}\n" for file in files)


def rehearsal_name(commit):
    """The draft that a rehearsal leaves: a name that no version's tag has (they start v)."""
    return f"rehearsal-{commit[:12]}"


def checkout_version():
    """The version that packages made from this checkout carry."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "package_version.cmake")
    if shutil.which("cmake") is None:
        raise Refused("a rehearsal works out the version from the checkout with cmake, and there is no cmake here")
    run = subprocess.run(["cmake", "-P", script], capture_output=True, text=True, check=False)
    if run.returncode != 0 or not run.stdout.strip():
        raise Refused(f"cmake -P {script} gives no version: {' '.join(run.stderr.split())}")
    return run.stdout.strip()


def publish_command(args):
    """Checks DIR's files against the tag's version (or, with no tag, a rehearsal's, the
    checkout's), writes SHA256SUMS, then publishes or rehearses."""
    rehearse = args.rehearse or not args.tag
    if not args.check and not args.rehearse and not args.tag:
        raise Refused("no tag to publish: a release is made for a tag, v<version> or v<version>-rc.<n>")
    if args.tag:
        version, _ = parse_tag(args.tag)
    else:
        version = checkout_version()
    sums_path = os.path.join(args.dir, SUMS)
    if os.path.exists(sums_path):
        os.remove(sums_path)
    names = check_release_set(sorted(os.listdir(args.dir)), version)
    held = {name: check_release_file(os.path.join(args.dir, name), name, version) for name in names}
    check_static_set(args.dir, names, version, held)
    del held
    files = [ReleaseFile(name, os.path.abspath(os.path.join(args.dir, name))) for name in names]
    with open(sums_path, "w", encoding="ascii") as file:
        file.write(sums_text(files))
    print(f"{'rehearsal' if not args.tag else 'release ' + args.tag}: {len(files)} files of {version},"
          f" each read whole, and {SUMS}")
    if args.check:
        return
    commit = os.environ.get("ROSTER_RELEASE_COMMIT", "")
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise Refused(f'ROSTER_RELEASE_COMMIT is "{commit}", not the commit built')
    repository = os.environ.get("GH_REPO", "")
    if not repository:
        raise Refused("GH_REPO names no repository")
    github = publishing.GitHub(repository, publishing.Timing.parse(os.environ.get("ROSTER_PUBLISH_TIMING")))
    if not rehearse:
        _, prerelease = parse_tag(args.tag)
        publishing.publish(github, files + [ReleaseFile(SUMS, os.path.abspath(sums_path))], args.tag, commit,
                           prerelease)
        return
    # A rehearsal's files go up under names that GitHub keeps as they are, with their sums.
    with tempfile.TemporaryDirectory() as staged:
        renamed = []
        for file in files:
            path = os.path.join(staged, upload_name(file.name))
            shutil.copyfile(file.path, path)
            renamed.append(ReleaseFile(upload_name(file.name), path))
        with open(os.path.join(staged, SUMS), "w", encoding="ascii") as sums:
            sums.write(sums_text(renamed))
        publishing.publish(github, renamed + [ReleaseFile(SUMS, os.path.join(staged, SUMS))], "", commit,
                           rehearsal=rehearsal_name(commit))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    archive = commands.add_parser("archive")
    archive.add_argument("file")
    archive.add_argument("--executable", action="append", default=[])
    commands.add_parser("deb").add_argument("file")
    source = commands.add_parser("source")
    source.add_argument("file")
    source.add_argument("--commit", default="HEAD")
    for name in ("static", "stripped"):
        command = commands.add_parser(name)
        command.add_argument("program")
        command.add_argument("--what")
        if name == "static":
            command.add_argument("--machine", required=True, choices=sorted(MACHINES))
    kernel = commands.add_parser("kernel")
    kernel.add_argument("program")
    kernel.add_argument("--machine", required=True, choices=sorted(MACHINES))
    kernel.add_argument("--readme", default=os.path.join(CHECKOUT, "README.md"))
    kernel.add_argument("--what")
    commands.add_parser("hardened").add_argument("build")
    commands.add_parser("readable").add_argument("dir")
    notices = commands.add_parser("notices")
    notices.add_argument("dir")
    notices.add_argument("version")
    commands.add_parser("scripts").add_argument("files", nargs="*")
    contact = commands.add_parser("contact")
    contact.add_argument("contact")
    contact.add_argument("--release", action="store_true")
    contact.add_argument("--placeholder", default="")
    publish_parser = commands.add_parser("publish")
    modes = publish_parser.add_mutually_exclusive_group()
    modes.add_argument("--check", action="store_true")
    modes.add_argument("--rehearse", action="store_true")
    publish_parser.add_argument("dir")
    publish_parser.add_argument("tag", nargs="?", default="")
    args = parser.parse_args()

    try:
        if args.command == "archive":
            what = os.path.basename(args.file)
            entries = read_zip(args.file) if args.file.endswith(".zip") else read_tar(args.file)
            check_program_archive(entries, what, archive_top(args.file), set(args.executable))
            kept = "each root's with its fixed mode" if not args.file.endswith(".zip") else \
                "files and folders alone (a zip keeps no owner, and no mode that Windows reads)"
            print(f"{what}: {len(entries)} entries, in one top folder, {kept}")
        elif args.command == "deb":
            entries = read_deb(args.file)
            check_deb(entries, os.path.basename(args.file))
            with open(os.path.join(CHECKOUT, "CHANGELOG.md"), encoding="utf-8") as file:
                check_deb_changelog(entries, os.path.basename(args.file), file.read())
            print(f"{os.path.basename(args.file)}: {len(entries)} entries, root's, with Debian's modes; its"
                  " changelog says what CHANGELOG.md's newest section says")
        elif args.command == "source":
            what = os.path.basename(args.file)
            commit = git(CHECKOUT, "rev-parse", "--verify", args.commit + "^{commit}").decode().strip()
            tree = git_tree(CHECKOUT, commit)
            check_source_package(read_tar(args.file, with_data=True), what, archive_top(args.file), tree)
            print(f"{what}: the {len(tree)} files of commit {commit[:12]}, byte for byte, each root's with git's mode")
        elif args.command == "static":
            what = args.what or args.program
            check_static(args.program, what, args.machine)
            print(f"{what}: a static PIE for {args.machine}, no text relocations, bound now, read-only"
                  " relocations, no executable stack")
        elif args.command == "stripped":
            what = args.what or args.program
            check_stripped(args.program, what)
            print(f"{what}: stripped, no .symtab")
        elif args.command == "kernel":
            with open(args.readme, encoding="utf-8") as file:
                readme = file.read()
            kernel = check_kernel_named(args.program, readme, args.machine, args.what or args.program)
            print(f"{args.what or args.program}: Linux {kernel} or later on {args.machine}, as README.md says")
        elif args.command == "hardened":
            sources = check_hardened(args.build)
            print(f"{args.build}: {', '.join(sources)}, each with the stack protector (strong), stack clash"
                  " protection, fortify, and CET or branch protection, marked in its object")
        elif args.command == "notices":
            archives, source, glibc = check_static_set(args.dir, sorted(os.listdir(args.dir)), args.version)
            print(f"{', '.join(archives)}: each links glibc {glibc}, and its NOTICE names it and its source,"
                  f" {source}, beside it; each carries the LGPL's text and glibc's 4.4 BSD notice")
        elif args.command == "readable":
            names = check_readable(args.dir)
            print(f"{args.dir}: {len(names)} files, each readable by every user")
        elif args.command == "scripts":
            if not args.files:
                raise Refused("no script to check")
            operators = pipe_operators()
            steps = 0
            for path in args.files:
                with open(path, encoding="utf-8", errors="replace") as file:
                    text = file.read()
                if path.endswith((".yml", ".yaml")):
                    for name, script in workflow_steps(text, path):
                        check_script(script, f"{path}: {name}", pipefail=True, operators=operators)
                        steps += 1
                else:
                    check_script(text, path, operators=operators)
            print(f"{len(args.files)} scripts and workflows ({steps} steps run by bash -eo pipefail), read by"
                  " shfmt: no pipe into a reader that may leave early under pipefail")
        elif args.command == "contact":
            check_contact(args.contact, args.release, args.placeholder)
            print(f'"{args.contact}": Name <address>' + (", at a domain that is not reserved" if args.release else ""))
        elif args.command == "publish":
            publish_command(args)
    except (Refused, publishing.Refused) as refusal:
        sys.exit(f"release: {refusal}")
    except (OSError, subprocess.CalledProcessError, tarfile.TarError, zipfile.BadZipFile, EOFError,
            zlib.error) as error:
        sys.exit(f"release: {' '.join(str(error).split())}")


if __name__ == "__main__":
    main()
