/*
 * Serves the host's edit side of the effect from the core's parameter table and a private copy of
 * the values. Values enter that copy in bulk from the component's saved state, or singly through
 * setParamNormalized, which also forwards the value to the connected processor. Forwarding draws
 * on two earlier calls: initialize supplies the host object passed to the message maker, and
 * connect supplies the receiver. Text conversions leave the stored values alone. Both interface
 * pointers are owned references, given up on replacement, on terminate or disconnect, or at the
 * latest in the destructor.
 */
#include "vst3/controller.h"

#include <optional>
#include <string_view>

#include "core/display_text.h"
#include "core/parameters.h"
#include "core/state_codec.h"

#include "pluginterfaces/vst/ivstunits.h"
#include "vst3/host_text.h"
#include "vst3/state_stream.h"
#include "vst3/value_message.h"

namespace mavrel::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr std::size_t kString128 = 128;

// Runs at compile time, through the assertion below: a table row with a maximum of 2, say, stops
// the build, because the conversions here return their argument unscaled.
constexpr bool everyRangeIsZeroToOne() {
    for (const mavrel::ParameterInfo& row : kParameters) {
        if (row.minimum != 0.0f || row.maximum != 1.0f) return false;
    }
    return true;
}
// Hosts and controller exchange normalized values, the processor stores plain ones.
static_assert(everyRangeIsZeroToOne(), "a normalized value is the plain value: every range is 0 to 1");

}  // namespace

tresult PLUGIN_API MavrelController::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kNoInterface;
    // Both bases descend from FUnknown, so the cast must name one. FUnknown requests go through
    // IEditController each time, as hosts compare that pointer to identify the object.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid) ||
        FUnknownPrivate::iidEqual(iid, IEditController::iid)) {
        *obj = static_cast<IEditController*>(this);
    } else if (FUnknownPrivate::iidEqual(iid, IConnectionPoint::iid)) {
        *obj = static_cast<IConnectionPoint*>(this);
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API MavrelController::addRef() { return refs_.add(); }

uint32 PLUGIN_API MavrelController::release() {
    // The count is kept in a local because the members are gone after the delete.
    const uint32 left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

MavrelController::~MavrelController() {
    // Covers a host that lets go without calling disconnect or terminate first; both of those null
    // their pointer, so nothing is released twice.
    if (peer_ != nullptr) peer_->release();
    if (host_ != nullptr) host_->release();
}

// The host's application, if it offers one, makes the value messages.
tresult PLUGIN_API MavrelController::initialize(FUnknown* context) {
    IHostApplication* host = nullptr;
    if (context != nullptr) {
        void* object = nullptr;
        if (context->queryInterface(IHostApplication::iid, &object) == kResultOk) {
            host = static_cast<IHostApplication*>(object);
        }
    }
    // A repeated initialize replaces the old reference; if the new context offers no application,
    // host_ ends up null even when an earlier call had set it.
    IHostApplication* previous = host_;
    host_ = host;
    if (previous != nullptr) previous->release();
    return kResultOk;
}

tresult PLUGIN_API MavrelController::terminate() {
    IHostApplication* previous = host_;
    host_ = nullptr;
    if (previous != nullptr) previous->release();
    return kResultOk;
}

// The component's chunk, bounded as the component bounds it; a stream
// shorter than the chunk's first value changes nothing.
tresult PLUGIN_API MavrelController::setComponentState(IBStream* state) {
    const std::optional<Settings> values = readChunk(state);
    if (!values) return kResultFalse;
    // Unlike setParamNormalized, this sends nothing to the peer: the values came from the
    // component.
    parameters_.assign(*values);
    return kResultOk;
}

// The controller has no state of its own: nothing is read or written.
tresult PLUGIN_API MavrelController::setState(IBStream* state) {
    return state != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API MavrelController::getState(IBStream* state) {
    return state != nullptr ? kResultOk : kInvalidArgument;
}

int32 PLUGIN_API MavrelController::getParameterCount() { return static_cast<int32>(kParameterCount); }

// Each row of the effect's table; its range is 0 to 1, so normalized and
// plain values are the same.
tresult PLUGIN_API MavrelController::getParameterInfo(int32 paramIndex, Vst::ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
    const mavrel::ParameterInfo& row = kParameters[paramIndex];
    info.id = row.id;
    copyToUtf16(info.title, kString128, row.name);
    copyToUtf16(info.shortTitle, kString128, row.name);
    copyToUtf16(info.units, kString128, row.label);
    info.stepCount = row.stepCount;
    info.defaultNormalizedValue = row.defaultValue;
    info.unitId = kRootUnitId;
    info.flags = row.automatable ? Vst::ParameterInfo::kCanAutomate : 0;
    return kResultOk;
}

// The value is taken as the processor takes it, rounded to single precision.
tresult PLUGIN_API MavrelController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (findParameter(id) == nullptr || string == nullptr) return kInvalidArgument;
    const DisplayText text = displayText(static_cast<float>(valueNormalized));
    copyToUtf16(string, kString128, text.data());
    return kResultOk;
}

tresult PLUGIN_API MavrelController::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const mavrel::ParameterInfo* row = findParameter(id);
    if (row == nullptr || string == nullptr) return kInvalidArgument;
    char text[kString128];
    // The buffer's size and the read limit are both 128: 127 characters and a terminator fit,
    // while 128 characters without one are refused rather than cut.
    if (!copyFromUtf16(text, sizeof text, string, kString128)) return kResultFalse;
    const std::optional<float> value = parseDisplayText(text);
    if (!value) return kResultFalse;
    // A normalized value lies in 0..1: a typed value beyond is taken as the end.
    const float bounded = *value < row->minimum ? row->minimum : *value > row->maximum ? row->maximum : *value;
    // With the range 0 to 1, a parsed 1.5 gives 1. The host's variable is written only here, so
    // the failure paths above leave it as it was.
    valueNormalized = bounded;
    return kResultOk;
}

ParamValue PLUGIN_API MavrelController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    return findParameter(id) != nullptr ? valueNormalized : 0.0;
}

