# The product's identity, in one place: every format adapter, the bundle
# descriptions (Info.plist, the registration resource, Turtle files) and the
# code read these values. Code reads them through the generated header
# core/identity.h (target mavrel_identity); file templates through
# configure_file with these variables.

set(MAVREL_EFFECT_NAME "Mavrel")
set(MAVREL_VENDOR "quorlix")
set(MAVREL_PRODUCT "quorlix Mavrel")
set(MAVREL_DESCRIPTION "Mavrel, a one-control stereo effect")
# No public web address yet; formats that carry a URL get an empty one.
set(MAVREL_URL "")
set(MAVREL_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(MAVREL_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(MAVREL_VERSION_PATCH ${PROJECT_VERSION_PATCH})
set(MAVREL_VERSION "${PROJECT_VERSION}")

# VST 2.4: unique ID and vendor version (1000 for 1.0.0).
set(MAVREL_VST_UNIQUE_ID "kzdw")
math(EXPR MAVREL_VST_VENDOR_VERSION
  "${MAVREL_VERSION_MAJOR} * 1000 + ${MAVREL_VERSION_MINOR} * 100 + ${MAVREL_VERSION_PATCH} * 10")

# Audio Unit: component description and version (0x00010000 for 1.0.0).
set(MAVREL_AU_TYPE "aufx")
set(MAVREL_AU_SUBTYPE "kzdw")
set(MAVREL_AU_MANUFACTURER "Qrlx")
math(EXPR MAVREL_AU_VERSION
  "(${MAVREL_VERSION_MAJOR} << 16) | (${MAVREL_VERSION_MINOR} << 8) | ${MAVREL_VERSION_PATCH}"
  OUTPUT_FORMAT HEXADECIMAL)
set(MAVREL_AU_ENTRY "MavrelEntry")
set(MAVREL_BUNDLE_IDENTIFIER "com.quorlix.audiounit.Mavrel")

# LV2 plug-in URI and CLAP plug-in id.
set(MAVREL_LV2_URI "urn:quorlix:mavrel")
set(MAVREL_CLAP_ID "com.quorlix.mavrel")

# VST3 class IDs: four 32-bit words each, fixed for the product's life.
set(MAVREL_VST3_PROCESSOR_UID "0x4D61764C, 0x6B7A6477, 0x51726C78, 0x50726F63")  # MavL kzdw Qrlx Proc
set(MAVREL_VST3_CONTROLLER_UID "0x4D61764C, 0x6B7A6477, 0x51726C78, 0x4374726C") # MavL kzdw Qrlx Ctrl

set(MAVREL_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/identity.h.in"
               "${MAVREL_GENERATED_DIR}/core/identity.h" @ONLY)
add_library(mavrel_identity INTERFACE)
target_include_directories(mavrel_identity INTERFACE "${MAVREL_GENERATED_DIR}")
