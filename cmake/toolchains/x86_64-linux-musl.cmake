# x86-64 Linux against musl, linked statically: one binary for every
# distribution, which starts without a dynamic loader.  Debian's musl-tools
# gives the C compiler, musl-gcc, a wrapper that hands gcc the options
# that put musl in place of the C library.  C++ is the system's g++ with
# the same options, read from the wrapper (musl-wrapper.cmake); they
# replace the C library's headers and leave out libstdc++'s (the tool
# uses none).  musl ships no kernel headers, and the tool needs
# linux/fs.h: a directory of this build links only linux/, asm/ and
# asm-generic/ from the system's, searched after musl's own, so that no
# glibc header is reached.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)

include(${CMAKE_CURRENT_LIST_DIR}/musl-wrapper.cmake)
musl_wrapper_options(musl-gcc QDL_MUSL_OPTIONS)

set(QDL_KERNEL_HEADERS ${CMAKE_BINARY_DIR}/kernel-headers)
file(MAKE_DIRECTORY ${QDL_KERNEL_HEADERS})
foreach(dir linux asm-generic x86_64-linux-gnu/asm)
  get_filename_component(name ${dir} NAME)
  if(NOT EXISTS ${QDL_KERNEL_HEADERS}/${name})
    file(CREATE_LINK /usr/include/${dir} ${QDL_KERNEL_HEADERS}/${name} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_C_FLAGS_INIT "-idirafter ${QDL_KERNEL_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT "${QDL_MUSL_OPTIONS} -idirafter ${QDL_KERNEL_HEADERS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl /usr/include/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
