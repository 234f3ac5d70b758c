# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# Install rules and packages: the program, its manual page and documents, and what CPack needs
# for a Debian package and archives for Linux, macOS and Windows. The source package is git's
# (release/make/source-package).
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/packaging/package_version.cmake)
# Folders that an install makes are 0755, as far as the installer's umask lets them be; a
# package's are set in its staging folder (fixed_modes.cmake), whatever the packer's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ROSTER_PLACEHOLDER_CONTACT "The roster authors <roster@example.org>")
set(ROSTER_PACKAGE_CONTACT "${ROSTER_PLACEHOLDER_CONTACT}" CACHE STRING
    "Who answers for the packages: the Debian package's Maintainer and changelog signature")
# Read by the release scripts, which refuse it for a release: its address reaches nobody.
set(ROSTER_PLACEHOLDER_CONTACT "${ROSTER_PLACEHOLDER_CONTACT}" CACHE INTERNAL "The maintainer of builds that are no release")

# The version, in a file of its own: the program takes no options, so an installed archive
# says which version it is here. A .deb has dpkg-query for it.
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
file(CONFIGURE OUTPUT ${doc_dir}/VERSION CONTENT "roster ${ROSTER_PACKAGE_VERSION}\n")
if(WIN32)
  # One folder, as Windows users unpack it: the program with its README and licence beside it.
  install(TARGETS roster RUNTIME DESTINATION . COMPONENT Program)
  install(FILES README.md LICENSE ${doc_dir}/VERSION DESTINATION . COMPONENT Documents)
  if(MSVC)
    # The runtime that MSVC links in statically comes under Microsoft's terms, not roster's.
    install(FILES packaging/msvc_runtime_terms.txt DESTINATION . RENAME RUNTIME-TERMS.txt
            COMPONENT Documents)
  endif()
  set(CPACK_ROSTER_ARCHIVE_COMPONENTS Program Documents)
else()
  install(TARGETS roster RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Program)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT License)
  install(FILES ${doc_dir}/VERSION DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Version)
  if(ROSTER_STATIC_PIE)
    # Linked statically with the GNU C Library, the program carries that library's licence and
    # a notice of what it holds and how to link it again, as the LGPL asks.
    find_file(ROSTER_LGPL_TEXT LGPL-2.1 PATHS /usr/share/common-licenses NO_DEFAULT_PATH
              DOC "The text of the GNU LGPL 2.1, which a statically linked program carries")
    if(NOT ROSTER_LGPL_TEXT)
      message(FATAL_ERROR "ROSTER_STATIC_PIE: the program must carry the text of the GNU LGPL "
                          "2.1 (Debian: /usr/share/common-licenses/LGPL-2.1); set ROSTER_LGPL_TEXT")
    endif()
    # The C library linked in, as its libc.a names itself: glibc's version.o holds the banner
    # that `libc.so.6` prints, "GNU C Library (Debian GLIBC 2.36-9+deb12u15) stable release
    # version 2.36.", so that the NOTICE names the copy linked, whoever's it is, wherever it is.
    if(ROSTER_LIBC_DIR)
      set(libc_archive ${ROSTER_LIBC_DIR}/libc.a)
    else()
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.a
                      OUTPUT_VARIABLE libc_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    file(REAL_PATH "${libc_archive}" libc_archive)
    set(version_object ${PROJECT_BINARY_DIR}/doc/libc-version.o)
    execute_process(COMMAND ${CMAKE_AR} p ${libc_archive} version.o OUTPUT_FILE ${version_object}
                    RESULT_VARIABLE no_version ERROR_QUIET)
    set(banner "")
    if(NOT no_version)
      file(STRINGS ${version_object} banner REGEX "^GNU C Library \\(.*\\) .*version [0-9.]+" LIMIT_COUNT 1)
    endif()
    include(${PROJECT_SOURCE_DIR}/packaging/glibc_banner.cmake)
    roster_glibc_from_banner("${banner}" "${libc_archive}")
    # Read by the release scripts, which ship that source beside the program.
    set(ROSTER_GLIBC_VERSION "${ROSTER_GLIBC_VERSION}" CACHE INTERNAL "The glibc that the static program links")
    set(ROSTER_GLIBC_SOURCE_FILE "${ROSTER_GLIBC_SOURCE_FILE}" CACHE INTERNAL "The release file of its source")
    # glibc's own notices, of its parts under other licences (4.4 BSD's among them, in stdio
    # code that every static program links): Debian's copyright file of libc6-dev.
    set(ROSTER_GLIBC_COPYRIGHT /usr/share/doc/libc6-dev/copyright CACHE FILEPATH
        "glibc's licence notices, which a static program carries (Debian: libc6-dev's copyright file)")
    if(NOT EXISTS ${ROSTER_GLIBC_COPYRIGHT})
      message(FATAL_ERROR "ROSTER_STATIC_PIE: the program must carry glibc's licence notices, and "
                          "${ROSTER_GLIBC_COPYRIGHT} is not there; set ROSTER_GLIBC_COPYRIGHT to "
                          "them (glibc's source has them in COPYING.LIB and LICENSES)")
    endif()
    set(ROSTER_RELEASE_PAGE "" CACHE STRING "The release page that the archive is published on, if known")
    if(ROSTER_RELEASE_PAGE)
      set(ROSTER_WHERE "on its release page, ${ROSTER_RELEASE_PAGE}")
    else()
      # A build for no published release has no page to name.
      set(ROSTER_WHERE "which whoever gave you this archive, built for no published release, gives with it")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/static_notice.txt.in
                   ${PROJECT_BINARY_DIR}/doc/NOTICE @ONLY)
    configure_file(${ROSTER_GLIBC_COPYRIGHT} ${PROJECT_BINARY_DIR}/doc/glibc-copyright COPYONLY)
    # libstdc++'s headers carry Hewlett-Packard's and Silicon Graphics' notices, which ask to
    # be in the documentation of a program compiled with them.
    install(FILES ${ROSTER_LGPL_TEXT} ${PROJECT_BINARY_DIR}/doc/NOTICE
                  ${PROJECT_BINARY_DIR}/doc/glibc-copyright
            DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT License)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/stl_notices.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}
            RENAME STL-NOTICES COMPONENT License)
  endif()

  # Documents compressed as Debian policy asks, gzip -9n: the best compression, and neither a
  # name nor a time stamp in the file, so that two builds make the same bytes.
  find_program(ROSTER_GZIP gzip)
  function(roster_gzip source target)
    add_custom_command(OUTPUT ${target}
      COMMAND ${ROSTER_GZIP} -9n -c ${source} > ${target}
      DEPENDS ${source} VERBATIM)
  endfunction()

  # Where the upstream source is: the release page, where a release names it, and the source
  # package of the same version in any case.
  set(ROSTER_SOURCE "roster-${ROSTER_PACKAGE_VERSION}.tar.gz, the source package of this version")
  if(ROSTER_RELEASE_PAGE)
    string(APPEND ROSTER_SOURCE ", on its release page, ${ROSTER_RELEASE_PAGE}")
  endif()
  # The Debian package's copyright file holds the licence itself, each line indented, each
  # blank line a lone full stop.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(STRIP "${license}" license)
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REGEX REPLACE "\n" "\n " ROSTER_LICENSE_TEXT " ${license}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc_dir}/copyright @ONLY)
  include(${PROJECT_SOURCE_DIR}/packaging/debian_changelog.cmake)
  roster_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${ROSTER_DEBIAN_VERSION}
                          "${ROSTER_PACKAGE_CONTACT}" debian_changelog)
  # Written only when it changes, and its text taken as it stands.
  file(CONFIGURE OUTPUT ${doc_dir}/changelog CONTENT "@debian_changelog@" @ONLY)

  set(manual ${PROJECT_SOURCE_DIR}/doc/roster.1)
  set(changelog ${doc_dir}/changelog)
  if(ROSTER_GZIP)
    roster_gzip(${manual} ${doc_dir}/roster.1.gz)
    roster_gzip(${changelog} ${doc_dir}/changelog.gz)
    set(manual ${doc_dir}/roster.1.gz)
    set(changelog ${doc_dir}/changelog.gz)
    add_custom_target(roster_documents ALL DEPENDS ${manual} ${changelog})
  endif()
  install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Manual)
  # Debian's own documents go into the .deb alone, which names their component: another
  # distribution's packager, or a plain install, has no use for them.
  install(FILES ${doc_dir}/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT DebianDocuments EXCLUDE_FROM_ALL)
  set(CPACK_ROSTER_ARCHIVE_COMPONENTS Program Manual License Version)
  set(CPACK_ROSTER_DEB_COMPONENTS Program Manual DebianDocuments)
