/*
 * Builds the C locale's character table once and hands out the same copy from then on. For each
 * ASCII byte a set of class bits is worked out from its range, and the case maps move only the 26
 * letters.
 */
#include "rune_locale.h"

#include <cstring>

namespace mavrel::macho {

namespace {

// The C locale, from the ASCII ranges themselves rather than the host's
// current locale; bytes 128 to 255 have no class.
std::uint32_t classOf(int c) {
    std::uint32_t bits = 0;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool print = c >= 0x20 && c < 0x7f;
    if (upper) bits |= kRuneUpper | kRuneAlpha;
    if (lower) bits |= kRuneLower | kRuneAlpha;
    // The low byte carries the digit's value, so '7' adds 7; letters get theirs on the next line,
    // where 'C' becomes 'c' and gives 12.
    if (digit) bits |= kRuneDigit | kRuneHexDigit | std::uint32_t(c - '0');
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= kRuneHexDigit | std::uint32_t((c | 0x20) - 'a' + 10);
    if (c < 0x20 || c == 0x7f) bits |= kRuneControl;
    if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= kRuneSpace;
    if (c == ' ' || c == '\t') bits |= kRuneBlank;
    if (print) bits |= kRunePrint | kRuneWidth1;
    if (print && c != ' ') bits |= kRuneGraph;
    if (print && c != ' ' && !upper && !lower && !digit) bits |= kRunePunct;
    return bits;
}

RuneLocale make() {
    RuneLocale locale{};
    // Exactly eight characters fill the field, with no room for a terminator.
    std::memcpy(locale.magic, "RuneMagA", 8);
    std::memcpy(locale.encoding, "NONE", 5);
    locale.invalidRune = 0xfffd;
    for (int c = 0; c < 256; ++c) {
        locale.runeType[c] = c < 128 ? classOf(c) : 0;
        locale.mapLower[c] = c >= 'A' && c <= 'Z' ? c + 32 : c;
        locale.mapUpper[c] = c >= 'a' && c <= 'z' ? c - 32 : c;
    }
    return locale;
}

}  // namespace

const RuneLocale& defaultRuneLocale() {
    // Built on the first call; the reference stays good until the process's static objects are
    // destroyed.
    static const RuneLocale locale = make();
    return locale;
}

}  // namespace mavrel::macho
