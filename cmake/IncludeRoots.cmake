# One include root per library: each library's headers are reached as
# "<folder>/<header>" through a root in the build tree that holds nothing but a
# link to that folder. A target sees only the roots of what it links, so an
# include in the wrong direction (the engine reaching into an adapter, say)
# fails to compile instead of relying on convention.
#
# mavrel_include_root(<target> <INTERFACE|PUBLIC|PRIVATE> <folder>...)
#   <folder> is relative to the source root, e.g. engine or sdk/vst2.
function(mavrel_include_root target scope)
  foreach(folder IN LISTS ARGN)
    string(REPLACE "/" "." key "${folder}")
    set(root "${PROJECT_BINARY_DIR}/include-roots/${key}")
    set(link "${root}/${folder}")
    if(NOT IS_SYMLINK "${link}")
      get_filename_component(parent "${link}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} "${root}")
  endforeach()
endfunction()
