# Run by cpack after installing into its staging folder (CPACK_PRE_BUILD_SCRIPTS):
# adds what only a package holds, the Debian package's copyright file and
# changelog, the archive's install note and licence at its top. (file(COPY),
# not file(INSTALL): cpack's DESTDIR is already part of the staging folder.)
set(_mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(CPACK_GENERATOR STREQUAL "DEB")
  file(COPY ${CPACK_MAVREL_DEBIAN_DOCS} DESTINATION "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc/mavrel" ${_mode})
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  file(COPY ${CPACK_MAVREL_ARCHIVE_NOTES} DESTINATION "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${_mode})
endif()
