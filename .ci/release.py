#!/usr/bin/env python3
"""The checks of what a release ships, in one place, and its publishing: every file read with a
library made for its format (tarfile, zipfile, dpkg-deb's data tarfile, pyelftools), never a
pattern over a tool's listing. Each check stops at the first fault, in one line that names it.
release_test.py hands each check the faults it guards against.

    release.py archive FILE [--executable PATH]...   a program's archive, .tar.gz or .zip
    release.py deb FILE                              a .deb's files
    release.py source FILE                           the source package, against git's HEAD
    release.py static PROGRAM                        a static, hardened ELF program
    release.py stripped PROGRAM                      an ELF program without its symbols
    release.py kernel PROGRAM --machine M            its oldest Linux, as README.md names it
    release.py protected OBJECT...                   the program's own objects, hardened
    release.py readable DIR                          every file in DIR readable by all
    release.py scripts FILE...                       no pipe cut short under pipefail
    release.py publish [--check | --rehearse] DIR TAG
"""

import argparse
import hashlib
import io
import json
import os
import re
import stat
import subprocess
import sys
import tarfile
import zipfile


class Refused(Exception):
    """A fault in what would be shipped, said in one line."""


# The archives: entries of one form, whatever the format.
class Entry:
    def __init__(self, name, kind, mode, owner=None):
        self.name = name.rstrip("/")
        self.kind = kind  # "file", "folder", "symlink" or "other"
        self.mode = mode  # the permission bits alone, or None where they mean nothing
        self.owner = owner  # (uid, gid), or None where the format keeps none


def tar_entries(members):
    kinds = {tarfile.REGTYPE: "file", tarfile.AREGTYPE: "file", tarfile.DIRTYPE: "folder",
             tarfile.SYMTYPE: "symlink"}
    return [Entry(m.name, kinds.get(m.type, "other"), m.mode & 0o7777, (m.uid, m.gid))
            for m in members]


def read_tar(path):
    with tarfile.open(path, "r:*") as archive:
        return tar_entries(archive.getmembers())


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
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return tar_entries(archive.getmembers())


def mode_text(mode):
    return f"{mode:04o}"


def check_owner(entry, what):
    if entry.owner is not None and entry.owner != (0, 0):
        raise Refused(f"{what}: {entry.name} is owned by {entry.owner[0]}/{entry.owner[1]}, not by root (0/0)")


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


def git_tree(repository):
    """The files of the commit checked out: path -> git's mode, "100644", "100755" or
    "120000", whatever bytes the paths hold."""
    listing = subprocess.run(["git", "-C", repository, "ls-tree", "-r", "-z", "--full-tree", "HEAD"],
                             capture_output=True, check=True).stdout
    tree = {}
    for line in listing.split(b"\0"):
        if line:
            info, _, path = line.partition(b"\t")
            mode, kind, _ = info.split(b" ")
            if kind == b"blob":  # a submodule's commit is not in git's archive
                tree[os.fsdecode(path)] = mode.decode()
    return tree


def check_source_package(entries, what, top, tree):
    """The source package: exactly the files of `tree` under the one top folder `top`, each
    root's and of git's kind and mode (0755 where git has it executable, a symlink where git
    has one), and folders 0755."""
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
    for path, mode in sorted(tree.items()):
        entry = packed[path]
        kind, wanted = {"100755": ("file", 0o755), "120000": ("symlink", None)}.get(mode, ("file", 0o644))
        if entry.kind != kind:
            raise Refused(f"{what}: {entry.name} is a {entry.kind}, where git has a {kind}")
        if wanted is not None and entry.mode != wanted:
            raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not {mode_text(wanted)}")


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


DF_BIND_NOW = 0x8
DF_1_NOW = 0x1
PF_X = 0x1


def check_static(path, what):
    """A static position-independent program, hardened: ELF type DYN, no interpreter and no
    library to load, bound now, its relocations read-only after start, its stack not
    executable."""
    elf = elf_file(path)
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


def oldest_kernel(path):
    """The oldest Linux that a program starts on, as its GNU ABI tag says: X.Y.Z."""
    for segment in elf_file(path).iter_segments():
        if segment["p_type"] == "PT_NOTE":
            for note in segment.iter_notes():
                if note["n_type"] == "NT_GNU_ABI_TAG" and note["n_desc"]["abi_os"] == "ELF_NOTE_OS_LINUX":
                    tag = note["n_desc"]
                    return f"{tag['abi_major']}.{tag['abi_minor']}.{tag['abi_tiny']}"
    raise Refused(f"{path}: no GNU ABI tag names the oldest Linux it starts on")


