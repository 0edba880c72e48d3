// Linked into every Linux plug-in module that carries its own C++ run-time
// (PluginModule.cmake). That run-time's exception support takes an emergency
// pool from the heap as the module is loaded and never gives it back, so a
// host that loads and unloads the module (as every plug-in scan does) would
// lose it each time. The module gives it back as it is unloaded, when none of
// its code runs any more.

namespace __gnu_cxx {
void __freeres();  // libstdc++'s own: frees the emergency pool
}  // namespace __gnu_cxx

namespace {

__attribute__((destructor)) void releaseRunTimeOnUnload() { __gnu_cxx::__freeres(); }

}  // namespace
