# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# What the static archives' NOTICE says of the glibc linked in, from the banner in its libc.a's
# version.o: "GNU C Library (Debian GLIBC 2.36-9+deb12u15) stable release version 2.36."
# Debian's banner names its package's version, whose source Debian's glibc-source package
# holds whole, and which the release ships as a file of its own; another distribution's names
# the upstream version and its own build, whose source is that distribution's package.
#
# Sets, in the caller: ROSTER_GLIBC_BANNER (without its full stop), ROSTER_GLIBC_VERSION,
# ROSTER_GLIBC_SOURCE_FILE (the release file of its source, a + in it a ., as GitHub keeps an
# upload's name; empty off Debian) and ROSTER_GLIBC_SOURCE (the NOTICE's words on the source).
function(roster_glibc_from_banner banner libc_archive)
  if(NOT banner MATCHES "^GNU C Library \\(([^)]*)\\) .*version ([0-9.]+[0-9])")
    message(FATAL_ERROR "ROSTER_STATIC_PIE: ${libc_archive} holds no glibc banner in its version.o, so "
                        "the program's NOTICE could not name the C library linked in: is it glibc's?")
  endif()
  set(build "${CMAKE_MATCH_1}")
  set(upstream "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "\\.$" "" shown "${banner}")
  if(build MATCHES "^Debian GLIBC (.+)$")
    set(version "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[^A-Za-z0-9._-]" "." file "glibc-${version}-source.tar")
    set(source
        "Its complete source, with Debian's changes and the scripts\n  that build it, is ${file}, a file of the same release as\n  this archive: glibc's source tree with Debian's patches applied, packed as Debian's\n  package glibc-source of that version holds it, and Debian's debian/ folder, whose patches\n  are the ones applied: the first of the two files of \"Passing this archive on\".")
  else()
    set(version "${upstream} (${build})")
    set(file "")
    set(source
        "Its complete source is the source package of glibc ${upstream} of the distribution\n  that built it (\"${build}\"), which gives it with its changes and build scripts.")
  endif()
  set(ROSTER_GLIBC_BANNER "${shown}" PARENT_SCOPE)
  set(ROSTER_GLIBC_VERSION "${version}" PARENT_SCOPE)
  set(ROSTER_GLIBC_SOURCE_FILE "${file}" PARENT_SCOPE)
  set(ROSTER_GLIBC_SOURCE "${source}" PARENT_SCOPE)
endfunction()
