/*
 * Answers a host's questions about the plug-in's channels from constants alone: one function fills
 * the host's own pin record from two label tables, the other returns a complete arrangement by
 * value. Neither keeps state, so calls can come in any order.
 */
#include "vst/stereo_layout.h"

#include "vst/bounded_copy.h"

namespace mavrel::vst {
namespace {

struct PinText {
    const char* label;
    const char* shortLabel;  // at most kVstMaxShortLabelLen - 1 characters
};

// The LV2 description's port names, so a project reads alike in every format.
constexpr PinText kInputPins[] = {{"Left in", "L in"}, {"Right in", "R in"}};
constexpr PinText kOutputPins[] = {{"Left out", "L out"}, {"Right out", "R out"}};

}  // namespace

bool describeStereoPin(bool input, VstInt32 index, VstPinProperties* properties) {
    // The range check has to come before the lookup: each table has two rows, so index 2 would
    // read past the end.
    if (properties == nullptr || index < 0 || index > 1) return false;
    const PinText& text = (input ? kInputPins : kOutputPins)[index];
    // The limit is one below the field's size, leaving room for the terminator.
    boundedCopy(properties->label, text.label, kVstMaxLabelLen - 1);
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    properties->arrangementType = kSpeakerArrStereo;
    boundedCopy(properties->shortLabel, text.shortLabel, kVstMaxShortLabelLen - 1);
    return true;
}

VstSpeakerArrangement stereoArrangement() {
    VstSpeakerArrangement arrangement{};
    arrangement.type = kSpeakerArrStereo;
    arrangement.numChannels = 2;
    boundedCopy(arrangement.speakers[0].name, "L", kVstMaxNameLen - 1);
    arrangement.speakers[0].type = kSpeakerL;
    boundedCopy(arrangement.speakers[1].name, "R", kVstMaxNameLen - 1);
    arrangement.speakers[1].type = kSpeakerR;
    for (int unused = 2; unused < 8; ++unused)
        arrangement.speakers[unused].type = kSpeakerUndefined;
    return arrangement;
}

}  // namespace mavrel::vst
