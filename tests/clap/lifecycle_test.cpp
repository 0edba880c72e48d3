// The lifecycle in legal and illegal orders, through the plug-in record: a
// call its stage does not allow is refused and changes nothing.

#include <cmath>

#include "core/identity.h"
#include "support.h"
#include "tests/support/sample_rate_cases.h"

namespace clap_conformance {
namespace {

// Each test gets its own plug-in, created straight from the factory and not yet initialised, so
// that the test decides the whole order of calls. The host record is a member because the plug-in
// is created with a pointer to it, and it stays in place until TearDown has destroyed the plug-in.
class Lifecycle : public testing::Test {
protected:
    void SetUp() override {
        host_ = mavrel::hosting::makeClapHost();
        const clap_abi::PluginFactory& factory = module().factory();
        plugin_ = factory.createPlugin(&factory, &host_, mavrel::identity::kClapId);
        ASSERT_NE(plugin_, nullptr);
    }
    void TearDown() override {
        // Runs even when an ASSERT ended the test early. The pointer is null if creation failed or
        // if the test destroyed the plug-in itself.
        if (plugin_ != nullptr) plugin_->destroy(plugin_);
    }

    // A stereo float block through the record; answers its status.
    std::int32_t processBlock(std::uint32_t frames = 64) {
        // Input and output share the same arrays, so the block runs in place. They hold 64
        // samples, which is the most `frames` may be.
        float* in[2] = {left_, right_};
        float* out[2] = {left_, right_};
        clap_abi::AudioBuffer input{in, nullptr, 2, 0, 0};
        clap_abi::AudioBuffer output{out, nullptr, 2, 0, 0};
        clap_abi::Process process{};
        process.framesCount = frames;
        process.audioInputs = &input;
        process.audioOutputs = &output;
        process.audioInputsCount = 1;
        process.audioOutputsCount = 1;
        return plugin_->process(plugin_, &process);
    }

    clap_abi::Host host_{};
    const clap_abi::Plugin* plugin_ = nullptr;
    float left_[64] = {};
    float right_[64] = {};
};

TEST_F(Lifecycle, LegalOrderRunsAndRepeats) {
    ASSERT_TRUE(plugin_->init(plugin_));
    // The second round shows that deactivate leads back to a stage where activate works again,
    // without another init.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 64));
        ASSERT_TRUE(plugin_->startProcessing(plugin_));
        EXPECT_EQ(processBlock(), clap_abi::kProcessContinue);
        plugin_->reset(plugin_);
        EXPECT_EQ(processBlock(), clap_abi::kProcessContinue);
        plugin_->stopProcessing(plugin_);
        plugin_->deactivate(plugin_);
    }
    plugin_->onMainThread(plugin_);
}

TEST_F(Lifecycle, EverythingBeforeInitIsRefused) {
    EXPECT_EQ(plugin_->getExtension(plugin_, clap_abi::kExtParams), nullptr);
    EXPECT_FALSE(plugin_->activate(plugin_, 48000.0, 1, 64));
    EXPECT_FALSE(plugin_->startProcessing(plugin_));
    EXPECT_EQ(processBlock(), clap_abi::kProcessError);
    // These three return nothing. That they changed nothing shows in the init below, which still
    // succeeds as the first one.
    plugin_->reset(plugin_);
    plugin_->stopProcessing(plugin_);
    plugin_->deactivate(plugin_);
    EXPECT_TRUE(plugin_->init(plugin_));
    EXPECT_FALSE(plugin_->init(plugin_));  // once only
}

TEST_F(Lifecycle, WrongStageCallsAreRefused) {
    ASSERT_TRUE(plugin_->init(plugin_));
    EXPECT_FALSE(plugin_->startProcessing(plugin_));  // not active
    EXPECT_EQ(processBlock(), clap_abi::kProcessError);
    ASSERT_TRUE(plugin_->activate(plugin_, 44100.0, 1, 64));
    EXPECT_FALSE(plugin_->activate(plugin_, 44100.0, 1, 64));  // already active
    EXPECT_EQ(processBlock(), clap_abi::kProcessError);        // not processing
    ASSERT_TRUE(plugin_->startProcessing(plugin_));
    EXPECT_FALSE(plugin_->startProcessing(plugin_));
    plugin_->deactivate(plugin_);  // while processing: refused
    // The refused deactivate has no status of its own; a block that still runs proves that the
    // plug-in stayed active and processing.
    EXPECT_EQ(processBlock(), clap_abi::kProcessContinue);
    plugin_->stopProcessing(plugin_);
    plugin_->stopProcessing(plugin_);
    EXPECT_EQ(processBlock(), clap_abi::kProcessError);
    plugin_->deactivate(plugin_);
    plugin_->deactivate(plugin_);
    // Succeeds only if the repeated stop and deactivate left a plainly inactive plug-in. Equal
    // bounds, here 64 and 64, are allowed.
    EXPECT_TRUE(plugin_->activate(plugin_, 96000.0, 64, 64));
}

TEST_F(Lifecycle, ActivateRefusesRatesAndBoundsItCannotUse) {
    ASSERT_TRUE(plugin_->init(plugin_));
    for (const mavrel::test::SampleRateCase& c : mavrel::test::kSampleRateCases) {
        EXPECT_EQ(plugin_->activate(plugin_, c.rate, 1, 64), c.accepted) << c.rate;
        // Without this, the case after an accepted rate would be refused for being already active,
        // whatever its rate. After a refused rate it has nothing to undo and is ignored.
        plugin_->deactivate(plugin_);
    }
    // The smallest block, 65, exceeds the largest, 64; the rate itself is one that other tests
    // activate with.
    EXPECT_FALSE(plugin_->activate(plugin_, 44100.0, 65, 64));
    EXPECT_TRUE(plugin_->activate(plugin_, 1.0, 1, 64));  // odd, but a rate
}

TEST_F(Lifecycle, DestroyWhileProcessingIsSafe) {
    ASSERT_TRUE(plugin_->init(plugin_));
    ASSERT_TRUE(plugin_->activate(plugin_, 44100.0, 1, 64));
    ASSERT_TRUE(plugin_->startProcessing(plugin_));
    plugin_->destroy(plugin_);
    // Keeps TearDown from destroying the same plug-in twice.
    plugin_ = nullptr;
}

TEST_F(Lifecycle, ExtensionsByIdOnly) {
    ASSERT_TRUE(plugin_->init(plugin_));
    for (const char* id : {clap_abi::kExtAudioPorts, clap_abi::kExtParams, clap_abi::kExtState, clap_abi::kExtLatency,
                           clap_abi::kExtTail}) {
        EXPECT_NE(plugin_->getExtension(plugin_, id), nullptr) << id;
    }
    EXPECT_EQ(plugin_->getExtension(plugin_, "clap.gui"), nullptr);
    EXPECT_EQ(plugin_->getExtension(plugin_, nullptr), nullptr);
    // getExtension returns an untyped pointer, so the id alone decides which record type the cast
    // may use.
    const auto* latency =
        static_cast<const clap_abi::PluginLatency*>(plugin_->getExtension(plugin_, clap_abi::kExtLatency));
    const auto* tail = static_cast<const clap_abi::PluginTail*>(plugin_->getExtension(plugin_, clap_abi::kExtTail));
    EXPECT_EQ(latency->get(plugin_), 0u);
    EXPECT_EQ(tail->get(plugin_), 0u);
}

}  // namespace
}  // namespace clap_conformance
