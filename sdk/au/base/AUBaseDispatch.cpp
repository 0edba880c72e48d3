// AUBase's entry dispatch: one row per selector the entry answers, each
// unpacking the request's arguments for the unit; the can-do request answers
// from the same rows.
#include <array>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <memory>

#include "AUBase.h"

namespace {

// Argument i of a request: the first bytes of slot i + 1, which on x86-64
// (little-endian) are the low bytes of the `long`.
template <typename T>
T Argument(const ComponentParameters* params, int index) {
    // The bytes are copied rather than the slot converted, because a slot may hold a pointer, an
    // integer or a float. With 8-byte slots, index 3 reads from 32 bytes past the start of
    // `params`. T must be the type that the selector's request really carries at that index, as
    // nothing here can tell a wrong one.
    T value;
    std::memcpy(&value,
                reinterpret_cast<const unsigned char*>(params) + offsetof(ComponentParameters, params) +
                    sizeof(long) * static_cast<std::size_t>(index + 1),
                sizeof value);
    return value;
}

// Takes ownership, so the unit is deleted on return even if PreDestructor throws. PreDestructor
// runs before the destructor starts, while the object is still whole and virtual calls still reach
// the subclass. The caller's pointer dangles afterwards.
OSStatus Close(AUBase* unit) {
    std::unique_ptr<AUBase> closing(unit);
    closing->PreDestructor();
    return noErr;
}

// One selector the entry answers and how: its arguments unpacked from the
// request and handed to the unit. The can-do request answers from these rows.
using Handler = OSStatus (*)(AUBase& unit, const ComponentParameters* p);
struct SelectorRow {
    SInt16 selector;
    // Null for the two selectors answered before a unit is at hand: open
    // (ComponentEntryPoint makes the unit) and can-do (below).
    Handler handle;
};

// Row order carries no meaning, since lookups go through tables indexed by selector. Adding a row
// is enough to have a selector both dispatched and reported by can-do. The lambdas capture
// nothing, which lets them convert to plain function pointers in a constant table.
constexpr SelectorRow kSelectors[] = {
    {kComponentOpenSelect, nullptr},
    {kComponentCanDoSelect, nullptr},
    {kComponentCloseSelect, [](AUBase& unit, const ComponentParameters*) { return Close(&unit); }},
    {kComponentVersionSelect,
     [](AUBase& unit, const ComponentParameters*) { return static_cast<OSStatus>(unit.Version()); }},
    {kAudioUnitInitializeSelect, [](AUBase& unit, const ComponentParameters*) { return unit.DoInitialize(); }},
    {kAudioUnitUninitializeSelect, [](AUBase& unit, const ComponentParameters*) { return unit.DoUninitialize(); }},
    {kAudioUnitGetPropertyInfoSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.DispatchGetPropertyInfo(Argument<AudioUnitPropertyID>(p, 0), Argument<AudioUnitScope>(p, 1),
                                             Argument<AudioUnitElement>(p, 2), Argument<UInt32*>(p, 3),
                                             Argument<Boolean*>(p, 4));
     }},
    {kAudioUnitGetPropertySelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.DispatchGetProperty(Argument<AudioUnitPropertyID>(p, 0), Argument<AudioUnitScope>(p, 1),
                                         Argument<AudioUnitElement>(p, 2), Argument<void*>(p, 3),
                                         Argument<UInt32*>(p, 4));
     }},
    {kAudioUnitSetPropertySelect,
     [](AUBase& unit, const ComponentParameters* p) {
         // The size comes by value here, whereas the get request above passes a pointer to it so
         // that the size written can be handed back.
         return unit.DispatchSetProperty(Argument<AudioUnitPropertyID>(p, 0), Argument<AudioUnitScope>(p, 1),
                                         Argument<AudioUnitElement>(p, 2), Argument<const void*>(p, 3),
                                         Argument<UInt32>(p, 4));
     }},
    {kAudioUnitGetParameterSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.DispatchGetParameter(Argument<AudioUnitParameterID>(p, 0), Argument<AudioUnitScope>(p, 1),
                                          Argument<AudioUnitElement>(p, 2), Argument<AudioUnitParameterValue*>(p, 3));
     }},
    {kAudioUnitSetParameterSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         // The value is a float lying in the low four bytes of its slot. Copying the bits keeps
         // it: 1.0 is stored as 0x3F800000, which a numeric conversion of the `long` would turn
         // into 1065353216.
         return unit.DispatchSetParameter(Argument<AudioUnitParameterID>(p, 0), Argument<AudioUnitScope>(p, 1),
                                          Argument<AudioUnitElement>(p, 2), Argument<AudioUnitParameterValue>(p, 3),
                                          Argument<UInt32>(p, 4));
     }},
    {kAudioUnitResetSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.DispatchReset(Argument<AudioUnitScope>(p, 0), Argument<AudioUnitElement>(p, 1));
     }},
    {kAudioUnitAddPropertyListenerSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.AddPropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                         Argument<AudioUnitPropertyListenerProc>(p, 1), Argument<void*>(p, 2));
     }},
    {kAudioUnitRemovePropertyListenerSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         // This request carries no user data, so the false makes the unit drop every listener with
         // this property and procedure, whatever their user data.
         return unit.RemovePropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                            Argument<AudioUnitPropertyListenerProc>(p, 1), nullptr, false);
     }},
    {kAudioUnitRemovePropertyListenerWithUserDataSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         // The true makes the user data part of the match, so the same procedure registered with
         // other user data stays.
         return unit.RemovePropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                            Argument<AudioUnitPropertyListenerProc>(p, 1), Argument<void*>(p, 2), true);
     }},
    {kAudioUnitRenderSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.DoRender(Argument<AudioUnitRenderActionFlags*>(p, 0), Argument<const AudioTimeStamp*>(p, 1),
                              Argument<UInt32>(p, 2), Argument<UInt32>(p, 3), Argument<AudioBufferList*>(p, 4));
     }},
    {kAudioUnitAddRenderNotifySelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.AddRenderNotify(Argument<AURenderCallback>(p, 0), Argument<void*>(p, 1));
     }},
    {kAudioUnitRemoveRenderNotifySelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.RemoveRenderNotify(Argument<AURenderCallback>(p, 0), Argument<void*>(p, 1));
     }},
    {kAudioUnitScheduleParametersSelect,
     [](AUBase& unit, const ComponentParameters* p) {
         return unit.ScheduleParameters(Argument<const AudioUnitParameterEvent*>(p, 0), Argument<UInt32>(p, 1));
     }},
};

