/*
 * Loads a Mach-O bundle or dylib into this process and unloads it again. loadBytes checks the
 * header and load commands, gathers segments, sections and library names, then maps the segments,
 * slides internal pointers, binds imports through the caller's resolver, sets the page protections
 * and runs the initializers. A loaded image is entered in a mutex-guarded registry that
 * Image::containing searches by address. findExport walks a kept copy of the export trie. The
 * destructor runs exit handlers and terminators, leaves the registry, and unmaps the memory unless
 * thread keys were recorded.
 */
#include "macho_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "macho_format.h"

// POSIX has the program declare it; glibc declares it too, with _GNU_SOURCE only.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace mavrel::macho {

namespace {

// Not recursive, so image code must run outside it: an initializer or handler may reach
// Image::containing, which takes this lock.
std::mutex registryMutex;
// Never destroyed: images held in static storage unload at exit after it.
std::vector<Image*>& registry() {
    static auto* images = new std::vector<Image*>();
    return *images;
}

// A cursor over an opcode stream or the trie; reading past the end marks it bad.
struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    // Nothing clears it once set, so a caller can read several values and test once afterwards.
    bool bad = false;

    bool done() const { return at >= end; }
    std::uint8_t byte() {
        if (at >= end) {
            bad = true;
            return 0;
        }
        return *at++;
    }
    // Unsigned LEB128: seven bits a byte, lowest first, with the top bit set on every byte but the
    // last. Bytes 0x80 0x02 give 0 + (2 << 7) = 256. An eleventh byte marks the reader bad.
    std::uint64_t uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t b = byte();
            if (bad || shift > 63) {
                bad = true;
                return 0;
            }
            value |= std::uint64_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return value;
        }
    }
    // Signed LEB128, read like uleb and then extended from bit 0x40 of the last byte: the single
    // byte 0x7e gives 126 | -128 = -2.
    std::int64_t sleb() {
        std::int64_t value = 0;
        unsigned shift = 0;
        std::uint8_t b;
        do {
            b = byte();
            if (bad || shift > 63) {
                bad = true;
                return 0;
            }
            value |= std::int64_t(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        // After ten bytes shift is 70 and there are no higher bits left to fill; shifting by that
        // much would be undefined.
        if (shift < 64 && (b & 0x40)) value |= -(std::int64_t(1) << shift);
        return value;
    }
    // The terminating zero must lie before the end; at is then moved past it, to whatever follows
    // the string.
    std::string cstring() {
        const std::uint8_t* start = at;
        while (at < end && *at != 0) ++at;
        if (at >= end) {
            bad = true;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(start), std::size_t(at - start));
        ++at;
        return text;
    }
};

// A 16-character name fills the field with no terminating zero, so the length has to be bounded.
std::string fixedName(const char (&name)[16]) { return std::string(name, strnlen(name, 16)); }

// Translated bit by bit, so neither side's numbers are assumed to match: 5 becomes PROT_READ |
// PROT_EXEC.
int linuxProtection(std::uint32_t protection) {
    return ((protection & kProtRead) ? PROT_READ : 0) | ((protection & kProtWrite) ? PROT_WRITE : 0) |
           ((protection & kProtExecute) ? PROT_EXEC : 0);
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// dyld's arguments to an initializer.
struct ProgramVars {
    const void* header;
    int* argc;
    const char*** argv;
    const char*** environment;
    const char** programName;
};
using Initializer = void (*)(int, const char**, const char**, const char**, const ProgramVars*);

}  // namespace

std::unique_ptr<Image> Image::load(const std::string& path, const ImportResolver& resolve, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return nullptr;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadBytes(std::move(file), path, resolve, error);
}

// Each check comes before the code that relies on it, and image code runs only at the very end. On
// failure error is set and null returned; the unfinished Image is destroyed on the way out, which
// also unmaps what was mapped. The file bytes are not needed after the return.
std::unique_ptr<Image> Image::loadBytes(std::vector<std::uint8_t> file, const std::string& name,
                                        const ImportResolver& resolve, std::string& error) {
    std::unique_ptr<Image> image(new Image());
    image->name_ = name;
    // Prefixes the image's name. The nullptr it returns converts to the empty unique_ptr, so each
    // check can return it directly.
    const auto fail = [&](const std::string& why) {
        error = name + ": " + why;
        return nullptr;
    };
    if (file.size() < sizeof(Header64)) return fail("not a Mach-O file");
    Header64 header;
    std::memcpy(&header, file.data(), sizeof header);
    if (header.magic != kMagic64) return fail("not a 64-bit Mach-O file");
    if (header.cpuType != kCpuTypeX86_64) return fail("not an x86-64 image");
    if (header.fileType != kFileTypeBundle && header.fileType != kFileTypeDylib) {
        return fail("not a bundle or dylib (file type " + std::to_string(header.fileType) + ")");
    }
    if (header.flags & kFlagHasThreadLocals) return fail("thread-local variables are not supported");
    // Added in 64 bits, so a huge commandBytes cannot wrap round and pass.
    if (sizeof header + std::uint64_t(header.commandBytes) > file.size()) return fail("load commands past the end");

    std::string why;
    // Stays null until a dyld information command is seen, then points at infoCopy; if there are
    // several, the last one counts.
    const DyldInfoCommand* info = nullptr;
    DyldInfoCommand infoCopy{};
    const std::uint8_t* commands = file.data() + sizeof header;
    const std::uint8_t* commandsEnd = commands + header.commandBytes;
    const std::uint8_t* at = commands;
    for (std::uint32_t i = 0; i < header.commandCount; ++i) {
        LoadCommand command;
        if (commandsEnd - at < std::ptrdiff_t(sizeof command)) return fail("load command past the end");
        std::memcpy(&command, at, sizeof command);
        // The lower bound makes each round move forward; the upper one keeps at within the
        // commands. map relies on both when it walks them again.
        if (command.size < sizeof command || command.size > std::size_t(commandsEnd - at)) {
            return fail("load command " + std::to_string(i) + " has a bad size");
        }
        switch (command.cmd) {
            case kCmdSegment64: {
                SegmentCommand64 segment;
                if (command.size < sizeof segment) return fail("short segment command");
                std::memcpy(&segment, at, sizeof segment);
                // The multiplication is done in 64 bits, so a large sectionCount cannot wrap. The
                // section loop below relies on this check alone.
                if (sizeof segment + std::uint64_t(segment.sectionCount) * sizeof(Section64) > command.size) {
                    return fail("segment sections past the command");
                }
                // Subtracting after the offset check avoids a sum that could overflow. fileSize
                // within vmSize is what lets map copy without running over the segment.
                if (segment.fileSize > segment.vmSize || segment.fileOffset > file.size() ||
                    segment.fileSize > file.size() - segment.fileOffset) {
                    return fail("segment " + fixedName(segment.name) + " past the end of the file");
                }
                // Fixup opcodes name segments by position, so every segment is kept in command
                // order, empty ones included.
                image->segments_.push_back(
                    {fixedName(segment.name), segment.vmAddress, segment.vmSize, segment.initProtection});
                for (std::uint32_t s = 0; s < segment.sectionCount; ++s) {
                    Section64 section;
                    std::memcpy(&section, at + sizeof segment + s * sizeof section, sizeof section);
                    const std::uint32_t type = section.flags & kSectionTypeMask;
                    if (type >= kSectionThreadLocalRegular && type <= kSectionThreadLocalInitPointers) {
                        return fail("thread-local variables are not supported (section " + fixedName(section.name) +
                                    ")");
                    }
                    if (type == kSectionInitOffsets) return fail("initializer offsets are not supported");
                    // Fixups are applied only from the dyld information, so an image that needs
                    // section relocations too is refused.
                    if (section.relocationCount != 0) {
                        return fail("relocations in section " + fixedName(section.name) + " are not supported");
                    }
                    image->sections_.push_back(
                        {fixedName(section.segmentName), fixedName(section.name), section.address, section.size, type});
                }
                break;
            }
            case kCmdLoadDylib:
            case kCmdLoadWeakDylib:
            case kCmdReexportDylib:
            case kCmdLazyLoadDylib:
            case kCmdLoadUpwardDylib: {
                DylibCommand dylib;
                if (command.size < sizeof dylib) return fail("short dylib command");
                std::memcpy(&dylib, at, sizeof dylib);
                if (dylib.nameOffset >= command.size) return fail("dylib name past its command");
                const char* text = reinterpret_cast<const char*>(at + dylib.nameOffset);
                // Bind ordinals count these from 1, so all five kinds of dylib command must add an
                // entry, in command order. The name need not end in a zero within its command,
                // hence the bounded length.
                image->libraries_.emplace_back(text, strnlen(text, command.size - dylib.nameOffset));
                break;
            }
            case kCmdDyldInfo:
            case kCmdDyldInfoOnly:
                if (command.size < sizeof infoCopy) return fail("short dyld information command");
                std::memcpy(&infoCopy, at, sizeof infoCopy);
                info = &infoCopy;
                break;
            case kCmdChainedFixups: return fail("chained fixups (LC_DYLD_CHAINED_FIXUPS) are not supported");
            case kCmdExportsTrie: return fail("a separate exports trie (LC_DYLD_EXPORTS_TRIE) is not supported");
            case kCmdMain: return fail("an executable (LC_MAIN) cannot be loaded into this process");
            default: break;  // symbols, UUID, build version, function starts: not needed to run
        }
        at += command.size;
    }
    if (image->segments_.empty()) return fail("no segments");
    if (info == nullptr) return fail("no dyld information (LC_DYLD_INFO_ONLY)");
    // Widened to 64 bits so that offset plus size cannot wrap.
    const auto range = [&](std::uint32_t offset, std::uint32_t size) {
        return std::uint64_t(offset) + size <= file.size();
    };
    if (!range(info->rebaseOffset, info->rebaseSize) || !range(info->bindOffset, info->bindSize) ||
        !range(info->weakBindOffset, info->weakBindSize) || !range(info->lazyBindOffset, info->lazyBindSize) ||
        !range(info->exportOffset, info->exportSize)) {
        return fail("dyld information past the end of the file");
    }
    if (info->weakBindSize != 0) {
        // A stream of only DONE opcodes binds nothing.
        const std::uint8_t* weak = file.data() + info->weakBindOffset;
        if (std::any_of(weak, weak + info->weakBindSize, [](std::uint8_t b) { return b != 0; })) {
            return fail("weak binding is not supported");
        }
    }
    // Copied because findExport reads the trie long after the file bytes are gone.
    image->exports_.assign(file.begin() + info->exportOffset, file.begin() + info->exportOffset + info->exportSize);

    // The order matters: rebase and bind write into the mapped pages, which are all writable until
    // protect takes that away. The first step to fail leaves its reason in why.
    if (!image->map(file, why) || !image->rebase(file.data() + info->rebaseOffset, info->rebaseSize, why) ||
        !image->bind(file.data() + info->bindOffset, info->bindSize, false, resolve, why) ||
        !image->bind(file.data() + info->lazyBindOffset, info->lazyBindSize, true, resolve, why) ||
        !image->protect(why)) {
        return fail(why);
    }
    {
        // Registered before the initializers run, because one that calls ___cxa_atexit is matched
        // to its image by address through Image::containing. The lock is dropped first, as that
        // lookup takes it too.
        std::lock_guard<std::mutex> lock(registryMutex);
        registry().push_back(image.get());
        image->registered_ = true;
    }
    image->runInitializers();
    return image;
}

// Reserves one range from the lowest to the highest segment address and copies each segment's file
// bytes into place. It walks the load commands without bounds checks, so it may only run after
// loadBytes has checked them.
bool Image::map(const std::vector<std::uint8_t>& file, std::string& error) {
    std::uint64_t low = UINT64_MAX, high = 0;
    for (const Segment& segment : segments_) {
        // Empty segments take no room and do not stretch the range.
        if (segment.vmSize == 0) continue;
        if (segment.vmAddress + segment.vmSize < segment.vmAddress) {
            error = "segment " + segment.name + " wraps around";
            return false;
        }
        low = std::min(low, segment.vmAddress);
        high = std::max(high, segment.vmAddress + segment.vmSize);
    }
    const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
    // low keeps its starting value when every segment is empty. It must be page-aligned so that
    // the slide is a whole number of pages. The span may not exceed 4 GiB.
    if (low == UINT64_MAX || low % page != 0 || high - low > (std::uint64_t(1) << 32)) {
        error = "segments do not form one mappable range";
        return false;
    }
    // Rounded up to whole pages: 0x1234 bytes with 0x1000-byte pages become 0x2000.
    span_ = std::size_t((high - low + page - 1) / page * page);
    void* memory = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        // Zero tells the destructor that there is nothing to unmap.
        span_ = 0;
        error = "cannot reserve " + std::to_string(high - low) + " bytes";
        return false;
    }
    base_ = reinterpret_cast<std::uintptr_t>(memory);
    // Turns a link-time address into a run-time one. With low 0x10000 and base_ 0x7f0000000000 the
    // slide is 0x7effffff0000, and address 0x10008 becomes 0x7f0000000008.
    slide_ = base_ - low;
    // The file's header is part of __TEXT at its start, as dyld maps it.
    std::uint32_t commandCount;
    // Byte 16 is commandCount in Header64.
    std::memcpy(&commandCount, file.data() + 16, 4);
    const std::uint8_t* at = file.data() + sizeof(Header64);
    for (std::uint32_t i = 0; i < commandCount; ++i) {
        LoadCommand command;
        std::memcpy(&command, at, sizeof command);
        if (command.cmd == kCmdSegment64) {
            SegmentCommand64 segment;
            std::memcpy(&segment, at, sizeof segment);
            // The slide is a multiple of the page size, so an aligned link address stays aligned,
            // as mprotect needs later.
            if (segment.vmAddress % page != 0) {
                error = "segment " + fixedName(segment.name) + " is not page-aligned";
                return false;
            }
            // The part of the segment beyond fileSize keeps the zeros of the anonymous mapping,
            // which is how zero-filled data gets its value.
            std::memcpy(reinterpret_cast<void*>(segment.vmAddress + slide_), file.data() + segment.fileOffset,
                        segment.fileSize);
        }
        at += command.size;
    }
    for (const Section& section : sections_) {
        if (section.address < low || section.address + section.size > high) {
            error = "section " + section.name + " outside its image";
            return false;
        }
    }
    return true;
}

