// The module's entry: exported as "VSTPluginMain" (and on Windows also as
// "main", for hosts that look for the old name; both names are one function,
// see exports.def), and the factory it calls.

#include <new>

#include "vst/mavrel.h"

#ifdef _WIN32
#include <windows.h>

// The module handle, kept for the life of the process; nothing else runs in
// the loader lock.
void* hInstance = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    hInstance = instance;
    return TRUE;
}

#define MAVREL_ENTRY_EXPORT
#else
#define MAVREL_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

AudioEffect* createInstance(audioMasterCallback audioMaster) {
    // A failed allocation or constructor leaves nothing behind: the
    // new-expression releases the memory and the members already built.
    try {
        return new mavrel::vst::Mavrel(audioMaster);
    } catch (...) {
        return nullptr;
    }
}

extern "C" MAVREL_ENTRY_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    if (audioMaster == nullptr) return nullptr;
    // A host that does not know its VST version is not a VST 2 host.
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* effect = createInstance(audioMaster);
    return effect != nullptr ? effect->getAeffect() : nullptr;
}
