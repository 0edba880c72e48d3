#pragma once
// The plug-in's channels as VST 2 hosts ask for them: one stereo pair in and
// one out, each pin labelled, and the stereo speaker arrangement both ways.
// Hosts that get no answer guess the layout, and not all guess safely.

#include "sdk/vst2/aeffect.h"

namespace mavrel::vst {

// [main] Fills the label, flags, arrangement type and short label of pin
// `index` (0 left, 1 right) of the input or output pair into the host's
// record, leaving its reserved bytes alone; false, writing nothing, for any
// other index or a null record.
bool describeStereoPin(bool input, VstInt32 index, VstPinProperties* properties);

// The stereo arrangement: left and right speakers, every other byte zero.
VstSpeakerArrangement stereoArrangement();

}  // namespace mavrel::vst
