# The version that packages made from this tree carry. While the newest section of CHANGELOG.md
# is "## Unreleased", as it is on main between releases, that is the project's version with
# "+unreleased" after it: Debian sorts 1.0.0+unreleased after 1.0.0 and before 1.0.1, and no
# package made between releases passes for the release it follows. Otherwise it is the
# project's version itself, or, for a pre-release of it (ROSTER_PRERELEASE, rc.N, which the
# release scripts take from a tag vX.Y.Z-rc.N), X.Y.Z-rc.N: CHANGELOG.md's entry for X.Y.Z
# serves its pre-releases too. Inside a Debian package that is X.Y.Z~rc.N, which Debian sorts
# before X.Y.Z, so that apt moves a user of the rc on to the release; file names keep the -,
# since GitHub renames a ~ in an uploaded file's name.
#
# Included by the build, which sets ROSTER_PACKAGE_VERSION and ROSTER_DEBIAN_VERSION; run as a
# script, it prints the first, for the scripts that make packages without configuring a build,
# or, with ROSTER_VERSION_OF=project, the project's version alone:
#
#   cmake [-DROSTER_PRERELEASE=rc.N | -DROSTER_VERSION_OF=project] -P packaging/package_version.cmake

# Sets `variable` to the packages' version, from `changelog_md`, the project's version and the
# pre-release, if any. Between releases a pre-release is none: the tag is refused before
# anything is made (.ci/assets), in a line that names the Unreleased section.
function(roster_package_version changelog_md project_version prerelease variable)
  if(prerelease AND NOT prerelease MATCHES "^rc\\.[0-9]+$")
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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  get_filename_component(top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  file(STRINGS "${top}/CMakeLists.txt" project_line REGEX "^project\\(roster VERSION [0-9.]+$")
  string(REGEX REPLACE "^project\\(roster VERSION " "" project_version "${project_line}")
  if(NOT project_version)
    message(FATAL_ERROR "${top}/CMakeLists.txt gives the project no version")
  endif()
  roster_package_version("${top}/CHANGELOG.md" ${project_version} "${ROSTER_PRERELEASE}" package_version)
  if(ROSTER_VERSION_OF STREQUAL "project")
    set(package_version ${project_version})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${package_version})
elseif(NOT CMAKE_SCRIPT_MODE_FILE)
  set(ROSTER_PRERELEASE "" CACHE STRING "A pre-release of the project's version, rc.N, or none")
  roster_package_version(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} "${ROSTER_PRERELEASE}"
                         ROSTER_PACKAGE_VERSION)
  string(REPLACE "-rc." "~rc." ROSTER_DEBIAN_VERSION ${ROSTER_PACKAGE_VERSION})
  # Read by the release scripts from the cache, beside CMAKE_PROJECT_VERSION.
  set(ROSTER_PACKAGE_VERSION ${ROSTER_PACKAGE_VERSION} CACHE INTERNAL "The version that packages carry")
  set(ROSTER_DEBIAN_VERSION ${ROSTER_DEBIAN_VERSION} CACHE INTERNAL "The version inside a Debian package")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()
