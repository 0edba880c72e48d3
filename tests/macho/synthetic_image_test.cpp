// The loader on a small Mach-O bundle written here byte by byte from the
// file format: an initializer that jumps through a bound pointer to a probe
// of this test (so the probe receives exactly the initializer's arguments),
// a rebased pointer, a lazy pointer, and an export trie of two names that
// share a prefix.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosting/macho/macho_format.h"
#include "hosting/macho/macho_image.h"
#include "hosting/macho/platform.h"

// Builds a three-segment bundle in memory, loads it with a resolver that knows two symbols, and
// reads the mapped words back to see what the loader did. Addresses in the bundle equal file
// offsets, so one set of constants serves the writer, the fixup streams and the checks. Loading
// runs the initializer, a single jump through a bound slot into the probe, which records its
// arguments in a global that the first test clears before its load. That jump works only once the
// initializer pointer is rebased and the slot bound, so the order of the loader's steps is tested
// as well.
extern char** environ;

namespace {

namespace macho = mavrel::macho;

// Where things sit (file offset = address; the image starts at 0).
constexpr std::uint32_t kPage = 0x1000;
// Must lie past the header and load commands, which take 752 bytes here: 32 for the header, 216
// for three segments, 400 for five sections, 48 for the dyld information and 56 for the library.
constexpr std::uint32_t kCode = 0x800;       // __TEXT,__text: jmp *kGot(%rip)
// This and the three slots after it are 8 bytes apart, one pointer each, and the offsets inside
// the fixup streams repeat these distances from the start of __DATA.
constexpr std::uint32_t kInit = kPage;       // __DATA,__mod_init_func: -> kCode
constexpr std::uint32_t kGot = kPage + 8;    // __DATA,__got: bound to _probe
constexpr std::uint32_t kSelf = kPage + 16;  // __DATA,__data: -> itself, rebased
constexpr std::uint32_t kLazy = kPage + 24;  // __DATA,__la_symbol_ptr: bound to _lazyProbe
constexpr std::uint32_t kLinkEdit = 2 * kPage;

// What the probe last received. The defaults differ from what a real call passes, so an argument
// that never arrived stands out.
struct Arguments {
    int calls = 0;
    int argc = -1;
    const char** argv = nullptr;
    const char** environment = nullptr;
    const char** apple = nullptr;
    const void* const* vars = nullptr;  // ProgramVars: the header first
    // Read through vars during the call, which lets the test compare it with what vars points to
    // after the load.
    const void* header = nullptr;
} seen;

// Reached by a jump and not a call, so the argument registers and the return address are still the
// loader's, and returning from here goes straight back to it.
void probe(int argc, const char** argv, const char** environment, const char** apple, const void* const* vars) {
    // The new value is complete before it is assigned, so seen.calls + 1 uses the old count and
    // repeated runs add up.
    seen = {seen.calls + 1, argc, argv, environment, apple, vars, vars != nullptr ? vars[0] : nullptr};
}
// Serves for its address alone; nothing in the bundle calls through the lazy pointer.
int lazyTarget;

class Writer {
public:
    // Starts as zeros, so padding, unused fields and the two slots to be bound need no writing.
    explicit Writer(std::size_t size) : bytes(size, 0) {}
    template <typename T>
    void put(std::size_t at, const T& value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    // Chosen over the template for a vector, as a non-template wins an equal match. The template
    // would copy the vector object's own bytes, its pointers, and not the data. Neither form
    // checks the range.
    void put(std::size_t at, const std::vector<std::uint8_t>& data) {
        std::memcpy(bytes.data() + at, data.data(), data.size());
    }
    std::vector<std::uint8_t> bytes;
};

macho::Section64 section(const char* segment, const char* name, std::uint64_t address, std::uint64_t size,
                         std::uint32_t type) {
    macho::Section64 s{};
    // strncpy fills the rest of the 16-byte field with zeros and adds no terminator to a name of
    // full length, which is what the format wants.
    std::strncpy(s.name, name, 16);
    std::strncpy(s.segmentName, segment, 16);
    s.address = address;
    s.size = size;
    // Holds because the image starts at address 0 and is laid out in the file just as in memory.
    s.offset = std::uint32_t(address);
    s.flags = type;
    return s;
}

struct Streams {
    std::vector<std::uint8_t> rebase, bind, lazy, exports;
};

// Offsets and addresses in these streams are ULEB128, seven bits a byte, lowest first: 0x80 0x10
// is 0 + 16 * 128 = 0x800, and 0x90 0x20 is 16 + 32 * 128 = 0x1010. In the trie, an edge is its
// letters, a 0 and the child's offset from the trie's start, so inserting a byte moves every later
// node and the offsets that name it. A final node gives its data size 3, flags 0, two address
// bytes and a count of no children.
Streams streams(std::uint8_t lazyFlags) {
    Streams s;
    // Segment 1 (__DATA): the initializer pointer at 0, then the one at 16.
    s.rebase = {macho::kRebaseSetType | 1,
                macho::kRebaseSetSegmentOffset | 1,
                0x00,
                macho::kRebaseDoTimesImm | 1,
                macho::kRebaseAddAddressScaled | 1,
                macho::kRebaseDoTimesImm | 1,
                macho::kRebaseDone};
    // Ordinal 1 is the first library the bundle loads. The name runs up to its 0, and offset 8 in
    // segment 1 is kGot.
    s.bind = {macho::kBindSetOrdinalImm | 1,
              macho::kBindSetSymbol,
              '_',
              'p',
              'r',
              'o',
              'b',
              'e',
              0,
              macho::kBindSetType | 1,
              macho::kBindSetSegmentOffset | 1,
              0x08,
              macho::kBindDo,
              macho::kBindDone};
    // Offset 0x18 in segment 1 is kLazy. The low bits of the symbol opcode carry its flags, which
    // is how a caller makes this one import weak.
    s.lazy = {macho::kBindSetSegmentOffset | 1,
              0x18,
              macho::kBindSetOrdinalImm | 1,
              std::uint8_t(macho::kBindSetSymbol | lazyFlags),
              '_',
              'l',
              'a',
              'z',
              'y',
              'P',
              'r',
              'o',
              'b',
              'e',
              0,
              macho::kBindDo,
              macho::kBindDone};
    // "_start" -> kCode and "_state" -> kSelf, sharing "_sta".
    s.exports = {0x00, 0x01, '_',  's',  't',  'a', 0,   8,           // root (0)
                 0x00, 0x02, 'r',  't',  0,    18,  't', 'e', 0, 23,  // "_sta" (8)
                 0x03, 0x00, 0x80, 0x10, 0x00,                        // "_start" (18): 0x800
                 0x03, 0x00, 0x90, 0x20, 0x00};                       // "_state" (23): 0x1010
    return s;
}

std::vector<std::uint8_t> bundle(std::uint8_t lazyFlags = 0) {
    // One page for each of the three segments.
    Writer file(3 * kPage);
    const Streams s = streams(lazyFlags);
    std::vector<std::uint8_t> commands;
    auto add = [&commands](const void* data, std::size_t size) {
        const auto* b = static_cast<const std::uint8_t*>(data);
        commands.insert(commands.end(), b, b + size);
    };
    // Goes up with each load command added, as the header must state exactly how many there are.
    std::uint32_t count = 0;
    auto segment = [&](const char* name, std::uint32_t at, std::uint32_t protection,
                       const std::vector<macho::Section64>& sections) {
        macho::SegmentCommand64 c{};
        c.cmd = macho::kCmdSegment64;
        // The size covers the section headers behind the command, because a reader steps over both
        // at once: for __DATA that is 72 + 4 * 80 = 392.
        c.size = std::uint32_t(sizeof c + sections.size() * sizeof(macho::Section64));
        std::strncpy(c.name, name, 16);
        c.vmAddress = at;
        c.vmSize = kPage;
        c.fileOffset = at;
        c.fileSize = kPage;
        c.maxProtection = c.initProtection = protection;
        c.sectionCount = std::uint32_t(sections.size());
        add(&c, sizeof c);
        for (const auto& section : sections) add(&section, sizeof section);
        ++count;
    };
    // Starts at offset 0, so the header and load commands are mapped with the code. The section's
    // 6 bytes are the one jump instruction.
    segment("__TEXT", 0, macho::kProtRead | macho::kProtExecute, {section("__TEXT", "__text", kCode, 6, 0)});
    // Has to stay the second segment: the streams refer to it by index 1.
    segment("__DATA", kPage, macho::kProtRead | macho::kProtWrite,
            {section("__DATA", "__mod_init_func", kInit, 8, macho::kSectionInitPointers),
             section("__DATA", "__got", kGot, 8, 0x6), section("__DATA", "__data", kSelf, 8, 0),
             section("__DATA", "__la_symbol_ptr", kLazy, 8, 0x7)});
    segment("__LINKEDIT", kLinkEdit, macho::kProtRead, {});

    // The weak binding fields stay zero, so the bundle has no weak bindings.
    macho::DyldInfoCommand info{};
    info.cmd = macho::kCmdDyldInfoOnly;
    info.size = sizeof info;
    std::uint32_t at = kLinkEdit;
    // Gives each stream a slot of 64 bytes, at 0x2000, 0x2040, 0x2080 and 0x20c0, and records its
    // exact length. A stream longer than 64 bytes would be overwritten by the next.
    const auto place = [&](const std::vector<std::uint8_t>& stream, std::uint32_t& offset, std::uint32_t& size) {
        offset = at;
        size = std::uint32_t(stream.size());
        file.put(at, stream);
        at += 64;
    };
    place(s.rebase, info.rebaseOffset, info.rebaseSize);
    place(s.bind, info.bindOffset, info.bindSize);
    place(s.lazy, info.lazyBindOffset, info.lazyBindSize);
    place(s.exports, info.exportOffset, info.exportSize);
    // Comes after the four placements, since add copies the structure and they fill it in.
    add(&info, sizeof info);
    ++count;

    const char library[] = "/usr/lib/libSystem.B.dylib";
    // 24 is where the name starts, right behind this structure. The name takes 27 bytes with its
    // terminator and is padded to 32, which keeps the command's size a multiple of 8.
    macho::DylibCommand dylib{macho::kCmdLoadDylib, std::uint32_t(sizeof(macho::DylibCommand) + 32), 24, 2, 0, 0};
    add(&dylib, sizeof dylib);
    std::uint8_t name[32] = {};
    std::memcpy(name, library, sizeof library);
    add(name, sizeof name);
    ++count;

    // Written last of the load information, once the number and total size of the commands are
    // known.
    file.put(0, macho::Header64{macho::kMagic64, macho::kCpuTypeX86_64, 3, macho::kFileTypeBundle, count,
                                std::uint32_t(commands.size()), 0x85, 0});
    file.put(sizeof(macho::Header64), commands);
    // jmp *kGot(%rip), from the end of the instruction.
    file.put(kCode, std::vector<std::uint8_t>{0xff, 0x25});
    // The displacement counts from the end of the 6-byte instruction: 0x1008 - 0x806 = 0x802.
    // Being relative, it holds wherever the image is mapped and needs no fixup.
    file.put(kCode + 2, std::int32_t(kGot - (kCode + 6)));
    // Stored as if the image were loaded at 0; rebasing adds the real start. The same goes for the
    // pointer after it.
    file.put(kInit, std::uint64_t(kCode));
    file.put(kSelf, std::uint64_t(kSelf));
    return file.bytes;
}

const void* resolve(const std::string& library, const std::string& symbol) {
    // A wrong library gets null even for a known symbol, so a load that succeeds also shows that
    // the ordinals led to the right name.
    if (library != macho::kLibSystem) return nullptr;
    if (symbol == "_probe") return reinterpret_cast<const void*>(&probe);
    if (symbol == "_lazyProbe") return &lazyTarget;
    return nullptr;
}

// The header is mapped at the image's start, so its address is the base that every offset is added
// to.
std::uintptr_t at(const macho::Image& image, std::uint32_t offset) {
    return reinterpret_cast<std::uintptr_t>(image.header()) + offset;
}

std::uint64_t word(const macho::Image& image, std::uint32_t offset) {
    std::uint64_t value;
    std::memcpy(&value, reinterpret_cast<const void*>(at(image, offset)), 8);
    return value;
}

TEST(MachOImage, RunsTheInitializerWithDyldsArgumentsAfterEveryFixup) {
    std::string error;
    // The probe runs on every load, in the other tests too, so the record is cleared to count this
    // load alone.
    seen = {};
    auto image = macho::Image::loadBytes(bundle(), "tiny", resolve, error);
    ASSERT_TRUE(image) << error;
    // The load has returned by now, so the initializer ran inside it. This and the later
    // assertions stop the test before a null pointer is followed.
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.argc, 1);
    ASSERT_NE(seen.argv, nullptr);
    EXPECT_NE(seen.argv[0], nullptr);
    EXPECT_EQ(seen.argv[1], nullptr);
    // The process's own environment pointer is expected, not a copy of the array.
    EXPECT_EQ(seen.environment, const_cast<const char**>(environ));
    ASSERT_NE(seen.apple, nullptr);
    EXPECT_EQ(std::string(seen.apple[0]).rfind("executable_path=", 0), 0u);
    ASSERT_NE(seen.vars, nullptr);
    EXPECT_EQ(seen.header, image->header());
    EXPECT_EQ(seen.vars[0], image->header());  // still there after the load

