// AUBase's entry dispatch: every selector but open, its arguments unpacked
// from the request.
#include <cstddef>
#include <cstring>
#include <memory>

#include "AUBase.h"

namespace {

// Argument i of a request: the first bytes of slot i + 1, which on x86-64
// (little-endian) are the low bytes of the `long`.
template <typename T>
T Argument(const ComponentParameters* params, int index) {
    T value;
    std::memcpy(&value,
                reinterpret_cast<const unsigned char*>(params) + offsetof(ComponentParameters, params) +
                    sizeof(long) * static_cast<std::size_t>(index + 1),
                sizeof value);
    return value;
}

}  // namespace

namespace {

// Which selectors the entry answers (the can-do request).
ComponentResult CanDo(SInt16 selector) {
    switch (selector) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
        case kAudioUnitInitializeSelect:
        case kAudioUnitUninitializeSelect:
        case kAudioUnitGetPropertyInfoSelect:
        case kAudioUnitGetPropertySelect:
        case kAudioUnitSetPropertySelect:
        case kAudioUnitGetParameterSelect:
        case kAudioUnitSetParameterSelect:
        case kAudioUnitResetSelect:
        case kAudioUnitAddPropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerSelect:
        case kAudioUnitRenderSelect:
        case kAudioUnitAddRenderNotifySelect:
        case kAudioUnitRemoveRenderNotifySelect:
        case kAudioUnitScheduleParametersSelect:
        case kAudioUnitRemovePropertyListenerWithUserDataSelect: return 1;
        default: return 0;
    }
}

OSStatus Close(AUBase* unit) {
    std::unique_ptr<AUBase> closing(unit);
    closing->PreDestructor();
    return noErr;
}

}  // namespace

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* unit) {
    if (params == nullptr) return paramErr;
    const SInt16 selector = params->what;
    if (selector == kComponentCanDoSelect) return CanDo(Argument<SInt16>(params, 0));
    if (unit == nullptr) return badComponentInstance;

    const auto* p = params;
    switch (selector) {
        case kComponentCloseSelect:
            return Close(unit);
        case kComponentVersionSelect:
            return static_cast<OSStatus>(unit->Version());
        case kAudioUnitInitializeSelect:
            return unit->DoInitialize();
        case kAudioUnitUninitializeSelect:
            return unit->DoUninitialize();
        case kAudioUnitGetPropertyInfoSelect:
            return unit->DispatchGetPropertyInfo(Argument<AudioUnitPropertyID>(p, 0),
                                                 Argument<AudioUnitScope>(p, 1),
                                                 Argument<AudioUnitElement>(p, 2),
                                                 Argument<UInt32*>(p, 3), Argument<Boolean*>(p, 4));
        case kAudioUnitGetPropertySelect:
            return unit->DispatchGetProperty(Argument<AudioUnitPropertyID>(p, 0),
                                             Argument<AudioUnitScope>(p, 1),
                                             Argument<AudioUnitElement>(p, 2),
                                             Argument<void*>(p, 3), Argument<UInt32*>(p, 4));
        case kAudioUnitSetPropertySelect:
            return unit->DispatchSetProperty(Argument<AudioUnitPropertyID>(p, 0),
                                             Argument<AudioUnitScope>(p, 1),
                                             Argument<AudioUnitElement>(p, 2),
                                             Argument<const void*>(p, 3), Argument<UInt32>(p, 4));
        case kAudioUnitGetParameterSelect:
            return unit->DispatchGetParameter(Argument<AudioUnitParameterID>(p, 0),
                                              Argument<AudioUnitScope>(p, 1),
                                              Argument<AudioUnitElement>(p, 2),
                                              Argument<AudioUnitParameterValue*>(p, 3));
        case kAudioUnitSetParameterSelect:
            return unit->DispatchSetParameter(Argument<AudioUnitParameterID>(p, 0),
                                              Argument<AudioUnitScope>(p, 1),
                                              Argument<AudioUnitElement>(p, 2),
                                              Argument<AudioUnitParameterValue>(p, 3),
                                              Argument<UInt32>(p, 4));
        case kAudioUnitResetSelect:
            return unit->DispatchReset(Argument<AudioUnitScope>(p, 0), Argument<AudioUnitElement>(p, 1));
        case kAudioUnitAddPropertyListenerSelect:
            return unit->AddPropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                             Argument<AudioUnitPropertyListenerProc>(p, 1),
                                             Argument<void*>(p, 2));
        case kAudioUnitRemovePropertyListenerSelect:
            return unit->RemovePropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                                Argument<AudioUnitPropertyListenerProc>(p, 1),
                                                nullptr, false);
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return unit->RemovePropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                                Argument<AudioUnitPropertyListenerProc>(p, 1),
                                                Argument<void*>(p, 2), true);
        case kAudioUnitRenderSelect:
            return unit->DoRender(Argument<AudioUnitRenderActionFlags*>(p, 0),
                                  Argument<const AudioTimeStamp*>(p, 1), Argument<UInt32>(p, 2),
                                  Argument<UInt32>(p, 3), Argument<AudioBufferList*>(p, 4));
        case kAudioUnitAddRenderNotifySelect:
            return unit->AddRenderNotify(Argument<AURenderCallback>(p, 0), Argument<void*>(p, 1));
        case kAudioUnitRemoveRenderNotifySelect:
            return unit->RemoveRenderNotify(Argument<AURenderCallback>(p, 0), Argument<void*>(p, 1));
        case kAudioUnitScheduleParametersSelect:
            return unit->ScheduleParameters(Argument<const AudioUnitParameterEvent*>(p, 0),
                                            Argument<UInt32>(p, 1));
        default:
            return badComponentSelector;
    }
}

