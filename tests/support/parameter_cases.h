#pragma once
// The display and chunk cases every level checks: the core's functions and
// the built plug-ins through their hosts' interfaces read the same table.

#include <cstdint>

#include "tests/support/bits.h"

namespace mavrel::test {

struct DisplayCase {
    float value;
    const char* text;  // exactly 8 characters
};

inline const DisplayCase kDisplayCases[] = {
    {0.0f, "0.000000"},
    {0.25f, "0.250000"},
    {0.5f, "0.500000"},
    {0.7f, "0.699999"},
    {1.0f, "1.000000"},
    {1.5f, "1.500000"},
    {12.5f, "12.50000"},
    {-0.25f, "-0.25000"},
    {-0.0f, "0.000000"},
    {0.1f, "0.100000"},
    {0.9f, "0.899999"},
    {0.001f, "0.001000"},
    {0.999999f, "0.999998"},
    {123.456f, "123.4560"},
    {123456.5f, "123456.5"},
    {-99999.5f, "-99999.5"},
    {1234567.0f, "1234567."},
    {9999999.0f, "9999999."},
    {-999999.0f, "-999999."},
    {1e-45f, "0.000000"},
    {-1e-45f, "-0.00000"},
    {-7.0f, "-7.00000"},
    // Past what the fixed form holds in 8 characters.
    {floatFromBits(0x7FC00000u), "nan     "},
    {floatFromBits(0x7F800000u), "inf     "},
    {floatFromBits(0xFF800000u), "-inf    "},
    {1e7f, "1.00e+07"},
    {-1e6f, "-1.0e+06"},
    {123456789.0f, "1.23e+08"},
    {3.4028235e38f, "3.40e+38"},
    {-3.4028235e38f, "-3.4e+38"},
};

// A restored chunk: the 4 bytes hold `saved`; the plug-in then holds `restored`.
struct RestoreCase {
    std::uint32_t saved;
    std::uint32_t restored;
};

inline const RestoreCase kRestoreCases[] = {
    {bitsOf(2.0f), bitsOf(1.0f)}, {bitsOf(-0.5f), bitsOf(0.0f)},    {bitsOf(1.0f), bitsOf(1.0f)},
    {bitsOf(0.3f), bitsOf(0.3f)}, {bitsOf(0.75f), bitsOf(0.75f)},   {bitsOf(-0.0f), bitsOf(-0.0f)},
    {bitsOf(1.5f), bitsOf(1.0f)}, {0x7F800000u, bitsOf(1.0f)},  // +inf
    {0xFF800000u, bitsOf(0.0f)},  {bitsOf(1e-45f), bitsOf(1e-45f)}, {bitsOf(-1e-45f), bitsOf(0.0f)},
    {0x7FC00000u, 0x7FC00000u},                                // NaN, kept
    {0x7FC12345u, 0x7FC12345u},   {0xFFC00001u, 0xFFC00001u},  // payload and sign kept
};

// The chunk a plug-in hands out for a value: machine (little-endian) order.
struct ChunkCase {
    float value;
    unsigned char bytes[4];
};

inline const ChunkCase kChunkCases[] = {
    {0.5f, {0x00, 0x00, 0x00, 0x3F}},  {1.5f, {0x00, 0x00, 0xC0, 0x3F}},  {0.0f, {0x00, 0x00, 0x00, 0x00}},
    {-0.0f, {0x00, 0x00, 0x00, 0x80}}, {0.25f, {0x00, 0x00, 0x80, 0x3E}},
};

}  // namespace mavrel::test
