#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""A release's versions, asked of packaging/package_version.cmake, where the tag's form and
the packages' versions are decided for the build and for every script alike: the version that
a tag's files carry, its pre-release, the one that this checkout's packages carry, and a
version as a Debian package carries it. A rehearsal's draft is named here too.

    versions.py tag TAG          the version that TAG's files carry (v1.0.0-rc.1: 1.0.0-rc.1)
    versions.py release TAG      the release that TAG is of (v1.0.0-rc.1: 1.0.0)
    versions.py prerelease TAG   TAG's pre-release, rc.N, or an empty line
"""

import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from refusal import Refused, exit_on_refusal  # noqa: E402  pylint: disable=wrong-import-position

CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RULE = os.path.join(CHECKOUT, "packaging", "package_version.cmake")


def ask(of, tag=None, version=None):
    """package_version.cmake's answer, run as a script with ROSTER_VERSION_OF=`of`, or its
    refusal, in one line."""
    if shutil.which("cmake") is None:
        raise Refused("the release's versions are worked out by cmake, and there is no cmake here")
    environment = dict(os.environ)
    environment.pop("ROSTER_TAG", None)
    if tag is not None:
        environment["ROSTER_TAG"] = tag
    definitions = [] if version is None else [f"-DROSTER_VERSION={version}"]
    run = subprocess.run(["cmake", f"-DROSTER_VERSION_OF={of}", *definitions, "-P", RULE],
                         capture_output=True, text=True, check=False, env=environment)
    if run.returncode != 0:
        # CMake writes a message as "CMake Error at FILE:LINE (message):", then its text, then
        # the call stack: the text alone is the refusal.
        lines = [line.strip() for line in run.stderr.splitlines()]
        text = lines[1:lines.index("Call Stack (most recent call first):")] if \
            "Call Stack (most recent call first):" in lines else lines[1:]
        raise Refused(" ".join(" ".join(text).split()) or f"cmake -P {RULE} failed")
    return run.stdout.strip()


def tag_version(tag, of="tag"):
    """What `tag` gives: the version that its files carry ("tag"), the release that it is of
    ("release"), or its pre-release, rc.N or "" ("prerelease")."""
    return ask(of, tag=tag)


def checkout_version():
    """The version that packages made from this checkout carry (X.Y.Z+unreleased between
    releases)."""
    return ask("package")


def project_version():
    return ask("project")


def debian_version(version):
    return ask("debian", version=version)


def rehearsal_name(commit):
    """The draft that a rehearsal leaves: a name that no version's tag has (they start v)."""
    return f"rehearsal-{commit[:12]}"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tag", "release", "prerelease"):
        sys.exit("usage: versions.py tag|release|prerelease TAG")
    print(exit_on_refusal(tag_version, sys.argv[2], sys.argv[1]))


if __name__ == "__main__":
    main()
