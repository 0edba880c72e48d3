/*
 * Finds how a function unwinds from an image's compact unwind table, then applies that to a set of
 * registers to reach the caller's frame. The lookup narrows an address through a first-level index
 * to a page, then to one entry, and picks up the personality routine and language-specific data if
 * the encoding asks for them. Table positions are offsets from the section start, while function
 * positions are offsets from the image header. The step needs only the lookup's result and the
 * frame's stack memory, plus the function's own code for large frames.
 */
#include "compact_unwind.h"

#include <cstring>

namespace mavrel::macho {

namespace {

// A bounds-checked view of the __unwind_info section.
struct Section {
    SectionRange range;
    // Subtracts instead of adding offset and size, so a huge offset cannot wrap round and pass. In
    // a section of 100 bytes, 4 bytes fit at offset 96 but not at 97.
    bool fits(std::uint64_t offset, std::uint64_t size) const {
        return offset <= range.size && range.size - offset >= size;
    }
    // memcpy allows unaligned offsets. Nothing is checked here, so callers establish the range
    // with fits first.
    std::uint32_t u32(std::uint64_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, reinterpret_cast<const void*>(range.start + offset), 4);
        return value;
    }
    std::uint16_t u16(std::uint64_t offset) const {
        std::uint16_t value;
        std::memcpy(&value, reinterpret_cast<const void*>(range.start + offset), 2);
        return value;
    }
};

constexpr std::uint32_t kRegularPage = 2;
constexpr std::uint32_t kCompressedPage = 3;

// Register numbers in the encodings.
enum : unsigned { kNone = 0, kRbx = 1, kR12 = 2, kR13 = 3, kR14 = 4, kR15 = 5, kRbp = 6 };

// Register numbers 0 and 7 name nothing that can be restored and give false.
bool restore(Registers& r, unsigned reg, std::uintptr_t from) {
    std::uint64_t value;
    std::memcpy(&value, reinterpret_cast<const void*>(from), 8);
    switch (reg) {
        case kRbx: r.rbx = value; return true;
        case kR12: r.r12 = value; return true;
        case kR13: r.r13 = value; return true;
        case kR14: r.r14 = value; return true;
        case kR15: r.r15 = value; return true;
        case kRbp: r.rbp = value; return true;
        default: return false;
    }
}

std::uint64_t load(std::uintptr_t address) {
    std::uint64_t value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), 8);
    return value;
}

}  // namespace

