#pragma once
// macOS's __DefaultRuneLocale: the C locale's character classes and case
// maps, as libc++'s ctype<char> reads them (the classification table is
// __runetype, the case maps __maplower and __mapupper). Layout of
// _RuneLocale, x86-64.

#include <cstddef>
#include <cstdint>

namespace mavrel::macho {

struct RuneRange {
    int count;
    void* ranges;
};

struct RuneLocale {
    char magic[8];                // 0: "RuneMagA"
    char encoding[32];            // 8: "NONE"
    void* getRune;                // 40
    void* putRune;                // 48
    int invalidRune;              // 56
    std::uint32_t runeType[256];  // 60
    int mapLower[256];            // 1084
    int mapUpper[256];            // 2108
    RuneRange runeTypeExtended;   // 3136
    RuneRange mapLowerExtended;   // 3152
    RuneRange mapUpperExtended;   // 3168
    void* variable;               // 3184
    int variableLength;           // 3192
    int characterClassCount;      // 3196
    void* characterClasses;       // 3200
};
static_assert(offsetof(RuneLocale, runeType) == 60 && offsetof(RuneLocale, mapLower) == 1084 &&
                  offsetof(RuneLocale, mapUpper) == 2108 && offsetof(RuneLocale, runeTypeExtended) == 3136 &&
                  sizeof(RuneLocale) == 3208,
              "_RuneLocale, x86-64");

// Class bits of __runetype; the low byte holds a hex digit's value.
enum : std::uint32_t {
    kRuneAlpha = 0x100,
    kRuneControl = 0x200,
    kRuneDigit = 0x400,
    kRuneGraph = 0x800,
    kRuneLower = 0x1000,
    kRunePunct = 0x2000,
    kRuneSpace = 0x4000,
    kRuneUpper = 0x8000,
    kRuneHexDigit = 0x10000,
    kRuneBlank = 0x20000,
    kRunePrint = 0x40000,
    kRuneWidth1 = 0x40000000,
};

const RuneLocale& defaultRuneLocale();

}  // namespace mavrel::macho
