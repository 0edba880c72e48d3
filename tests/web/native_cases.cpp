// Writes the cases the web module is held to, with the native engine's
// answers: stereo blocks in both precisions and Audio Unit channel blocks
// (every kind of sample: noise at many levels, near silence, denormals,
// zeros, huge values, NaN and infinities; random Freq, rates, block sizes and
// noise words), and the fma and both dithers on hard and random operands.
// tests/web/differential.mjs runs the same inputs through the module under
// node and compares every bit.
//
// The file is a sequence of little-endian records, each a 4-byte kind, a
// 4-byte count and its payload (see the writers below).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/channel_block.h"
#include "engine/exact_fma.h"
#include "engine/extended_dither.h"
#include "engine/noise.h"
#include "engine/stereo_processor.h"
#include "tests/support/bits.h"
#include "tests/support/fma_hard_cases.h"
#include "tests/support/random.h"

namespace {

using mavrel::test::Random;

std::FILE* out = nullptr;

void put(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, out) != size) {
        std::perror("native_cases");
        std::exit(1);
    }
}
void putWord(std::uint32_t w) { put(&w, 4); }
void putFloat(float f) { put(&f, 4); }
void putDouble(double d) { put(&d, 8); }

std::uint32_t word(Random& random) {
    std::uint32_t w = 0;
    while (w == 0) w = static_cast<std::uint32_t>(random.next());
    return w;
}

// One input sample of any kind the engine must handle.
double sample(Random& random, double level) {
    switch (random.below(64)) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return random.unit() * 1e-24;  // near silence: replaced by noise
        case 3: return random.unit() * 1e-300;
        case 4: return random.unit() * 4.9e-324 * 1e3;  // denormal
        case 5: return random.unit() * 1e5;             // beyond +97 dBFS
        case 6: return random.coin() ? INFINITY : -INFINITY;
        case 7: return NAN;
        default: return random.unit() * level;
    }
}

double level(Random& random) {
    static const double levels[] = {1.0, 0.5, 0.1, 1e-3, 1e-6, 1e-12, 1e-20, 2.0, 8.0};
    return levels[random.below(sizeof levels / sizeof levels[0])];
}

float freqValue(Random& random) {
    switch (random.below(8)) {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return 0.5f;
        case 3: return static_cast<float>(random.unit() * 4.0);  // outside 0..1 too
        default: return static_cast<float>((random.unit() + 1.0) * 0.5);
    }
}

float rate(Random& random) {
    static const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 8000.0f, 192000.0f, 11025.5f};
    return rates[random.below(sizeof rates / sizeof rates[0])];
}

// Kind 1 (float) and 2 (double): noise words, then blocks of
// {frames, freq, rate, frames x (in0, in1, out0, out1)} until `total` frames.
template <typename Sample>
void stereoCases(std::uint32_t kind, Random& random, int total) {
    mavrel::StereoProcessor p;
    p.noiseL = word(random);
    p.noiseR = word(random);
    putWord(kind);
    putWord(static_cast<std::uint32_t>(total));
    putWord(p.noiseL);
    putWord(p.noiseR);
    std::vector<Sample> in0, in1, out0, out1;
    for (int done = 0; done < total;) {
        int frames = static_cast<int>(random.below(4096)) + 1;
        if (random.below(8) == 0) frames = static_cast<int>(random.below(4)) + 1;
        if (frames > total - done) frames = total - done;
        const float freq = freqValue(random);
        const float r = rate(random);
        const double l = level(random);
        in0.resize(frames), in1.resize(frames), out0.resize(frames), out1.resize(frames);
        for (int i = 0; i < frames; ++i) {
            in0[i] = static_cast<Sample>(sample(random, l));
            in1[i] = static_cast<Sample>(sample(random, l));
        }
        p.process(in0.data(), in1.data(), out0.data(), out1.data(), frames, {freq}, static_cast<double>(r));
        putWord(static_cast<std::uint32_t>(frames));
        putFloat(freq);
        putFloat(r);
        for (int i = 0; i < frames; ++i) {
            put(&in0[i], sizeof(Sample)), put(&in1[i], sizeof(Sample));
            put(&out0[i], sizeof(Sample)), put(&out1[i], sizeof(Sample));
        }
        done += frames;
    }
}

// Kind 3: the word, then blocks of {frames, freq, rate (double), frames x (in, out)}.
void channelCases(Random& random, int total) {
    mavrel::ChannelState state;
    std::uint32_t noise = word(random);
    putWord(3);
    putWord(static_cast<std::uint32_t>(total));
    putWord(noise);
    std::vector<float> in, result;
    for (int done = 0; done < total;) {
        int frames = static_cast<int>(random.below(4096)) + 1;
        if (frames > total - done) frames = total - done;
        const float freq = freqValue(random);
        const double r = static_cast<double>(rate(random));
        const double l = level(random);
        in.resize(frames), result.resize(frames);
        for (int i = 0; i < frames; ++i) in[i] = static_cast<float>(sample(random, l));
        mavrel::processChannelBlock(state, noise, in.data(), result.data(), static_cast<std::uint32_t>(frames), 1,
                                    {freq}, r);
        putWord(static_cast<std::uint32_t>(frames));
        putFloat(freq);
        putDouble(r);
        for (int i = 0; i < frames; ++i) putFloat(in[i]), putFloat(result[i]);
        done += frames;
    }
}