bool findFunctionUnwind(const Image& image, std::uintptr_t address, FunctionUnwind& found) {
    const Section info{image.section("__TEXT", "__unwind_info")};
    const auto base = reinterpret_cast<std::uintptr_t>(image.header());
    // The header is seven 32-bit words, 28 bytes, and must be present before the reads below.
    if (info.range.size < 28 || info.u32(0) != 1 || address < base) return false;
    const std::uint64_t target = address - base;
    const std::uint32_t commonOffset = info.u32(4), commonCount = info.u32(8);
    const std::uint32_t personalityOffset = info.u32(12), personalityCount = info.u32(16);
    const std::uint32_t indexOffset = info.u32(20), indexCount = info.u32(24);
    // Two index entries are the minimum: one real and the end marker. Each takes 12 bytes: first
    // function, page offset and start of its language-specific data.
    if (indexCount < 2 || !info.fits(indexOffset, std::uint64_t(indexCount) * 12) ||
        !info.fits(commonOffset, std::uint64_t(commonCount) * 4) ||
        !info.fits(personalityOffset, std::uint64_t(personalityCount) * 4)) {
        return false;
    }
    // The last index entry only marks the end of the text covered.
    std::uint32_t low = 0, high = indexCount - 1;
    if (target < info.u32(indexOffset) || target >= info.u32(indexOffset + 12 * high)) return false;
    // Keeps start[low] <= target < start[high]. With starts 0x1000, 0x5000 and end 0x9000, target
    // 0x6000 moves low to 1 and stops.
    while (high - low > 1) {
        const std::uint32_t middle = (low + high) / 2;
        if (info.u32(indexOffset + 12 * middle) <= target) low = middle;
        else high = middle;
    }
    const std::uint64_t entry = indexOffset + 12 * std::uint64_t(low);
    const std::uint32_t firstFunction = info.u32(entry);
    const std::uint32_t page = info.u32(entry + 4);
    const std::uint32_t lsdaStart = info.u32(entry + 8);
    // The data of this entry ends where the next one's begins; low is never the end marker, so a
    // next entry exists.
    const std::uint32_t lsdaEnd = info.u32(entry + 12 + 8);
    if (page == 0 || !info.fits(page, 8)) return false;

    std::uint32_t functionOffset = 0, encoding = 0;
    const std::uint32_t kind = info.u32(page);
    const std::uint16_t entriesOffset = info.u16(page + 4), entryCount = info.u16(page + 6);
    // The searches below read entry 0 without testing for it, so an empty page must be refused
    // here.
    if (entryCount == 0) return false;
    // A regular page holds 8-byte pairs of function offset and full encoding, sorted by offset.
    if (kind == kRegularPage) {
        if (!info.fits(std::uint64_t(page) + entriesOffset, std::uint64_t(entryCount) * 8)) return false;
        const std::uint64_t entries = std::uint64_t(page) + entriesOffset;
        std::uint32_t lo = 0, hi = entryCount;
        while (hi - lo > 1) {
            const std::uint32_t middle = (lo + hi) / 2;
            if (info.u32(entries + 8 * std::uint64_t(middle)) <= target) lo = middle;
            else hi = middle;
        }
        functionOffset = info.u32(entries + 8 * std::uint64_t(lo));
        encoding = info.u32(entries + 8 * std::uint64_t(lo) + 4);
    } else if (kind == kCompressedPage) {
        // The compressed page header has two more 16-bit fields, so 12 bytes are needed instead of
        // 8.
        if (!info.fits(page, 12)) return false;
        const std::uint16_t encodingsOffset = info.u16(page + 8), encodingsCount = info.u16(page + 10);
        const std::uint64_t entries = std::uint64_t(page) + entriesOffset;
        const std::uint64_t pageEncodings = std::uint64_t(page) + encodingsOffset;
        if (!info.fits(entries, std::uint64_t(entryCount) * 4) ||
            !info.fits(pageEncodings, std::uint64_t(encodingsCount) * 4)) {
            return false;
        }
        std::uint32_t lo = 0, hi = entryCount;
        while (hi - lo > 1) {
            const std::uint32_t middle = (lo + hi) / 2;
            if (firstFunction + (info.u32(entries + 4 * std::uint64_t(middle)) & 0x00ffffff) <= target) lo = middle;
            else hi = middle;
        }
        // The low 24 bits are an offset from the index entry's first function, the high 8 an
        // encoding index. With firstFunction 0x4000, word 0x05000120 gives function 0x4120 and
        // index 5.
        const std::uint32_t word = info.u32(entries + 4 * std::uint64_t(lo));
        functionOffset = firstFunction + (word & 0x00ffffff);
        const std::uint32_t index = word >> 24;
        // Indices below commonCount select the section-wide table and the rest continue into the
        // page's own: with 3 common encodings, index 5 is page encoding 2.
        if (index < commonCount) {
            encoding = info.u32(commonOffset + 4 * index);
        } else if (index - commonCount < encodingsCount) {
            encoding = info.u32(pageEncodings + 4 * std::uint64_t(index - commonCount));
        } else {
            return false;
        }
    } else {
        return false;
    }
    // The page searches start at entry 0 without comparing it, so a target before the first
    // function is caught here.
    if (functionOffset > target) return false;

    // A false return after this point leaves found partly filled, so use it only on true.
    found = FunctionUnwind{};
    found.start = base + functionOffset;
    found.encoding = encoding;
    const std::uint32_t personality = (encoding & kUnwindPersonalityMask) >> 28;
    if (personality != 0) {
        // The two-bit field counts from 1, with 0 for no routine: encoding 0x51000000 gives 1, the
        // first entry of the table.
        if (personality > personalityCount) return false;
        // The entry locates a pointer to the routine (its GOT slot).
        const std::uint32_t slot = info.u32(personalityOffset + 4 * (personality - 1));
        if (!image.containsAddress(base + slot)) return false;
        found.personality = std::uintptr_t(load(base + slot));
    }
    if (encoding & kUnwindHasLsda) {
        if (lsdaEnd < lsdaStart || !info.fits(lsdaStart, lsdaEnd - lsdaStart)) return false;
        std::uint32_t lo = 0, hi = (lsdaEnd - lsdaStart) / 8;
        // The 8-byte pairs are sorted by function offset. Unlike the searches above, this one
        // needs an exact match, and an encoding that promises data but has no pair fails below.
        while (lo < hi) {
            const std::uint32_t middle = (lo + hi) / 2;
            const std::uint32_t offset = info.u32(lsdaStart + 8 * std::uint64_t(middle));
            if (offset == functionOffset) {
                found.lsda = base + info.u32(lsdaStart + 8 * std::uint64_t(middle) + 4);
                break;
            }
            if (offset < functionOffset) lo = middle + 1;
            else hi = middle;
        }
        if (found.lsda == 0) return false;
    }
    return true;
}

