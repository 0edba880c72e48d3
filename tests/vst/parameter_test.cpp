// The parameter, its texts, the program name and the state chunk, through
// the record's parameter entries and the dispatcher.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "host_support.h"
#include "tests/support/parameter_cases.h"

namespace conformance {
namespace {

using mavrel::test::bitsOf;
// Results are compared as bits, not with ==, because == takes -0.0 for 0.0 and finds a NaN unequal
// even to itself.
constexpr auto floatOf = mavrel::test::floatFromBits;

class Parameter : public testing::Test {
protected:
    void SetUp() override {
        plugin = makeInstance();
        // A fatal failure in SetUp keeps the test body from running, so the tests use plugin
        // without checking it again.
        ASSERT_TRUE(plugin);
    }
    Written text(VstInt32 opcode, VstInt32 index = 0) { return dispatchText(*plugin, opcode, index); }
    // Copies the four bytes out, since the block belongs to the plug-in and the next effGetChunk
    // may change it. ASSERT macros cannot be used in a function that returns a value, so a bad
    // answer is recorded by the EXPECTs and then gives an empty vector, which matches no four-byte
    // expectation and avoids reading a null pointer.
    std::vector<unsigned char> chunk() {
        void* data = nullptr;
        const VstIntPtr size = plugin->dispatch(effGetChunk, 0, 0, &data);
        EXPECT_EQ(size, 4);
        EXPECT_NE(data, nullptr);
        if (size != 4 || data == nullptr) return {};
        const auto* bytes = static_cast<const unsigned char*>(data);
        return {bytes, bytes + 4};
    }
    // The value fills the first four bytes and 0xFF the rest, so a size of 8 shows whether the
    // trailing bytes affect the result. A size above 8 would claim more memory than the array has.
    VstIntPtr restore(float value, VstInt32 preset = 0, VstIntPtr size = 4) {
        unsigned char data[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(data, &value, 4);
        return plugin->dispatch(effSetChunk, preset, size, data);
    }
    std::unique_ptr<VstInstance> plugin;
};

TEST_F(Parameter, NewInstance) {
    EXPECT_EQ(plugin->getParameter(0), 0.5f);
    const Written display = text(effGetParamDisplay);
    EXPECT_EQ(display.count, 9u);
    EXPECT_EQ(display.text(), "0.500000");
    const Written name = text(effGetParamName);
    // "Freq" has four letters, yet nine bytes are written: the whole field is filled, so a host's
    // buffer needs room for nine however short the text is.
    EXPECT_EQ(name.count, 9u);
    EXPECT_EQ(name.text(), "Freq");
    const Written label = text(effGetParamLabel);
    EXPECT_EQ(label.count, 9u);
    EXPECT_EQ(label.bytes, std::vector<unsigned char>(9, 0));
    const Written program = text(effGetProgramName);
    EXPECT_EQ(program.count, 25u);
    EXPECT_EQ(program.text(), "Default");
    // 0.5f is 0x3F000000, stored with the lowest byte first.
    EXPECT_EQ(chunk(), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x3F}));
    for (VstInt32 opcode : {effGetParamDisplay, effGetParamName, effGetParamLabel, effGetProgramName}) {
        EXPECT_EQ(text(opcode).answer, 0) << opcode;
    }
}

// The core's table of cases, through the built module: every value is stored
// as sent and shown in 8 characters and a terminator, never more.
TEST_F(Parameter, DisplayTextMatchesTheSharedTable) {
    for (const mavrel::test::DisplayCase& c : mavrel::test::kDisplayCases) {
        plugin->setParameter(0, c.value);
        EXPECT_EQ(bitsOf(plugin->getParameter(0)), bitsOf(c.value)) << c.text;
        const Written w = text(effGetParamDisplay);
        EXPECT_EQ(w.count, 9u) << c.text;
        EXPECT_EQ(w.text(), c.text);
        // Checked apart from the text because a value such as "0.500000" takes all eight
        // characters, leaving only the ninth byte for the terminator.
        EXPECT_EQ(w.bytes.back(), 0);
    }
}

TEST_F(Parameter, OtherIndicesChangeAndWriteNothing) {
    plugin->setParameter(0, 0.3f);
    for (VstInt32 index : {1, 2, -1, 1000, INT32_MAX, INT32_MIN}) {
        plugin->setParameter(index, 0.9f);
        EXPECT_EQ(plugin->getParameter(0), 0.3f) << index;
        // An unknown index reads as 0.0, which cannot be mistaken for the stored 0.3.
        EXPECT_EQ(plugin->getParameter(index), 0.0f) << index;
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            const Written w = text(opcode, index);
            EXPECT_EQ(w.count, 0u) << "opcode " << opcode << " index " << index;
            EXPECT_EQ(w.answer, 0);
        }
    }
}

