#include "vst3/controller.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "pluginterfaces/vst/ivstunits.h"
#include "vst3/host_text.h"
#include "vst3/state_stream.h"

namespace mavrel::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr ParamID kFreqId = 0;
constexpr std::size_t kString128 = 128;

// A typed value: a plain decimal number (no locale), surrounding blanks
// allowed; bounded to 0..1. False for anything else.
bool parseFreqText(const char* text, double& value) {
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    if (begin < end && *begin == '+') ++begin;
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(parsed)) return false;
    value = parsed < 0.0 ? 0.0 : parsed > 1.0 ? 1.0 : parsed;
    return true;
}

}  // namespace

tresult PLUGIN_API MavrelController::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kNoInterface;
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
    const uint32 left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

tresult PLUGIN_API MavrelController::initialize(FUnknown*) { return kResultOk; }

tresult PLUGIN_API MavrelController::terminate() { return kResultOk; }

// The component's 4-byte chunk, bounded as the component bounds it; a
// shorter stream changes nothing.
tresult PLUGIN_API MavrelController::setComponentState(IBStream* state) {
    unsigned char chunk[kChunkSize];
    if (!readExactly(state, chunk, kChunkSize)) return kResultFalse;
    parameters_.setChunk(chunk, kChunkSize);
    return kResultOk;
}

// The controller has no state of its own: nothing is read or written.
tresult PLUGIN_API MavrelController::setState(IBStream* state) {
    return state != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API MavrelController::getState(IBStream* state) {
    return state != nullptr ? kResultOk : kInvalidArgument;
}

int32 PLUGIN_API MavrelController::getParameterCount() { return 1; }

tresult PLUGIN_API MavrelController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex != 0) return kInvalidArgument;
    info.id = kFreqId;
    copyToUtf16(info.title, kString128, kFreqName);
    copyToUtf16(info.shortTitle, kString128, kFreqName);
    copyToUtf16(info.units, kString128, kFreqLabel);
    info.stepCount = 0;
    info.defaultNormalizedValue = kFreqDefault;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate;
    return kResultOk;
}

// The value is taken as the processor takes it, rounded to single precision.
tresult PLUGIN_API MavrelController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (id != kFreqId || string == nullptr) return kInvalidArgument;
    char text[kParameterTextLimit + 1];
    formatParameterDisplay(static_cast<float>(valueNormalized), text);
    copyToUtf16(string, kString128, text);
    return kResultOk;
}

tresult PLUGIN_API MavrelController::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (id != kFreqId || string == nullptr) return kInvalidArgument;
    char text[kString128];
    double value = 0.0;
    if (!copyFromUtf16(text, sizeof text, string, kString128) || !parseFreqText(text, value)) return kResultFalse;
    valueNormalized = value;
    return kResultOk;
}

ParamValue PLUGIN_API MavrelController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    return id == kFreqId ? valueNormalized : 0.0;
}

ParamValue PLUGIN_API MavrelController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    return id == kFreqId ? plainValue : 0.0;
}

ParamValue PLUGIN_API MavrelController::getParamNormalized(ParamID id) {
    return id == kFreqId ? static_cast<ParamValue>(parameters_.freq()) : 0.0;
}

tresult PLUGIN_API MavrelController::setParamNormalized(ParamID id, ParamValue value) {
    if (id != kFreqId) return kInvalidArgument;
    parameters_.setParameter(0, static_cast<float>(value));
    return kResultOk;
}

// With no editor the controller never calls its host back.
tresult PLUGIN_API MavrelController::setComponentHandler(IComponentHandler*) { return kResultOk; }

IPlugView* PLUGIN_API MavrelController::createView(FIDString) { return nullptr; }

tresult PLUGIN_API MavrelController::connect(IConnectionPoint* other) {
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API MavrelController::disconnect(IConnectionPoint* other) {
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API MavrelController::notify(IMessage* message) {
    return message != nullptr ? kResultFalse : kInvalidArgument;
}

}  // namespace mavrel::vst3
