#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The command line of the checks of what a release ships, one module each (archives, deb,
source_package, programs, notices, release_set, contact, script_lint), every file read with a
library made for its format. Each check stops at the first fault, in one line that names it.

    check.py archive FILE [--executable PATH]...   a program's archive, .tar.gz or .zip
    check.py deb FILE                              a .deb's files, and its changelog
    check.py source FILE                           the source package, against git's HEAD
    check.py static PROGRAM --machine M            a static, hardened ELF program
    check.py stripped PROGRAM                      an ELF program without its symbols
    check.py kernel PROGRAM --machine M            its oldest Linux, as README.md names it
    check.py hardened BUILD                        the program's own sources, hardened there
    check.py readable DIR                          every file in DIR readable by all
    check.py notices DIR VERSION                   the static archives' NOTICEs and glibc source
    check.py scripts FILE...                       no pipe cut short under pipefail, in
                                                   scripts and workflows' bash steps
    check.py contact [--release --placeholder P] TEXT   the packages' maintainer
"""

import argparse
import os
import sys

# The checks' modules come from the checkout, which no check may write into.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
from check import archives, contact, deb, programs, release_set, script_lint, source_package  # noqa: E402
from refusal import exit_on_refusal  # noqa: E402

# The checkout that this script is in, whatever the working folder.
CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(args):
    """The check that `args` name, and its one line on what it looked at."""
    if args.command == "archive":
        what = os.path.basename(args.file)
        entries = archives.read_archive(args.file)
        archives.check_program_archive(entries, what, archives.archive_top(args.file), set(args.executable))
        kept = "each root's with its fixed mode" if not args.file.endswith(".zip") else \
            "files and folders alone (a zip keeps no owner, and no mode that Windows reads)"
        return f"{what}: {len(entries)} entries, in one top folder, {kept}"
    if args.command == "deb":
        what = os.path.basename(args.file)
        _, entries = deb.read_deb(args.file)
        deb.check_deb(entries, what)
        with open(os.path.join(CHECKOUT, "CHANGELOG.md"), encoding="utf-8") as file:
            deb.check_deb_changelog(entries, what, file.read())
        return (f"{what}: {len(entries)} entries, root's, with Debian's modes; its changelog says what"
                " CHANGELOG.md's newest section says")
    if args.command == "source":
        what = os.path.basename(args.file)
        commit = source_package.git(CHECKOUT, "rev-parse", "--verify", args.commit + "^{commit}").decode().strip()
        tree = source_package.git_tree(CHECKOUT, commit)
        source_package.check_source_package(archives.read_tar(args.file), what, archives.archive_top(args.file), tree)
        return f"{what}: the {len(tree)} files of commit {commit[:12]}, byte for byte, each root's with git's mode"
    if args.command == "static":
        what = args.what or args.program
        programs.check_static(args.program, what, args.machine)
        return (f"{what}: a static PIE for {args.machine}, no text relocations, bound now, read-only relocations,"
                " no executable stack")
    if args.command == "stripped":
        what = args.what or args.program
        programs.check_stripped(args.program, what)
        return f"{what}: stripped, no .symtab"
    if args.command == "kernel":
        with open(args.readme, encoding="utf-8") as file:
            readme = file.read()
        kernel = programs.check_kernel_named(args.program, readme, args.machine, args.what or args.program)
        return f"{args.what or args.program}: Linux {kernel} or later on {args.machine}, as README.md says"
    if args.command == "hardened":
        sources = programs.check_hardened(args.build)
        return (f"{args.build}: {', '.join(sources)}, each with the stack protector (strong), stack clash"
                " protection, fortify, and CET or branch protection, marked in its object")
    if args.command == "notices":
        static, source, glibc = release_set.check_static_set(args.dir, sorted(os.listdir(args.dir)), args.version)
        return (f"{', '.join(static)}: each links glibc {glibc}, and its NOTICE names it and its source, {source},"
                " beside it; each carries the LGPL's text and glibc's 4.4 BSD notice")
    if args.command == "readable":
        names = release_set.check_readable(args.dir)
        return f"{args.dir}: {len(names)} files, each readable by every user"
    if args.command == "scripts":
        steps = script_lint.check_scripts(args.files)
        return (f"{len(args.files)} scripts and workflows ({steps} steps run by bash -eo pipefail), read by"
                " shfmt: no pipe into a reader that may leave early under pipefail")
    contact.check_contact(args.contact, args.release, args.placeholder)
    return f'"{args.contact}": Name <address>' + (", at a domain that is not reserved" if args.release else "")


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
            command.add_argument("--machine", required=True, choices=sorted(programs.MACHINES))
    kernel = commands.add_parser("kernel")
    kernel.add_argument("program")
    kernel.add_argument("--machine", required=True, choices=sorted(programs.MACHINES))
    kernel.add_argument("--readme", default=os.path.join(CHECKOUT, "README.md"))
    kernel.add_argument("--what")
    commands.add_parser("hardened").add_argument("build")
    commands.add_parser("readable").add_argument("dir")
    notices = commands.add_parser("notices")
    notices.add_argument("dir")
    notices.add_argument("version")
    commands.add_parser("scripts").add_argument("files", nargs="*")
    maintainer = commands.add_parser("contact")
    maintainer.add_argument("contact")
    maintainer.add_argument("--release", action="store_true")
    maintainer.add_argument("--placeholder", default="")
    args = parser.parse_args()
    print(exit_on_refusal(run, args))


if __name__ == "__main__":
    main()
