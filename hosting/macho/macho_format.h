/*
 * Gives the loader the record layouts and numbers it needs to walk an image. After the header come
 * commandCount load commands, each beginning with the LoadCommand fields, whose size leads to the
 * next. A segment command is followed by its Section64 records, and the dyld information command
 * points at byte streams elsewhere in the file. The loader copies these records straight out of
 * the file bytes, so field order and width must not change; static_assert checks the size of
 * several.
 */
#pragma once
// The parts of the Mach-O 64-bit file format the loader reads: the header,
// the load commands it acts on, and the dyld information opcodes. Offsets
// are in bytes from the start of each record; the layouts are x86-64's.

#include <cstddef>
#include <cstdint>

namespace mavrel::macho {

// As read on a little-endian machine; a byte-swapped file does not match and is refused.
constexpr std::uint32_t kMagic64 = 0xfeedfacf;
constexpr std::uint32_t kCpuTypeX86_64 = 0x01000007;
constexpr std::uint32_t kFileTypeBundle = 8;
constexpr std::uint32_t kFileTypeDylib = 6;
constexpr std::uint32_t kFlagHasThreadLocals = 0x800000;  // MH_HAS_TLV_DESCRIPTORS

struct Header64 {
    std::uint32_t magic;         // 0
    std::uint32_t cpuType;       // 4
    std::uint32_t cpuSubtype;    // 8
    std::uint32_t fileType;      // 12
    std::uint32_t commandCount;  // 16
    std::uint32_t commandBytes;  // 20
    std::uint32_t flags;         // 24
    std::uint32_t reserved;      // 28
};
static_assert(sizeof(Header64) == 32, "mach_header_64");

// The common head, copied first to learn the kind and length before the full record is read.
struct LoadCommand {
    std::uint32_t cmd;
    std::uint32_t size;  // including this head
};

// Bit 0x80000000 marks commands that the dynamic linker must understand to run the image.
enum : std::uint32_t {
    kCmdSymtab = 0x2,
    kCmdDysymtab = 0xb,
    kCmdLoadDylib = 0xc,
    kCmdLoadWeakDylib = 0x80000018,
    kCmdSegment64 = 0x19,
    kCmdReexportDylib = 0x8000001f,
    kCmdLazyLoadDylib = 0x20,
    kCmdDyldInfo = 0x22,
    kCmdDyldInfoOnly = 0x80000022,
    kCmdLoadUpwardDylib = 0x80000023,
    kCmdExportsTrie = 0x80000033,
    kCmdChainedFixups = 0x80000034,
    kCmdMain = 0x80000028,
};

// The size field also covers the sections that follow: two of them make 72 + 2 * 80 = 232 bytes.
struct SegmentCommand64 {
    std::uint32_t cmd;             // 0
    std::uint32_t size;            // 4
    char name[16];                 // 8
    std::uint64_t vmAddress;       // 24
    std::uint64_t vmSize;          // 32
    std::uint64_t fileOffset;      // 40
    std::uint64_t fileSize;        // 48
    std::uint32_t maxProtection;   // 56
    std::uint32_t initProtection;  // 60
    std::uint32_t sectionCount;    // 64
    std::uint32_t flags;           // 68
};
static_assert(sizeof(SegmentCommand64) == 72, "segment_command_64");

struct Section64 {
    char name[16];                   // 0
    // Sections are looked up by this name together with their own. Neither name has a terminating
    // zero when it fills all 16 bytes.
    char segmentName[16];            // 16
    std::uint64_t address;           // 32
    std::uint64_t size;              // 40
    std::uint32_t offset;            // 48
    std::uint32_t alignment;         // 52
    std::uint32_t relocationOffset;  // 56
    std::uint32_t relocationCount;   // 60
    std::uint32_t flags;             // 64: type in the low byte
    std::uint32_t reserved1;         // 68
    std::uint32_t reserved2;         // 72
    std::uint32_t reserved3;         // 76
};
static_assert(sizeof(Section64) == 80, "section_64");

enum : std::uint32_t {
    kSectionTypeMask = 0xff,
    kSectionInitPointers = 0x9,
    kSectionTermPointers = 0xa,
    // The thread-local types 0x11 to 0x15 are contiguous, and loadBytes refuses them as one range.
    kSectionThreadLocalRegular = 0x11,
    kSectionThreadLocalZeroFill = 0x12,
    kSectionThreadLocalVariables = 0x13,
    kSectionThreadLocalPointers = 0x14,
    kSectionThreadLocalInitPointers = 0x15,
    kSectionInitOffsets = 0x16,
};

enum : std::uint32_t { kProtRead = 1, kProtWrite = 2, kProtExecute = 4 };

struct DylibCommand {
    std::uint32_t cmd;                   // 0
    std::uint32_t size;                  // 4
    std::uint32_t nameOffset;            // 8: from the command's start
    std::uint32_t timestamp;             // 12
    std::uint32_t currentVersion;        // 16
    std::uint32_t compatibilityVersion;  // 20
};

// Each pair is a byte offset from the start of the file and a length; a length of 0 means that
// stream is absent.
struct DyldInfoCommand {
    std::uint32_t cmd, size;
    std::uint32_t rebaseOffset, rebaseSize;
    std::uint32_t bindOffset, bindSize;
    std::uint32_t weakBindOffset, weakBindSize;
    std::uint32_t lazyBindOffset, lazyBindSize;
    std::uint32_t exportOffset, exportSize;
};
static_assert(sizeof(DyldInfoCommand) == 48, "dyld_info_command");

// Rebase opcodes: the high nibble; the low nibble is an immediate.
enum : std::uint8_t {
    // For example, byte 0x53 is kRebaseDoTimesImm with immediate 3: rebase three slots in a row.
    kRebaseDone = 0x00,
    kRebaseSetType = 0x10,
    kRebaseSetSegmentOffset = 0x20,
    kRebaseAddAddressUleb = 0x30,
    kRebaseAddAddressScaled = 0x40,
    kRebaseDoTimesImm = 0x50,
    kRebaseDoTimesUleb = 0x60,
    kRebaseDoAddAddressUleb = 0x70,
    kRebaseDoTimesSkipping = 0x80,
};
constexpr std::uint8_t kRebaseTypePointer = 1;

enum : std::uint8_t {
    kBindDone = 0x00,
    kBindSetOrdinalImm = 0x10,
    kBindSetOrdinalUleb = 0x20,
    kBindSetOrdinalSpecial = 0x30,
    kBindSetSymbol = 0x40,
    kBindSetType = 0x50,
    kBindSetAddend = 0x60,
    kBindSetSegmentOffset = 0x70,
    kBindAddAddressUleb = 0x80,
    kBindDo = 0x90,
    kBindDoAddAddressUleb = 0xa0,
    kBindDoAddAddressScaled = 0xb0,
    kBindDoTimesSkipping = 0xc0,
    kBindThreaded = 0xd0,
};
constexpr std::uint8_t kBindTypePointer = 1;
// A flag in the immediate of kBindSetSymbol: the import may stay unresolved, and its slot is then
// set to null.
constexpr std::uint8_t kBindSymbolWeakImport = 0x1;

// Export trie terminal flags.
enum : std::uint64_t {
    // The low two bits are a number to compare after masking; the values from 0x4 up are separate
    // flags.
    kExportKindMask = 0x3,
    kExportKindRegular = 0x0,
    kExportKindThreadLocal = 0x1,
    kExportKindAbsolute = 0x2,
    kExportWeak = 0x4,
    kExportReexport = 0x8,
    kExportStubAndResolver = 0x10,
};

}  // namespace mavrel::macho