    EXPECT_EQ(word(*image, kSelf), at(*image, kSelf));  // rebased
    // The initializer pointer itself is rebased, without which the loader would have called
    // address 0x800.
    EXPECT_EQ(word(*image, kInit), at(*image, kCode));
    EXPECT_EQ(word(*image, kGot), reinterpret_cast<std::uint64_t>(&probe));
    EXPECT_EQ(word(*image, kLazy), reinterpret_cast<std::uint64_t>(&lazyTarget));  // bound at load
}

TEST(MachOImage, FindsEachExportThroughTheTrieAndNothingElse) {
    std::string error;
    auto image = macho::Image::loadBytes(bundle(), "tiny", resolve, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->findExport("_start")), at(*image, kCode));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->findExport("_state")), at(*image, kSelf));
    // These stop at different places in the trie: "_sta" on a node with no export, "_star" and
    // "_stat" partway along an edge, "_starts" and "_states" beyond a final node, and the empty
    // name at the root.
    for (const char* absent : {"_sta", "_star", "_starts", "_stat", "_states", "", "_", "start"}) {
        EXPECT_EQ(image->findExport(absent), nullptr) << absent;
    }
}

TEST(MachOImage, AWeakImportMayBeMissingAndOtherwiseIsRefused) {
    // Refuses the lazy symbol and leaves _probe resolvable, so the initializer can still run in
    // the weak case.
    const auto withoutLazy = [](const std::string& library, const std::string& symbol) -> const void* {
        return symbol == "_lazyProbe" ? nullptr : resolve(library, symbol);
    };
    std::string error;
    EXPECT_FALSE(macho::Image::loadBytes(bundle(), "tiny", withoutLazy, error));
    // Compared whole, so the image's name, the symbol and the library must all appear exactly.
    EXPECT_EQ(error, "tiny: unresolved import _lazyProbe from /usr/lib/libSystem.B.dylib");
    auto image = macho::Image::loadBytes(bundle(macho::kBindSymbolWeakImport), "tiny", withoutLazy, error);
    ASSERT_TRUE(image) << error;
    // A missing weak import leaves a null pointer in its slot, which is what code tests for before
    // using such a symbol.
    EXPECT_EQ(word(*image, kLazy), 0u);
}

}  // namespace
