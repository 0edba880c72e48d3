# Shared by the mingw-w64 toolchain files, which set MAVREL_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. The posix thread model's compilers are named
# explicitly: the win32 model of GCC 12 has no std::thread, and which model the
# plain names point to depends on the machine's alternatives.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MAVREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MAVREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MAVREL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MAVREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything built here must run on a bare Windows (and under wine) without
# the compiler's DLLs: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