// Compares each row with those before it. Without this check a repeated selector would build, and
// the later row's handler would silently replace the earlier one in kHandlers.
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kSelectors); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (kSelectors[j].selector == kSelectors[i].selector) return false;
            }
        }
        return true;
    }(),
    "one row per selector");

// Every render arrives through the dispatch: a selector finds its handler in
// constant time, in tables over the selectors' range made from the rows.
constexpr SInt16 kLowestSelector = [] {
    // Starts from a real row rather than 0, so the result is right even if the selectors all lie
    // on one side of zero.
    SInt16 lowest = kSelectors[0].selector;
    for (const SelectorRow& row : kSelectors) lowest = row.selector < lowest ? row.selector : lowest;
    return lowest;
}();
constexpr SInt16 kHighestSelector = [] {
    SInt16 highest = kSelectors[0].selector;
    for (const SelectorRow& row : kSelectors) highest = row.selector > highest ? row.selector : highest;
    return highest;
}();
// The subtraction is done in int, so it cannot overflow SInt16. If the lowest selector were -4,
// selector 14 would land in slot 18. A selector below the lowest would wrap to a huge index, so
// one from a request must pass InRange first.
constexpr std::size_t Slot(SInt16 selector) { return std::size_t(selector - kLowestSelector); }
constexpr std::size_t kSelectorSpan = Slot(kHighestSelector) + 1;
// A new selector far from the others would stretch both tables with empty slots; this stops the
// build instead.
static_assert(kSelectorSpan <= 64, "the selectors' range is small enough to index");
constexpr bool InRange(SInt16 selector) { return selector >= kLowestSelector && selector <= kHighestSelector; }

// Per selector of the range: whether the entry answers it, and the handler.
constexpr std::array<bool, kSelectorSpan> kAnswered = [] {
    // Selectors in the range that have no row stay false. This table is needed besides kHandlers
    // because a null handler there can mean either no row or a row answered elsewhere.
    std::array<bool, kSelectorSpan> answered{};
    for (const SelectorRow& row : kSelectors) answered[Slot(row.selector)] = true;
    return answered;
}();
constexpr std::array<Handler, kSelectorSpan> kHandlers = [] {
    std::array<Handler, kSelectorSpan> handlers{};
    for (const SelectorRow& row : kSelectors) handlers[Slot(row.selector)] = row.handle;
    return handlers;
}();

// The can-do request: 1 for a selector the entry answers, else 0.
ComponentResult CanDo(SInt16 selector) { return InRange(selector) && kAnswered[Slot(selector)] ? 1 : 0; }

}  // namespace

// The order of the checks matters: can-do is answered before the unit is looked at, so it works
// without one, while every other selector needs a unit. An open request that arrives here with a
// unit finds a null handler and gets badComponentSelector.
OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* unit) {
    if (params == nullptr) return paramErr;
    const SInt16 selector = params->what;
    if (selector == kComponentCanDoSelect) return CanDo(Argument<SInt16>(params, 0));
    if (unit == nullptr) return badComponentInstance;
    // The range test must come before the table is indexed, since the selector is whatever the
    // caller sent.
    const Handler handle = InRange(selector) ? kHandlers[Slot(selector)] : nullptr;
    // After a close request the unit is already deleted when the handler returns, so nothing may
    // touch it past this call.
    return handle != nullptr ? handle(*unit, params) : OSStatus(badComponentSelector);
}
