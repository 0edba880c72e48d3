#pragma once
// The plug-in's port numbers, as Mavrel.ttl declares them: the four audio
// ports, then one control input per row of the parameter table, in row order.

#include <cstdint>

#include "core/parameters.h"

namespace mavrel::lv2 {

enum AudioPort : std::uint32_t {
    kPortInputLeft = 0,
    kPortInputRight = 1,
    kPortOutputLeft = 2,
    kPortOutputRight = 3,
};

inline constexpr std::uint32_t kFirstControlPort = 4;
inline constexpr std::uint32_t kPortCount = kFirstControlPort + static_cast<std::uint32_t>(kParameterCount);

// The control port of the table's row `index`.
constexpr std::uint32_t controlPort(std::size_t index) { return kFirstControlPort + static_cast<std::uint32_t>(index); }

}  // namespace mavrel::lv2