// Turns a segment index and offset into a writable address, with room for all 8 bytes. In a
// segment of 0x1000 bytes, offset 0xff8 is the last one accepted; 0xffc leaves only 4 bytes and
// fails.
bool Image::slotAt(unsigned segment, std::uint64_t offset, std::uint64_t** slot, std::string& error) const {
    if (segment >= segments_.size() || offset > segments_[segment].vmSize ||
        segments_[segment].vmSize - offset < sizeof(std::uint64_t)) {
        error = "fixup outside segment " + std::to_string(segment) + " at offset " + hex(offset);
        return false;
    }
    *slot = reinterpret_cast<std::uint64_t*>(segments_[segment].vmAddress + offset + slide_);
    return true;
}

// Runs the opcode stream as a small machine whose state is a segment and an offset. Each rebased
// slot holds a link-time address and has the slide added. The stream may end with DONE or simply
// run out.
bool Image::rebase(const std::uint8_t* opcodes, std::size_t size, std::string& error) {
    Reader in{opcodes, opcodes + size};
    // No segment has this index, so a fixup before any segment opcode is refused by slotAt.
    unsigned segment = ~0u;
    std::uint64_t offset = 0;
    const auto doRebase = [&]() {
        std::uint64_t* slot;
        if (!slotAt(segment, offset, &slot, error)) return false;
        *slot += slide_;
        // The offset moves past the slot just fixed, so the distances in the opcodes count from
        // its end.
        offset += sizeof(std::uint64_t);
        return true;
    };
    while (!in.done()) {
        const std::uint8_t byte = in.byte();
        const std::uint8_t immediate = byte & 0x0f;
        switch (byte & 0xf0) {
            case kRebaseDone: return true;
            case kRebaseSetType:
                if (immediate != kRebaseTypePointer) {
                    error = "rebase type " + std::to_string(immediate) + " is not supported";
                    return false;
                }
                break;
            case kRebaseSetSegmentOffset:
                segment = immediate;
                offset = in.uleb();
                break;
            case kRebaseAddAddressUleb: offset += in.uleb(); break;
            // The immediate counts pointers: 3 moves the offset by 24 bytes.
            case kRebaseAddAddressScaled: offset += immediate * sizeof(std::uint64_t); break;
            case kRebaseDoTimesImm:
                for (unsigned n = 0; n < immediate; ++n) {
                    if (!doRebase()) return false;
                }
                break;
            case kRebaseDoTimesUleb: {
                const std::uint64_t count = in.uleb();
                // Each round moves 8 bytes on, so an oversized count fails in slotAt once it
                // leaves the segment.
                for (std::uint64_t n = 0; n < count && !in.bad; ++n) {
                    if (!doRebase()) return false;
                }
                break;
            }
            case kRebaseDoAddAddressUleb:
                if (!doRebase()) return false;
                offset += in.uleb();
                break;
            case kRebaseDoTimesSkipping: {
                const std::uint64_t count = in.uleb();
                const std::uint64_t skip = in.uleb();
                // With count 3 and skip 8 from offset 0, the slots at 0, 16 and 32 are rebased.
                for (std::uint64_t n = 0; n < count && !in.bad; ++n) {
                    if (!doRebase()) return false;
                    offset += skip;
                }
                break;
            }
            default: error = "unknown rebase opcode " + hex(byte); return false;
        }
        // Leaves the loop, not the switch, so that no further opcode is run on a value that was
        // cut short.
        if (in.bad) break;
    }
    if (in.bad) {
        error = "rebase opcodes run past their end";
        return false;
    }
    return true;
}