TEST_F(Parameter, ProgramNameIsCutToTwentyFourCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},  // 30 characters
        {"exactly twenty-four char", "exactly twenty-four char"},
        {"", ""},
        {"Short", "Short"},
    };
    for (const Case& c : cases) {
        std::string name = c.in;
        // For the empty case &name[0] still points at a terminator, so this sets an empty name; it
        // is not the null pointer case.
        EXPECT_EQ(plugin->dispatch(effSetProgramName, 0, 0, &name[0]), 0);
        const Written w = text(effGetProgramName);
        EXPECT_EQ(w.count, 25u) << c.in;
        EXPECT_EQ(w.text(), c.out);
        EXPECT_EQ(w.bytes[24], 0);
    }
    // An unterminated host text is read no further than 24 characters: the
    // 25th would be on the guard page.
    GuardedBuffer host(24);
    char* unterminated = reinterpret_cast<char*>(host.last(24));
    std::memset(unterminated, 'z', 24);
    plugin->dispatch(effSetProgramName, 0, 0, unterminated);
    EXPECT_EQ(plugin->programName(), std::string(24, 'z'));
    // The program name is not state: the chunk and the parameter ignore it.
    EXPECT_EQ(plugin->getParameter(0), 0.5f);
    EXPECT_EQ(chunk(), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x3F}));
}

TEST_F(Parameter, ChunkBytesMatchTheSharedTable) {
    for (const mavrel::test::ChunkCase& c : mavrel::test::kChunkCases) {
        plugin->setParameter(0, c.value);
        EXPECT_EQ(chunk(), std::vector<unsigned char>(c.bytes, c.bytes + 4)) << c.value;
    }
}

TEST_F(Parameter, ChunkHoldsTheValueAtEachCall) {
    plugin->setParameter(0, 1.5f);
    EXPECT_EQ(plugin->getParameter(0), 1.5f);
    EXPECT_EQ(text(effGetParamDisplay).text(), "1.500000");

    void* first = nullptr;
    ASSERT_EQ(plugin->dispatch(effGetChunk, 0, 0, &first), 4);
    // Copied at once: first points into the plug-in's own block and is not read again after the
    // second effGetChunk below.
    const std::vector<unsigned char> firstBytes(static_cast<unsigned char*>(first),
                                                static_cast<unsigned char*>(first) + 4);
    // 1.5f is 0x3FC00000. Saving does not bound the value; only restoring does.
    EXPECT_EQ(firstBytes, (std::vector<unsigned char>{0x00, 0x00, 0xC0, 0x3F}));

    // The block stays as handed out until the next getChunk.
    plugin->setParameter(0, 0.25f);
    EXPECT_EQ(std::memcmp(first, firstBytes.data(), 4), 0);

    void* second = nullptr;
    ASSERT_EQ(plugin->dispatch(effGetChunk, 1, 0, &second), 4);  // bank and program alike
    float value;
    std::memcpy(&value, second, 4);
    EXPECT_EQ(value, 0.25f);

    // Restoring the first chunk bounds 1.5 to 1.0.
    EXPECT_EQ(plugin->dispatch(effSetChunk, 0, 4, const_cast<unsigned char*>(firstBytes.data())), 0);
    EXPECT_EQ(plugin->getParameter(0), 1.0f);
    EXPECT_EQ(plugin->dispatch(effGetChunk, 0, 0, nullptr), 0);  // nowhere to put the address
}

