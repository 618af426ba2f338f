# i686 Linux: even plain double arithmetic goes through the x87 unit.  It
# runs natively, started through its own dynamic loader, which the host
# does not have in its usual place.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QDL_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