// Works like rebase, but stores the address of an imported symbol in each slot. Ordinal, symbol,
// addend and position carry over from one opcode to the next until replaced. Lazy pointers are
// filled here too, so no stub needs binding at its first call.
bool Image::bind(const std::uint8_t* opcodes, std::size_t size, bool lazy, const ImportResolver& resolve,
                 std::string& error) {
    Reader in{opcodes, opcodes + size};
    unsigned segment = ~0u;
    std::uint64_t offset = 0;
    std::int64_t ordinal = 0;
    std::int64_t addend = 0;
    std::string symbol;
    std::uint8_t symbolFlags = 0;
    const void* target = nullptr;
    // Remembers that target fits the current ordinal and symbol, so a run of slots asks the
    // resolver once. Any opcode that changes either must clear it.
    bool resolved = false;
    const auto doBind = [&]() {
        if (!resolved) {
            // Ordinals start at 1: ordinal 2 is libraries_[1]. Zero and the negative special
            // ordinals name no listed library and are refused.
            if (ordinal <= 0 || std::size_t(ordinal) > libraries_.size()) {
                error = "import " + symbol + " names library ordinal " + std::to_string(ordinal) +
                        ", which this loader does not look up";
                return false;
            }
            const std::string& library = libraries_[std::size_t(ordinal - 1)];
            target = resolve(library, symbol);
            // Only an import flagged weak may stay unresolved.
            if (target == nullptr && (symbolFlags & kBindSymbolWeakImport) == 0) {
                error = "unresolved import " + symbol + " from " + library;
                return false;
            }
            resolved = true;
        }
        std::uint64_t* slot;
        // An unresolved weak import stores a plain 0 and ignores the addend, so the image's test
        // for null still works.
        if (!slotAt(segment, offset, &slot, error)) return false;
        *slot = target == nullptr ? 0 : reinterpret_cast<std::uint64_t>(target) + std::uint64_t(addend);
        offset += sizeof(std::uint64_t);
        return true;
    };
    while (!in.done()) {
        const std::uint8_t byte = in.byte();
        const std::uint8_t immediate = byte & 0x0f;
        switch (byte & 0xf0) {
            case kBindDone:
                // In the ordinary stream DONE ends everything; stopping there in the lazy one
                // would bind only its first entry.
                if (!lazy) return true;
                break;  // the lazy stream ends each entry with DONE
            case kBindSetOrdinalImm:
                ordinal = immediate;
                resolved = false;
                break;
            case kBindSetOrdinalUleb:
                ordinal = std::int64_t(in.uleb());
                resolved = false;
                break;
            case kBindSetOrdinalSpecial:
                // The four bits are sign-extended: immediate 0xf becomes 0xff, which is -1, and
                // 0xe becomes -2.
                ordinal = immediate == 0 ? 0 : std::int64_t(std::int8_t(0xf0 | immediate));
                resolved = false;
                break;
            case kBindSetSymbol:
                symbolFlags = immediate;
                symbol = in.cstring();
                resolved = false;
                break;
            case kBindSetType:
                if (immediate != kBindTypePointer) {
                    error = "bind type " + std::to_string(immediate) + " is not supported";
                    return false;
                }
                break;
            case kBindSetAddend: addend = in.sleb(); break;
            case kBindSetSegmentOffset:
                segment = immediate;
                offset = in.uleb();
                break;
            case kBindAddAddressUleb: offset += in.uleb(); break;
            case kBindDo:
                if (!doBind()) return false;
                break;
            case kBindDoAddAddressUleb:
                if (!doBind()) return false;
                offset += in.uleb();
                break;
            case kBindDoAddAddressScaled:
                if (!doBind()) return false;
                // Counted from the end of the slot just bound: immediate 2 leaves a gap of 16
                // bytes.
                offset += immediate * sizeof(std::uint64_t);
                break;
            case kBindDoTimesSkipping: {
                const std::uint64_t count = in.uleb();
                const std::uint64_t skip = in.uleb();
                for (std::uint64_t n = 0; n < count && !in.bad; ++n) {
                    if (!doBind()) return false;
                    offset += skip;
                }
                break;
            }
            default: error = "bind opcode " + hex(byte) + " is not supported"; return false;
        }
        if (in.bad) break;
    }
    if (in.bad) {
        error = "bind opcodes run past their end";
        return false;
    }
    return true;
}

