# Two builds of one commit give the same bytes: Windows links record no link
# time in their headers (GNU ld for PE writes the time of the link by default).
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
