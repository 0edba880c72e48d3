// Cost of the engine's audio path per block, on a long signal read block by
// block, and of the two fma paths.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/streaming_input.h"
#include "engine/exact_fma.h"
#include "engine/stereo_processor.h"
#include "tests/support/signals.h"

namespace {

using mavrel::bench::StreamCursor;
using mavrel::bench::StreamingSignal;

// Both output channels live in one buffer: with 512 frames, out has 1024 samples, the first
// channel at 0 and the second at 512.
template <typename Sample>
void stereoBlock(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    // Fetched before the timed loop, because the first call for a kind fills the whole
    // multi-million-sample signal.
    const auto& signal = StreamingSignal<Sample>::of("noise");
    StreamCursor cursor;
    std::vector<Sample> out(2 * static_cast<std::size_t>(frames));
    mavrel::StereoProcessor processor;
    for (auto _ : state) {
        const std::size_t at = cursor.take(static_cast<std::size_t>(frames));
        processor.process(signal.at(at, 0), signal.at(at, 1), out.data(), out.data() + frames,
                          frames, {0.5f}, 44100.0);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts frames, not samples: a 512-frame stereo block adds 512 items per iteration.
    state.SetItemsProcessed(state.iterations() * frames);
}
// The largest argument equals kLargestBlock, the most that may be read from one position; a longer
// block could run past the signal's copied tail.
BENCHMARK_TEMPLATE(stereoBlock, float)->Name("processFloat")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_TEMPLATE(stereoBlock, double)->Name("processDouble")->Arg(64)->Arg(512)->Arg(4096);

// The function is a template argument, so each instantiation calls its fma directly rather than
// through a run-time pointer.
template <double (*fma)(double, double, double)>
void fusedMultiplyAdd(benchmark::State& state) {
    // The fixed seed gives both fma paths the same 1024 operand triples.
    mavrel::test::SignalGenerator g(3);
    std::vector<double> v(3 * 1024);
    for (double& x : v) x = g.uniform();
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < 1024; ++i) sum += fma(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK_TEMPLATE(fusedMultiplyAdd, mavrel::softwareFma)->Name("softwareFma");
BENCHMARK_TEMPLATE(fusedMultiplyAdd, mavrel::exactFma)->Name("exactFma");

}  // namespace
