# ARM Linux against musl, linked statically as the x86-64 musl tool is:
# one binary for every distribution of its architecture.  QDL_TRIPLE, set
# by the preset, is the Debian cross compiler's (aarch64-linux-gnu;
# arm-linux-gnueabi, ARMv5TE, which every Raspberry Pi runs, where the
# armhf C libraries' ARMv7 code does not).  Debian has no musl cross
# compiler, but that architecture's musl-dev, installed through multiarch
# (dpkg --add-architecture arm64 armel; musl-dev:arm64 and musl-dev:armel),
# puts musl in /usr/lib/aarch64-linux-musl or arm-linux-musleabi with a gcc
# wrapper, aarch64-linux-musl-gcc or arm-linux-musleabi-gcc, that hands the
# cross gcc the options which replace the C library's headers, start files
# and libraries with musl's, and leaves out libstdc++'s headers (the
# tool uses none).  The cross gcc and g++ take those options, read from
# the wrapper (musl-wrapper.cmake).  musl ships no kernel headers, and the
# tool needs linux/fs.h: a directory of this build links only linux/, asm/
# and asm-generic/ from the cross compiler's own, searched after musl's,
# so that no glibc header is reached.
set(CMAKE_SYSTEM_NAME Linux)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QDL_TRIPLE)
if(NOT QDL_TRIPLE MATCHES "^([a-z0-9_]+)-linux-gnu([a-z]*)$")
  message(FATAL_ERROR "QDL_TRIPLE is a Debian cross compiler's triple, such as aarch64-linux-gnu, not '${QDL_TRIPLE}'")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_MATCH_1})
set(QDL_MUSL_TRIPLE ${CMAKE_MATCH_1}-linux-musl${CMAKE_MATCH_2})
# the wrapper comes with that architecture's musl-dev
include(${CMAKE_CURRENT_LIST_DIR}/musl-wrapper.cmake)
musl_wrapper_options(${QDL_MUSL_TRIPLE}-gcc QDL_MUSL_OPTIONS)
set(CMAKE_C_COMPILER ${QDL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QDL_TRIPLE}-g++)

set(QDL_KERNEL_HEADERS ${CMAKE_BINARY_DIR}/kernel-headers)
file(MAKE_DIRECTORY ${QDL_KERNEL_HEADERS})
foreach(name linux asm asm-generic)
  if(NOT EXISTS ${QDL_KERNEL_HEADERS}/${name})
    file(CREATE_LINK /usr/${QDL_TRIPLE}/include/${name} ${QDL_KERNEL_HEADERS}/${name} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_C_FLAGS_INIT "${QDL_MUSL_OPTIONS} -idirafter ${QDL_KERNEL_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/lib/${QDL_MUSL_TRIPLE} /usr/include/${QDL_MUSL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# the static tool needs no library path
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})
