# aarch64 Linux: long double has a 113-bit significand here.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QDL_TRIPLE aarch64-linux-gnu)
set(QDL_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
