# Run by CPack after it has packed, where its archives record the building user as the owner
# of every entry: packs each .tar.gz again with the same entries, modes and times, owned by
# root (0/0), with GNU tar or the BSD tar of macOS, compressed as reproducibly as before.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  get_filename_component(folder "${package}" DIRECTORY)
  set(unpacked "${folder}/root_owned_archive")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${unpacked}")
  # The entries below the top folder, as the archive has them: the folder itself, which
  # unpacking made just now, would carry the time of this run.
  file(GLOB top RELATIVE "${unpacked}" "${unpacked}/*")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${unpacked}" "${unpacked}/*")
  list(REMOVE_ITEM entries ${top})
  list(SORT entries)

  find_program(ROSTER_TAR NAMES gtar tar REQUIRED)
  find_program(ROSTER_GZIP NAMES gzip REQUIRED)
  execute_process(COMMAND "${ROSTER_TAR}" --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(owner --owner=0 --group=0 --numeric-owner)
  else()
    set(owner --uid 0 --gid 0 --numeric-owner)
  endif()
  execute_process(
    COMMAND "${ROSTER_TAR}" ${owner} --no-recursion -cf - ${entries}
    COMMAND "${ROSTER_GZIP}" -9n
    WORKING_DIRECTORY "${unpacked}"
    OUTPUT_FILE "${package}.root"
    RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "could not pack ${package} again as root's: ${results}")
  endif()
  file(RENAME "${package}.root" "${package}")
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