def check_kernel_named(path, readme, machine, what):
    """The README's table names the program's oldest kernel, as "X.Y.Z or later on MACHINE"."""
    kernel = oldest_kernel(path)
    phrase = f"{kernel} or later on {machine}"
    if phrase not in " ".join(readme.split()):
        raise Refused(f"{what} needs Linux {kernel} or later, and README.md does not say \"{phrase}\"")
    return kernel


# What the program's own code calls when it is hardened: the stack protector's failure handler,
# and a fortified call, FD_SET's check (console.cpp waits with select). A static program holds
# the C library's definitions of both whatever its own code does, so its own objects are read.
HARDENED_CALLS = ("__stack_chk_fail", "__fdelt_chk")


def check_protected(paths):
    if not paths:
        raise Refused("no object of the program's to read")
    called = set()
    for path in paths:
        symbols = elf_file(path).get_section_by_name(".symtab")
        if symbols is None:
            continue
        called.update(symbol.name for symbol in symbols.iter_symbols()
                      if symbol["st_shndx"] == "SHN_UNDEF")
    for call in HARDENED_CALLS:
        if call not in called:
            raise Refused(f"the program's own {len(paths)} objects make no call to {call}:"
                          " not built with the stack protector and fortify")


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
# SIGPIPE fails the whole pipe at random.
EARLY_READER = re.compile(r"(?<![|])\|(?![|])\s*(grep\s+(?:[^|;&]*\s)?(-[a-zA-Z]*[qm]|--quiet|--max-count)|head)\b")


def check_script(text, what):
    if not re.search(r"^\s*set\s+(-[a-z]*o\s+|-o\s+)pipefail", text, re.M):
        return
    # Comments out, and a pipe that goes on at the next line joined to it.
    lines = [(number, "" if line.lstrip().startswith("#") else line.split(" #", 1)[0])
             for number, line in enumerate(text.splitlines(), 1)]
    for index, (number, code) in enumerate(lines):
        joined = code
        for _, more in lines[index + 1:]:
            if not re.search(r"((?<!\|)\|\s*|\\)$", joined):
                break
            joined = joined.rstrip("\\") + " " + more
        if EARLY_READER.search(joined):
            raise Refused(f"{what}:{number}: a pipe into a reader that may leave early, under"
                          f" pipefail, fails when the writer is cut short: read from a variable"
                          f" instead: {code.strip()}")


# The release's files: what .ci/assets makes on each platform, for a version.
def promised_files(version):
    return [f"roster_{version}_amd64.deb", f"roster_{version}_arm64.deb",
            f"roster-{version}-Linux-x86_64.tar.gz", f"roster-{version}-Linux-aarch64.tar.gz",
            f"roster-{version}-Darwin-universal.tar.gz", f"roster-{version}-Windows-x86_64.zip",
            f"roster-{version}.tar.gz"]


TAG_FORM = re.compile(r"v(\d+\.\d+\.\d+)(-rc\.\d+)?")
SUMS = "SHA256SUMS"


def parse_tag(tag):
    match = TAG_FORM.fullmatch(tag)
    if not match:
        raise Refused(f"{tag} is no version tag, v<version> or v<version>-rc.<n>")
    return match.group(1), bool(match.group(2))


def check_release_set(names, version):
    """The release's files: exactly the promised ones, SHA256SUMS apart, which is written."""
    promised = promised_files(version)
    names = [name for name in names if name != SUMS]
    for name in sorted(names):
        if name not in promised:
            raise Refused(f"{name} is no file that the release of {version} promises")
    for name in promised:
        if name not in names:
            raise Refused(f"the release of {version} promises {name}, and it is not there")
    return promised


def digest(data):
    return hashlib.sha256(data).hexdigest()


def sums_text(files):
    """SHA256SUMS, as sha256sum writes it: files is [(name, bytes)]."""
    return "".join(f"{digest(data)}  {name}\n" for name, data in files)