// Must come after all fixups, since it takes write access away from segments that do not ask for
// it.
bool Image::protect(std::string& error) {
    for (const Segment& segment : segments_) {
        if (segment.vmSize == 0) continue;
        // This linker leaves __DATA_CONST writable; it holds nothing written
        // after the fixups.
        const std::uint32_t protection = segment.name == "__DATA_CONST" ? kProtRead : segment.protection;
        const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
        // Whole pages, in the same way as span_ in map.
        const std::size_t bytes = std::size_t((segment.vmSize + page - 1) / page * page);
        if (mprotect(reinterpret_cast<void*>(segment.vmAddress + slide_), bytes, linuxProtection(protection)) != 0) {
            error = "cannot protect segment " + segment.name;
            return false;
        }
    }
    return true;
}

// Calls every function in the initializer sections, in section and then slot order, with the
// arguments dyld would pass. The slots hold run-time addresses only once the fixups are done.
void Image::runInitializers() {
    // Static, because the image is given their addresses and may use them after this call returns.
    // All images share them.
    static int argc = 1;
    static const char* argvArray[] = {"mavrel-host", nullptr};
    static const char** argv = argvArray;
    static const char** environment = const_cast<const char**>(environ);
    static const char* programName = "mavrel-host";
    static const char* apple[] = {"executable_path=mavrel-host", nullptr};
    // Kept with the image: the run-time may keep the pointer, as it may on a Mac.
    static_assert(sizeof programVars_ == sizeof(ProgramVars), "ProgramVars: five pointers");
    const ProgramVars vars{header(), &argc, &argv, &environment, &programName};
    std::memcpy(programVars_, &vars, sizeof vars);
    const auto* kept = reinterpret_cast<const ProgramVars*>(programVars_);
    for (const Section& section : sections_) {
        if (section.type != kSectionInitPointers) continue;
        const auto* pointers = reinterpret_cast<const std::uint64_t*>(section.address + slide_);
        // One 8-byte pointer per slot, so a section of 24 bytes makes three calls.
        for (std::size_t i = 0; i < section.size / sizeof(std::uint64_t); ++i) {
            Initializer initializer;
            std::memcpy(&initializer, &pointers[i], sizeof initializer);
            initializer(argc, argv, const_cast<const char**>(environ), apple, kept);
        }
    }
}

