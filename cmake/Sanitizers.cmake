# Sanitizer builds (the asan and tsan presets): MAVREL_SANITIZE lists the
# -fsanitize groups for every target of this build, e.g. "address;undefined"
# or "thread". Any undefined behaviour found stops the program.
set(MAVREL_SANITIZE "" CACHE STRING "Sanitizers for every target (address;undefined, thread), empty for none")

if(MAVREL_SANITIZE)
  list(JOIN MAVREL_SANITIZE "," _mavrel_sanitizers)
  add_compile_options(-fsanitize=${_mavrel_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_mavrel_sanitizers})
  if("undefined" IN_LIST MAVREL_SANITIZE)
    add_compile_options(-fno-sanitize-recover=all)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # clang 14 tells function types apart by the address of their type
      # information; a module keeps its own copy hidden behind its export
      # list, so every call into a loaded module would be reported.
      add_compile_options(-fno-sanitize=function)
    endif()
  endif()
endif()

# Modules get the sanitizer run-time from the executable that loads them, so
# in a sanitizer build they cannot be linked with every symbol resolved: called
# once at the end of the top-level list, this drops --no-undefined (and -z defs)
# from every module and shared library of the build.
function(mavrel_sanitizer_allow_undefined_in_modules)
  if(NOT MAVREL_SANITIZE AND NOT MAVREL_BUILD_FUZZERS)
    return()
  endif()
  set(pending "${PROJECT_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(MODULE|SHARED)_LIBRARY$")
        continue()
      endif()
      get_target_property(options ${target} LINK_OPTIONS)
      if(options)
        list(FILTER options EXCLUDE REGEX "(--no-undefined|-z,defs|^-zdefs$)")
        set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
      endif()
    endforeach()
  endwhile()
endfunction()