# Publishing, against anything that answers as GitHub does (GitHubCli, or a test's stand-in).
# A release is a dict: id, tag_name, draft, prerelease, assets [{id, name, size}].
def publish(github, files, tag, commit, rehearse=False, say=print):
    """Publishes `files` ([(name, bytes)], SHA256SUMS among them) as the release of `tag`
    through a draft, never changing a published version. Refuses if the tag is not at
    `commit`, the commit built, before anything is written and again just before publishing;
    drafts of the tag, left by runs that did not finish, are deleted first, and a second draft
    that appears beside this run's own is refused. A rehearsal stops at its draft."""
    version, prerelease = parse_tag(tag)
    wanted = sorted((name, len(data)) for name, data in files)
    if not rehearse:
        check_tag_at(github, tag, commit)
    releases = [release for release in github.releases() if release["tag_name"] == tag]
    published = [release for release in releases if not release["draft"]]
    if published:
        if rehearse:
            raise Refused(f"release {tag} is published: a rehearsal is for a version not yet released")
        release = published[0]
        held = sorted((asset["name"], asset["size"]) for asset in release["assets"])
        if [name for name, _ in held] != [name for name, _ in wanted]:
            raise Refused(f"release {tag} is published with other files ({', '.join(n for n, _ in held)}):"
                          " a published version never changes; release a new version")
        ours = dict(files)
        for asset in release["assets"]:
            if digest(github.download(asset)) != digest(ours[asset["name"]]):
                raise Refused(f"release {tag} is published, and {asset['name']} differs from its"
                              " published file: a published version never changes; release a new version")
        say(f"release {tag} is published with these very files: nothing to do")
        return "unchanged"
    for draft in releases:
        github.delete(draft)
    if releases:
        say(f"release {tag}: {len(releases)} draft(s) that runs left unfinished, deleted")
    github.create_draft(tag, f"roster {version}", [name for name, _ in files], commit if rehearse else None,
                        prerelease)
    drafts = [release for release in github.releases() if release["tag_name"] == tag]
    if len(drafts) != 1:
        raise Refused(f"{len(drafts)} releases carry tag {tag} once this run's draft is made: another"
                      " run is publishing it; nothing is published")
    draft = drafts[0]
    held = sorted((asset["name"], asset["size"]) for asset in draft["assets"])
    if held != wanted:
        short = sorted(set(wanted) ^ set(held))
        raise Refused(f"the draft of {tag} does not hold every file as it is ({short}): nothing is"
                      " published; run the release again")
    if rehearse:
        say(f"release {tag} rehearsed: a draft for {commit} holds every file; nothing is published")
        return "rehearsed"
    check_tag_at(github, tag, commit)
    github.publish(draft)
    say(f"release {tag}: published{' as a pre-release' if prerelease else ''}, with every file")
    return "published"


def check_tag_at(github, tag, commit):
    tagged = github.tag_commit(tag)
    if tagged is None:
        raise Refused(f"there is no tag {tag}")
    if tagged != commit:
        raise Refused(f"tag {tag} has moved to {tagged} since {commit} was built: nothing is"
                      " published; release the tag as it is now")


class GitHubCli:
    """GitHub as gh answers for the repository GH_REPO. Releases are listed, drafts included
    (which push access shows), and handled by id: gh's `release view TAG` finds no draft."""

    def __init__(self, repository):
        self.repository = repository

    def gh(self, *arguments, data=False):
        run = subprocess.run(["gh", *arguments], capture_output=True, check=False)
        if run.returncode != 0:
            raise Refused(f"gh {' '.join(arguments[:3])}: {run.stderr.decode(errors='replace').strip()}")
        return run.stdout if data else run.stdout.decode()

    def releases(self):
        lines = self.gh("api", "--paginate", f"repos/{self.repository}/releases?per_page=100",
                        "--jq", ".[] | {id, tag_name, draft, prerelease,"
                        " assets: [.assets[] | {id, name, size}]} | @json")
        return [json.loads(line) for line in lines.splitlines() if line]

    def tag_commit(self, tag):
        run = subprocess.run(["gh", "api", f"repos/{self.repository}/commits/{tag}",
                              "--jq", ".sha"], capture_output=True, text=True, check=False)
        return run.stdout.strip() if run.returncode == 0 else None

    def download(self, asset):
        return self.gh("api", "-H", "Accept: application/octet-stream",
                       f"repos/{self.repository}/releases/assets/{asset['id']}", data=True)

    def delete(self, release):
        self.gh("api", "-X", "DELETE", f"repos/{self.repository}/releases/{release['id']}")

    def create_draft(self, tag, title, names, target, prerelease):
        command = ["release", "create", tag, "--draft", "--title", title, "--generate-notes"]
        command += ["--target", target] if target else ["--verify-tag"]
        command += ["--prerelease"] if prerelease else []
        self.gh(*command, "--", *names)

    def publish(self, release):
        self.gh("api", "-X", "PATCH", f"repos/{self.repository}/releases/{release['id']}",
                "-F", "draft=false")


