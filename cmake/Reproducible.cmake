# Two builds of one commit give the same bytes, wherever the checkout lies:
#  - the debug information and __FILE__ name the source tree as "." and a
#    build tree inside it by its place there (another build tree as "build"),
#  - Windows links record no link time in their headers (GNU ld for PE writes
#    the time of the link by default), and DLLs take the default image base,
#    not one hashed from the output's path (they are relocatable either way).
# (The macOS bundle's link drops the same prefixes: cmake/MacOSCrossLink.cmake.)
file(RELATIVE_PATH _mavrel_binary_in_source "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
if(_mavrel_binary_in_source MATCHES "^\\.\\./" OR IS_ABSOLUTE "${_mavrel_binary_in_source}")
  set(_mavrel_binary_in_source build)
endif()
# The longer prefix last: GCC takes the last map that matches.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=./"
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=./${_mavrel_binary_in_source}/")
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp LINKER:--disable-auto-image-base)
endif()
