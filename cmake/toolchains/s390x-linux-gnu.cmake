# s390x Linux: big-endian, and long double has a 113-bit significand.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QDL_TRIPLE s390x-linux-gnu)
set(QDL_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
