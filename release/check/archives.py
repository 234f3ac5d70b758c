# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The release's archives, .tar.gz and .zip, each read whole by one reader of its format
(tarfile, zipfile) into entries of one form, and the rules that every archive of the
release keeps: one top folder, root's entries, and each program's archive its fixed modes."""

import os
import stat
import tarfile
import zipfile
import zlib

from refusal import Refused


class Entry:
    """An archive's entry, whatever the format."""

    def __init__(self, name, kind, mode, owner=None, names=None, data=None):
        self.name = name.rstrip("/")
        self.kind = kind  # "file", "folder", "symlink", "hard link", or a special file's kind
        self.mode = mode  # the permission bits alone, or None where they mean nothing
        self.owner = owner  # (uid, gid), or None where the format keeps none
        self.names = names  # (user, group) names, "" where none is recorded, or None
        self.data = data  # a file's bytes, or a symlink's target


TAR_KINDS = {tarfile.REGTYPE: "file", tarfile.AREGTYPE: "file", tarfile.DIRTYPE: "folder",
             tarfile.SYMTYPE: "symlink", tarfile.LNKTYPE: "hard link", tarfile.CHRTYPE: "character device",
             tarfile.BLKTYPE: "block device", tarfile.FIFOTYPE: "named pipe", tarfile.CONTTYPE: "contiguous file"}


def tar_entries(archive, what):
    """Every entry of an open tar archive, each file read to its end, so that an archive cut
    short or damaged is refused."""
    entries = []
    try:
        for member in archive:
            data = None
            if member.isfile():
                data = archive.extractfile(member).read()
                if len(data) != member.size:
                    raise EOFError(f"{member.name} ends after {len(data)} of its {member.size} bytes")
            elif member.issym():
                data = os.fsencode(member.linkname)
            entries.append(Entry(member.name, TAR_KINDS.get(member.type, "special entry"), member.mode & 0o7777,
                                 (member.uid, member.gid), (member.uname, member.gname), data))
    except (tarfile.TarError, EOFError, zlib.error, OSError) as error:
        raise Refused(f"{what}: no whole tar archive, cut short or damaged ({error})") from error
    return entries


def read_tar(path, what=None):
    """A tar archive's entries, compressed or not; `what` names it in a refusal."""
    what = what or os.path.basename(path)
    try:
        with tarfile.open(path, "r:*") as archive:
            return tar_entries(archive, what)
    except (tarfile.TarError, EOFError, zlib.error) as error:
        raise Refused(f"{what}: no whole tar archive, cut short or damaged ({error})") from error


def read_zip(path, what=None):
    """A zip's entries, each file's CRC checked; modes mean nothing on Windows, where the zip is
    unpacked, and none is kept."""
    what = what or os.path.basename(path)
    entries = []
    try:
        with zipfile.ZipFile(path) as archive:
            damaged = archive.testzip()
            if damaged is not None:
                raise Refused(f"{what}: {damaged} is damaged (its CRC does not match)")
            for info in archive.infolist():
                if info.is_dir():
                    kind = "folder"
                elif stat.S_ISLNK(info.external_attr >> 16):
                    kind = "symlink"
                else:
                    kind = "file"
                entries.append(Entry(info.filename, kind, None, data=None if info.is_dir() else archive.read(info)))
    except (zipfile.BadZipFile, EOFError, zlib.error, OSError) as error:
        raise Refused(f"{what}: no whole zip archive, cut short or damaged ({error})") from error
    return entries


def read_archive(path, what=None):
    return read_zip(path, what) if path.endswith(".zip") else read_tar(path, what)


def archive_top(path):
    """The top folder that an archive of this name holds: its name without the format."""
    name = os.path.basename(path)
    for suffix in (".tar.gz", ".zip"):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    raise Refused(f"{name} is neither a .tar.gz nor a .zip")


def held(entries):
    """{entry name: its bytes, or None for a folder}."""
    return {entry.name: entry.data for entry in entries}


def mode_text(mode):
    return f"{mode:04o}"


def check_top(entries, what, top):
    """Everything under the one top folder `top`: unpacked with --strip-components=1, a second
    folder would spill into the prefix, and a name that climbs out, anywhere."""
    if not entries:
        raise Refused(f"{what} holds nothing")
    for entry in entries:
        first = entry.name.partition("/")[0]
        if first != top or entry.name.startswith("/") or ".." in entry.name.split("/"):
            raise Refused(f"{what}: {entry.name} is not in its one top folder, {top}/")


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
    check_top(entries, what, top)
    seen = set()
    for entry in entries:
        if entry.kind not in ("file", "folder"):
            raise Refused(f"{what}: {entry.name} is a {entry.kind}, where the archive holds files alone")
        if entry.name in seen:
            raise Refused(f"{what}: {entry.name} is in it twice")
        seen.add(entry.name)
        check_owner(entry, what)
        if entry.mode is None:
            continue
        wanted = 0o755 if entry.kind == "folder" or entry.name.partition("/")[2] in executables else 0o644
        if entry.mode != wanted:
            raise Refused(f"{what}: {entry.name} has mode {mode_text(entry.mode)}, not {mode_text(wanted)}")
    for program in executables:
        if f"{top}/{program}" not in seen:
            raise Refused(f"{what} holds no {top}/{program}")


def check_version_file(entries, what, path, version):
    """The file at `path` names the release's version, as the program's packages carry it."""
    wanted = f"roster {version}\n".encode()
    found = held(entries).get(path)
    if found != wanted:
        said = "it holds none" if found is None else f"it says {found.decode(errors='replace').strip()!r}"
        raise Refused(f"{what}: {path} does not say {wanted.decode().strip()!r}: {said}")