// Handlers are kept in the order they were registered; the destructor runs them from the back.
void Image::addExitHandler(void (*handler)(void*), void* argument) { exitHandlers_.push_back({handler, argument}); }

// In this code the keys only matter by being there: one is enough to keep the memory mapped after
// the image is destroyed.
void Image::addThreadKey(unsigned key) { threadKeys_.push_back(key); }

// Undoes the load in reverse. An image that failed before registration ran no code, so it skips
// handlers and terminators and only gives back its mapping.
Image::~Image() {
    if (registered_) {
        while (!exitHandlers_.empty()) {
            const ExitHandler last = exitHandlers_.back();
            // Removed before it is called, so a handler that registers another one leaves the list
            // consistent, and the new one runs next.
            exitHandlers_.pop_back();
            last.handler(last.argument);
        }
        for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
            if (s->type != kSectionTermPointers) continue;
            const auto* pointers = reinterpret_cast<const std::uint64_t*>(s->address + slide_);
            // Backwards within each section too, the mirror of the initializer order: a 16-byte
            // section calls slot 1, then slot 0.
            for (std::size_t i = s->size / sizeof(std::uint64_t); i-- > 0;) {
                void (*terminator)();
                std::memcpy(&terminator, &pointers[i], sizeof terminator);
                terminator();
            }
        }
        // Locked only now, since the handlers and terminators above may look up this image, which
        // must still be registered for them.
        std::lock_guard<std::mutex> lock(registryMutex);
        auto& images = registry();
        images.erase(std::remove(images.begin(), images.end(), this), images.end());
    }
    if (span_ != 0 && threadKeys_.empty()) munmap(reinterpret_cast<void*>(base_), span_);
}

