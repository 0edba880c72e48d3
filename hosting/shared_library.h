#pragma once
// A module loaded by path as a host loads a plug-in (dlopen with RTLD_NOW |
// RTLD_LOCAL, or LoadLibraryW from a UTF-8 path), its exports looked up by
// name. Unloaded when the object goes.

#include <cstring>
#include <memory>
#include <string>

namespace mavrel::hosting {

class SharedLibrary {
public:
    // The loaded module, or null with a reason in `error`.
    static std::unique_ptr<SharedLibrary> load(const std::string& path, std::string& error);
    ~SharedLibrary();

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the export of that name (function or data), or null.
    void* symbol(const char* name) const;

    // The export as a function pointer of type F (object and function pointers
    // have one size on every target here), or null.
    template <typename F>
    F function(const char* name) const {
        static_assert(sizeof(F) == sizeof(void*), "function pointer size");
        void* address = symbol(name);
        F result = nullptr;
        std::memcpy(&result, &address, sizeof result);
        return result;
    }

    const std::string& path() const { return path_; }

private:
    SharedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

    void* handle_;
    std::string path_;
};

}  // namespace mavrel::hosting
