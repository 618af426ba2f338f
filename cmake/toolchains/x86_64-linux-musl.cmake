# x86-64 Linux against musl, linked statically: one binary for every
# distribution, which starts without a dynamic loader.  Debian's musl-tools
# gives the C compiler, musl-gcc, a wrapper that hands gcc the options
# that put musl in place of the C library.  C++ is the system's g++ with
# the same options, read from the wrapper (musl-wrapper.cmake); they
# replace the C library's headers and leave out libstdc++'s (the tool
# uses none).  The kernel headers are the system's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)

include(${CMAKE_CURRENT_LIST_DIR}/musl-wrapper.cmake)
musl_wrapper_options(musl-gcc QDL_MUSL_OPTIONS)
musl_kernel_headers(QDL_KERNEL_HEADERS /usr/include/linux /usr/include/asm-generic /usr/include/x86_64-linux-gnu/asm)

set(CMAKE_C_FLAGS_INIT "-idirafter ${QDL_KERNEL_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT "${QDL_MUSL_OPTIONS} -idirafter ${QDL_KERNEL_HEADERS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
musl_find_root(x86_64-linux-musl)