// The first match wins, and the address returned includes the slide. A section that does not exist
// gives a default range.
SectionRange Image::section(const char* segment, const char* name) const {
    for (const Section& s : sections_) {
        if (s.segment == segment && s.name == name) return {std::uintptr_t(s.address + slide_), std::size_t(s.size)};
    }
    return {};
}

// The lock covers only the search, so the caller has to keep the image loaded while it uses the
// pointer.
Image* Image::containing(std::uintptr_t address) {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (Image* image : registry()) {
        if (image->containsAddress(address)) return image;
    }
    return nullptr;
}

// Follows the trie from its root, each edge taking up the next part of the name: for "_foo", an
// edge "_f" brings matched to 2 and "oo" brings it to 4. The node reached with the whole name
// matched holds the export.
const void* Image::findExport(const std::string& symbol) const {
    const std::uint8_t* trie = exports_.data();
    const std::size_t size = exports_.size();
    std::size_t node = 0;
    std::size_t matched = 0;
    // The depth limit ends the walk in a trie whose nodes point back at each other.
    for (unsigned depth = 0; depth < 128 && node < size; ++depth) {
        Reader in{trie + node, trie + size};
        const std::uint64_t terminalSize = in.uleb();
        const std::uint8_t* children = in.at + terminalSize;
        if (in.bad || children > trie + size) return nullptr;
        if (matched == symbol.size()) {
            // The name is only a prefix of longer exports here, not an export itself.
            if (terminalSize == 0) return nullptr;
            const std::uint64_t flags = in.uleb();
            if ((flags & (kExportReexport | kExportStubAndResolver)) != 0 ||
                (flags & kExportKindMask) != kExportKindRegular) {
                return nullptr;  // not something this loader can hand out
            }
            const std::uint64_t offset = in.uleb();
            // The offset counts from the start of the image, so it is added to base_ rather than
            // to the slide.
            if (in.bad || offset >= span_) return nullptr;
            return reinterpret_cast<const void*>(base_ + offset);
        }
        in.at = children;
        const std::uint8_t count = in.byte();
        std::size_t next = 0;
        for (std::uint8_t c = 0; c < count && !in.bad; ++c) {
            const std::string edge = in.cstring();
            const std::uint64_t child = in.uleb();
            // An empty edge would make no progress and is passed over. compare stops at the end of
            // symbol, so an edge longer than the rest of the name does not match.
            if (!edge.empty() && symbol.compare(matched, edge.size(), edge) == 0) {
                matched += edge.size();
                next = std::size_t(child);
                break;
            }
        }
        // Offset 0 is the root and no valid child, so it can stand for no matching edge.
        if (in.bad || next == 0) return nullptr;
        node = next;
    }
    return nullptr;
}

}  // namespace mavrel::macho
