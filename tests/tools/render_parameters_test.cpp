// The renderer follows the parameter table: the render loop and the response
// chart give a module every row, by the row's ID, before its first block, so
// a module never renders with a value of its own choosing. A host standing in
// for a module records what it is asked.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tool_runner.h"
#include "tools/render/audio_file.h"
#include "tools/render/render.h"
#include "tools/render/response_chart.h"

namespace mavrel::test {
namespace {

using render::EffectHost;
using render::ParameterValues;

// One call a module received: a parameter set, or a block processed.
struct Call {
    bool block;
    std::uint32_t id;
    float value;
};

// Copies its input to its output and notes every call.
class RecordingHost : public EffectHost {
public:
    explicit RecordingHost(std::vector<Call>& calls) : calls_(calls) {}
    int fixedChannels() const override { return 2; }
    bool canProcessDouble() const override { return false; }
    bool start(double, int, int, std::string&) override { return true; }
    void setParameter(std::uint32_t id, float value) override { calls_.push_back({false, id, value}); }
    bool process(float* const* in, float* const* out, int frames, std::string&) override {
        calls_.push_back({true, 0, 0.0f});
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < frames; ++i) out[c][i] = in[c][i];
        }
        return true;
    }
    bool process(double* const*, double* const*, int, std::string& error) override {
        error = "single precision only";
        return false;
    }

private:
    std::vector<Call>& calls_;
};

// A value for each row that is none of the rows' defaults.
ParameterValues distinctValues() {
    ParameterValues values{};
    for (const ParameterInfo& row : kParameters) values[row.id] = 0.125f + 0.0625f * static_cast<float>(row.id);
    return values;
}

// Every row once, in the table's order, with its value from `want`, and then
// only blocks, at least one.
void expectEveryRowThenBlocks(const std::vector<Call>& calls, const ParameterValues& want) {
    ASSERT_GT(calls.size(), kParameterCount);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        EXPECT_FALSE(calls[i].block) << "call " << i;
        EXPECT_EQ(calls[i].id, kParameters[i].id) << "call " << i;
        EXPECT_EQ(calls[i].value, want[kParameters[i].id]) << kParameters[i].name;
    }
    for (std::size_t i = kParameterCount; i < calls.size(); ++i) EXPECT_TRUE(calls[i].block) << "call " << i;
}

TEST(RenderParameters, TheRenderSetsEveryRowByItsIdBeforeTheFirstBlock) {
    ScratchDir dir;
    std::string error;
    std::unique_ptr<render::AudioSource> source = render::memorySource(testSignal(3000, 2, 5), 2, 44100, "test signal");
    render::AudioSink sink;
    ASSERT_TRUE(sink.open(dir.file("out.wav"), 2, 44100, render::Subtype::Float, 3000, error)) << error;
    std::vector<Call> calls;
    RecordingHost host(calls);
    render::RenderJob job;
    job.source = source.get();
    job.sink = &sink;
    job.host = &host;
    job.block = 1000;
    job.parameters = distinctValues();
    render::RenderResult result;
    ASSERT_TRUE(render::renderAudio(job, result, error)) << error;
    sink.discard();
    EXPECT_EQ(result.frames, 3000);
    expectEveryRowThenBlocks(calls, job.parameters);
}

TEST(RenderParameters, EachChartCurveGetsEveryRowWithItsOwnFreq) {
    std::vector<std::vector<Call>> hosts;
    hosts.reserve(render::chartFreqValues().size());
    const render::HostFactory factory = [&](std::string&) -> std::unique_ptr<EffectHost> {
        hosts.emplace_back();
        return std::make_unique<RecordingHost>(hosts.back());
    };
    const ParameterValues given = distinctValues();
    render::ResponseChart chart;
    std::string error;
    ASSERT_TRUE(render::measureResponse(factory, 44100.0, given, render::chartFreqValues(), 512, chart, error))
        << error;
    ASSERT_EQ(hosts.size(), render::chartFreqValues().size());
    for (std::size_t curve = 0; curve < hosts.size(); ++curve) {
        ParameterValues want = given;
        want[render::freqRow().id] = render::chartFreqValues()[curve];
        SCOPED_TRACE("curve " + std::to_string(curve));
        expectEveryRowThenBlocks(hosts[curve], want);
    }
}

}  // namespace
}  // namespace mavrel::test
