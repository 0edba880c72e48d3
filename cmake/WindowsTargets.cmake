# The Windows deliverables, Mavrel64.dll and Mavrel32.dll, cross-built from
# this same source tree with mingw-w64 as two sub-builds, and their tests run
# under wine as part of the native test suite:
#   - the conformance host (built for Windows) against each DLL,
#   - the engine tests built for each Windows target,
#   - the export and import tables of each DLL,
#   - the cross-target digests of the three conformance runs, bit for bit.
# The DLLs land beside Mavrel.so in <build>/plugins.
include(ExternalProject)

option(MAVREL_WINDOWS_BUILDS "Cross-build and test the Windows plug-ins (mingw-w64, wine)" ON)
if(NOT MAVREL_WINDOWS_BUILDS)
  return()
endif()

set(_mavrel_missing "")
foreach(tool x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump)
  string(MAKE_C_IDENTIFIER "MAVREL_TOOL_${tool}" var)
  find_program(${var} ${tool})
  if(NOT ${var})
    list(APPEND _mavrel_missing ${tool})
  endif()
endforeach()
if(MAVREL_BUILD_TESTS)  # wine runs the Windows tests only
  find_program(MAVREL_WINE wine)
  find_program(MAVREL_WINEBOOT wineboot)
  find_program(MAVREL_WINESERVER wineserver)
  if(NOT MAVREL_WINE OR NOT MAVREL_WINEBOOT OR NOT MAVREL_WINESERVER)
    list(APPEND _mavrel_missing wine)
  endif()
endif()
if(_mavrel_missing)
  message(FATAL_ERROR "The Windows builds need ${_mavrel_missing} (run scripts/bootstrap.sh), "
                      "or configure with -DMAVREL_WINDOWS_BUILDS=OFF to build for Linux only.")
endif()

set(MAVREL_WINDOWS_BUILD_ROOT "${PROJECT_BINARY_DIR}/windows")
set(_mavrel_plugins "${PROJECT_BINARY_DIR}/plugins")
set(_mavrel_vst3_bundle "${MAVREL_VST3_DIR}/Mavrel.vst3")

# name: x64 or x86; triple: the mingw-w64 compiler prefix; dll: the deliverable.
function(mavrel_windows_build name triple dll vst3)
  set(binary "${MAVREL_WINDOWS_BUILD_ROOT}/${name}")
  ExternalProject_Add(mavrel_windows_${name}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${binary}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-${triple}.cmake"
      -DMAVREL_WINDOWS_PART=ON
      -DMAVREL_BUILD_BENCHMARKS=OFF
      # Without tests here, the sub-builds need neither GoogleTest nor theirs.
      "-DMAVREL_BUILD_TESTS=${MAVREL_BUILD_TESTS}"
      "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
      "-DMAVREL_PLUGIN_DIR=${_mavrel_plugins}"
      "-DMAVREL_VST3_DIR=${MAVREL_VST3_DIR}"
      "-DMAVREL_VST3_SDK_DIR=${MAVREL_VST3_SDK_DIR}"
      # Deliverables of other formats land in this build's tree too.
      "-DMAVREL_HOST_BUILD_DIR=${PROJECT_BINARY_DIR}"
      # Test discovery would run the .exe files at build time; they run under
      # wine from this build's tests instead.
      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${_mavrel_plugins}/${dll}" "${_mavrel_vst3_bundle}/Contents/${vst3}/Mavrel.vst3"
  )
endfunction()

mavrel_windows_build(x64 x86_64 Mavrel64.dll x86_64-win)
mavrel_windows_build(x86 i686 Mavrel32.dll x86-win)

if(NOT MAVREL_BUILD_TESTS)
  return()
endif()

# One wine prefix inside the build tree, made once by the fixture below (the
# slow part: a minute or so on a fresh machine). No mono or gecko installers,
# no debug chatter.
set(MAVREL_WINEPREFIX "${PROJECT_BINARY_DIR}/wine-prefix")
set(_mavrel_wine_env
  "WINEPREFIX=${MAVREL_WINEPREFIX}"
  "WINEARCH=win64"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "DISPLAY=")

add_test(NAME wine.prefix.create
  COMMAND ${CMAKE_COMMAND} -E env ${_mavrel_wine_env} ${MAVREL_WINEBOOT} -i)