TEST_F(Parameter, RestoreBoundsTheValue) {
    for (const mavrel::test::RestoreCase& c : mavrel::test::kRestoreCases) {
        for (VstInt32 preset : {0, 1}) {
            for (VstIntPtr size : {VstIntPtr{4}, VstIntPtr{8}}) {
                // Starting from 0.5 each time keeps the result of one restore from passing for
                // that of the next.
                plugin->setParameter(0, 0.5f);
                EXPECT_EQ(restore(floatOf(c.saved), preset, size), 0);
                EXPECT_EQ(bitsOf(plugin->getParameter(0)), c.restored)
                    << std::hex << c.saved << " preset " << preset << " size " << size;
            }
        }
    }
    // -0.0 is not less than 0.0, so a plain lower bound would let its sign through to the text.
    restore(-0.0f);
    EXPECT_EQ(text(effGetParamDisplay).text(), "0.000000");  // no sign
}

// A chunk too short or missing changes nothing and still answers 0.
TEST_F(Parameter, BadChunksChangeNothing) {
    // 0.3 differs from both the initial 0.5 and the chunk's 0.9, so a reset and a wrongly accepted
    // chunk would each show.
    plugin->setParameter(0, 0.3f);
    float value = 0.9f;
    EXPECT_EQ(plugin->dispatch(effSetChunk, 0, 4, nullptr), 0);
    // The size is signed: turned into an unsigned number, -1 or -4 would pass a test for at least
    // 4 bytes.
    for (VstIntPtr size : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{3}, VstIntPtr{-1}, VstIntPtr{-4}, VstIntPtr{INT32_MIN},
                           std::numeric_limits<VstIntPtr>::min()}) {
        EXPECT_EQ(plugin->dispatch(effSetChunk, 0, size, &value), 0) << size;
        EXPECT_EQ(plugin->getParameter(0), 0.3f) << size;
    }
    // A huge size is still "at least 4 bytes"; only the first 4 are read, and
    // they end where the host's memory does.
    GuardedBuffer host(4);
    std::memcpy(host.last(4), &value, 4);
    // With a 64-bit VstIntPtr, the largest size cut to 32 bits would be -1 and be refused, leaving
    // 0.3 instead of 0.9.
    for (VstIntPtr size : {VstIntPtr{INT32_MAX}, std::numeric_limits<VstIntPtr>::max()}) {
        plugin->setParameter(0, 0.3f);
        EXPECT_EQ(plugin->dispatch(effSetChunk, 0, size, host.last(4)), 0) << size;
        EXPECT_EQ(plugin->getParameter(0), 0.9f) << size;
    }
    // With a 32-bit VstIntPtr the cast itself would turn 4294967298 into 2, a size that is rightly
    // refused.
    if (sizeof(VstIntPtr) == 8) {
        // 2^32 + 2 must not wrap to a 2-byte chunk.
        value = 0.6f;
        EXPECT_EQ(plugin->dispatch(effSetChunk, 0, static_cast<VstIntPtr>((std::int64_t{1} << 32) + 2), &value), 0);
        EXPECT_EQ(plugin->getParameter(0), 0.6f);
    }
}

TEST_F(Parameter, NullTextPointersAreRefused) {
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetProgramName, effGetEffectName,
                            effGetVendorString, effGetProductString}) {
        // These opcodes answer 0 after writing a text as well, so what counts here is that the
        // call returns without writing through the null pointer.
        EXPECT_EQ(plugin->dispatch(opcode, 0, 0, nullptr), 0) << opcode;
    }
    EXPECT_EQ(plugin->dispatch(effSetProgramName, 0, 0, nullptr), 0);
    // A null name leaves the old one in place, unlike "", which clears it.
    EXPECT_EQ(plugin->programName(), "Default");
}

}  // namespace
}  // namespace conformance
