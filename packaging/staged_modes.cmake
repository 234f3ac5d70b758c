# Run by CPack once it has installed what it packs into its staging folder: every folder and
# file there gets its fixed mode, 0755 for folders and the program, 0644 for every other file.
# Folders would otherwise carry the packer's umask, as mkdir gives them (under 077, a .deb's
# /usr/share/man/man1 would be root's alone once installed), whatever the install asked for.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(path IN LISTS staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  if(IS_DIRECTORY "${path}" OR path MATCHES "/bin/[^/]+$")
    file(CHMOD "${path}" PERMISSIONS ${executable})
  else()
    file(CHMOD "${path}" PERMISSIONS ${readable})
  endif()
endforeach()
