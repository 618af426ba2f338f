# Included by the musl toolchain files.  musl_wrapper_options(WRAPPER VAR):
# VAR is set to the options that musl's gcc wrapper WRAPPER (Debian's
# musl-gcc, or that architecture's musl-dev's TRIPLE-gcc) hands gcc to put
# musl in place of the C library.  g++ takes the same options, read from
# the wrapper itself, which ends: exec "${REALGCC:-gcc}" "$@" OPTIONS
function(musl_wrapper_options wrapper var)
  find_program(QDL_MUSL_WRAPPER_${var} ${wrapper} REQUIRED)
  file(STRINGS ${QDL_MUSL_WRAPPER_${var}} exec REGEX "^exec .*\"\\$@\" ")
  string(REGEX REPLACE "^exec .*\"\\$@\" " "" options "${exec}")
  string(REPLACE "\"" "" options "${options}")
  if(options STREQUAL "")
    message(FATAL_ERROR "no options for gcc found in ${QDL_MUSL_WRAPPER_${var}}")
  endif()
  set(${var} "${options}" PARENT_SCOPE)
endfunction()
