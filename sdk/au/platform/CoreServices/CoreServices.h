#pragma once
// Stand-in for the Component Manager interface of CoreServices, LP64 form.
// Off macOS the host (test host or tool) plays the system: it defines
// SetComponentInstanceStorage and GetComponentInstanceStorage, and the
// component's module resolves them from the host process. Built for macOS
// (the cross-built bundle) the same declarations, and GetComponentInfo,
// bind to the CoreServices framework, which defines them.

#include <cstddef>

#include "MacTypes.h"

// The system's record of one open component instance. Opaque to components:
// the host allocates it and may put its own data behind it.
struct ComponentInstanceRecord {
    long data[1];
};
typedef ComponentInstanceRecord* ComponentInstance;

typedef SInt32 ComponentResult;  // 32-bit on LP64

// One request. The Component Manager fills `what` with the selector and lays
// the arguments out as `long` slots: params[0] is the component instance, then
// the selector's arguments in forward order, argument i in params[i + 1]. A
// 32-bit argument occupies the low four bytes of its slot (x86-64 is
// little-endian, so these are the slot's first four bytes). The open request
// carries the new instance's handle in params[0]. paramSize counts the bytes
// of the argument slots after params[0].
struct ComponentParameters {
    UInt8 flags;      // 0
    UInt8 paramSize;  // 1
    SInt16 what;      // 2: the selector
    UInt32 padding;   // 4: LP64 only
    long params[1];   // 8... (variable)
};

static_assert(offsetof(ComponentParameters, params) == 8, "LP64 request header");
static_assert(sizeof(long) == 8, "the Component Manager layout here is LP64's");

// Component selectors (negative) every component answers.
enum : SInt16 {
    kComponentOpenSelect = -1,     // (instance handle in params[0]) -> status; creates the object
    kComponentCloseSelect = -2,    // () -> status; destroys the object
    kComponentCanDoSelect = -3,    // (SInt16 selector) -> 1 if answered, 0 if not
    kComponentVersionSelect = -4,  // () -> packed version, as the status
};

enum : ComponentResult {
    badComponentInstance = static_cast<ComponentResult>(0x80008001u),
    badComponentSelector = static_cast<ComponentResult>(0x80008002u),  // unknown selector
};

extern "C" {
// Stores the component's object for the instance: every later request for the
// instance arrives with it. Defined by the host side.
void SetComponentInstanceStorage(ComponentInstance instance, Handle storage);
Handle GetComponentInstanceStorage(ComponentInstance instance);
}

#if defined(__APPLE__)
// A registered component (as opposed to an open instance of it). The system
// accepts an instance wherever it asks for a component.
struct ComponentRecord {
    long data[1];
};
typedef ComponentRecord* Component;

// What a component is, as its registration describes it.
struct ComponentDescription {
    OSType componentType;          // 0: 'aufx' for an effect
    OSType componentSubType;       // 4
    OSType componentManufacturer;  // 8
    UInt32 componentFlags;         // 12
    UInt32 componentFlagsMask;     // 16
};
static_assert(sizeof(ComponentDescription) == 20, "component description layout");

extern "C" {
// Fills the description (and, for non-null handles, the name, information
// text and icon) from the component's registration.
OSErr GetComponentInfo(Component component, ComponentDescription* description, Handle name,
                       Handle info, Handle icon);
}
#endif
