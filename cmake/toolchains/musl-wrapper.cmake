# Included by the musl toolchain files, which differ only in where musl,
# its gcc wrapper and the kernel headers are.
#
# musl_wrapper_options(WRAPPER VAR): VAR is set to the options that musl's
# gcc wrapper WRAPPER (Debian's musl-gcc, or that architecture's
# musl-dev's TRIPLE-gcc) hands gcc to put musl in place of the C library.
# g++ takes the same options, read from the wrapper itself, which ends:
# exec "${REALGCC:-gcc}" "$@" OPTIONS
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

# musl_kernel_headers(VAR DIR...): musl ships no kernel headers, and the
# tool needs linux/fs.h, so VAR is set to a directory of this build that
# links each DIR (the compiler's linux/, asm/ and asm-generic/) under its
# last name and nothing else; searched after musl's own headers
# (-idirafter), it lets no glibc header be reached.
function(musl_kernel_headers var)
  set(headers ${CMAKE_BINARY_DIR}/kernel-headers)
  file(MAKE_DIRECTORY ${headers})
  foreach(dir IN LISTS ARGN)
    get_filename_component(name ${dir} NAME)
    if(NOT EXISTS ${headers}/${name})
      file(CREATE_LINK ${dir} ${headers}/${name} SYMBOLIC)
    endif()
  endforeach()
  set(${var} ${headers} PARENT_SCOPE)
endfunction()

# musl_find_root(MUSL_TRIPLE): libraries and headers are found in musl's
# directories for that triple alone, programs on the host.
macro(musl_find_root musl_triple)
  set(CMAKE_FIND_ROOT_PATH /usr/lib/${musl_triple} /usr/include/${musl_triple})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endmacro()
