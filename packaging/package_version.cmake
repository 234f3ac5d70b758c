# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# The versions of a release, decided here alone: what a tag may be, and the version that the
# packages of a tree or a tag carry. While the newest section of CHANGELOG.md is
# "## Unreleased", as it is on main between releases, that is the project's version with
# "+unreleased" after it: Debian sorts 1.0.0+unreleased after 1.0.0 and before 1.0.1, and no
# package made between releases passes for the release it follows. Otherwise it is the
# project's version itself, or, for a pre-release of it (ROSTER_PRERELEASE, rc.N, which the
# release scripts take from a tag vX.Y.Z-rc.N), X.Y.Z-rc.N: CHANGELOG.md's entry for X.Y.Z
# serves its pre-releases too. Inside a Debian package that is X.Y.Z~rc.N, which Debian sorts
# before X.Y.Z, so that apt moves a user of the rc on to the release; file names keep the -,
# since GitHub renames a ~ in an uploaded file's name.
#
# Included by the build, which sets ROSTER_PACKAGE_VERSION and ROSTER_DEBIAN_VERSION. Run as a
# script, it prints one version, which the release scripts ask for (release/versions.py):
#
#   cmake [-DROSTER_PRERELEASE=rc.N] -P packaging/package_version.cmake   the packages' (package)
#   cmake -DROSTER_VERSION_OF=project -P ...                              the project's
#   ROSTER_TAG=TAG cmake -DROSTER_VERSION_OF=tag -P ...          the version TAG's files carry
#   ROSTER_TAG=TAG cmake -DROSTER_VERSION_OF=release -P ...      the release X.Y.Z that TAG is of
#   ROSTER_TAG=TAG cmake -DROSTER_VERSION_OF=prerelease -P ...   TAG's rc.N, or an empty line
#   cmake -DROSTER_VERSION_OF=debian -DROSTER_VERSION=V -P ...   V inside a Debian package
#
# The tag comes in the environment, byte for byte: CMake trims a -D value's spaces.

# A pre-release of a version, and a release's tag: v<version> or v<version>-<pre-release>.
set(ROSTER_PRERELEASE_FORM "rc\\.[0-9]+")
set(ROSTER_TAG_FORM "^v([0-9]+\\.[0-9]+\\.[0-9]+)(-(${ROSTER_PRERELEASE_FORM}))?$")

# Sets `variable` to the packages' version, from `changelog_md`, the project's version and the
# pre-release, if any. Between releases a pre-release is none: the tag is refused before
# anything is made (release/make/assets), in a line that names the Unreleased section.
function(roster_package_version changelog_md project_version prerelease variable)
  if(prerelease AND NOT prerelease MATCHES "^${ROSTER_PRERELEASE_FORM}$")
    message(FATAL_ERROR "ROSTER_PRERELEASE is '${prerelease}', not rc.N")
  endif()
  file(STRINGS "${changelog_md}" headings REGEX "^## ")
  set(version ${project_version})
  if(prerelease)
    set(version ${project_version}-${prerelease})
  endif()
  if(headings)
    list(GET headings 0 newest)
    if(newest STREQUAL "## Unreleased")
      set(version ${project_version}+unreleased)
    endif()
  endif()
  set(${variable} ${version} PARENT_SCOPE)
endfunction()

# Sets `release_variable` to the release X.Y.Z that `tag` is of, `version_variable` to the
# version that its files carry, and `prerelease_variable` to its pre-release (rc.N) or to
# nothing; stops at a tag of no version.
function(roster_tag_version tag release_variable version_variable prerelease_variable)
  if(NOT tag MATCHES "${ROSTER_TAG_FORM}")
    message(FATAL_ERROR "'${tag}' is no version tag, v<version> or v<version>-rc.<n>")
  endif()
  set(${release_variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prerelease_variable} "${CMAKE_MATCH_3}" PARENT_SCOPE)
  string(REGEX REPLACE "^v" "" version "${tag}")
  set(${version_variable} ${version} PARENT_SCOPE)
endfunction()

# Sets `variable` to `version` as a Debian package carries it: -rc.N becomes ~rc.N.
function(roster_debian_version version variable)
  string(REPLACE "-rc." "~rc." debian ${version})
  set(${variable} ${debian} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  get_filename_component(top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  if(ROSTER_VERSION_OF MATCHES "^(tag|release|prerelease)$")
    roster_tag_version("$ENV{ROSTER_TAG}" release tag prerelease)
    set(answer ${${ROSTER_VERSION_OF}})
  elseif(ROSTER_VERSION_OF STREQUAL "debian")
    roster_debian_version("${ROSTER_VERSION}" answer)
  elseif("${ROSTER_VERSION_OF}" MATCHES "^(project|package|)$")
    file(STRINGS "${top}/CMakeLists.txt" project_line REGEX "^project\\(roster VERSION [0-9.]+$")
    string(REGEX REPLACE "^project\\(roster VERSION " "" project_version "${project_line}")
    if(NOT project_version)
      message(FATAL_ERROR "${top}/CMakeLists.txt gives the project no version")
    endif()
    roster_package_version("${top}/CHANGELOG.md" ${project_version} "${ROSTER_PRERELEASE}" answer)
    if(ROSTER_VERSION_OF STREQUAL "project")
      set(answer ${project_version})
    endif()
  else()
    message(FATAL_ERROR "ROSTER_VERSION_OF is '${ROSTER_VERSION_OF}': package, project, tag, release, prerelease or debian")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${answer}")
elseif(NOT CMAKE_SCRIPT_MODE_FILE)
  set(ROSTER_PRERELEASE "" CACHE STRING "A pre-release of the project's version, rc.N, or none")
  roster_package_version(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} "${ROSTER_PRERELEASE}"
                         ROSTER_PACKAGE_VERSION)
  roster_debian_version(${ROSTER_PACKAGE_VERSION} ROSTER_DEBIAN_VERSION)
  # Read by the release scripts from the cache (release/build_cache.py).
  set(ROSTER_PACKAGE_VERSION ${ROSTER_PACKAGE_VERSION} CACHE INTERNAL "The version that packages carry")
  set(ROSTER_DEBIAN_VERSION ${ROSTER_DEBIAN_VERSION} CACHE INTERNAL "The version inside a Debian package")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()
