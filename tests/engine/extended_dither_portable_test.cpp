// The integer formulation of the Audio Unit dither, used where there is no
// x87 unit, against the x87 routine it stands in for: the same bits for every
// kind of sample and word, above all the sums that land near a tie of single
// precision, where the two roundings of the extended result decide.
#include "engine/extended_dither_portable.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/extended_dither.h"
#include "tests/support/bits.h"
#include "tests/support/random.h"

namespace mavrel {
namespace {

using test::bitsOf;
using test::doubleFromBits;

void expectSame(double y, std::uint32_t word) {
    const float x87 = ditherToFloatExtended(y, word);
    const float portable = ditherToFloatExtendedPortable(y, word);
    if (std::isnan(x87)) {
        EXPECT_TRUE(std::isnan(portable)) << y << " word " << word;
        return;
    }
    ASSERT_EQ(bitsOf(portable), bitsOf(x87))
        << std::hexfloat << y << " word " << word << ": " << portable << " vs " << x87;
}

const std::uint32_t kEdgeWords[] = {0u,          1u,          2147483646u, 2147483647u,
                                    2147483648u, 2147483649u, 4294967294u, 4294967295u};

TEST(PortableExtendedDither, ScaleIsTheExtendedConstant) {
    long double scale = static_cast<long double>(portable_dither::kScaleSignificand);
    scale = std::ldexp(scale, portable_dither::kScaleExponent);
    EXPECT_EQ(scale, kExtendedDitherScale);
}

TEST(PortableExtendedDither, SpecialValues) {
    const double values[] = {0.0,
                             -0.0,
                             DBL_TRUE_MIN,
                             -DBL_TRUE_MIN,
                             DBL_MIN,
                             FLT_TRUE_MIN,
                             -FLT_TRUE_MIN,
                             FLT_MIN,
                             0x1p-150,
                             0x1p-149 * 1.5,
                             FLT_MAX,
                             -FLT_MAX,
                             0x1.ffffffp127,
                             DBL_MAX,
                             -DBL_MAX,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             1.0,
                             -1.0};
    for (double y : values) {
        for (std::uint32_t word : kEdgeWords) expectSame(y, word);
    }
}

// Samples a few double steps either side of a single-precision tie, at every
// exponent of single precision (subnormal ties included), with edge and random words.
TEST(PortableExtendedDither, NearEveryTieOfSinglePrecision) {
    test::Random random(21);
    for (int exponent = -149; exponent <= 127; ++exponent) {
        for (int trial = 0; trial < 40; ++trial) {
            const float low =
                std::ldexp(1.0f + static_cast<float>(random.below(1u << 23)) * 0x1p-23f, exponent);
            if (!std::isfinite(low)) continue;
            const double tie =
                (static_cast<double>(low) + static_cast<double>(std::nextafter(low, INFINITY))) /
                2.0;
            const std::uint64_t tieBits = bitsOf(tie);
            for (int step = -3; step <= 3; ++step) {
                const double y = doubleFromBits(tieBits + static_cast<std::uint64_t>(step));
                for (double signedY : {y, -y}) {
                    for (std::uint32_t word : kEdgeWords) expectSame(signedY, word);
                    for (int w = 0; w < 4; ++w) {
                        expectSame(signedY, static_cast<std::uint32_t>(random.next()));
                    }
                }
            }
        }
    }
}

TEST(PortableExtendedDither, RandomSamplesOfEveryMagnitude) {
    test::Random random(2112);
    for (int i = 0; i < 2000000; ++i) {
        const int exponent = random.between(-1080, 140);
        double y = std::ldexp(1.0 + static_cast<double>(random.next() >> 12) * 0x1p-52, exponent);
        if (random.coin()) y = -y;
        expectSame(y, static_cast<std::uint32_t>(random.next()));
    }
}

}  // namespace
}  // namespace mavrel