ParamValue PLUGIN_API MavrelController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    return findParameter(id) != nullptr ? plainValue : 0.0;
}

ParamValue PLUGIN_API MavrelController::getParamNormalized(ParamID id) {
    return findParameter(id) != nullptr ? static_cast<ParamValue>(parameters_.get(id)) : 0.0;
}

tresult PLUGIN_API MavrelController::setParamNormalized(ParamID id, ParamValue value) {
    // The store refuses an unknown ID, so nothing is sent for one. The message carries the value
    // as received, and the processor's notify passes it through its own store.
    if (!parameters_.set(id, static_cast<float>(value))) return kInvalidArgument;
    sendToProcessor(id, static_cast<float>(value));
    return kResultOk;
}

void MavrelController::sendToProcessor(ParamID id, float value) {
    if (peer_ == nullptr) return;
    // Without a message nothing is sent, yet the controller's copy keeps the new value and the
    // caller still gets kResultOk. A message made here is owned here, hence the release.
    if (IMessage* message = makeValueMessage(host_, id, static_cast<double>(value))) {
        peer_->notify(message);
        message->release();
    }
}

// With no editor the controller never calls its host back.
tresult PLUGIN_API MavrelController::setComponentHandler(IComponentHandler*) { return kResultOk; }

IPlugView* PLUGIN_API MavrelController::createView(FIDString) { return nullptr; }

tresult PLUGIN_API MavrelController::connect(IConnectionPoint* other) {
    if (other == nullptr) return kInvalidArgument;
    // The new reference is taken before the old one is dropped, so connecting the same peer again
    // cannot bring its count to zero in between.
    other->addRef();
    IConnectionPoint* previous = peer_;
    peer_ = other;
    if (previous != nullptr) previous->release();
    return kResultOk;
}

// Only the connected peer is let go; another pointer changes nothing.
tresult PLUGIN_API MavrelController::disconnect(IConnectionPoint* other) {
    if (other == nullptr) return kInvalidArgument;
    if (other == peer_) {
        peer_ = nullptr;
        other->release();
    }
    return kResultOk;
}

tresult PLUGIN_API MavrelController::notify(IMessage* message) {
    return message != nullptr ? kResultFalse : kInvalidArgument;
}

}  // namespace mavrel::vst3