def publish_command(args):
    version, _ = parse_tag(args.tag)
    sums_path = os.path.join(args.dir, SUMS)
    if os.path.exists(sums_path):
        os.remove(sums_path)
    names = check_release_set(sorted(os.listdir(args.dir)), version)
    files = []
    for name in names:
        with open(os.path.join(args.dir, name), "rb") as file:
            files.append((name, file.read()))
    sums = sums_text(files)
    with open(sums_path, "w", encoding="ascii") as file:
        file.write(sums)
    print(f"release {args.tag}: {len(files)} files and {SUMS}, each as promised")
    if args.check:
        return
    commit = os.environ.get("ROSTER_RELEASE_COMMIT", "")
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise Refused(f'ROSTER_RELEASE_COMMIT is "{commit}", not the commit built')
    repository = os.environ.get("GH_REPO", "")
    if not repository:
        raise Refused("GH_REPO names no repository")
    publish(GitHubCli(repository), files + [(SUMS, sums.encode())], args.tag, commit, args.rehearse)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    archive = commands.add_parser("archive")
    archive.add_argument("file")
    archive.add_argument("--executable", action="append", default=[])
    commands.add_parser("deb").add_argument("file")
    commands.add_parser("source").add_argument("file")
    for name in ("static", "stripped"):
        command = commands.add_parser(name)
        command.add_argument("program")
        command.add_argument("--what")
    kernel = commands.add_parser("kernel")
    kernel.add_argument("program")
    kernel.add_argument("--machine", required=True)
    kernel.add_argument("--readme", default="README.md")
    kernel.add_argument("--what")
    commands.add_parser("protected").add_argument("objects", nargs="*")
    commands.add_parser("readable").add_argument("dir")
    commands.add_parser("scripts").add_argument("files", nargs="*")
    publishing = commands.add_parser("publish")
    modes = publishing.add_mutually_exclusive_group()
    modes.add_argument("--check", action="store_true")
    modes.add_argument("--rehearse", action="store_true")
    publishing.add_argument("dir")
    publishing.add_argument("tag")
    args = parser.parse_args()

    try:
        if args.command == "archive":
            what = os.path.basename(args.file)
            entries = read_zip(args.file) if args.file.endswith(".zip") else read_tar(args.file)
            check_program_archive(entries, what, archive_top(args.file), set(args.executable))
            print(f"{what}: {len(entries)} entries, in one top folder, each root's with its fixed mode")
        elif args.command == "deb":
            entries = read_deb(args.file)
            check_deb(entries, os.path.basename(args.file))
            print(f"{os.path.basename(args.file)}: {len(entries)} entries, root's, with Debian's modes")
        elif args.command == "source":
            what = os.path.basename(args.file)
            tree = git_tree(".")
            check_source_package(read_tar(args.file), what, archive_top(args.file), tree)
            print(f"{what}: the {len(tree)} files git tracks at HEAD, each root's with git's mode")
        elif args.command == "static":
            check_static(args.program, args.what or args.program)
        elif args.command == "stripped":
            check_stripped(args.program, args.what or args.program)
        elif args.command == "kernel":
            with open(args.readme, encoding="utf-8") as file:
                readme = file.read()
            kernel = check_kernel_named(args.program, readme, args.machine, args.what or args.program)
            print(f"{args.what or args.program}: Linux {kernel} or later on {args.machine}, as README.md says")
        elif args.command == "protected":
            check_protected(args.objects)
            print(f"the program's own {len(args.objects)} objects call the stack protector and fortify")
        elif args.command == "readable":
            names = check_readable(args.dir)
            print(f"{args.dir}: {len(names)} files, each readable by every user")
        elif args.command == "scripts":
            if not args.files:
                raise Refused("no script to check")
            for path in args.files:
                with open(path, encoding="utf-8", errors="replace") as file:
                    check_script(file.read(), path)
            print(f"{len(args.files)} scripts: no pipe into a reader that may leave early under pipefail")
        elif args.command == "publish":
            publish_command(args)
    except Refused as refusal:
        sys.exit(f"release: {refusal}")
    except (OSError, subprocess.CalledProcessError, tarfile.TarError, zipfile.BadZipFile) as error:
        sys.exit(f"release: {error}")


if __name__ == "__main__":
    main()
