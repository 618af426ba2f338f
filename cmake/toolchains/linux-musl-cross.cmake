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
# the wrapper (musl-wrapper.cmake).  The kernel headers are the cross
# compiler's own.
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

musl_kernel_headers(QDL_KERNEL_HEADERS
  /usr/${QDL_TRIPLE}/include/linux /usr/${QDL_TRIPLE}/include/asm /usr/${QDL_TRIPLE}/include/asm-generic)

set(CMAKE_C_FLAGS_INIT "${QDL_MUSL_OPTIONS} -idirafter ${QDL_KERNEL_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

musl_find_root(${QDL_MUSL_TRIPLE})
# the static tool needs no library path
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})
