# The packages a user installs, made by `cmake --build <build> --target packages`
# into <build>/packages (packaging/make-packages.sh):
#   mavrel_<version>_amd64.deb            CPack, the system layout under /usr
#   mavrel-<version>-linux-x86_64.tar.gz  CPack, the per-user layout (~/.lv2 ...)
#   mavrel-<version>-windows-setup.exe    makensis (packaging/windows/mavrel.nsi)
#   mavrel-<version>-windows.zip          the Windows binaries
#   mavrel-<version>-macos.zip            Mavrel.component
#   SHA256SUMS
# The Windows and macOS packages are made when this build cross-builds them.
set(MAVREL_PACKAGE_NAME mavrel)
set(MAVREL_PACKAGE_CONTACT "Mavrel developers <mavrel@quorlix.invalid>")
set(MAVREL_PACKAGE_DIR "${PROJECT_BINARY_DIR}/packages")
set(_mavrel_packaging "${PROJECT_SOURCE_DIR}/packaging")
set(_mavrel_packaging_work "${PROJECT_BINARY_DIR}/packaging")

# The Debian package's changelog, compressed without a name or time in it;
# it and the other files only packages hold are added by
# packaging/cpack_add_files.cmake.
file(MAKE_DIRECTORY "${_mavrel_packaging_work}")
execute_process(COMMAND gzip -9nc "${_mavrel_packaging}/debian/changelog"
                OUTPUT_FILE "${_mavrel_packaging_work}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_MAVREL_DEBIAN_DOCS "${_mavrel_packaging}/debian/copyright" "${_mavrel_packaging_work}/changelog.gz")
set(CPACK_MAVREL_ARCHIVE_NOTES "${_mavrel_packaging}/linux/INSTALL.txt" "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PRE_BUILD_SCRIPTS "${_mavrel_packaging}/cpack_add_files.cmake")

set(CPACK_PACKAGE_NAME ${MAVREL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "${MAVREL_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-control stereo audio effect plug-in (LV2, VST3, CLAP, VST)")
set(CPACK_PACKAGE_CONTACT "${MAVREL_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# cpack puts the summary first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mavrel is a stereo audio effect with one control, \"Freq\": a lowpass that
follows it, a gentle shaper and a modulated gain, bit for bit the same on
every platform. This package holds the LV2, VST3, CLAP and VST 2.4 plug-ins
for x86-64 Linux and mavrel-render, which renders audio files through them.")
# Per generator: the layout and what goes in (packaging/cpack_project.cmake).
set(CPACK_PROJECT_CONFIG_FILE "${_mavrel_packaging}/cpack_project.cmake")
set(CPACK_MAVREL_ARCHIVE_NAME "${MAVREL_PACKAGE_NAME}-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_VERBATIM_VARIABLES ON)
# cpack installs what is built: the packages target below builds it first,
# not all the tests (installing never builds anything either).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)

# Everything the packages hold, for the packaging script.
set(_mavrel_windows_part OFF)
if(TARGET mavrel_windows_x64 AND TARGET mavrel_windows_x86)
  set(_mavrel_windows_part ON)
endif()
set(_mavrel_macos_part OFF)
if(TARGET mavrel_macos)
  set(_mavrel_macos_part ON)
endif()
set(MAVREL_PACKAGES_CONFIG "${_mavrel_packaging_work}/packages.env")
file(GENERATE OUTPUT "${MAVREL_PACKAGES_CONFIG}" CONTENT "\
name=${MAVREL_PACKAGE_NAME}
version=${PROJECT_VERSION}
source_dir='${PROJECT_SOURCE_DIR}'
cpack_config='${PROJECT_BINARY_DIR}/CPackConfig.cmake'
work_dir='${_mavrel_packaging_work}'
windows=${_mavrel_windows_part}
vst_win64='${MAVREL_PLUGIN_DIR}/Mavrel64.dll'
vst_win32='${MAVREL_PLUGIN_DIR}/Mavrel32.dll'
clap_win64='${PROJECT_BINARY_DIR}/clap/win64/Mavrel.clap'
clap_win32='${PROJECT_BINARY_DIR}/clap/win32/Mavrel.clap'
vst3_bundle='${MAVREL_VST3_DIR}/${MAVREL_EFFECT_NAME}.vst3'
macos=${_mavrel_macos_part}
macos_bundle='${PROJECT_BINARY_DIR}/au/${MAVREL_EFFECT_NAME}.component'
")

set(_mavrel_package_inputs mavrel_vst mavrel_lv2 mavrel_clap mavrel_vst3 mavrel-render)
foreach(target IN ITEMS mavrel_windows_x64 mavrel_windows_x86 mavrel_macos)
  if(TARGET ${target})
    list(APPEND _mavrel_package_inputs ${target})
  endif()
endforeach()
find_program(MAVREL_BASH bash REQUIRED)
add_custom_target(packages
  COMMAND ${MAVREL_BASH} "${_mavrel_packaging}/make-packages.sh" "${MAVREL_PACKAGES_CONFIG}" "${MAVREL_PACKAGE_DIR}"
  USES_TERMINAL
  COMMENT "Making the packages in ${MAVREL_PACKAGE_DIR}")
add_dependencies(packages ${_mavrel_package_inputs})

# Checked where every package is made: the build with the Windows builds,
# without sanitizers.
if(MAVREL_BUILD_TESTS AND _mavrel_windows_part AND _mavrel_macos_part AND NOT MAVREL_SANITIZE)
  add_subdirectory(tests/packaging)
endif()
