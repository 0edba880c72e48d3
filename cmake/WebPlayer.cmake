# The web player: the engine cross-built to WebAssembly with Debian's clang 14
# (toolchains/wasm32-wasi.cmake) as a sub-build, its module and the page's
# files gathered in <build>/web, ready to be served as they are; then its
# module held to the native engine under node and the page run in a headless
# Chromium (tests/web).
include(ExternalProject)

option(MAVREL_WEB_PLAYER "Build and test the web player (clang 14 for wasm32-wasi, node, chromium)" ON)
if(NOT MAVREL_WEB_PLAYER)
  return()
endif()

find_program(MAVREL_WASM_CLANG clang++-14)
find_program(MAVREL_WASM_LD wasm-ld-14 wasm-ld PATHS /usr/lib/llvm-14/bin)
set(_mavrel_web_missing "")
foreach(tool MAVREL_WASM_CLANG MAVREL_WASM_LD)
  if(NOT ${tool})
    list(APPEND _mavrel_web_missing ${tool})
  endif()
endforeach()
foreach(file /usr/lib/wasm32-wasi/libc.a /usr/lib/llvm-14/lib/wasm32-wasi/libc++.a)
  if(NOT EXISTS "${file}")
    list(APPEND _mavrel_web_missing "${file}")
  endif()
endforeach()
file(GLOB _mavrel_wasm_builtins /usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a)
if(NOT _mavrel_wasm_builtins)
  list(APPEND _mavrel_web_missing libclang_rt.builtins-wasm32.a)
endif()
if(_mavrel_web_missing)
  message(FATAL_ERROR "The web player needs ${_mavrel_web_missing} (run scripts/bootstrap.sh), "
                      "or configure with -DMAVREL_WEB_PLAYER=OFF to leave it out.")
endif()

set(MAVREL_WEB_DIR "${PROJECT_BINARY_DIR}/web")
# The page's module has the two-lane loops (SIMD128); the frame-by-frame
# build goes to web-scalar/ for the differential test, which holds both.
set(MAVREL_WEB_SCALAR_DIR "${PROJECT_BINARY_DIR}/web-scalar")
foreach(variant simd128 scalar)
  if(variant STREQUAL "simd128")
    set(_dir "${MAVREL_WEB_DIR}")
    set(_simd ON)
    set(_target mavrel_web_module)
  else()
    set(_dir "${MAVREL_WEB_SCALAR_DIR}")
    set(_simd OFF)
    set(_target mavrel_web_module_scalar)
  endif()
  ExternalProject_Add(${_target}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${PROJECT_BINARY_DIR}/web-module-${variant}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/wasm32-wasi.cmake"
      -DMAVREL_WEB_PART=ON
      -DMAVREL_WASM_SIMD128=${_simd}
      -DMAVREL_BUILD_TESTS=OFF
      -DMAVREL_BUILD_BENCHMARKS=OFF
      -DCMAKE_BUILD_TYPE=Release
      "-DMAVREL_WEB_OUTPUT_DIR=${_dir}"
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${_dir}/mavrel.wasm"
  )
endforeach()

# The page's own files, copied beside the module whenever one changes.
set(_mavrel_web_files index.html style.css player.js engine.js chart.js render.js audio-file.js
                      mavrel-processor.js)
set(_mavrel_web_copies "")
foreach(file IN LISTS _mavrel_web_files)
  add_custom_command(OUTPUT "${MAVREL_WEB_DIR}/${file}"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/web/${file}" "${MAVREL_WEB_DIR}/${file}"
    DEPENDS "${PROJECT_SOURCE_DIR}/web/${file}")
  list(APPEND _mavrel_web_copies "${MAVREL_WEB_DIR}/${file}")
endforeach()
add_custom_target(mavrel_web_page ALL DEPENDS ${_mavrel_web_copies} mavrel_web_module mavrel_web_module_scalar)

if(NOT MAVREL_BUILD_TESTS)
  return()
endif()
add_subdirectory(tests/web)
