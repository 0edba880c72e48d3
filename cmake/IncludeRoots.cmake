# One include root per library: each library's headers are reached as
# "<folder>/<header>" through a root in the build tree that holds nothing but a
# link to that folder. A target sees only the roots of what it links, so an
# include in the wrong direction (the engine reaching into an adapter, say)
# fails to compile instead of relying on convention.
#
# mavrel_include_root(<target> <INTERFACE|PUBLIC|PRIVATE> <path>...)
#   <path> is a folder (or, for a one-header library, the header) relative to
#   the source root, e.g. engine or sdk/vst2.
function(mavrel_include_root target scope)
  foreach(path IN LISTS ARGN)
    string(REPLACE "/" "." key "${path}")
    set(root "${PROJECT_BINARY_DIR}/include-roots/${key}")
    set(link "${root}/${path}")
    set(target_path "${PROJECT_SOURCE_DIR}/${path}")
    set(current "")
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" current)
    endif()
    if(NOT current STREQUAL target_path)  # new, or left from a source tree elsewhere
      get_filename_component(parent "${link}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(REMOVE "${link}")
      file(CREATE_LINK "${target_path}" "${link}" SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} "${root}")
  endforeach()
endfunction()
