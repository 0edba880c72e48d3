/*
 * Turns a bundle path into a binary path, loads that library, runs its entry function and fetches
 * the plug-in factory. The Vst3Module takes the library before the first check, so a failure at
 * any later step unwinds through its destructor. entered_ and factory_ record how far loading came
 * and so what has to be undone.
 */
#include "hosting/vst3/vst3_module.h"

#include <sys/stat.h>

namespace mavrel::hosting {
namespace {

#ifdef _WIN32
constexpr const char* kArchFolder = sizeof(void*) == 8 ? "x86_64-win" : "x86-win";
constexpr const char* kBinarySuffix = ".vst3";
using ModuleEntryProc = bool (*)();
constexpr const char* kEntryName = "InitDll";
constexpr const char* kExitName = "ExitDll";
#else
constexpr const char* kArchFolder = "x86_64-linux";
constexpr const char* kBinarySuffix = ".so";
using ModuleEntryProc = bool (*)(void*);
constexpr const char* kEntryName = "ModuleEntry";
constexpr const char* kExitName = "ModuleExit";
#endif
using ModuleExitProc = bool (*)();
using GetFactoryProc = Steinberg::IPluginFactory*(PLUGIN_API*)();

// A path that does not exist also gives false, so vst3BinaryPath then returns it as the binary
// itself.
bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

}  // namespace

// On Linux "build/vst3/Mavrel.vst3/" loses its trailing slash and gives
// "build/vst3/Mavrel.vst3/Contents/x86_64-linux/Mavrel.so". A folder without the extension keeps
// its whole name.
std::string vst3BinaryPath(const std::string& bundle) {
    std::string root = bundle;
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    if (!isFolder(root)) return root;
    const std::size_t slash = root.find_last_of("/\\");
    std::string name = slash == std::string::npos ? root : root.substr(slash + 1);
    const std::string extension = ".vst3";
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        name.resize(name.size() - extension.size());
    }
    return root + "/Contents/" + kArchFolder + "/" + name + kBinarySuffix;
}

std::unique_ptr<Vst3Module> Vst3Module::load(const std::string& bundle, std::string& error) {
    std::unique_ptr<SharedLibrary> library = SharedLibrary::load(vst3BinaryPath(bundle), error);
    if (!library) return nullptr;
    std::unique_ptr<Vst3Module> module(new Vst3Module(std::move(library)));
    const auto entry = module->library_->function<ModuleEntryProc>(kEntryName);
    if (entry == nullptr) {
        error = std::string("no ") + kEntryName + " export";
        return nullptr;
    }
#ifdef _WIN32
    const bool entered = entry();
#else
    // The SDK's hosts pass the module's handle; ours knows none, and the
    // module does not read it.
    const bool entered = entry(nullptr);
#endif
    if (!entered) {
        error = std::string(kEntryName) + " answered false";
        return nullptr;
    }
    // Set only once the entry has answered true, so the destructor does not call the exit for a
    // module that refused to start.
    module->entered_ = true;
    const auto getFactory = module->library_->function<GetFactoryProc>("GetPluginFactory");
    if (getFactory == nullptr) {
        error = "no GetPluginFactory export";
        return nullptr;
    }
    module->factory_ = getFactory();
    if (module->factory_ == nullptr) {
        error = "GetPluginFactory answered null";
        return nullptr;
    }
    return module;
}

// The factory's code lives in the library, so it is released first and the exit called next;
// library_ is destroyed only after this body, which keeps both calls valid. A missing exit export
// is skipped.
Vst3Module::~Vst3Module() {
    if (factory_ != nullptr) factory_->release();
    if (entered_) {
        const auto exit = library_->function<ModuleExitProc>(kExitName);
        if (exit != nullptr) exit();
    }
}

void* Vst3Module::findSymbol(const char* name) const { return library_->symbol(name); }

}  // namespace mavrel::hosting
