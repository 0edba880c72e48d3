#pragma once
// The one rule for every text written into a host's buffer: at most `limit`
// characters of the source, zero bytes up to `limit`, and a terminator at
// `limit`, so the buffer always receives exactly limit + 1 bytes and never more.

#include <cstddef>

namespace mavrel::vst {

inline void boundedCopy(char* destination, const char* source, std::size_t limit) {
    std::size_t i = 0;
    if (source != nullptr) {
        for (; i < limit && source[i] != '\0'; ++i) destination[i] = source[i];
    }
    for (; i <= limit; ++i) destination[i] = '\0';
}

}  // namespace mavrel::vst
