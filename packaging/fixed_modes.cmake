# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# The fixed modes of everything a package holds, whatever the packer's umask: 0755 for folders
# and the program, 0644 for every other file. Run by CPack on its staging folder once it has
# installed there (under umask 077, a .deb's /usr/share/man/man1 would otherwise be root's
# alone once installed), and included by repack_archive.cmake, with `modes_folder` set, on an
# archive it has unpacked.
if(NOT DEFINED modes_folder)
  set(modes_folder "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${modes_folder}/*")
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(path IN LISTS staged ITEMS "${modes_folder}")
  if(IS_DIRECTORY "${path}" OR path MATCHES "/bin/[^/]+$")
    file(CHMOD "${path}" PERMISSIONS ${executable})
  else()
    file(CHMOD "${path}" PERMISSIONS ${readable})
  endif()
endforeach()
