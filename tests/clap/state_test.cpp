// State through clap.state: the VST plug-in's 4-byte chunk, over streams that
// move any number of bytes at a time or fail.

#include <cstring>
#include <vector>

#include "tests/support/clap_step_stream.h"
#include "support.h"

namespace clap_conformance {
namespace {

using mavrel::test::ClapStepStream;

// Copies the float's memory, so the bytes stand in the machine's own order, as in the chunk.
std::vector<unsigned char> bytesOf(float value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Gives each test a fresh instance and its state extension. The load and save helpers call the
// extension directly with a step stream, so a test can control how the bytes arrive or fail.
class State : public testing::Test {
protected:
    void SetUp() override {
        plugin_ = makeInstance();
        ASSERT_NE(plugin_, nullptr);
        state_ = plugin_->extension<clap_abi::PluginState>(clap_abi::kExtState);
        ASSERT_NE(state_, nullptr);
    }
    bool load(ClapStepStream& stream) {
        const clap_abi::InputStream in = stream.input();
        return state_->load(plugin_->plugin(), &in);
    }
    bool save(ClapStepStream& stream) {
        const clap_abi::OutputStream out = stream.output();
        return state_->save(plugin_->plugin(), &out);
    }

    std::unique_ptr<ClapInstance> plugin_;
    // Belongs to the plug-in, so it is usable only while plugin_ lives.
    const clap_abi::PluginState* state_ = nullptr;
};

TEST_F(State, IsTheChunkAndRoundTrips) {
    plugin_->setParamNow(0.3);
    EXPECT_EQ(plugin_->saveState(), bytesOf(0.3f));
    // A second instance, so the value can have come only from the bytes.
    auto other = makeInstance();
    ASSERT_TRUE(other->loadState(bytesOf(0.3f)));
    EXPECT_EQ(other->paramValue(), static_cast<double>(0.3f));
}

TEST_F(State, LoadBoundsLikeTheChunk) {
    struct Case {
        float stored;
        float restored;
    };
    // Out-of-range values land on the nearer end of 0..1, so 1e30 gives 1 and -0.5 gives 0, while
    // 0.125 passes unchanged.
    const Case cases[] = {{2.0f, 1.0f}, {-0.5f, 0.0f}, {1e30f, 1.0f}, {0.125f, 0.125f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(plugin_->loadState(bytesOf(c.stored)));
        EXPECT_EQ(plugin_->paramValue(), static_cast<double>(c.restored)) << c.stored;
    }
    // Longer states: the chunk is the first four bytes.
    std::vector<unsigned char> longer = bytesOf(0.75f);
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    ASSERT_TRUE(plugin_->loadState(longer));
    EXPECT_EQ(plugin_->paramValue(), 0.75);
}

TEST_F(State, OneByteAtATimeBothWays) {
    plugin_->setParamNow(0.625);
    ClapStepStream out;
    ASSERT_TRUE(save(out));
    EXPECT_EQ(out.bytes, bytesOf(0.625f));
    // Moves the value away, so only the load can bring 0.625 back.
    plugin_->setParamNow(0.0);
    ClapStepStream in;
    in.bytes = out.bytes;
    ASSERT_TRUE(load(in));
    EXPECT_EQ(plugin_->paramValue(), 0.625);
}

TEST_F(State, ShortOrFailedLoadsChangeNothing) {
    plugin_->setParamNow(0.25);
    // Sizes 0 to 3 end the stream before a whole float has arrived.
    for (std::size_t size = 0; size < 4; ++size) {
        ClapStepStream in;
        in.bytes = bytesOf(0.875f);
        in.bytes.resize(size);
        EXPECT_FALSE(load(in)) << size;
    }
    // Here the four bytes are present, so the refusal has to come from the stream's failure.
    for (int failAfter = 0; failAfter < 4; ++failAfter) {
        ClapStepStream in;
        in.bytes = bytesOf(0.875f);
        in.failAfter = failAfter;
        EXPECT_FALSE(load(in)) << failAfter;
    }
    EXPECT_FALSE(state_->load(plugin_->plugin(), nullptr));
    // One check covers the loads above: 0.875 is in range, so had any of them been applied it
    // would show.
    EXPECT_EQ(plugin_->paramValue(), 0.25);
}

TEST_F(State, FailedSaveAnswersFalse) {
    for (int failAfter = 0; failAfter < 4; ++failAfter) {
        ClapStepStream out;
        out.failAfter = failAfter;
        EXPECT_FALSE(save(out)) << failAfter;
    }
    EXPECT_FALSE(state_->save(plugin_->plugin(), nullptr));
}

}  // namespace
}  // namespace clap_conformance
