// Many instances at once, as a DAW runs them: N instances of one format, each
// on a thread of its own with its own streaming input (the long signal of
// streaming_input.h, each instance from its own place in it), 512-frame
// stereo blocks in single precision through the real entries of the VST,
// CLAP, VST3, LV2 and Audio Unit modules. After Google Benchmark's report a
// table gives, per format and N, the aggregate throughput (the sum of the
// instances' own rates) against N times that of one instance alone: what
// instances share (a lock, a counter, a cache line) shows as the shortfall.
//
//   instances_bench [--threads N] [benchmark options]   (N: the largest count,
//                                                         default: every core)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/streaming_input.h"
#include "bench/streaming_instance.h"
#include "tools/render/formats.h"

namespace {

using mavrel::bench::StreamingInstance;
using mavrel::bench::StreamingSignal;

// Each thread's own copy of the streaming noise, made by the first thread of
// that index to run (so its pages are first touched where that thread runs)
// and kept for the later runs: threads of one process then share no input,
// as separate processes share none.
std::vector<std::unique_ptr<StreamingSignal<float>>> inputs;  // sized before any thread starts

// One instance per benchmark thread, made on that thread.
void instances(benchmark::State& state, const mavrel::render::FormatRow* format) {
    auto& own = inputs[static_cast<std::size_t>(state.thread_index())];
    if (!own) own = std::make_unique<StreamingSignal<float>>("noise");
    std::string error;
    const auto instance = StreamingInstance::open(*format, *own, state.thread_index(), error);
    if (!instance) {
        state.SkipWithError(("no instance: " + error).c_str());
        return;
    }
    // Each thread's own rate, from its first block's start to its last
    // block's end: summed over the threads, as independent processes would
    // add up. The clock is read inside the loop, not after it: the loop ends
    // at a barrier where a thread that is done waits for the slowest one.
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point last;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        if (blocks++ == 0) first = std::chrono::steady_clock::now();
        if (!instance->processBlock(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::ClobberMemory();
        if (blocks == static_cast<std::int64_t>(state.max_iterations)) {
            last = std::chrono::steady_clock::now();
        }
    }
    const std::chrono::duration<double> seconds = last - first;
    if (blocks > 0 && seconds.count() > 0) {
        state.counters["frames"] =
            static_cast<double>(blocks) * StreamingInstance::kFrames / seconds.count();
    }
}

// Collects each run's aggregate rate (the median when repeated) and prints
// the table when the runs are over.
class ScalingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto frames = run.counters.find("frames");
            if (frames == run.counters.end()) continue;
            const auto key =
                std::make_pair(run.run_name.function_name, static_cast<int>(run.threads));
            if (!median && medians_.count(key) != 0) continue;
            rates_[key] = frames->second.value;
            if (median) medians_[key] = true;
        }
    }

    void printTable() const {
        std::printf("\n%-8s %8s %16s %18s %10s\n", "format", "threads", "M frames/s", "N x alone",
                    "ratio");
        for (const auto& [key, rate] : rates_) {
            const auto alone = rates_.find({key.first, 1});
            if (alone == rates_.end()) continue;
            const double expected = key.second * alone->second;
            std::printf("%-8s %8d %16.2f %18.2f %10.3f\n", key.first.c_str(), key.second,
                        rate / 1e6, expected / 1e6, rate / expected);
        }
    }

private:
    std::map<std::pair<std::string, int>, double> rates_;
    std::map<std::pair<std::string, int>, bool> medians_;
};

int takeThreads(int& argc, char** argv) {
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--threads") {
            threads = std::atoi(argv[i + 1]);
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    return threads < 1 ? 1 : threads;
}

}  // namespace

int main(int argc, char** argv) {
    const int most = takeThreads(argc, argv);
    std::vector<int> counts;
    for (int n = 1; n < most; n *= 2) counts.push_back(n);
    counts.push_back(most);
    inputs.resize(static_cast<std::size_t>(most));
    for (const mavrel::render::FormatRow& format : mavrel::render::formatRows()) {
        // This build has no such module, or no loader for it.
        if (format.open == nullptr || format.defaultPath[0] == '\0') continue;
        auto* b = benchmark::RegisterBenchmark(format.name, instances, &format);
        for (int n : counts) b->Threads(n);
        b->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ScalingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
