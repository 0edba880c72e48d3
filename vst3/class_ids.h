#pragma once
// The two class IDs, laid out as VST3 hosts compare them (the COM byte order
// on Windows, plain big-endian words elsewhere), from the product's identity.

#include "core/identity.h"
#include "pluginterfaces/base/funknown.h"

namespace mavrel::vst3 {

namespace id = mavrel::identity;

inline constexpr Steinberg::TUID kProcessorUid =
    INLINE_UID(id::kVst3ProcessorUid[0], id::kVst3ProcessorUid[1], id::kVst3ProcessorUid[2], id::kVst3ProcessorUid[3]);
inline constexpr Steinberg::TUID kControllerUid = INLINE_UID(id::kVst3ControllerUid[0], id::kVst3ControllerUid[1],
                                                             id::kVst3ControllerUid[2], id::kVst3ControllerUid[3]);

}  // namespace mavrel::vst3
