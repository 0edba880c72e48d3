// The audio paths as a host runs them, each beside the plain reference in the
// same run: the VST plug-in's processReplacing and processDoubleReplacing
// through Mavrel.so's VSTPluginMain, the Audio Unit's render through
// MavrelAU.so's MavrelEntry (in place, input pulled by a callback), and the
// engine's block functions. Full-scale noise, silence and denormal input,
// each a long signal read block by block (streaming_input.h), so no path
// sees the same block twice; blocks of 1, 32, 512 and 4096 frames; 1, 2 and
// 8 Audio Unit channels.
//
// After Google Benchmark's own report comes a table: per path, the time per
// frame (per stereo frame for the VST and stereo engine paths, per sample of
// one channel for the Audio Unit and channel paths) and the ratio of the
// reference's time to the product's.
//
//   audio_paths_bench [--vst Mavrel.so] [--au MavrelAU.so] [benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/streaming_input.h"
#include "engine/channel_block.h"
#include "engine/stereo_processor.h"
#include "hosting/au/au_host.h"
#include "hosting/vst/vst_module.h"
#include "reference/plain_engine.h"

namespace {

constexpr float kFreq = 0.5f;
constexpr double kRate = 44100.0;
const int kBlocks[] = {1, 32, 512, 4096};
const char* const kSignals[] = {"noise", "silent", "denormal"};
const int kAuChannels[] = {1, 2, 8};

using mavrel::bench::StreamCursor;
using mavrel::bench::StreamingSignal;

void countFrames(benchmark::State& state, double samplesPerIteration) {
    state.counters["samples"] = samplesPerIteration;
}

// --- the reference ------------------------------------------------------------

template <typename Sample>
void referenceStereo(benchmark::State& state, std::string kind, int frames) {
    const auto& signal = StreamingSignal<Sample>::of(kind);
    StreamCursor cursor;
    std::vector<Sample> out(2 * std::size_t(frames));
    mavrel::reference::PlainStereo plain;
    plain.noiseL = 0xFFFF8000u;
    plain.noiseR = 0xFFFF8001u;
    for (auto _ : state) {
        const std::size_t at = cursor.take(std::size_t(frames));
        if constexpr (std::is_same_v<Sample, float>) {
            plain.processFloat(signal.at(at, 0), signal.at(at, 1), out.data(), out.data() + frames,
                               frames, kFreq, kRate);
        } else {
            plain.processDouble(signal.at(at, 0), signal.at(at, 1), out.data(), out.data() + frames,
                                frames, kFreq, kRate);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countFrames(state, frames);
}

void referenceChannel(benchmark::State& state, std::string kind, int frames) {
    const auto& signal = StreamingSignal<float>::of(kind);
    StreamCursor cursor;
    std::vector<float> out(static_cast<std::size_t>(frames));
    mavrel::reference::PlainMono plain;
    plain.noise = 0xFFFF8000u;
    for (auto _ : state) {
        plain.process(signal.at(cursor.take(std::size_t(frames)), 0), out.data(),
                      std::uint32_t(frames), 1, kFreq, kRate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countFrames(state, frames);
}

// --- the engine's block functions -----------------------------------------------

template <typename Sample>
void engineStereo(benchmark::State& state, std::string kind, int frames) {
    const auto& signal = StreamingSignal<Sample>::of(kind);
    StreamCursor cursor;
    std::vector<Sample> out(2 * std::size_t(frames));
    mavrel::StereoProcessor processor;
    for (auto _ : state) {
        const std::size_t at = cursor.take(std::size_t(frames));
        processor.process(signal.at(at, 0), signal.at(at, 1), out.data(), out.data() + frames,
                          frames, {kFreq}, kRate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countFrames(state, frames);
}

void engineChannel(benchmark::State& state, std::string kind, int frames) {
    const auto& signal = StreamingSignal<float>::of(kind);
    StreamCursor cursor;
    std::vector<float> out(static_cast<std::size_t>(frames));
    mavrel::ChannelState channel;
    std::uint32_t noise = 0xFFFF8000u;
    for (auto _ : state) {
        mavrel::processChannelBlock(channel, noise, signal.at(cursor.take(std::size_t(frames)), 0),
                                    out.data(), std::uint32_t(frames), 1, {kFreq}, kRate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countFrames(state, frames);
}

// --- the VST plug-in through its entry ---------------------------------------------

std::unique_ptr<mavrel::hosting::VstModule> vstModule;

template <typename Sample>
void vstProcess(benchmark::State& state, std::string kind, int frames) {
    auto plugin = mavrel::hosting::VstInstance::create(vstModule->entry());
    if (!plugin) {
        state.SkipWithError("the VST entry made no instance");
        return;
    }
    plugin->open();
    plugin->setSampleRate(static_cast<float>(kRate));
    plugin->setBlockSize(frames);
    plugin->resume();
    plugin->setParameter(0, kFreq);
    const auto& signal = StreamingSignal<Sample>::of(kind);
    StreamCursor cursor;
    std::vector<Sample> out(2 * std::size_t(frames));
    Sample* outputs[2] = {out.data(), out.data() + frames};
    for (auto _ : state) {
        const std::size_t at = cursor.take(std::size_t(frames));
        // The plug-in reads its inputs only; the interface just does not say so.
        Sample* inputs[2] = {const_cast<Sample*>(signal.at(at, 0)),
                             const_cast<Sample*>(signal.at(at, 1))};
        if constexpr (std::is_same_v<Sample, float>) {
            plugin->processReplacing(inputs, outputs, frames);
        } else {
            plugin->processDoubleReplacing(inputs, outputs, frames);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    plugin->suspend();
    countFrames(state, frames);
}

// --- the Audio Unit through its entry -----------------------------------------------

std::unique_ptr<mavrel::hosting::AuModule> auModule;

// What the render callback hands the unit: each channel's next frames of the
// signal, from where the current render starts.
struct PulledInput {
    const StreamingSignal<float>* signal = nullptr;
    std::size_t position = 0;
};

// As a lean host whose input is already in memory supplies it: the list the
// unit hands over is pointed at the host's own samples, nothing copied (the
// unit reads its input from wherever the supplier points the list).
OSStatus pullInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                   UInt32 frames, AudioBufferList* data) {
    const auto* source = static_cast<const PulledInput*>(refCon);
    if (data == nullptr || frames > mavrel::bench::kLargestBlock) return -50;
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        AudioBuffer& buffer = data->mBuffers[c];
        // The unit only reads its input; the list's type just does not say so.
        buffer.mData = const_cast<float*>(source->signal->at(source->position, c));
        buffer.mDataByteSize = UInt32(frames * sizeof(float));
    }
    return noErr;
}

void auRender(benchmark::State& state, std::string kind, int frames, int channels) {
    using namespace mavrel::hosting;
    OSStatus status = noErr;
    auto unit = AuInstance::open(auModule->entry(), status);
    if (!unit) {
        state.SkipWithError("the Audio Unit entry made no instance");
        return;
    }
    PulledInput input;
    input.signal = &StreamingSignal<float>::of(kind);
    StreamCursor cursor;
    const AudioStreamBasicDescription format = floatFormat(kRate, UInt32(channels), false);
    std::vector<std::vector<float>> out(channels, std::vector<float>(std::size_t(frames)));
    BufferList list{static_cast<UInt32>(channels)};
    if (unit->setStreamFormat(kAudioUnitScope_Input, format) != noErr ||
        unit->setStreamFormat(kAudioUnitScope_Output, format) != noErr ||
        unit->setMaximumFramesPerSlice(UInt32(frames)) != noErr ||
        unit->setParameter(0, kAudioUnitScope_Global, 0, kFreq) != noErr ||
        unit->setRenderCallback(&pullInput, &input) != noErr || unit->initialize() != noErr) {
        state.SkipWithError("the Audio Unit refused the set-up");
        return;
    }
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            list.set(UInt32(c), 1, out[c].data(), UInt32(frames * sizeof(float)));
        }
        input.position = cursor.take(std::size_t(frames));
        AudioUnitRenderActionFlags flags = 0;
        if (unit->render(&flags, &stamp, 0, UInt32(frames), list.get()) != noErr) {
            state.SkipWithError("render failed");
            break;
        }
        stamp.mSampleTime += frames;
        benchmark::ClobberMemory();
    }
    unit->uninitialize();
    countFrames(state, double(frames) * channels);
}

// --- the ratio table -------------------------------------------------------------

// Collects each run's time per sample (when runs are repeated, the aggregate
// named by --table: the median, or the minimum, which a machine busy with
// other work disturbs least) by name, and prints the table when the runs are
// over.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string statistic) : statistic_(std::move(statistic)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median =
                run.run_type == Run::RT_Aggregate && run.aggregate_name == statistic_;
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto samples = run.counters.find("samples");
            if (samples == run.counters.end() || samples->second.value <= 0) continue;
            const std::string name = run.run_name.function_name;
            if (!median && perSample_.count(name) != 0 && medians_.count(name) != 0) continue;
            perSample_[name] = run.GetAdjustedRealTime() / samples->second.value;
            if (median) medians_[name] = true;
        }
    }

    void printTable() const {
        std::printf("\n%-34s %12s %12s %9s\n", "path/signal/block[/channels]", "ns/frame",
                    "ref ns/frame", "ref/prod");
        for (const auto& [name, ns] : perSample_) {
            if (name.rfind("reference.", 0) == 0) continue;
            const std::string reference = referenceOf(name);
            const auto ref = perSample_.find(reference);
            if (ref == perSample_.end()) continue;
            std::printf("%-34s %12.2f %12.2f %9.2f\n", name.c_str(), ns, ref->second,
                        ref->second / ns);
        }
        std::printf("\n%-34s %14s %14s %14s\n", "path", "block32/4096", "silent/noise",
                    "denormal/noise");
        for (const auto& entry : perSample_) {
            const std::string& name = entry.first;
            const double ns = entry.second;  // a copy: C++17 lambdas cannot capture bindings
            const std::string suffix = "/noise/4096";
            const auto at = name.find(suffix);
            if (at == std::string::npos) continue;
            const std::string path = name.substr(0, at);
            const std::string tail = name.substr(at + suffix.size());
            const auto ratio = [&](const std::string& other) {
                const auto found = perSample_.find(other);
                return found == perSample_.end() ? 0.0 : found->second / ns;
            };
            std::printf("%-34s %14.2f %14.2f %14.2f\n", (path + tail).c_str(),
                        ratio(path + "/noise/32" + tail), ratio(path + "/silent/4096" + tail),
                        ratio(path + "/denormal/4096" + tail));
        }
    }

private:
    // "vst.float/noise/512" -> "reference.float/noise/512"; Audio Unit
    // channels compare with one reference channel.
    static std::string referenceOf(const std::string& name) {
        const auto slash = name.find('/');
        const std::string path = name.substr(0, slash);
        std::string rest = name.substr(slash);
        std::string reference;
        if (path == "vst.float" || path == "engine.float") reference = "reference.float";
        if (path == "vst.double" || path == "engine.double") reference = "reference.double";
        if (path == "au.render" || path == "engine.channel") reference = "reference.channel";
        if (path == "au.render") rest = rest.substr(0, rest.rfind('/'));
        return reference + rest;
    }

    std::string statistic_;
    std::map<std::string, double> perSample_;
    std::map<std::string, bool> medians_;
};

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void withMinimum(benchmark::internal::Benchmark* b) { b->ComputeStatistics("min", smallest); }

std::string takeOption(int& argc, char** argv, const std::string& option, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == option) {
            std::string value = argv[i + 1];
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            return value;
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string vstPath = takeOption(argc, argv, "--vst", MAVREL_BENCH_VST_MODULE);
    const std::string auPath = takeOption(argc, argv, "--au", MAVREL_BENCH_AU_MODULE);
    const std::string statistic = takeOption(argc, argv, "--table", "median");
    std::string error;
    vstModule = mavrel::hosting::VstModule::load(vstPath, error);
    if (!vstModule) {
        std::fprintf(stderr, "audio_paths_bench: %s\n", error.c_str());
        return 1;
    }
    auModule = mavrel::hosting::AuModule::load(auPath, "MavrelEntry", error);
    if (!auModule) {
        std::fprintf(stderr, "audio_paths_bench: %s\n", error.c_str());
        return 1;
    }

    for (const char* signal : kSignals) {
        for (int frames : kBlocks) {
            const std::string tail = std::string("/") + signal + "/" + std::to_string(frames);
            const std::string kind = signal;
            withMinimum(benchmark::RegisterBenchmark(("reference.float" + tail).c_str(),
                                                     referenceStereo<float>, kind, frames));
            withMinimum(benchmark::RegisterBenchmark(("vst.float" + tail).c_str(),
                                                     vstProcess<float>, kind, frames));
            withMinimum(benchmark::RegisterBenchmark(("engine.float" + tail).c_str(),
                                                     engineStereo<float>, kind, frames));
            withMinimum(benchmark::RegisterBenchmark(("reference.double" + tail).c_str(),
                                                     referenceStereo<double>, kind, frames));
            withMinimum(benchmark::RegisterBenchmark(("vst.double" + tail).c_str(),
                                                     vstProcess<double>, kind, frames));
            withMinimum(benchmark::RegisterBenchmark(("engine.double" + tail).c_str(),
                                                     engineStereo<double>, kind, frames));
            withMinimum(benchmark::RegisterBenchmark(("reference.channel" + tail).c_str(),
                                                     referenceChannel, kind, frames));
            withMinimum(benchmark::RegisterBenchmark(("engine.channel" + tail).c_str(),
                                                     engineChannel, kind, frames));
            for (int channels : kAuChannels) {
                withMinimum(benchmark::RegisterBenchmark(
                    ("au.render" + tail + "/" + std::to_string(channels)).c_str(), auRender, kind,
                    frames, channels));
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(statistic);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
