# Link rule of the cross-built macOS bundle (see
# toolchains/zig-macos-x86_64.cmake): ld64.lld links the objects with the
# static C++ run-time that Zig builds for the target (libc++, libc++abi,
# compiler-rt), so the bundle needs no C++ run-time on the user's machine, and
# with the text-based stubs of libSystem (Zig's) and of the frameworks (ours).

# Zig builds the run-time archives into its global cache the first time a C++
# program for the target is linked; a throw-away probe program makes it do so
# and names the archives on its link line.
set(_probe_dir "${CMAKE_BINARY_DIR}/zig-runtime-probe")
file(REMOVE_RECURSE "${_probe_dir}")
file(MAKE_DIRECTORY "${_probe_dir}/cache")
file(WRITE "${_probe_dir}/probe.cpp" "#include <string>\nint main() { return int(std::to_string(1).size()); }\n")
message(STATUS "Building the macOS C++ run-time with Zig (once per tool folder)")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "ZIG_GLOBAL_CACHE_DIR=${MAVREL_ZIG_CACHE}"
          "${MAVREL_ZIG}" build-exe -target ${MAVREL_MACOS_TARGET} -OReleaseFast
          "${_probe_dir}/probe.cpp" -lc++ --verbose-link
          --cache-dir "${_probe_dir}/cache" "-femit-bin=${_probe_dir}/probe"
  RESULT_VARIABLE _probe_status
  OUTPUT_VARIABLE _probe_out
  ERROR_VARIABLE _probe_out)
if(NOT _probe_status EQUAL 0)
  message(FATAL_ERROR "Zig could not build the macOS C++ run-time:\n${_probe_out}")
endif()

set(MAVREL_MACOS_RUNTIME "")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/macos-runtime")
foreach(archive libc++.a libc++abi.a libcompiler_rt.a)
  string(REGEX REPLACE "([+.])" "\\\\\\1" _archive_pattern "${archive}")
  string(REGEX MATCH "[^ \n]*/${_archive_pattern}" _path "${_probe_out}")
  if(NOT _path OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "Zig's link line names no ${archive}:\n${_probe_out}")
  endif()
  # A copy in this build, so clearing Zig's cache cannot break a later link.
  file(COPY_FILE "${_path}" "${CMAKE_BINARY_DIR}/macos-runtime/${archive}" ONLY_IF_DIFFERENT)
  list(APPEND MAVREL_MACOS_RUNTIME "${CMAKE_BINARY_DIR}/macos-runtime/${archive}")
endforeach()

get_filename_component(_zig_home "${MAVREL_ZIG}" DIRECTORY)
set(MAVREL_MACOS_LIBSYSTEM "${_zig_home}/lib/libc/darwin/libSystem.11.tbd")
if(NOT EXISTS "${MAVREL_MACOS_LIBSYSTEM}")
  message(FATAL_ERROR "No libSystem stub for macOS 11 at ${MAVREL_MACOS_LIBSYSTEM}")
endif()

list(JOIN MAVREL_MACOS_RUNTIME " " _runtime)
# The debug map records the objects without their times (ZERO_AR_DATE) and by
# their places in this build tree (-oso_prefix), and the linker runs on one
# thread (its UUID hashes the output in as many pieces as it has threads, so
# machines with other CPU counts made other UUIDs): two builds of one commit
# link the same bytes (see cmake/Reproducible.cmake).
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "${CMAKE_COMMAND} -E env ZERO_AR_DATE=1 ${MAVREL_LD64} --threads=1 -arch x86_64 -platform_version macos ${MAVREL_MACOS_MINIMUM} ${MAVREL_MACOS_MINIMUM} -bundle -oso_prefix ${CMAKE_BINARY_DIR}/ <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${_runtime} ${MAVREL_MACOS_LIBSYSTEM} -dead_strip")