double anyDouble(Random& random) {
    std::uint64_t bits = random.next();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Kind 4: fma triples {a, b, c, a*b+c}: first the table of hard cases (each
// with its factors both ways round), then products near the addend,
// cancellations, subnormal results, overflow, and random bit patterns.
void fmaCases(Random& random, int count) {
    using mavrel::test::doubleFromBits;
    putWord(4);
    putWord(static_cast<std::uint32_t>(2 * std::size(mavrel::test::kFmaHardCases) + count));
    for (const mavrel::test::HardCase& t : mavrel::test::kFmaHardCases) {
        const double a = doubleFromBits(t.a), b = doubleFromBits(t.b), c = doubleFromBits(t.c);
        putDouble(a), putDouble(b), putDouble(c), putDouble(mavrel::exactFma(a, b, c));
        putDouble(b), putDouble(a), putDouble(c), putDouble(mavrel::exactFma(b, a, c));
    }
    for (int i = 0; i < count; ++i) {
        double a, b, c;
        switch (i % 4) {
            case 0: a = anyDouble(random), b = anyDouble(random), c = anyDouble(random); break;
            case 1:  // a*b close to -c: deep cancellation
                a = std::ldexp(1.0 + random.unit() / 2, random.between(-40, 40));
                b = std::ldexp(1.0 + random.unit() / 2, random.between(-40, 40));
                c = -(a * b) * (1.0 + random.unit() * 0x1p-50);
                break;
            case 2:  // results near the subnormal range and the overflow threshold
                a = std::ldexp(1.0 + random.unit() / 2, random.between(-560, -500));
                b = std::ldexp(1.0 + random.unit() / 2, random.between(-560, -500));
                c = random.coin() ? std::ldexp(random.unit(), -1060) : std::ldexp(random.unit(), 1020);
                if (random.coin()) a = std::ldexp(a, 1540);
                break;
            default:  // the shaper's own shape: y = a*s + t with a = s * -0.1666...
            {
                const double t = random.unit() * std::ldexp(1.0, random.between(-30, 4));
                const double s = t * t;
                a = s * -0.166666666666666, b = s, c = t;
            }
        }
        putDouble(a), putDouble(b), putDouble(c), putDouble(mavrel::exactFma(a, b, c));
    }
}

// Kind 5: dither cases {y, word, ditherToFloat, ditherToFloatExtended}, many
// of them a few double steps from a single-precision tie.
void ditherCases(Random& random, int count) {
    putWord(5);
    putWord(static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        double y;
        if (i % 2 == 0) {
            const float low =
                std::ldexp(1.0f + static_cast<float>(random.below(1u << 23)) * 0x1p-23f, random.between(-149, 127));
            const double tie = (static_cast<double>(low) + static_cast<double>(std::nextafter(low, INFINITY))) / 2.0;
            std::uint64_t bits;
            std::memcpy(&bits, &tie, sizeof bits);
            bits += static_cast<std::uint64_t>(random.between(-3, 3));
            std::memcpy(&y, &bits, sizeof y);
            if (!std::isfinite(y)) y = 1.0;
        } else {
            y = std::ldexp(random.unit(), random.between(-1080, 140));
        }
        if (random.coin()) y = -y;
        static const std::uint32_t edges[] = {0u, 1u, 2147483646u, 2147483647u, 2147483648u, 4294967295u};
        const std::uint32_t w =
            random.below(4) == 0 ? edges[random.below(6)] : static_cast<std::uint32_t>(random.next());
        putDouble(y), putWord(w);
        putFloat(mavrel::ditherToFloat(y, w)), putFloat(mavrel::ditherToFloatExtended(y, w));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: native_cases SCALE OUTPUT (SCALE 1: a million frames per path)\n");
        return 2;
    }
    const int scale = std::atoi(argv[1]);
    out = std::fopen(argv[2], "wb");
    if (!out || scale < 1) {
        std::perror("native_cases");
        return 1;
    }
    Random random(0x6d617672);
    stereoCases<float>(1, random, 1000000 * scale);
    stereoCases<double>(2, random, 500000 * scale);
    channelCases(random, 1000000 * scale);
    fmaCases(random, 1000000 * scale);
    ditherCases(random, 1000000 * scale);
    putWord(0);
    return std::fclose(out) == 0 ? 0 : 1;
}
