# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# Read by cpack for each generator. The source package is git's, not CPack's, so that it holds
# exactly the files that git tracks whatever their names: package_source points there.
if(CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR "The source package is made by git: bash release/make/source-package DIR")
endif()

# Which components go into its one package. A Debian package carries the copyright file and
# the changelog that Debian policy asks for, in place of the bare licence that an archive holds.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(components ${CPACK_ROSTER_DEB_COMPONENTS})
else()
  set(components ${CPACK_ROSTER_ARCHIVE_COMPONENTS})
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS components)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_ROSTER_BINARY_DIR} roster ${component} /)
endforeach()
