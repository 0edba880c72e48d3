// The module's entries, and nothing else is exported: GetPluginFactory, and
// the platform's load and unload calls (ModuleEntry/ModuleExit on Linux,
// InitDll/ExitDll on Windows; see exports.map and exports.def). The module
// keeps no global state beyond its factory, so load and unload do nothing.

#include "pluginterfaces/base/ipluginbase.h"
#include "vst3/factory.h"

#ifdef _WIN32
#define MAVREL_VST3_EXPORT
#else
#define MAVREL_VST3_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// [thread-safe]
MAVREL_VST3_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() { return mavrel::vst3::acquireFactory(); }

#ifdef _WIN32
// [main-thread] once, when the host loads the module
bool InitDll() { return true; }
// [main-thread] once, before the host unloads the module
bool ExitDll() { return true; }
#else
// [main-thread] once, when the host loads the module
MAVREL_VST3_EXPORT bool ModuleEntry(void*) { return true; }
// [main-thread] once, before the host unloads the module
MAVREL_VST3_EXPORT bool ModuleExit() { return true; }
#endif

}  // extern "C"
