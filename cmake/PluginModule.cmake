# One loadable plug-in module, made the way every format's module is made:
# no "lib" prefix, only the listed entry symbols exported, the build's own
# library code hidden, and the compiler's C++ run-time (libstdc++, libgcc)
# linked in and hidden too: on Windows only system DLLs are imported, on Linux
# only libc and libm are needed, so the module loads in a host built against
# any other C++ run-time and never clashes with the host's. A Linux module
# gives back what its run-time keeps for good as it is unloaded
# (plugin_module_unload.cpp).
#
# The one exception: sanitizer and fuzzer builds link the run-time
# dynamically, as the sanitizer run-time needs (its operator new and delete,
# and an executable's replacement of them, must serve the modules too).
# MAVREL_MODULE_RUNTIME says which, for the module checks: "static" or
# "dynamic".
#
# mavrel_add_plugin_module(<target>
#   SOURCES <file>...            the module's own sources
#   LINK <library>...            what it is made of (linked privately)
#   OUTPUT_NAME <name>           the file name without suffix
#   OUTPUT_DIRECTORY <folder>    where the file lands
#   [SUFFIX <suffix>]            e.g. .clap, .vst3; the platform's otherwise
#   [EXPORTS_MAP <file>]         ELF version script naming the exports
#   [EXPORTS_DEF <file>]         Windows module definition naming the exports
#   [HOST_RESOLVED]              leaves symbols undefined for the loading
#                                process to resolve (no --no-undefined) and
#                                keeps the archives' symbols to the version
#                                script alone
#   [WINDOWS_LINK_OPTIONS <option>...])
if(WIN32 OR (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT MAVREL_SANITIZE AND NOT MAVREL_BUILD_FUZZERS))
  set(MAVREL_MODULE_RUNTIME static)
else()
  set(MAVREL_MODULE_RUNTIME dynamic)
endif()

if(MAVREL_MODULE_RUNTIME STREQUAL "static" AND NOT WIN32)
  # Linked into each module as objects: not one of its sources, which some
  # checks compare between builds.
  add_library(mavrel_plugin_module_unload OBJECT "${CMAKE_CURRENT_LIST_DIR}/plugin_module_unload.cpp")
  set_target_properties(mavrel_plugin_module_unload PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

function(mavrel_add_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "HOST_RESOLVED"
    "OUTPUT_NAME;OUTPUT_DIRECTORY;SUFFIX;EXPORTS_MAP;EXPORTS_DEF" "SOURCES;LINK;WINDOWS_LINK_OPTIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_OUTPUT_NAME OR NOT arg_OUTPUT_DIRECTORY)
    message(FATAL_ERROR "mavrel_add_plugin_module(${target}): needs OUTPUT_NAME and OUTPUT_DIRECTORY; "
                        "unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${arg_OUTPUT_NAME}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}"
    RUNTIME_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  if(arg_SUFFIX)
    set_target_properties(${target} PROPERTIES SUFFIX "${arg_SUFFIX}")
  endif()
  if(WIN32)
    if(arg_EXPORTS_DEF)
      target_sources(${target} PRIVATE "${arg_EXPORTS_DEF}")
    endif()
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ ${arg_WINDOWS_LINK_OPTIONS})
    return()
  endif()
  if(MAVREL_MODULE_RUNTIME STREQUAL "static")
    # The run-time's archive brings whole objects, much of them never called
    # (std::random_device, which needs glibc 2.36's arc4random, comes along
    # with std::string): --gc-sections drops what the entries cannot reach.
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ "LINKER:--gc-sections")
    target_link_libraries(${target} PRIVATE mavrel_plugin_module_unload)
  endif()
  if(arg_EXPORTS_MAP)
    get_filename_component(map "${arg_EXPORTS_MAP}" ABSOLUTE)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    if(NOT arg_HOST_RESOLVED)
      target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
    endif()
  endif()
endfunction()