endif()

set(CPACK_PACKAGE_NAME roster)
set(CPACK_PACKAGE_VERSION ${ROSTER_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The roster authors")
set(CPACK_PACKAGE_CONTACT "${ROSTER_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A small interactive console program that holds a roster of five people\n"
  "in memory (room for 50), shows a numbered menu and reads the user's choice,\n"
  "with exact rules for the numbers it takes. An invalid choice gets a message\n"
  "and the menu again, and the first valid choice ends the run.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake)
set(CPACK_ROSTER_BINARY_DIR ${PROJECT_BINARY_DIR})
# The archive's name says what it runs on: x86_64 for Windows' AMD64 as elsewhere, and
# "universal" for a macOS program built for more than one architecture.
set(package_processor ${CMAKE_SYSTEM_PROCESSOR})
list(LENGTH CMAKE_OSX_ARCHITECTURES osx_architectures)
if(APPLE AND osx_architectures GREATER 1)
  set(package_processor universal)
elseif(APPLE AND osx_architectures EQUAL 1)
  set(package_processor ${CMAKE_OSX_ARCHITECTURES})
elseif(package_processor MATCHES "^(AMD64|amd64|x64)$")
  set(package_processor x86_64)
endif()
if(package_processor)
  set(CPACK_PACKAGE_FILE_NAME roster-${ROSTER_PACKAGE_VERSION}-${CMAKE_SYSTEM_NAME}-${package_processor})
endif()

# An archive holds its files alone, owned by root (0/0) whoever packs it, so that unpacking it
# into a prefix leaves the prefix's folders as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/fixed_modes.cmake)
if(NOT WIN32)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/repack_archive.cmake)
endif()
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# Debian's own file name, roster_<version>_<arch>.deb, and the fields that lintian asks for. A
# pre-release's version is Debian's X.Y.Z~rc.N here, in the file's name too: the release
# scripts give the file its release name, with X.Y.Z-rc.N.
set(CPACK_DEBIAN_PACKAGE_VERSION ${ROSTER_DEBIAN_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack asks dpkg for the architecture, which names the building machine's; a cross build's
# package is for the machine it was built for.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
endif()

# Written into CPack's configuration as they stand, backslashes and all.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
