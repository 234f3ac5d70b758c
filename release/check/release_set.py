# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The release's files as a whole: exactly those that a version promises and the one glibc
source, each read whole by its format's reader and carrying the version in every place that
it is written, the static archives' notices in step with that glibc, and every file readable
by the user who uploads it."""

import os
import re
import stat

import versions
from check import archives, deb, notices
from check.notices import GLIBC_SOURCE_FORM
from refusal import Refused

# What release/make/assets makes on each platform, for a version as the files carry it
# (1.0.0, 1.0.0-rc.1, or 1.0.0+unreleased between releases).
PROGRAM_ARCHIVES = ("Linux-x86_64", "Linux-aarch64", "Darwin-universal")
DEB_ARCHITECTURES = ("amd64", "arm64")
SUMS = "SHA256SUMS"


def promised_files(version):
    return ([f"roster_{version}_{arch}.deb" for arch in DEB_ARCHITECTURES]
            + [f"roster-{version}-{platform}.tar.gz" for platform in PROGRAM_ARCHIVES]
            + [f"roster-{version}-Windows-x86_64.zip", f"roster-{version}.tar.gz"])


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


def check_release_file(path, name, version):
    """What a release file holds, read whole by its format's reader: the version of the
    release in every place that it is written. An archive's entries, or None."""
    if GLIBC_SOURCE_FORM.fullmatch(name):
        entries = archives.read_tar(path, name)
        notices.check_glibc_source(entries, name)
        return entries
    for arch in DEB_ARCHITECTURES:
        if name == f"roster_{version}_{arch}.deb":
            fields, _ = deb.read_deb(path, name)
            deb.check_fields(fields, name, versions.debian_version(version), arch)
            return None
    for platform in PROGRAM_ARCHIVES + ("Windows-x86_64",):
        top = f"roster-{version}-{platform}"
        if name in (f"{top}.tar.gz", f"{top}.zip"):
            entries = archives.read_archive(path, name)
            archives.check_top(entries, name, top)
            inner = "VERSION" if name.endswith(".zip") else "share/doc/roster/VERSION"
            archives.check_version_file(entries, name, f"{top}/{inner}", version)
            if name.endswith(".zip") and b"Distributable Code" not in (archives.held(entries).get(
                    f"{top}/RUNTIME-TERMS.txt") or b""):
                raise Refused(f"{name} holds no {top}/RUNTIME-TERMS.txt that names the terms of Microsoft's"
                              " runtime linked into roster.exe")
            return entries
    if name == f"roster-{version}.tar.gz":
        entries = archives.read_tar(path, name)
        archives.check_top(entries, name, f"roster-{version}")
        if f"roster-{version}/CMakeLists.txt" not in archives.held(entries):
            raise Refused(f"{name} holds no roster-{version}/CMakeLists.txt: it is no source package")
        return entries
    raise Refused(f"{name}: no rule says what it holds")


def check_static_set(folder, names, version, read=None):
    """The static Linux archives among `names` in `folder`, with the one glibc source beside
    them: their NOTICEs name that glibc and its source. `read` has each file's entries where
    check_release_file has read it already."""
    read = dict(read or {})
    for name in names:
        if name not in read and (GLIBC_SOURCE_FORM.fullmatch(name) or "-Linux-" in name):
            read[name] = check_release_file(os.path.join(folder, name), name, version)
    sources = [name for name in names if GLIBC_SOURCE_FORM.fullmatch(name)]
    if len(sources) != 1:
        raise Refused(f"{folder} holds {len(sources)} glibc sources, not the one that its static programs link")
    glibc_version = notices.glibc_source_version(read[sources[0]], sources[0])
    static = {name: read[name] for name in names
              if re.fullmatch(rf"roster-{re.escape(version)}-Linux-[a-z0-9_]+\.tar\.gz", name)}
    if not static:
        raise Refused(f"{folder} holds no static archive roster-{version}-Linux-*.tar.gz")
    notices.check_notices(static, sources[0], glibc_version, f"roster-{version}.tar.gz")
    return sorted(static), sources[0], glibc_version


def check_readable(folder):
    """Every file in `folder` readable by every user, as an upload by another user needs."""
    names = sorted(os.listdir(folder))
    if not names:
        raise Refused(f"{folder} holds nothing")
    for name in names:
        mode = stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode)
        if mode & 0o444 != 0o444:
            raise Refused(f"{folder}/{name} has mode {archives.mode_text(mode)}: not every user can read it")
    return names
