# The folders of an install layout (see cmake/Install.cmake), relative to the
# install prefix. Read when installing, where the layout is the first of:
# MAVREL_INSTALL_LAYOUT given to the install script (-D), MAVREL_INSTALL_LAYOUT
# in the environment, the cache variable of the build (MAVREL_CONFIGURED_LAYOUT);
# "auto" is the per-user layout when the prefix is the home folder, the system
# layout otherwise. Cmake/Install.cmake reads it too, with
# MAVREL_INSTALL_LAYOUT_CHOSEN naming the layout outright.
if(DEFINED MAVREL_INSTALL_LAYOUT_CHOSEN)
  set(_mavrel_layout "${MAVREL_INSTALL_LAYOUT_CHOSEN}")
elseif(DEFINED MAVREL_INSTALL_LAYOUT)
  set(_mavrel_layout "${MAVREL_INSTALL_LAYOUT}")
elseif(NOT "$ENV{MAVREL_INSTALL_LAYOUT}" STREQUAL "")
  set(_mavrel_layout "$ENV{MAVREL_INSTALL_LAYOUT}")
else()
  set(_mavrel_layout "${MAVREL_CONFIGURED_LAYOUT}")
endif()
if(_mavrel_layout STREQUAL "auto" OR _mavrel_layout STREQUAL "")
  set(_mavrel_layout system)
  if(NOT "$ENV{HOME}" STREQUAL "" AND "$ENV{DESTDIR}" STREQUAL "")
    file(REAL_PATH "${CMAKE_INSTALL_PREFIX}" _mavrel_prefix)
    file(REAL_PATH "$ENV{HOME}" _mavrel_home)
    if(_mavrel_prefix STREQUAL _mavrel_home)
      set(_mavrel_layout user)
    endif()
  endif()
endif()

if(_mavrel_layout STREQUAL "system")
  set(MAVREL_LV2_DESTINATION lib/lv2)
  set(MAVREL_VST3_DESTINATION lib/vst3)
  set(MAVREL_CLAP_DESTINATION lib/clap)
  set(MAVREL_VST_DESTINATION lib/vst)
  set(MAVREL_BIN_DESTINATION bin)
  set(MAVREL_DOC_DESTINATION share/doc/mavrel)
elseif(_mavrel_layout STREQUAL "user")
  set(MAVREL_LV2_DESTINATION .lv2)
  set(MAVREL_VST3_DESTINATION .vst3)
  set(MAVREL_CLAP_DESTINATION .clap)
  set(MAVREL_VST_DESTINATION .vst)
  set(MAVREL_BIN_DESTINATION .local/bin)
  set(MAVREL_DOC_DESTINATION .local/share/doc/mavrel)
else()
  message(FATAL_ERROR "MAVREL_INSTALL_LAYOUT is '${_mavrel_layout}': it is auto, system or user")
endif()
