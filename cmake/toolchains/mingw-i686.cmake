# Cross build for Windows x86 (32-bit) with Debian's mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MAVREL_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${MAVREL_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MAVREL_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${MAVREL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MAVREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 32-bit Windows hosts built with other compilers call us with the stack
# aligned to 4 bytes only, while GCC assumes 16 and keeps SSE values in
# aligned stack slots: realign where a function needs it.
set(CMAKE_C_FLAGS_INIT "-mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-mstackrealign")

# Everything built here must run on a bare Windows (and under wine) without
# the compiler's DLLs: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
