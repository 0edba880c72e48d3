/*
 * Checks the accepted sample rates against a shared table, then the lower edge: the next double
 * below the minimum must be refused.
 */
#include "core/sample_rate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/sample_rate_cases.h"

namespace mavrel {
namespace {

TEST(SampleRate, AcceptsExactlyTheFiniteRatesFromOneHertz) {
    for (const test::SampleRateCase& c : test::kSampleRateCases) {
        EXPECT_EQ(isAcceptedSampleRate(c.rate), c.accepted) << c.rate;
    }
    EXPECT_TRUE(isAcceptedSampleRate(kDefaultSampleRate));
    EXPECT_FALSE(isAcceptedSampleRate(std::nextafter(kMinimumSampleRate, 0.0)));
}

}  // namespace
}  // namespace mavrel
