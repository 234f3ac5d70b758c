# The version that packages made from this tree carry. While the newest section of CHANGELOG.md
# is "## Unreleased", as it is on main between releases, that is the project's version with
# "+unreleased" after it: Debian sorts 1.0.0+unreleased after 1.0.0 and before 1.0.1, and no
# package made between releases passes for the release it follows. Otherwise it is the
# project's version itself.
#
# Included by the build, which sets ROSTER_PACKAGE_VERSION; run as a script, it prints the
# version, for the scripts that make packages without configuring a build:
#
#   cmake -P packaging/package_version.cmake

# Sets `variable` to the packages' version, from `changelog_md` and the project's version.
function(roster_package_version changelog_md project_version variable)
  file(STRINGS "${changelog_md}" headings REGEX "^## ")
  set(version ${project_version})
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
  roster_package_version("${top}/CHANGELOG.md" ${project_version} package_version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${package_version})
else()
  roster_package_version(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} ROSTER_PACKAGE_VERSION)
  # Read by the release scripts from the cache, beside CMAKE_PROJECT_VERSION.
  set(ROSTER_PACKAGE_VERSION ${ROSTER_PACKAGE_VERSION} CACHE INTERNAL "The version that packages carry")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()
