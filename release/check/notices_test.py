#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""What the static Linux archives owe for the glibc linked in: its source beside them, and in
each a NOTICE that names it, that source and the program's own, with the licences' texts; and
what the build's CMake code says of that glibc from its libc.a's banner. The fixtures here
are the release set's tests' too.
"""

import io
import lzma
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
from check import release_set  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def tar_gz(path, files):
    """A .tar.gz of {name: bytes}, root's, as the release's archives are."""
    with tarfile.open(path, "w:gz") as archive:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), 0o644
            archive.addfile(info, io.BytesIO(data))



GLIBC = "2.36-9+deb12u15"
GLIBC_SOURCE = "glibc-2.36-9.deb12u15-source.tar"


def notice(glibc=GLIBC, source=GLIBC_SOURCE, program_source="roster-1.0.0.tar.gz", leave_out=()):
    """A NOTICE as the build writes it, without the sentences `leave_out` names."""
    parts = {"glibc": f"- The GNU C Library (glibc), version {glibc}, as the copy linked in\n  names itself: ...\n"
                      f"  Its complete source is\n  {source}, a file of the same release.\n",
             "owed": f"Passing this archive on. Whoever passes it on owes its users two files: the library's"
                     f" source, named above, and the program's source package,\n{program_source}.\n",
             "a": "  (a) the two files passed on with the archive;\n",
             "c": "  (c) a written offer, valid for at least three\n years, to give them;\n",
             "d": "  (d) where the archive is offered for copying from a place, the two files from there;\n",
             "e": "  (e) making sure that whoever gets it has them.\n",
             "relink": "Put that library's libc.a and its start files rcrt1.o,\ncrti.o and crtn.o in a folder DIR.\n"}
    return "".join(text for key, text in parts.items() if key not in leave_out).encode()


STL_NOTICES = (b"Copyright (c) 1994\nHewlett-Packard Company\n\nPermission to use...\n\n"
               b"Copyright (c) 1996\nSilicon Graphics Computer Systems, Inc.\n\nPermission to use...\n")


def static_docs(top, glibc=GLIBC, source=GLIBC_SOURCE):
    """What a static archive carries beside its program, as the LGPL and the STL's notices ask."""
    docs = f"{top}/share/doc/roster"
    return {f"{docs}/NOTICE": notice(glibc, source, top.split("-Linux-")[0] + ".tar.gz"),
            f"{docs}/LGPL-2.1": b"GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1\n",
            f"{docs}/glibc-copyright": b"Copyright (c) 1983 Regents of the University of California.\n",
            f"{docs}/STL-NOTICES": STL_NOTICES}


def glibc_source(path, version=GLIBC, xz=None, tarball="glibc-2.36.tar.xz"):
    """A glibc source file as Debian's glibc-source holds it: the tarball and debian/."""
    top = os.path.basename(path)[: -len(".tar")]
    with tarfile.open(path, "w") as archive:
        for name, data in {f"{top}/{tarball}": lzma.compress(b"glibc's tree") if xz is None else xz,
                           f"{top}/debian/changelog": f"glibc ({version}) bookworm-security; urgency=medium\n".encode(),
                           f"{top}/debian/rules": b"#!/usr/bin/make -f\n",
                           f"{top}/debian/control": b"Source: glibc\n"}.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))



@unittest.skipUnless(shutil.which("cmake"), "no cmake here")
class GlibcBannerTest(unittest.TestCase):
    """What the NOTICE says of the glibc linked in, from the banner of its libc.a, by the
    build's own CMake code."""

    def read(self, banner):
        """(version, source file, words on the source), or the error that configure stops with."""
        top = CHECKOUT
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "banner.cmake")
            with open(script, "w", encoding="utf-8") as file:
                file.write(f"""include({top}/packaging/glibc_banner.cmake)
roster_glibc_from_banner("{banner}" "libc.a")
message(NOTICE "${{ROSTER_GLIBC_VERSION}}|${{ROSTER_GLIBC_SOURCE_FILE}}|${{ROSTER_GLIBC_SOURCE}}")
""")
            run = subprocess.run(["cmake", "-P", script], capture_output=True, text=True, check=False)
        if run.returncode != 0:
            return " ".join(run.stderr.split())
        return tuple(" ".join(part.split()) for part in run.stderr.strip().split("|"))

    def test_each_distributions_banner(self):
        debian = self.read("GNU C Library (Debian GLIBC 2.36-9+deb12u15) stable release version 2.36.")
        self.assertEqual(debian[:2], ("2.36-9+deb12u15", GLIBC_SOURCE))
        self.assertIn(f"is {GLIBC_SOURCE}, a file of the same release", debian[2])
        # why: off Debian there is no Debian version and no glibc-source to ship
        for banner, version in (("GNU C Library (Ubuntu GLIBC 2.39-0ubuntu8.3) stable release version 2.39.",
                                 "2.39 (Ubuntu GLIBC 2.39-0ubuntu8.3)"),
                                ("GNU C Library (GNU libc) stable release version 2.40.", "2.40 (GNU libc)")):
            with self.subTest(banner):
                version_read, file, words = self.read(banner)
                self.assertEqual((version_read, file), (version, ""))
                self.assertIn("the source package of glibc", words)
        # why: a libc.a that is not glibc's would be named as if it were
        self.assertIn("holds no glibc banner", self.read("musl libc 1.2.3"))



