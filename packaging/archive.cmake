# Run by CPack's External generator (CPACK_EXTERNAL_PACKAGE_SCRIPT): packs
# the tree that CPack installed, whose modes modes.cmake has set, as
# CPACK_QDL_ARCHIVE says: tar.gz or zip.  Nothing in the file depends on
# who made it or on the file system it was made on: the entries go in the
# order of their names, the folder itself first; every entry is dated
# SOURCE_DATE_EPOCH (now, where it is unset), which the zip's DOS times
# give in UTC; the tarball's entries are owned by root (0/0, numeric), and
# the zip records no owner.  gzip -9n writes no name or time.
set(top ${CPACK_PACKAGE_FILE_NAME})
set(parent ${CPACK_TOPLEVEL_DIRECTORY})
if(NOT CPACK_TEMPORARY_DIRECTORY STREQUAL "${parent}/${top}")
  message(FATAL_ERROR "the staged tree is ${CPACK_TEMPORARY_DIRECTORY}, not ${parent}/${top}")
endif()
file(GLOB_RECURSE names LIST_DIRECTORIES true RELATIVE ${parent} ${parent}/${top}/*)
list(APPEND names ${top})
list(SORT names COMPARE STRING)
list(JOIN names "\n" listing)
file(WRITE ${parent}/${top}.names "${listing}\n")

string(TIMESTAMP epoch "%s" UTC)
execute_process(COMMAND touch -h -d @${epoch} ${names}
  WORKING_DIRECTORY ${parent} COMMAND_ERROR_IS_FATAL ANY)

if(CPACK_QDL_ARCHIVE STREQUAL "tar.gz")
  set(archive ${parent}/${top}.tar.gz)
  execute_process(
    COMMAND tar --create --file=- --directory=${parent} --no-recursion --files-from=${parent}/${top}.names
      --format=ustar --owner=0 --group=0 --numeric-owner
    COMMAND gzip -9n
    OUTPUT_FILE ${archive} COMMAND_ERROR_IS_FATAL ANY)
elseif(CPACK_QDL_ARCHIVE STREQUAL "zip")
  set(archive ${parent}/${top}.zip)
  file(REMOVE ${archive})
  # -X: no owner and no extra time fields; the names from standard input
  set(ENV{TZ} UTC)
  execute_process(COMMAND zip -X -q -@ ${archive}
    WORKING_DIRECTORY ${parent} INPUT_FILE ${parent}/${top}.names COMMAND_ERROR_IS_FATAL ANY)
else()
  message(FATAL_ERROR "CPACK_QDL_ARCHIVE is tar.gz or zip, not ${CPACK_QDL_ARCHIVE}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
