#pragma once
// The message the edit controller sends the processor, through the
// connection the host makes between them, for every value it accepts: the
// processor's state then holds it at once, even if the host saves before it
// processes another block. ID "mavrel.value", attributes "id" (integer,
// the parameter ID) and "value" (float).

#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace mavrel::vst3 {

inline constexpr char kValueMessageId[] = "mavrel.value";

// [main-thread] A value message, made by the host when it offers messages
// (hosts that carry messages across processes need their own), else by the
// plug-in. Null if neither could make one. The caller releases it.
Steinberg::Vst::IMessage* makeValueMessage(Steinberg::Vst::IHostApplication* host, Steinberg::Vst::ParamID id,
                                           double value);

// [any thread] True, with the parameter ID and value, for a value message;
// false for any other message (or a null one).
bool readValueMessage(Steinberg::Vst::IMessage* message, Steinberg::Vst::ParamID& id, double& value);

}  // namespace mavrel::vst3
