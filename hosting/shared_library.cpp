/*
 * Loads a module through the platform's own loader and holds its handle for the object's lifetime.
 * An object is made only after the load has succeeded, so the lookup and the destructor use the
 * handle without checking it. Addresses got from a lookup must not be used once the object is
 * gone.
 */
#include "hosting/shared_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace mavrel::hosting {

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& path, std::string& error) {
#ifdef _WIN32
    // Paths are UTF-8 here, as on the other platforms; Windows wants UTF-16.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        error = "not a UTF-8 path";
        return nullptr;
    }
    std::wstring widePath(static_cast<std::size_t>(length), L'\0');
    // The length of -1 makes both calls count the terminator, so widePath holds it as its last
    // character.
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &widePath[0], length);
    HMODULE handle = LoadLibraryW(widePath.c_str());
    if (handle == nullptr) {
        error = "LoadLibrary failed, error " + std::to_string(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(reinterpret_cast<void*>(handle), path));
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, path));
#endif
}

SharedLibrary::~SharedLibrary() {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void* SharedLibrary::symbol(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

}  // namespace mavrel::hosting