set_tests_properties(wine.prefix.create PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
# Stops this prefix's wineserver (and only it) once the wine tests are done;
# it may have gone already, which is fine.
add_test(NAME wine.prefix.stop
  COMMAND ${CMAKE_COMMAND} -E env ${_mavrel_wine_env} sh -c "\"$1\" -k 2>/dev/null; exit 0" sh ${MAVREL_WINESERVER})
set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Wine maps the Unix root to drive Z:.
function(mavrel_wine_path out path)
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

function(mavrel_wine_test name exe)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E env ${_mavrel_wine_env} ${MAVREL_WINE} ${exe} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
endfunction()

set(_mavrel_digests "${PROJECT_BINARY_DIR}/digests")
file(MAKE_DIRECTORY "${_mavrel_digests}")
foreach(target IN ITEMS "x64;win64;Mavrel64.dll;x86_64" "x86;win32;Mavrel32.dll;i686")
  list(GET target 0 name)
  list(GET target 1 label)
  list(GET target 2 dll)
  list(GET target 3 triple)
  set(binary "${MAVREL_WINDOWS_BUILD_ROOT}/${name}")

  mavrel_wine_path(module "${_mavrel_plugins}/${dll}")
  mavrel_wine_path(digest "${_mavrel_digests}/${label}.txt")
  mavrel_wine_test(vst.conformance.${label} "${binary}/tests/vst/vst_conformance.exe"
                   "${module}" "--digest=${digest}")
  set_tests_properties(vst.conformance.${label} PROPERTIES FIXTURES_SETUP vst_digest_${label})

  mavrel_wine_test(engine.${label}.engine_tests "${binary}/tests/engine/engine_tests.exe")
  mavrel_wine_test(engine.${label}.exact_fma_tests "${binary}/tests/engine/exact_fma_tests.exe")
  mavrel_wine_test(core.${label}.core_tests "${binary}/tests/core/core_tests.exe")

  add_test(NAME vst.exports.${label}
    COMMAND ${CMAKE_COMMAND} "-DMODULE=${_mavrel_plugins}/${dll}" -DFORMAT=pe
            "-DOBJDUMP=${triple}-w64-mingw32-objdump"
            -P "${PROJECT_SOURCE_DIR}/tests/support/check_exports.cmake")

  # The CLAP plug-in of this target: its conformance run and its tables.
  set(clap_file "${PROJECT_BINARY_DIR}/clap/${label}/Mavrel.clap")
  mavrel_wine_path(clap_module "${clap_file}")
  mavrel_wine_test(clap.conformance.${label} "${binary}/tests/clap/clap_conformance.exe" "${clap_module}")
  add_test(NAME clap.exports.${label}
    COMMAND ${CMAKE_COMMAND} "-DMODULE=${clap_file}" -DFORMAT=pe -DEXPORTS=clap_entry
            "-DOBJDUMP=${triple}-w64-mingw32-objdump"
            -P "${PROJECT_SOURCE_DIR}/tests/support/check_exports.cmake")
endforeach()

# The VST3 bundle's Windows binaries, each through the conformance host
# built for its target.
mavrel_wine_path(_mavrel_vst3_wine_bundle "${_mavrel_vst3_bundle}")
foreach(target IN ITEMS "x64;win64;x86_64-win;x86_64" "x86;win32;x86-win;i686")
  list(GET target 0 name)
  list(GET target 1 label)
  list(GET target 2 folder)
  list(GET target 3 triple)
  mavrel_wine_test(vst3.conformance.${label}
                   "${MAVREL_WINDOWS_BUILD_ROOT}/${name}/tests/vst3/vst3_conformance.exe" "${_mavrel_vst3_wine_bundle}")
  add_test(NAME vst3.exports.${label}
    COMMAND ${CMAKE_COMMAND} "-DMODULE=${_mavrel_vst3_bundle}/Contents/${folder}/Mavrel.vst3" -DFORMAT=pe
            "-DEXPORTS=ExitDll\;GetPluginFactory\;InitDll" "-DOBJDUMP=${triple}-w64-mingw32-objdump"
            -P "${PROJECT_SOURCE_DIR}/tests/support/check_exports.cmake")
endforeach()

# The three targets agree bit for bit on the fixed scenario.
add_test(NAME vst.digests.agree
  COMMAND ${CMAKE_COMMAND} "-DDIGEST_DIR=${_mavrel_digests}" -DDIGESTS=linux\;win64\;win32
          -P "${PROJECT_SOURCE_DIR}/tests/vst/compare_digests.cmake")
set_tests_properties(vst.digests.agree PROPERTIES
  FIXTURES_REQUIRED "vst_digest_linux;vst_digest_win64;vst_digest_win32")
