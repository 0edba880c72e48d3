# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the Debian
# package takes the system layout under /usr, the archive the per-user layout
# (its folders go into the home folder). cmake/InstallLayout.cmake reads the
# layout from the environment of the install cpack runs.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(ENV{MAVREL_INSTALL_LAYOUT} system)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(ENV{MAVREL_INSTALL_LAYOUT} user)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_MAVREL_ARCHIVE_NAME}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
