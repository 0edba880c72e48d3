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
  # Modules get the sanitizer run-time from the executable that loads them,
  # so they cannot be linked with every symbol resolved.
  set(MAVREL_MODULE_LINK_NO_UNDEFINED "")
else()
  set(MAVREL_MODULE_LINK_NO_UNDEFINED "LINKER:--no-undefined")
endif()
