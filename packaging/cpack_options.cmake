# Read by cpack for each generator. The source package installs no project: it is the tree as
# git tracks it, so that a file git does not track, ignored or not, stays out of it, whatever
# else lies about the checkout. Without git (in an unpacked source package), the ignore list
# made at configure holds.
if(CPACK_INSTALLED_DIRECTORIES)
  list(GET CPACK_INSTALLED_DIRECTORIES 0 source_dir)
  find_program(ROSTER_GIT git)
  if(ROSTER_GIT)
    execute_process(COMMAND "${ROSTER_GIT}" -C "${source_dir}" -c core.quotePath=false
                            ls-files --others --directory
                    OUTPUT_VARIABLE untracked RESULT_VARIABLE listed ERROR_QUIET)
    if(listed EQUAL 0)
      string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_pattern "${source_dir}")
      string(REGEX REPLACE "\n$" "" untracked "${untracked}")
      string(REPLACE "\n" ";" untracked "${untracked}")
      foreach(path IN LISTS untracked)
        string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" path_pattern "${path}")
        # A folder as git names it, with its slash, covers all below it; a file only itself.
        if(NOT path MATCHES "/$")
          string(APPEND path_pattern "$")
        endif()
        list(APPEND CPACK_IGNORE_FILES "^${source_pattern}/${path_pattern}")
      endforeach()
    endif()
  endif()
  return()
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
