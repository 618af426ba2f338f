# Run by CPack on the tree it has installed to pack (CPACK_PRE_BUILD_SCRIPTS),
# so that no mode in a release file comes from the umask of whoever built
# it: every directory is 0755, every file 0644, and the programs that
# CPACK_QDL_PROGRAMS names (paths under the tree) 0755.
set(tree ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE files LIST_DIRECTORIES false ${tree}/*)
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
set(directories ${tree} ${entries})
list(REMOVE_ITEM directories ${files})
set(programs "")
foreach(program IN LISTS CPACK_QDL_PROGRAMS)
  if(NOT EXISTS ${tree}/${program})
    message(FATAL_ERROR "no program ${program} in ${tree}")
  endif()
  list(APPEND programs ${tree}/${program})
endforeach()
list(REMOVE_ITEM files ${programs})

set(read OWNER_READ GROUP_READ WORLD_READ)
set(execute OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
file(CHMOD ${directories} ${programs} PERMISSIONS ${read} OWNER_WRITE ${execute})
if(files)
  file(CHMOD ${files} PERMISSIONS ${read} OWNER_WRITE)
endif()