// Registers are updated in place, so after a false return some may already be overwritten and r
// should not be used.
bool stepFrame(const FunctionUnwind& function, Registers& r) {
    const std::uint32_t encoding = function.encoding;
    switch (encoding & kUnwindModeMask) {
        case kUnwindModeRbpFrame: {
            // push rbp; mov rsp, rbp; the saved registers below rbp.
            const std::uint32_t offset = (encoding >> 16) & 0xff;
            const std::uint32_t saved = encoding & 0x7fff;
            // Offset counts 8-byte slots below rbp, and each 3-bit field names the register in the
            // next slot up, 0 meaning an unused slot. Encoding 0x01020011 restores rbx from rbp-16
            // and r12 from rbp-8.
            std::uintptr_t at = r.rbp - 8 * std::uintptr_t(offset);
            for (unsigned i = 0; i < 5; ++i, at += 8) {
                const unsigned reg = (saved >> (3 * i)) & 7;
                if (reg != kNone && !restore(r, reg, at)) return false;
            }
            // The old rbp is kept because the return address and the caller's rsp are found from
            // it after r.rbp is replaced.
            const std::uint64_t frame = r.rbp;
            r.rbp = load(frame);
            r.rip = load(frame + 8);
            r.rsp = frame + 16;
            return true;
        }
        case kUnwindModeStackImmediate:
        case kUnwindModeStackIndirect: {
            // In the immediate mode this field counts 8-byte units, so 3 means 24 bytes; in the
            // indirect mode it is an offset into the function's code.
            std::uint64_t stackSize = (encoding >> 16) & 0xff;
            if ((encoding & kUnwindModeMask) == kUnwindModeStackImmediate) {
                stackSize *= 8;
            } else {
                // The size is the immediate of the function's stack adjustment,
                // at this offset in its code, plus the pushes after it.
                std::uint32_t immediate;
                std::memcpy(&immediate, reinterpret_cast<const void*>(function.start + stackSize), 4);
                // For example, an immediate of 4096 with 6 in the three-bit field gives 4096 + 48
                // = 4144 bytes.
                stackSize = immediate + 8 * ((encoding >> 13) & 7);
            }
            const unsigned count = (encoding >> 10) & 7;
            std::uint32_t permutation = encoding & 0x3ff;
            // The field can hold 7, which would overrun the arrays and make a factor below zero, a
            // division by zero.
            if (count > 6) return false;
            // The registers, as a ranking among those not yet taken.
            unsigned order[6] = {};
            // Splits the number into mixed-radix digits. For count 3 the factors are 20, 4 and 1,
            // so 27 yields ranks 1, 1 and 3.
            for (unsigned i = 0; i < count; ++i) {
                std::uint32_t factor = 1;
                for (unsigned j = 0; j + 1 + i < count; ++j) factor *= 5 - i - j;
                order[i] = permutation / factor;
                permutation -= order[i] * factor;
            }
            bool taken[7] = {};
            unsigned regs[6] = {};
            for (unsigned i = 0; i < count; ++i) {
                // Turns each rank into a register by counting only those not yet taken. Ranks 1, 1
                // and 3 become r12, r13 and rbp.
                unsigned rank = order[i];
                for (unsigned reg = 1; reg <= 6; ++reg) {
                    if (taken[reg]) continue;
                    if (rank-- == 0) {
                        regs[i] = reg;
                        taken[reg] = true;
                        break;
                    }
                }
                // A rank beyond the free registers finds none: with count 6, a permutation of 1000
                // gives a first rank of 8.
                if (regs[i] == 0) return false;
            }
            // The saved registers lie just below the return address. With a stack size of 40 and
            // two registers, they are at rsp+16 and rsp+24, and the return address is at rsp+32.
            std::uintptr_t at = r.rsp + stackSize - 8 - 8 * std::uintptr_t(count);
            for (unsigned i = 0; i < count; ++i, at += 8) {
                if (!restore(r, regs[i], at)) return false;
            }
            // Read before rsp moves, since the address is relative to this frame's rsp.
            r.rip = load(r.rsp + stackSize - 8);
            r.rsp += stackSize;
            return true;
        }
        default: return false;  // no information, or DWARF
    }
}

}  // namespace mavrel::macho
