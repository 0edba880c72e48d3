#pragma once
// Status codes as the platforms and our tools document them, written out as
// numbers so that a test checks the answer against the documentation, not
// against the header the code under test was built with.

#include <cstdint>

namespace mavrel::test {

// Audio Unit / Component Manager statuses (signed 32-bit).
namespace au_status {
inline constexpr std::int32_t kNoErr = 0;
inline constexpr std::int32_t kParamErr = -50;
inline constexpr std::int32_t kInvalidProperty = -10879;
inline constexpr std::int32_t kInvalidParameter = -10878;
inline constexpr std::int32_t kInvalidElement = -10877;
inline constexpr std::int32_t kNoConnection = -10876;
inline constexpr std::int32_t kTooManyFrames = -10874;
inline constexpr std::int32_t kFormatNotSupported = -10868;
inline constexpr std::int32_t kUninitialized = -10867;
inline constexpr std::int32_t kInvalidScope = -10866;
inline constexpr std::int32_t kNotWritable = -10865;
inline constexpr std::int32_t kInvalidValue = -10851;
inline constexpr std::int32_t kInitialized = -10849;
}  // namespace au_status

// mavrel-render's exit statuses; an interrupt or a crash in the module gives
// 128 + the signal's number.
namespace render_exit {
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;
inline constexpr int kSignalBase = 128;
}  // namespace render_exit

}  // namespace mavrel::test
