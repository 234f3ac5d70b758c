# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""What the static Linux archives owe for the glibc and the libstdc++ headers linked into
them: the complete source of that glibc, shipped beside them as Debian's glibc-source has it,
and in each archive the LGPL's text, glibc's and the STL headers' notices, and a NOTICE that
names the glibc, its source file and the program's own source package."""

import lzma
import re

from check.archives import check_top, held
from refusal import Refused

# The complete source of the glibc that the static programs link, named for that glibc's
# version (Debian's, GitHub's renaming applied: 2.36-9+deb12u15 is glibc-2.36-9.deb12u15-source.tar).
GLIBC_SOURCE_FORM = re.compile(r"glibc-[0-9][A-Za-z0-9._-]*-source\.tar")


def upload_name(name):
    """The name that GitHub surely keeps for an upload: it renames characters outside these
    (a ~ or a space, and by some reports a +) to a full stop."""
    return re.sub(r"[^A-Za-z0-9._-]", ".", name)


def check_glibc_source(entries, name):
    """The glibc source file: under its one top folder, glibc's source tree (an xz that
    unpacks whole) and Debian's debian/ folder, whose changelog names the version that the
    file's name carries. Its Debian version."""
    top = name[: -len(".tar")]
    check_top(entries, name, top)
    files = held(entries)
    tarballs = [entry for entry in files if re.fullmatch(rf"{re.escape(top)}/glibc-[0-9.]+\.tar\.xz", entry)]
    if len(tarballs) != 1:
        raise Refused(f"{name} holds {len(tarballs)} source tarballs {top}/glibc-X.Y.tar.xz, not one")
    try:
        # Unpacked to its end, a piece at a time, so that its checksums are all read.
        decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
        data, start = files[tarballs[0]], 0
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
        if not files.get(f"{top}/{wanted}"):
            raise Refused(f"{name} holds no {top}/{wanted}: it is not Debian's source of glibc")
    return glibc_source_version(entries, name)


def glibc_source_version(entries, name):
    """The Debian version of glibc that its debian/changelog names, which the file's name carries."""
    first = (held(entries).get(f"{name[: -len('.tar')]}/debian/changelog") or b"").decode(errors="replace").split("\n", 1)[0]
    entry = re.match(r"glibc \(([^)]+)\) ", first)
    if not entry or upload_name(f"glibc-{entry.group(1)}-source.tar") != name:
        raise Refused(f"{name}: its debian/changelog is of {entry.group(1) if entry else first!r}, another glibc")
    return entry.group(1)


# The LGPL 2.1's ways (section 6) of passing on a program linked with the library, each a
# NOTICE gives; and what linking it again takes, start files and all, whether or not they
# changed.
PASSING_ON = ("(a) the two files", "(c) a written offer, valid for at least three years", "(d) where the archive is",
              "(e) making sure")
RELINK_FILES = "libc.a and its start files rcrt1.o, crti.o and crtn.o"


def check_notices(archives, source_name, glibc_version, program_source):
    """Each static archive ({name: its entries}) carries the LGPL's text, glibc's
    notices, the STL headers' notices, and a NOTICE that names the glibc linked, the one whose
    source is `source_name`, that source file by name, and the program's source package,
    `program_source`, as a file that whoever passes the archive on passes with it."""
    for name, entries in sorted(archives.items()):
        files = held(entries)
        docs = f"{name[: -len('.tar.gz')]}/share/doc/roster"
        notice = " ".join((files.get(f"{docs}/NOTICE") or b"").decode(errors="replace").split())
        if not notice:
            raise Refused(f"{name} holds no {docs}/NOTICE")
        if f"version {glibc_version}, as the copy linked in names itself" not in notice:
            found = re.search(r"\(glibc\), version (\S+), as the copy", notice)
            raise Refused(f"{name}: its NOTICE names glibc {found.group(1) if found else 'of no version'},"
                          f" where the release's glibc source is of {glibc_version}")
        if source_name not in notice:
            raise Refused(f"{name}: its NOTICE does not name {source_name}, the glibc source of the release")
        if b"Regents of the University of California" not in (files.get(f"{docs}/glibc-copyright") or b""):
            raise Refused(f"{name}: its glibc-copyright does not carry the 4.4 BSD notice of the code linked in")
        if b"GNU LESSER GENERAL PUBLIC LICENSE" not in (files.get(f"{docs}/LGPL-2.1") or b""):
            raise Refused(f"{name}: it carries no text of the LGPL 2.1 as {docs}/LGPL-2.1")
        stl = files.get(f"{docs}/STL-NOTICES") or b""
        if b"Hewlett-Packard Company" not in stl or b"Silicon Graphics Computer Systems" not in stl:
            raise Refused(f"{name}: its {docs}/STL-NOTICES does not carry the Hewlett-Packard and Silicon Graphics"
                          " notices of libstdc++'s headers")
        if f"program's source package, {program_source}." not in notice:
            raise Refused(f"{name}: its NOTICE does not say that whoever passes it on owes {program_source},"
                          " the program's source, with the library's")
        for way in PASSING_ON:
            if way not in notice:
                raise Refused(f"{name}: its NOTICE does not give the LGPL's way \"{way}\" of passing it on")
        if RELINK_FILES not in notice:
            raise Refused(f"{name}: its NOTICE does not ask for the modified library's {RELINK_FILES}, with"
                          " which the program is linked again")
