# Fuzz targets: mavrel_fuzz_target(NAME SOURCES... CORPUS dir [LIBRARIES libs...])
#
# The sources define LLVMFuzzerTestOneInput (and optionally
# LLVMFuzzerInitialize). With MAVREL_BUILD_FUZZERS (clang; the asan preset)
# the target is a libFuzzer program, fuzz_NAME, and the test fuzz.NAME (label
# "fuzz") fuzzes it for MAVREL_FUZZ_SECONDS starting from the seed corpus,
# which it never writes to. In every other build the same sources are linked
# to a driver that runs each file of the corpus once, as the test
# fuzz.NAME.corpus, so the seeds and oracles are checked by every compiler.
option(MAVREL_BUILD_FUZZERS "Build the fuzz targets with libFuzzer (clang only)" OFF)
set(MAVREL_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs")

if(MAVREL_BUILD_FUZZERS AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MAVREL_BUILD_FUZZERS needs clang (libFuzzer); use the asan preset")
endif()
if(MAVREL_BUILD_FUZZERS)
  # Coverage feedback from all code of this build, plug-in modules included.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(mavrel_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "CORPUS" "SOURCES;LIBRARIES")
  set(sources ${FUZZ_SOURCES} ${FUZZ_UNPARSED_ARGUMENTS})
  if(NOT FUZZ_CORPUS OR NOT sources)
    message(FATAL_ERROR "mavrel_fuzz_target(${name}): needs SOURCES and CORPUS")
  endif()
  get_filename_component(corpus "${FUZZ_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT MAVREL_BUILD_TESTS OR MAVREL_WINDOWS_PART)
    return()
  endif()
  set(target fuzz_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${FUZZ_LIBRARIES})
  if(MAVREL_BUILD_FUZZERS)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # New inputs go to a scratch folder in the build; the tree's corpus is read only.
    # Findings are written to <name>-findings/ beside it.
    set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
    set(findings "${CMAKE_CURRENT_BINARY_DIR}/${name}-findings/")
    add_test(NAME fuzz.${name}
      COMMAND sh -c "mkdir -p \"$1\" \"$2\" && exec \"$3\" -max_total_time=${MAVREL_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=\"$2\" \"$1\" \"$4\""
              sh "${work}" "${findings}" $<TARGET_FILE:${target}> "${corpus}")
    math(EXPR limit "${MAVREL_FUZZ_SECONDS} + 120")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME fuzz.${name}.corpus COMMAND ${target} "${corpus}")
    set_tests_properties(fuzz.${name}.corpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()
