#include "hosting/vst3/vst3_module.h"

#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

void* openLibrary(const std::string& path, std::string& error) {
#ifdef _WIN32
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        error = "not a UTF-8 path";
        return nullptr;
    }
    std::wstring widePath(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &widePath[0], length);
    HMODULE handle = LoadLibraryW(widePath.c_str());
    if (handle == nullptr) error = "LoadLibrary failed, error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(handle);
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
    }
    return handle;
#endif
}

void closeLibrary(void* handle) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

template <typename Function>
Function asFunction(void* address) {
    Function function = nullptr;
    static_assert(sizeof function == sizeof address, "function address size");
    std::memcpy(&function, &address, sizeof function);
    return function;
}

}  // namespace

std::string vst3BinaryPath(const std::string& bundle) {
    std::string root = bundle;
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    if (!isFolder(root)) return root;
    const std::size_t slash = root.find_last_of("/\\");
    std::string name = slash == std::string::npos ? root : root.substr(slash + 1);
    const std::string extension = ".vst3";
    if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        name.resize(name.size() - extension.size());
    }
    return root + "/Contents/" + kArchFolder + "/" + name + kBinarySuffix;
}

std::unique_ptr<Vst3Module> Vst3Module::load(const std::string& bundle, std::string& error) {
    const std::string binary = vst3BinaryPath(bundle);
    void* handle = openLibrary(binary, error);
    if (handle == nullptr) return nullptr;
    std::unique_ptr<Vst3Module> module(new Vst3Module(handle, binary));
    const auto entry = asFunction<ModuleEntryProc>(module->findSymbol(kEntryName));
    if (entry == nullptr) {
        error = std::string("no ") + kEntryName + " export";
        return nullptr;
    }
#ifdef _WIN32
    const bool entered = entry();
#else
    const bool entered = entry(handle);
#endif
    if (!entered) {
        error = std::string(kEntryName) + " answered false";
        return nullptr;
    }
    module->entered_ = true;
    const auto getFactory = asFunction<GetFactoryProc>(module->findSymbol("GetPluginFactory"));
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

Vst3Module::~Vst3Module() {
    if (factory_ != nullptr) factory_->release();
    if (entered_) {
        const auto exit = asFunction<ModuleExitProc>(findSymbol(kExitName));
        if (exit != nullptr) exit();
    }
    closeLibrary(handle_);
}

void* Vst3Module::findSymbol(const char* name) const {
#ifdef _WIN32
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
    void* result = nullptr;
    std::memcpy(&result, &address, sizeof result);
    return result;
#else
    return dlsym(handle_, name);
#endif
}

}  // namespace mavrel::hosting
