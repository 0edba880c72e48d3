# Cross build for Windows x86 (32-bit) with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MAVREL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# 32-bit Windows hosts built with other compilers call us with the stack
# aligned to 4 bytes only, while GCC assumes 16 and keeps SSE values in
# aligned stack slots: realign where a function needs it.
set(CMAKE_C_FLAGS_INIT "-mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-mstackrealign")
