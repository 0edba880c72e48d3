# The macOS deliverable, Mavrel.component, cross-built from this same source
# tree as a sub-build (toolchains/zig-macos-x86_64.cmake) into <build>/au, and
# checked here as far as a machine without macOS can: the Mach-O executable,
# the property list and the registration resource (tests/bundle).
include(ExternalProject)

option(MAVREL_MACOS_BUNDLE "Cross-build and check the macOS Audio Unit bundle (Zig, ld64.lld)" ON)
if(NOT MAVREL_MACOS_BUNDLE)
  return()
endif()

# scripts/install-zig.sh puts Zig 0.11.0 into the first of these that applies.
set(_mavrel_zig_homes "")
if(DEFINED ENV{MAVREL_TOOLS_DIR})
  list(APPEND _mavrel_zig_homes "$ENV{MAVREL_TOOLS_DIR}/zig-0.11.0")
endif()
list(APPEND _mavrel_zig_homes /opt/mavrel-tools/zig-0.11.0)
if(DEFINED ENV{XDG_CACHE_HOME})
  list(APPEND _mavrel_zig_homes "$ENV{XDG_CACHE_HOME}/mavrel/zig-0.11.0")
endif()
list(APPEND _mavrel_zig_homes "$ENV{HOME}/.cache/mavrel/zig-0.11.0")
find_program(MAVREL_ZIG zig PATHS ${_mavrel_zig_homes} NO_DEFAULT_PATH)
find_program(MAVREL_LD64 NAMES ld64.lld-14 ld64.lld)
find_program(MAVREL_LLVM_OBJDUMP NAMES llvm-objdump llvm-objdump-14)
find_program(MAVREL_PYTHON3 python3)

set(_mavrel_missing "")
if(MAVREL_ZIG)
  execute_process(COMMAND "${MAVREL_ZIG}" version OUTPUT_VARIABLE _zig_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _zig_status)
  if(NOT _zig_status EQUAL 0 OR NOT _zig_version STREQUAL "0.11.0")
    list(APPEND _mavrel_missing "zig 0.11.0 (found ${MAVREL_ZIG}: ${_zig_version})")
  endif()
else()
  list(APPEND _mavrel_missing "zig 0.11.0")
endif()
foreach(tool MAVREL_LD64 MAVREL_LLVM_OBJDUMP MAVREL_PYTHON3)
  if(NOT ${tool})
    list(APPEND _mavrel_missing ${tool})
  endif()
endforeach()
if(_mavrel_missing)
  message(FATAL_ERROR "The macOS bundle needs ${_mavrel_missing} (run scripts/bootstrap.sh), "
                      "or configure with -DMAVREL_MACOS_BUNDLE=OFF to leave it out.")
endif()

set(MAVREL_BUNDLE "${PROJECT_BINARY_DIR}/au/Mavrel.component")
ExternalProject_Add(mavrel_macos
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${PROJECT_BINARY_DIR}/macos"
  CMAKE_ARGS
    "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/zig-macos-x86_64.cmake"
    "-DMAVREL_ZIG=${MAVREL_ZIG}"
    "-DMAVREL_LD64=${MAVREL_LD64}"
    -DMAVREL_MACOS_PART=ON
    -DMAVREL_BUILD_TESTS=OFF
    -DMAVREL_BUILD_BENCHMARKS=OFF
    "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
    "-DMAVREL_BUNDLE_DIR=${PROJECT_BINARY_DIR}/au"
    "-DMAVREL_AU_RESOURCE_WRITER=$<TARGET_FILE:mavrel_au_registration_writer>"
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${MAVREL_BUNDLE}/Contents/MacOS/Mavrel"
  DEPENDS mavrel_au_registration_writer
)

if(NOT MAVREL_BUILD_TESTS)
  return()
endif()

set(_mavrel_checks "${PROJECT_SOURCE_DIR}/tests/bundle")
set(_mavrel_stubs "${PROJECT_SOURCE_DIR}/sdk/au/frameworks")
get_filename_component(_mavrel_zig_home "${MAVREL_ZIG}" DIRECTORY)

set(_mavrel_executable_check
  ${MAVREL_PYTHON3} -B "${_mavrel_checks}/check_executable.py"
  --objdump "${MAVREL_LLVM_OBJDUMP}"
  --minimum-macos 11.7
  --export _${MAVREL_AU_ENTRY}
  --stub "${_mavrel_stubs}/AudioToolbox.framework/AudioToolbox.tbd"
  --stub "${_mavrel_stubs}/CoreFoundation.framework/CoreFoundation.tbd"
  --stub "${_mavrel_stubs}/CoreServices.framework/CoreServices.tbd"
  --stub "${_mavrel_zig_home}/lib/libc/darwin/libSystem.11.tbd")
add_test(NAME au.bundle.executable
  COMMAND ${_mavrel_executable_check} "${MAVREL_BUNDLE}/Contents/MacOS/Mavrel")
add_test(NAME au.bundle.executable_check_catches_faults
  COMMAND ${_mavrel_executable_check} --self-test "${MAVREL_BUNDLE}/Contents/MacOS/Mavrel")

set(_mavrel_identity
  --type ${MAVREL_AU_TYPE} --subtype ${MAVREL_AU_SUBTYPE} --manufacturer ${MAVREL_AU_MANUFACTURER}
  --name ${MAVREL_EFFECT_NAME} --vendor ${MAVREL_VENDOR} "--description=${MAVREL_DESCRIPTION}"
  --version ${MAVREL_VERSION} --entry ${MAVREL_AU_ENTRY}
  --bundle-identifier ${MAVREL_BUNDLE_IDENTIFIER})
add_test(NAME au.bundle.resource
  COMMAND ${MAVREL_PYTHON3} -B "${_mavrel_checks}/check_resource.py" ${_mavrel_identity}
          "${MAVREL_BUNDLE}/Contents/Resources/Mavrel.rsrc")
add_test(NAME au.bundle.resource_check_catches_each_field
  COMMAND ${MAVREL_PYTHON3} -B "${_mavrel_checks}/check_resource.py" ${_mavrel_identity} --self-test
          "${MAVREL_BUNDLE}/Contents/Resources/Mavrel.rsrc")
add_test(NAME au.bundle.property_list
  COMMAND ${MAVREL_PYTHON3} -B "${_mavrel_checks}/check_property_list.py" ${_mavrel_identity}
          "${MAVREL_BUNDLE}")

# The bundle and the Linux module are built from the same component, base and
# engine sources (each build lists what it compiles into them).
add_test(NAME au.bundle.same_sources
  COMMAND ${CMAKE_COMMAND} -E compare_files
          "${PROJECT_BINARY_DIR}/au-compiled-sources.txt"
          "${PROJECT_BINARY_DIR}/macos/au-compiled-sources.txt")

# The bundle's own code, loaded by the Mach-O loader and driven by the Audio
# Unit tests (tests/macho).
add_subdirectory("${PROJECT_SOURCE_DIR}/tests/macho" "${PROJECT_BINARY_DIR}/tests/macho")
