// The Mach-O loader on the shipped bundle's executable: what it maps, binds
// and exports, and what it refuses (each refusal one clear line), on copies
// with one field changed.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosting/au/au_bundle.h"
#include "hosting/macho/macho_format.h"
#include "hosting/macho/macho_image.h"

namespace {

namespace macho = mavrel::macho;

// Takes the bundle's executable through the loader twice over: as bytes edited in memory, where a
// refusal's text is checked, and straight from its path, where the mapped image is inspected. The
// edited copies come from a fresh read of the file, so one case's change never reaches the next.
// To find the field to change, the helpers walk the load commands from the end of the header,
// trusting the command count and sizes the file itself gives. Import lookups go through a resolver
// argument, which the tests wrap to withhold a symbol or to record what is asked for.
std::vector<std::uint8_t> bundleBytes() {
    std::ifstream in(MAVREL_AU_BUNDLE_EXECUTABLE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies through memcpy because a field may lie at any byte offset and the buffer holds no object
// of type T. Nothing checks the range: at + sizeof(T) must not pass the end of the file.
template <typename T>
T read(const std::vector<std::uint8_t>& file, std::size_t at) {
    T value;
    std::memcpy(&value, file.data() + at, sizeof value);
    return value;
}
// T decides how many bytes change, so the edits below name std::uint32_t instead of leaving the
// width to the literal's type. The same unchecked range applies as for read.
template <typename T>
void write(std::vector<std::uint8_t>& file, std::size_t at, T value) {
    std::memcpy(file.data() + at, &value, sizeof value);
}

// The file offset of the first load command `cmd`.
std::size_t commandAt(const std::vector<std::uint8_t>& file, std::uint32_t cmd) {
    std::size_t at = sizeof(macho::Header64);
    // Offset 16 of the header holds the number of load commands; that count, not a byte limit,
    // ends the walk.
    for (std::uint32_t i = 0; i < read<std::uint32_t>(file, 16); ++i) {
        if (read<std::uint32_t>(file, at) == cmd) return at;
        // Every load command starts with its type at +0 and its whole size at +4, so adding the
        // size lands on the next one.
        at += read<std::uint32_t>(file, at + 4);
    }
    // ADD_FAILURE marks the test failed but lets it run on, and the 0 returned is the offset of
    // the header itself.
    ADD_FAILURE() << "no load command " << cmd;
    return 0;
}

// The file offset of a section's header.
std::size_t sectionHeaderAt(const std::vector<std::uint8_t>& file, const char* name) {
    std::size_t at = sizeof(macho::Header64);
    for (std::uint32_t i = 0; i < read<std::uint32_t>(file, 16); ++i) {
        if (read<std::uint32_t>(file, at) == macho::kCmdSegment64) {
            const auto segment = read<macho::SegmentCommand64>(file, at);
            // Section names are compared without their segment, so the first match in file order
            // wins.
            for (std::uint32_t s = 0; s < segment.sectionCount; ++s) {
                // Section headers follow their segment command directly: with a 72-byte command
                // and 80-byte headers, the one at s = 1 starts at at + 152.
                const std::size_t header = at + sizeof segment + s * sizeof(macho::Section64);
                // The name is the header's first field, 16 bytes wide, and has no terminator when
                // all 16 are used; the limit keeps the comparison inside it.
                if (std::strncmp(reinterpret_cast<const char*>(file.data() + header), name, 16) == 0) return header;
            }
        }
        at += read<std::uint32_t>(file, at + 4);
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

// Gives one string for either outcome. "loaded" contains none of the messages the tests look for,
// so an edit that is wrongly accepted fails the same check as one refused with the wrong text.
std::string loadError(std::vector<std::uint8_t> file,
                      const macho::ImportResolver& resolve = mavrel::hosting::auBundleImport) {
    std::string error;
    auto image = macho::Image::loadBytes(std::move(file), "Mavrel", resolve, error);
    return image ? "loaded" : error;
}

TEST(MachOLoader, RefusesWhatItDoesNotImplementWithOneLine) {
    struct Case {
        const char* what;
        void (*edit)(std::vector<std::uint8_t>&);
        const char* message;
    };
    // The plain offsets are header fields: 0 the magic, 4 the processor, 12 the file type and 24
    // the flags. A message may be just a part of the full line, as the check searches for it.
    const Case cases[] = {
        {"another magic", [](auto& f) { write<std::uint32_t>(f, 0, 0xfeedface); }, "Mavrel: not a 64-bit Mach-O file"},
        {"another processor", [](auto& f) { write<std::uint32_t>(f, 4, 0x0100000c); }, "Mavrel: not an x86-64 image"},
        {"a program", [](auto& f) { write<std::uint32_t>(f, 12, 2); }, "Mavrel: not a bundle or dylib (file type 2)"},
        {"thread-local variables flagged",
         [](auto& f) { write<std::uint32_t>(f, 24, read<std::uint32_t>(f, 24) | macho::kFlagHasThreadLocals); },
         "Mavrel: thread-local variables are not supported"},
        {"a thread-local section",
         [](auto& f) {
             // The section's flags lie 64 bytes into its header, after two 16-byte names, two
             // 8-byte values and four 4-byte ones.
             const std::size_t at = sectionHeaderAt(f, "__mod_init_func") + 64;
             // The low byte of the flags is the section's type and the rest are attributes, which
             // stay. The header's flag is untouched here, so the refusal has to come from the
             // section.
             write<std::uint32_t>(f, at, (read<std::uint32_t>(f, at) & ~0xffu) | macho::kSectionThreadLocalVariables);
         },
         "Mavrel: thread-local variables are not supported (section __mod_init_func)"},
        {"chained fixups",
         [](auto& f) { write<std::uint32_t>(f, commandAt(f, macho::kCmdDyldInfoOnly), macho::kCmdChainedFixups); },
         "Mavrel: chained fixups (LC_DYLD_CHAINED_FIXUPS) are not supported"},
        {"a load command past the others",
         [](auto& f) { write<std::uint32_t>(f, commandAt(f, macho::kCmdSymtab) + 4, 0x100000); },
         "Mavrel: load command"},
        {"a truncated file", [](auto& f) { f.resize(4096); }, "past the end"},
        {"a weak binding",
         [](auto& f) {
             // In this command the offset and size pairs start at 8: rebase at 8 and 12, bind at
             // 16 and 20, weak bind at 24 and 28.
             const std::size_t info = commandAt(f, macho::kCmdDyldInfoOnly);
             write<std::uint32_t>(f, info + 24, read<std::uint32_t>(f, info + 16));  // the bind stream as weak
             write<std::uint32_t>(f, info + 28, read<std::uint32_t>(f, info + 20));
         },
         "Mavrel: weak binding is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read again for each case, since the edit changes the bytes in place and the loader then
        // takes them over.
        std::vector<std::uint8_t> file = bundleBytes();
        c.edit(file);
        const std::string error = loadError(std::move(file));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(MachOLoader, RefusesAnImportThePlatformDoesNotOfferNamingItAndItsLibrary) {
    for (const char* missing : {"_strlen", "_CFDataCreate", "_AudioUnitRender", "__Unwind_Resume"}) {
        // Answers as the real platform does except for one symbol, so that symbol is the sole
        // reason for the load to fail.
        const auto without = [missing](const std::string& library, const std::string& symbol) -> const void* {
            return symbol == missing ? nullptr : mavrel::hosting::auBundleImport(library, symbol);
        };
        const std::string error = loadError(bundleBytes(), without);
        // Mach-O names carry one more underscore than the C names, so __Unwind_Resume is C's
        // _Unwind_Resume, which is expected from libSystem just as strlen is. For frameworks a
        // part of the path is enough.
        const std::string library = std::string(missing) == "_strlen"            ? "/usr/lib/libSystem.B.dylib"
                                    : std::string(missing) == "_CFDataCreate"    ? "CoreFoundation.framework"
                                    : std::string(missing) == "_AudioUnitRender" ? "AudioToolbox.framework"
                                                                                 : "/usr/lib/libSystem.B.dylib";
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // test for a prefix.
        EXPECT_EQ(error.rfind(std::string("Mavrel: unresolved import ") + missing + " from ", 0), 0u) << error;
        EXPECT_NE(error.find(library), std::string::npos) << error;
    }
}

TEST(MachOLoader, BindsEveryImportAtLoadAndFindsExportsThroughTheTrie) {
    std::string error;
    std::vector<std::string> asked;
    // Notes each symbol before passing the question on, so the list holds what was asked for
    // whether or not it was found.
    const auto recording = [&asked](const std::string& library, const std::string& symbol) {
        asked.push_back(symbol);
        return mavrel::hosting::auBundleImport(library, symbol);
    };
    auto image = macho::Image::load(MAVREL_AU_BUNDLE_EXECUTABLE, recording, error);
    ASSERT_TRUE(image) << error;
    // The lazy imports too: none is left to dyld_stub_binder.
    for (const char* symbol : {"_AudioUnitRender", "_CFRelease", "_malloc", "__Unwind_RaiseException", "_rand"}) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), symbol), asked.end()) << symbol;
    }
    const macho::SectionRange text = image->section("__TEXT", "__text");
    const macho::SectionRange lazy = image->section("__DATA", "__la_symbol_ptr");
    // Without this, an empty or absent section would let the loop below pass with nothing checked.
    ASSERT_NE(lazy.size, 0u);
    // The section is an array of 8-byte pointers: a size of 24 gives three, at +0, +8 and +16.
    for (std::size_t i = 0; i < lazy.size / 8; ++i) {
        std::uintptr_t target;
        std::memcpy(&target, reinterpret_cast<const void*>(lazy.start + 8 * i), 8);
        // An unbound lazy pointer leads to a stub helper inside the image, so a target outside it
        // shows that the slot was bound.
        EXPECT_FALSE(image->containsAddress(target)) << "lazy pointer " << i << " still points into the image";
    }

    const auto entry = reinterpret_cast<std::uintptr_t>(image->findExport("_MavrelEntry"));
    EXPECT_TRUE(text.contains(entry));
    // Covers a name cut short, one with a letter too many, the empty name and one without the
    // leading underscore, so a partial match in the trie can't pass for an export.
    for (const char* absent : {"_MavrelEntr", "_MavrelEntryX", "", "MavrelEntry", "_AUBase"}) {
        EXPECT_EQ(image->findExport(absent), nullptr) << absent;
    }
}

// The protections dyld gives the segments, and __DATA_CONST read-only once
// bound, as read back from the process's own map.
TEST(MachOLoader, MapsSegmentsWithTheirProtections) {
    std::string error;
    auto image = macho::Image::load(MAVREL_AU_BUNDLE_EXECUTABLE, mavrel::hosting::auBundleImport, error);
    ASSERT_TRUE(image) << error;
    // Opens the map anew on each call, so it sees the protections of that moment. A line starts
    // like "1000-3000 r-xp": the end address is exclusive, and the fourth letter, private or
    // shared, is dropped.
    const auto protectionOf = [](std::uintptr_t address) {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, permissions;
            fields >> range >> permissions;
            const std::size_t dash = range.find('-');
            const auto low = std::stoull(range.substr(0, dash), nullptr, 16);
            const auto high = std::stoull(range.substr(dash + 1), nullptr, 16);
            if (address >= low && address < high) return permissions.substr(0, 3);
        }
        // No permission string equals this, so an address outside every mapping fails the
        // comparison with a readable word.
        return std::string("unmapped");
    };
    EXPECT_EQ(protectionOf(image->section("__TEXT", "__text").start), "r-x");
    // The loader has to write to this section to bind it, so finding it read-only shows that the
    // protection was tightened afterwards.
    EXPECT_EQ(protectionOf(image->section("__DATA_CONST", "__got").start), "r--");
    EXPECT_EQ(protectionOf(image->section("__DATA_CONST", "__cfstring").start), "r--");
    EXPECT_EQ(protectionOf(image->section("__DATA", "__data").start), "rw-");
}

}  // namespace
