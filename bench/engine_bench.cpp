// Cost of the engine's audio path per block, and of the two fma paths.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/exact_fma.h"
#include "engine/stereo_processor.h"
#include "tests/support/signals.h"

namespace {

template <typename Sample, bool isFloat>
void stereoBlock(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const auto signal = mavrel::test::testSignal(11, 2 * static_cast<std::size_t>(frames));
    const std::vector<Sample> in(signal.begin(), signal.end());
    std::vector<Sample> out(in.size());
    mavrel::StereoProcessor processor;
    for (auto _ : state) {
        if constexpr (isFloat) {
            processor.processFloat(in.data(), in.data() + frames, out.data(), out.data() + frames,
                                   frames, {0.5f}, 44100.0);
        } else {
            processor.processDouble(in.data(), in.data() + frames, out.data(), out.data() + frames,
                                    frames, {0.5f}, 44100.0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK_TEMPLATE(stereoBlock, float, true)->Name("processFloat")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_TEMPLATE(stereoBlock, double, false)->Name("processDouble")->Arg(64)->Arg(512)->Arg(4096);

template <double (*fma)(double, double, double)>
void fusedMultiplyAdd(benchmark::State& state) {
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
