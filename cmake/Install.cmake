# `cmake --install` for the Linux deliverables, one component per format so
# that one format installs alone (`--component lv2|vst3|clap|vst|render|docs`).
#
# Two layouts, chosen when installing (cmake/InstallLayout.cmake):
#   system  <prefix>/lib/lv2/Mavrel.lv2, lib/vst3/Mavrel.vst3, lib/clap/Mavrel.clap,
#           lib/vst/Mavrel.so, bin/mavrel-render, share/doc/mavrel
#   user    <prefix>/.lv2, .vst3, .clap, .vst, .local/bin, .local/share/doc/mavrel
# The per-user layout is taken when the prefix is the home folder
# (`cmake --install build --prefix ~`), or named by MAVREL_INSTALL_LAYOUT in the
# environment when installing, or by the cache variable of the same name.
#
# The modules are copied as built (they carry no run path to rewrite), or
# stripped with `cmake --install --strip`, as the packages are; the VST3 bundle
# installs with its Linux binary only.
#
# The installed renderer finds the installed modules beside it: each kind's
# mavrel_render_format call (tools/CMakeLists.txt) says what this file
# installs of it (INSTALLED) and builds in its places in both layouts.
set(MAVREL_INSTALL_LAYOUT "auto" CACHE STRING
    "Install layout: auto (per-user when the prefix is the home folder), system or user")
set_property(CACHE MAVREL_INSTALL_LAYOUT PROPERTY STRINGS auto system user)

set(_mavrel_layout_script "${CMAKE_CURRENT_LIST_DIR}/InstallLayout.cmake")

# Each component starts by choosing its folders, so it installs alone too.
function(mavrel_install_component component)
  install(CODE "set(MAVREL_CONFIGURED_LAYOUT \"${MAVREL_INSTALL_LAYOUT}\")
include(\"${_mavrel_layout_script}\")" COMPONENT ${component})
endfunction()

set(_mavrel_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

mavrel_install_component(lv2)
install(TARGETS mavrel_lv2 LIBRARY DESTINATION "\${MAVREL_LV2_DESTINATION}/${MAVREL_EFFECT_NAME}.lv2"
        COMPONENT lv2 PERMISSIONS ${_mavrel_module_permissions})
install(DIRECTORY "${MAVREL_LV2_BUNDLE}/" DESTINATION "\${MAVREL_LV2_DESTINATION}/${MAVREL_EFFECT_NAME}.lv2"
        COMPONENT lv2 FILE_PERMISSIONS ${_mavrel_module_permissions}
        FILES_MATCHING PATTERN "*.ttl")

mavrel_install_component(vst3)
get_filename_component(_mavrel_vst3_arch "${MAVREL_VST3_BINARY_DIR}" NAME)
install(TARGETS mavrel_vst3
        LIBRARY DESTINATION "\${MAVREL_VST3_DESTINATION}/${MAVREL_EFFECT_NAME}.vst3/Contents/${_mavrel_vst3_arch}"
        COMPONENT vst3 PERMISSIONS ${_mavrel_module_permissions})

mavrel_install_component(clap)
install(TARGETS mavrel_clap LIBRARY DESTINATION "\${MAVREL_CLAP_DESTINATION}" COMPONENT clap
        PERMISSIONS ${_mavrel_module_permissions})

mavrel_install_component(vst)
install(TARGETS mavrel_vst LIBRARY DESTINATION "\${MAVREL_VST_DESTINATION}" COMPONENT vst
        PERMISSIONS ${_mavrel_module_permissions})

mavrel_install_component(render)
install(TARGETS mavrel-render RUNTIME DESTINATION "\${MAVREL_BIN_DESTINATION}" COMPONENT render)

mavrel_install_component(docs)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "\${MAVREL_DOC_DESTINATION}" COMPONENT docs)
