// The unit's saved state (ClassInfo) as a host stores and restores it.

#include <cstring>

#include <gtest/gtest.h>

#include "tests/au/host_support.h"
#include "tests/support/bits.h"
#include "tests/support/status_codes.h"

namespace {

using namespace mavrel::test::au_host;

// The first unit is never initialised and the second already is, so saving works before
// initialize() and restoring works after it. 1.7 lies above the 0..1 range, so a clamp on the way
// out or in would change the bits compared below.
TEST_F(AuHost, StateRestoresIntoANewInstanceUnbounded) {
    auto first = openUnit();
    ASSERT_EQ(first->setParameter(0, 0, 0, 1.7f), noErr);
    CFPropertyListRef saved = nullptr;
    ASSERT_EQ(first->getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved), noErr);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(mavrel::test::auRetainCount(saved), 1);
    std::vector<UInt8> bytes;
    EXPECT_TRUE(mavrel::test::auSavedBlock(saved, bytes));
    // Twenty bytes: four letters, then four little-endian 32-bit words for version 1, count 1, ID
    // 0 and the float, whose bits 0x3FD9999A are stored lowest byte first.
    const std::vector<UInt8> expected = {'M', 'v', 'A', 'U', 1, 0, 0,    0,    1,    0,
                                         0,   0,   0,   0,   0, 0, 0x9A, 0x99, 0xD9, 0x3F};  // ID 0, 1.7f
    EXPECT_EQ(bytes, expected);

    auto second = openUnit();
    ASSERT_EQ(second->initialize(), noErr);
    ASSERT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved), noErr);
    EXPECT_EQ(bitsOf(parameter(*second)), bitsOf(1.7f));
    // The read handed over one reference, which is given back after the restore.
    mavrel::test::auRelease(saved);

    // Malformed states are refused and change nothing.
    auto variant = [&](auto edit) {
        // Works on a copy, so an edit cannot leak into the next entry of the list below.
        std::vector<UInt8> b = expected;
        edit(b);
        return b;
    };
    const std::vector<std::vector<UInt8>> bad = {
        variant([](auto& b) { b[0] = 'X'; }),                         // magic
        variant([](auto& b) { b[4] = 2; }),                           // version
        variant([](auto& b) { b.pop_back(); }),                       // truncated
        variant([](auto& b) { b.push_back(0); }),                     // trailing byte
        variant([](auto& b) { b[8] = 2; }),                           // count beyond the data
        variant([](auto& b) { b[12] = 1; }),                          // unknown parameter
        std::vector<UInt8>(expected.begin(), expected.begin() + 11),  // short header
        {},
    };
    // Differs from the 1.7 in the saved block, so a value applied before the refusal would show.
    ASSERT_EQ(second->setParameter(0, 0, 0, 0.25f), noErr);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        CFPropertyListRef state = mavrel::test::auStateHolding(bad[i]);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 0, 0, state), kInvalidValue) << i;
        mavrel::test::auRelease(state);
        EXPECT_EQ(bitsOf(parameter(*second)), bitsOf(0.25f)) << i;
    }
    CFPropertyListRef none = nullptr;
    EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 0, 0, none), paramErr);
    CFPropertyListRef notData = mavrel::test::auForeignObject();
    EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 0, 0, notData), kInvalidValue);
    // Both the scope and the value are wrong here. The scope error comes back, so the scope is
    // judged before the value.
    EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 1, 0, none), kInvalidScope);
    EXPECT_EQ(bitsOf(parameter(*second)), bitsOf(0.25f));
}

}  // namespace
