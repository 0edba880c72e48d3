# Cross build for macOS x86-64 on Linux: Zig 0.11's clang (`zig cc`/`zig c++`)
# with its built-in macOS C library and libc++ headers compiles; Debian's
# ld64.lld links the bundle (Zig's own Mach-O linker cannot make a bundle nor
# restrict its exports). No Apple SDK is used: the Audio Unit layer compiles
# against the stand-in platform headers and links against our framework stubs.
#
# Expects MAVREL_ZIG (the zig executable) and MAVREL_LD64 (ld64.lld).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 20.6)  # Darwin 20 = macOS 11

# The oldest macOS the libc++ that Zig builds supports.
set(MAVREL_MACOS_MINIMUM 11.7)
set(MAVREL_MACOS_TARGET "x86_64-macos.${MAVREL_MACOS_MINIMUM}")
set(MAVREL_MACOS_STANDIN_SDK ON)

if(NOT MAVREL_ZIG OR NOT MAVREL_LD64)
  message(FATAL_ERROR "zig-macos-x86_64.cmake needs -DMAVREL_ZIG=... and -DMAVREL_LD64=...")
endif()
# Passed on to the compiler checks' own configure runs.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MAVREL_ZIG MAVREL_LD64)

# Zig keeps what it builds once (libc++, libc++abi, compiler-rt) in its global
# cache, beside the compiler in the tool folder, so later builds reuse it.
get_filename_component(_mavrel_zig_home "${MAVREL_ZIG}" DIRECTORY)
get_filename_component(_mavrel_tools "${_mavrel_zig_home}" DIRECTORY)
set(MAVREL_ZIG_CACHE "${_mavrel_tools}/zig-cache")

# The compilers are two small wrappers, so that CMake sees one executable per
# language that already targets macOS.
set(_mavrel_wrappers "${CMAKE_BINARY_DIR}/zig-wrappers")
foreach(pair "cc;zig-cc" "c++;zig-c++")
  list(GET pair 0 mode)
  list(GET pair 1 name)
  file(WRITE "${_mavrel_wrappers}/${name}.tmp"
    "#!/bin/sh\n"
    "# CMake's compiler checks ask the linker for its version: Zig refuses the flag.\n"
    "for arg in \"$@\"; do shift; [ \"$arg\" = -Wl,-v ] || set -- \"$@\" \"$arg\"; done\n"
    "ZIG_GLOBAL_CACHE_DIR='${MAVREL_ZIG_CACHE}' exec '${MAVREL_ZIG}' ${mode} -target ${MAVREL_MACOS_TARGET} \"$@\"\n")
  file(COPY_FILE "${_mavrel_wrappers}/${name}.tmp" "${_mavrel_wrappers}/${name}" ONLY_IF_DIFFERENT)
  file(CHMOD "${_mavrel_wrappers}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER "${_mavrel_wrappers}/zig-cc")
set(CMAKE_CXX_COMPILER "${_mavrel_wrappers}/zig-c++")
# LLVM's archiver writes the symbol index ld64.lld needs for Mach-O members.
find_program(MAVREL_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(MAVREL_LLVM_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
set(CMAKE_AR "${MAVREL_LLVM_AR}" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${MAVREL_LLVM_RANLIB}" CACHE FILEPATH "" FORCE)

# The compiler checks build static libraries: nothing is linked before the
# bundle's own link rule (au/CMakeLists.txt) is in place.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Nothing of the build machine's libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
