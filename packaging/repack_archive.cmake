# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# Run by CPack after it has packed: packs each .tar.gz again, its files alone, each with the
# same time and a fixed mode, owned by root (0/0), with GNU tar or the BSD tar of macOS,
# compressed as reproducibly as before.
# - Files alone, without entries for their folders: unpacked into a prefix, an entry for bin/
#   or share/ would give a folder that is there already this archive's mode and owner, as GNU
#   tar and bsdtar both do, where /usr/local/bin is root:staff with the setgid bit on Debian,
#   or a Homebrew user's on an Intel Mac. A folder that is missing is made all the same.
# - Root's: older CPack records the building user as the owner of every entry.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  get_filename_component(folder "${package}" DIRECTORY)
  set(unpacked "${folder}/repacked_archive")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${unpacked}")
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${unpacked}" "${unpacked}/*")
  list(SORT entries)
  # Each its fixed mode again: unpacked, the archive carries the packer's umask (077 makes the
  # manual page unreadable to anyone but root once root has unpacked it into /usr/local).
  set(modes_folder "${unpacked}")
  include(${CMAKE_CURRENT_LIST_DIR}/fixed_modes.cmake)

  find_program(ROSTER_TAR NAMES gtar tar REQUIRED)
  find_program(ROSTER_GZIP NAMES gzip REQUIRED)
  execute_process(COMMAND "${ROSTER_TAR}" --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(owner --owner=0 --group=0 --numeric-owner)
  else()
    set(owner --uid 0 --gid 0 --numeric-owner)
  endif()
  # COPYFILE_DISABLE: macOS's tar would add a "._" entry for a file's extended attributes.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env COPYFILE_DISABLE=1
            "${ROSTER_TAR}" ${owner} --no-recursion -cf - ${entries}
    COMMAND "${ROSTER_GZIP}" -9n
    WORKING_DIRECTORY "${unpacked}"
    OUTPUT_FILE "${package}.repacked"
    RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "could not pack ${package} again: ${results}")
  endif()
  file(RENAME "${package}.repacked" "${package}")
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