class StaticNoticeTest(unittest.TestCase):
    """The static archives' NOTICEs against the release's glibc source, as publish --check and
    release/make/assets read them (`check.py notices`)."""

    def test_each_names_the_glibc_and_its_source(self):
        version = "1.0.0"
        x86, arm = (f"roster-{version}-Linux-{cpu}" for cpu in ("x86_64", "aarch64"))
        with tempfile.TemporaryDirectory() as folder:
            glibc_source(os.path.join(folder, GLIBC_SOURCE))

            def check(arm_docs):
                for top, docs in ((x86, static_docs(x86)), (arm, arm_docs)):
                    tar_gz(os.path.join(folder, f"{top}.tar.gz"),
                           {f"{top}/share/doc/roster/VERSION": f"roster {version}\n".encode(), **docs})
                return release_set.check_static_set(folder, sorted(os.listdir(folder)), version)

            self.assertEqual(check(static_docs(arm)), ([f"{arm}.tar.gz", f"{x86}.tar.gz"], GLIBC_SOURCE, GLIBC))
            docs = f"{arm}/share/doc/roster"
            cases = [
                # why: the arm64 program linked an older glibc than the x86-64 one, whose source was not shipped
                ("another glibc", static_docs(arm, glibc="2.36-8"), "names glibc 2.36-8, where"),
                ("no source named", static_docs(arm, source="the source, somewhere"), f"does not name {GLIBC_SOURCE}"),
                ("no NOTICE", {k: v for k, v in static_docs(arm).items() if not k.endswith("NOTICE")}, "holds no"),
                # why: 4.4 BSD's licence asks a binary that holds such code to carry its notice
                ("no BSD notice", {**static_docs(arm), f"{docs}/glibc-copyright": b"(c) someone\n"}, "4.4 BSD"),
                ("no LGPL", {k: v for k, v in static_docs(arm).items() if not k.endswith("LGPL-2.1")}, "LGPL"),
                # why: libstdc++'s headers carry HP's and SGI's notices, which ask to be in the documentation
                ("no STL notices", {k: v for k, v in static_docs(arm).items() if not k.endswith("STL-NOTICES")},
                 "Hewlett-Packard and Silicon Graphics"),
                ("HP's notice alone", {**static_docs(arm), f"{docs}/STL-NOTICES": STL_NOTICES.split(b"\n\n")[0]},
                 "Hewlett-Packard and Silicon Graphics"),
                ("SGI's notice alone", {**static_docs(arm), f"{docs}/STL-NOTICES": STL_NOTICES.split(b"\n\n", 2)[2]},
                 "Hewlett-Packard and Silicon Graphics"),
                # why: the README and NOTICE never said that roster's own source must go with the archive
                ("no word on the program's source",
                 {**static_docs(arm), f"{docs}/NOTICE": notice(program_source="roster-0.0.1.tar.gz")},
                 f"owes roster-{version}.tar.gz"),
                # why: the NOTICE gave one way of the LGPL's as the only one
                *((f"no way ({way})", {**static_docs(arm), f"{docs}/NOTICE": notice(leave_out=(way,))},
                   f'way "({way})') for way in "acde"),
                # why: a relink that takes the compiler's own start files links against another glibc's
                ("no start files", {**static_docs(arm), f"{docs}/NOTICE": notice(leave_out=("relink",))},
                 "does not ask for the modified library's libc.a and its start files"),
            ]
            for what, arm_docs, wanted in cases:
                with self.subTest(what):
                    with self.assertRaises(Refused) as refusal:
                        check(arm_docs)
                    self.assertIn(wanted, str(refusal.exception))
                    self.assertIn(f"{arm}.tar.gz", str(refusal.exception))
            # why: `check.py notices` reads a folder alone, where no listing of the set came first
            os.remove(os.path.join(folder, GLIBC_SOURCE))
            with self.assertRaises(Refused) as refusal:
                check(static_docs(arm))
            self.assertIn("holds 0 glibc sources", str(refusal.exception))
        with tempfile.TemporaryDirectory() as folder:
            glibc_source(os.path.join(folder, GLIBC_SOURCE))
            with self.assertRaises(Refused) as refusal:
                release_set.check_static_set(folder, sorted(os.listdir(folder)), version)
            self.assertIn("holds no static archive", str(refusal.exception))



if __name__ == "__main__":
    testing.main()
