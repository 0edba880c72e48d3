#pragma once
// A Mach-O x86-64 bundle or dylib loaded into this process, as dyld would
// load it on macOS, so that its code can be called directly: macOS and Linux
// on x86-64 share the System V calling convention.
//
// Loading maps __TEXT, __DATA_CONST, __DATA and __LINKEDIT at one base with
// their protections, applies the rebase opcodes, binds every import (the lazy
// ones too, at load) through the resolver, makes __DATA_CONST read-only, and
// runs the initializers with dyld's arguments. What the loader does not
// implement (chained fixups, thread-local variables, weak binding, text
// relocations) is refused with a message rather than guessed at.
//
// Not thread-safe to load and unload concurrently with the image's own calls;
// any number of threads may call into a loaded image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mavrel::macho {

// The address an import binds to, by the install name of the library the
// image names it from (its LC_LOAD_DYLIB) and the symbol (with its leading
// underscore); null when there is none.
using ImportResolver = std::function<const void*(const std::string& library, const std::string& symbol)>;

struct SectionRange {
    std::uintptr_t start = 0;
    std::size_t size = 0;
    bool contains(std::uintptr_t address) const { return address - start < size; }
};

class Image {
public:
    // Null, with one line in `error`, when the file cannot be loaded.
    static std::unique_ptr<Image> load(const std::string& path, const ImportResolver& resolve, std::string& error);
    static std::unique_ptr<Image> loadBytes(std::vector<std::uint8_t> file, const std::string& name,
                                            const ImportResolver& resolve, std::string& error);
    // Runs what the image registered with __cxa_atexit and its terminators,
    // then unmaps it (its code stays when it made thread keys: addThreadKey).
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The address of an exported symbol (found through the export trie), or
    // null.
    const void* findExport(const std::string& symbol) const;

    const std::string& name() const { return name_; }
    // The mach header as mapped (the image's __dso_handle).
    const void* header() const { return reinterpret_cast<const void*>(base_); }
    // A section as mapped; empty when absent.
    SectionRange section(const char* segment, const char* name) const;
    bool containsAddress(std::uintptr_t address) const { return address - base_ < span_; }

    // A handler the image registered with __cxa_atexit; run, last first, when
    // the image is unloaded.
    void addExitHandler(void (*handler)(void*), void* argument);
    // The image created a thread key, whose destructor (the image's code) runs
    // whenever a thread that set a value ends: its code then stays mapped after
    // the unload, as no thread can be made to run the destructor before.
    void addThreadKey(unsigned key);

    // The loaded image whose mapping holds the address, or null.
    static Image* containing(std::uintptr_t address);

private:
    struct Segment {
        std::string name;
        std::uint64_t vmAddress, vmSize;
        std::uint32_t protection;
    };
    struct Section {
        std::string segment, name;
        std::uint64_t address, size;
        std::uint32_t type;
    };
    Image() = default;
    bool map(const std::vector<std::uint8_t>& file, std::string& error);
    bool rebase(const std::uint8_t* opcodes, std::size_t size, std::string& error);
    bool bind(const std::uint8_t* opcodes, std::size_t size, bool lazy, const ImportResolver& resolve,
              std::string& error);
    bool protect(std::string& error);
    void runInitializers();
    bool slotAt(unsigned segment, std::uint64_t offset, std::uint64_t** slot, std::string& error) const;

    std::string name_;
    std::uintptr_t base_ = 0;
    std::size_t span_ = 0;
    std::uint64_t slide_ = 0;
    std::vector<Segment> segments_;
    std::vector<Section> sections_;
    std::vector<std::string> libraries_;  // by ordinal - 1
    std::vector<std::uint8_t> exports_;
    struct ExitHandler {
        void (*handler)(void*);
        void* argument;
    };
    std::vector<ExitHandler> exitHandlers_;
    std::vector<unsigned> threadKeys_;
    const void* programVars_[5] = {};  // dyld's ProgramVars for the initializers
    bool registered_ = false;
};

}  // namespace mavrel::macho
