#pragma once
// The loops declared in block_loops.h, as templates over the fma: included by
// exactly two files, each instantiating them with its own fma and compiled
// with its own instruction set. Every operation below is the one, in the
// order, that processSample, replaceSilence, advanceNoisePair and the dithers
// name; a lane never sees the other lane's values.

#include <emmintrin.h>

#include <cmath>

#include "engine/block_loops.h"
#include "engine/noise.h"

namespace mavrel::detail {

// mask ? a : b, lane by lane.
inline __m128d select(__m128d mask, __m128d a, __m128d b) {
#if defined(__SSE4_1__)
    return _mm_blendv_pd(b, a, mask);
#else
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
#endif
}

inline __m128d magnitude(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }

// Two words as doubles, exactly: flipping the top bit makes each a signed
// value 2^31 below the word, which converts exactly and gets 2^31 back exactly.
inline __m128d wordsAsDoubles(__m128i words) {  // the two low 32-bit lanes
    const __m128i centred = _mm_xor_si128(words, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm_add_pd(_mm_cvtepi32_pd(centred), _mm_set1_pd(2147483648.0));
}

inline __m128i wordLanes(std::uint32_t left, std::uint32_t right) {
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(left)),
                              _mm_cvtsi32_si128(static_cast<int>(right)));
}

inline __m128d wordsAsDoubles(std::uint32_t left, std::uint32_t right) {
    return wordsAsDoubles(wordLanes(left, right));
}

// The two words in force for one frame.
struct WordPair {
    std::uint32_t left, right;
};

inline __m128d wordsAsDoubles(WordPair w) { return wordsAsDoubles(w.left, w.right); }

// advanceNoise twice, by bytes: the step is linear over the bits (each bit of
// its result the exclusive or of some bits of its argument), so two steps of a
// word are the exclusive or of two steps of each of its bytes in place. Four
// lookups that run side by side, where six dependent steps would follow the
// first six.
struct TwoStepTable {
    std::uint32_t byByte[4][256];
};

constexpr TwoStepTable twoStepTable() {
    TwoStepTable t{};
    for (int k = 0; k < 4; ++k) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            t.byByte[k][b] = advanceNoise(advanceNoise(b << (8 * k)));
        }
    }
    return t;
}

inline constexpr TwoStepTable kTwoSteps = twoStepTable();

inline std::uint32_t advanceNoiseTwice(std::uint32_t w) {
    const std::uint32_t high = w >> 16;
    return (kTwoSteps.byByte[0][w & 0xFFu] ^ kTwoSteps.byByte[1][(w >> 8) & 0xFFu]) ^
           (kTwoSteps.byByte[2][high & 0xFFu] ^ kTwoSteps.byByte[3][high >> 8]);
}

// d < limit ? a : b by a conditional move. Half the pairs of words lie close,
// at random, and GCC makes a branch of the plain expression, which would
// then be mispredicted half the time.
inline std::uint32_t belowOr(std::uint32_t d, std::uint32_t limit, std::uint32_t a,
                             std::uint32_t b) {
    __asm__("cmpl %[limit], %[d]\n\tcmovb %[a], %[b]"
            : [b] "+r"(b)
            : [d] "r"(d), [limit] "ri"(limit), [a] "rm"(a)
            : "cc");
    return b;
}

// advanceNoisePair without a branch: the extra step of the right word is
// always computed (both steps at once, from the word before the first) and
// kept only when the pair lies close. The two distance tests, d < 2^30 or
// -d < 2^30 modulo 2^32 for d = left - right, are one: d + (2^30 - 1) <
// 2^31 - 1 modulo 2^32. The words' chain of dependent steps is the longest of
// a frame, so it stays in scalar registers (a vector shift or exclusive or
// takes about twice as long on Zen).
inline WordPair advancePairSelecting(WordPair w) {
    const std::uint32_t left = advanceNoise(w.left);
    const std::uint32_t right = advanceNoise(w.right);
    const std::uint32_t again = advanceNoiseTwice(w.right);
    return {left, belowOr(left - right + 0x3FFFFFFFu, 0x7FFFFFFFu, again, right)};
}

inline void advancePairSelecting(std::uint32_t& left, std::uint32_t& right) {
    const WordPair next = advancePairSelecting(WordPair{left, right});
    left = next.left;
    right = next.right;
}

inline void storeWords(WordPair w, StereoLoopState& s) {
    s.noiseL = w.left;
    s.noiseR = w.right;
}

struct LaneMemory {
    __m128d lowpass, h0, h1, h2, h3;
};

inline LaneMemory loadLanes(const ChannelState& left, const ChannelState& right) {
    return {_mm_set_pd(right.lowpass, left.lowpass), _mm_set_pd(right.history[0], left.history[0]),
            _mm_set_pd(right.history[1], left.history[1]),
            _mm_set_pd(right.history[2], left.history[2]),
            _mm_set_pd(right.history[3], left.history[3])};
}

inline void storeLane(__m128d v, double& left, double& right) {
    _mm_store_sd(&left, v);
    _mm_storeh_pd(&right, v);
}

inline void storeLanes(const LaneMemory& m, ChannelState& left, ChannelState& right) {
    storeLane(m.lowpass, left.lowpass, right.lowpass);
    storeLane(m.h0, left.history[0], right.history[0]);
    storeLane(m.h1, left.history[1], right.history[1]);
    storeLane(m.h2, left.history[2], right.history[2]);
    storeLane(m.h3, left.history[3], right.history[3]);
}

// processSample on both lanes, in two stages so that consecutive frames
// overlap: the front stage of frame i (replacement, lowpass, shaper up to its
// division) runs before the back stage of frame i - 1 (difference chain, gain,
// output). The back stage's long chain of dependent operations then waits on
// results that are already on their way, and the CPU keeps more frames in
// flight. Each lane's operations and their order are processSample's.
struct FrontStage {
    __m128d x;        // the input after the near-silence replacement
    __m128d lowpass;  // the updated lowpass
    __m128d q;        // the shaped sample (meaningful in shaped lanes)
    bool allShaped;   // the guard holds in both lanes: the rule in practice
};

// The lanes whose guard holds.
inline __m128d shapedLanes(__m128d lowpass) {
    return _mm_cmpgt_pd(magnitude(lowpass), _mm_set1_pd(1.18e-37));
}

template <typename Fma>
inline FrontStage frontStage(LaneMemory& m, __m128d x, WordPair words, __m128d k,
                             __m128d oneMinusK) {
    // The words are turned into doubles only for a frame that needs them.
    const __m128d quiet = _mm_cmplt_pd(magnitude(x), _mm_set1_pd(1.18e-23));
    if (_mm_movemask_pd(quiet) != 0) {
        x = select(quiet, _mm_mul_pd(wordsAsDoubles(words), _mm_set1_pd(1.18e-17)), x);
    }
    m.lowpass = _mm_add_pd(_mm_mul_pd(oneMinusK, m.lowpass), _mm_mul_pd(x, k));
    const __m128d shaped = shapedLanes(m.lowpass);
    const bool allShaped = _mm_movemask_pd(shaped) == 3;
    __m128d g = _mm_mul_pd(m.lowpass, _mm_set1_pd(0.96));
    // A lane that skips the shaper divides by 1.0 instead of a lowpass that
    // may be 0, so no lane raises a division by zero that the scalar code
    // would not.
    if (!allShaped) g = select(shaped, g, _mm_set1_pd(1.0));
    const __m128d t = _mm_mul_pd(x, g);
    const __m128d s = _mm_mul_pd(t, t);
    const __m128d a = _mm_mul_pd(s, _mm_set1_pd(-0.166666666666666));
    const __m128d y = Fma::lanes(a, s, t);
    return {x, m.lowpass, _mm_div_pd(y, g), allShaped};
}

template <bool masked>
inline __m128d backStageLanes(LaneMemory& m, const FrontStage& f) {
    // Recomputed rather than kept: the frames in flight need every register.
    const __m128d shaped = masked ? shapedLanes(f.lowpass) : __m128d{};
    const __m128d c0 = _mm_sub_pd(f.x, f.q);
    const __m128d c1 = _mm_sub_pd(m.h0, c0);
    const __m128d c2 = _mm_sub_pd(m.h1, c1);
    const __m128d c3 = _mm_sub_pd(m.h2, c2);
    const __m128d c4 = _mm_sub_pd(m.h3, c3);
    if constexpr (masked) {
        m.h0 = select(shaped, c0, m.h0);
        m.h1 = select(shaped, c1, m.h1);
        m.h2 = select(shaped, c2, m.h2);
        m.h3 = select(shaped, c3, m.h3);
    } else {
        m.h0 = c0;
        m.h1 = c1;
        m.h2 = c2;
        m.h3 = c3;
    }
    __m128d gain = _mm_mul_pd(magnitude(c2), _mm_set1_pd(0.0618));
    gain = _mm_add_pd(gain, _mm_set1_pd(1.0));
    gain = _mm_sub_pd(gain, _mm_mul_pd(magnitude(c3), _mm_set1_pd(0.05982)));
    gain = _mm_add_pd(gain, _mm_mul_pd(magnitude(c4), _mm_set1_pd(0.0206)));
    __m128d v = _mm_mul_pd(f.q, gain);
    if constexpr (masked) v = select(shaped, v, f.x);
    return _mm_sub_pd(v, _mm_mul_pd(f.lowpass, _mm_set1_pd(0.92)));
}

// The channel outputs y of the frame whose front stage is f.
inline __m128d backStage(LaneMemory& m, const FrontStage& f) {
    return f.allShaped ? backStageLanes<false>(m, f) : backStageLanes<true>(m, f);
}

// ditherToFloat on both lanes. The exponent e of f = y rounded to single is
// read from f's exponent field: 2^(e + 62) has the field e + 62 + 1023, which
// is f's field plus 63. f is a widened single, so never a double subnormal;
// f = 0 takes e = 0. An infinite or NaN f gets a tiny finite power, which
// leaves the non-finite sum as it is, as e = 0 would.
inline __m128 ditherLanes(__m128d y, __m128d words) {
    const __m128d f = _mm_cvtps_pd(_mm_cvtpd_ps(y));
    const __m128i field = _mm_and_si128(_mm_castpd_si128(f), _mm_set1_epi64x(0x7FF0000000000000ll));
    const __m128d power = _mm_castsi128_pd(_mm_add_epi64(field, _mm_set1_epi64x(63ll << 52)));
    const __m128d zero = _mm_cmpeq_pd(f, _mm_setzero_pd());
    const __m128d scale = select(zero, _mm_set1_pd(4611686018427387904.0), power);  // 2^62
    const __m128d centred = _mm_sub_pd(words, _mm_set1_pd(2147483647.0));
    const __m128d n = _mm_mul_pd(scale, _mm_mul_pd(centred, _mm_set1_pd(3.553e-44)));
    return _mm_cvtpd_ps(_mm_add_pd(y, n));
}

// Whether rounding y to single precision gives `single` whatever dither term
// is added first. The term of either dither is below 2^(k - 49) for y in
// [2^k, 2^(k + 1)), sum rounding included, while the midpoints next to the
// single value lie at least half a single-precision step of that binade,
// 2^(k - 24), from it (more where single precision is subnormal); so a y
// closer to its single value than 2^(k - 24) - 2^(k - 44) cannot be moved
// across one. That limit is y's exponent field, read as the double 2^k,
// times 2^-24 (1 - 2^-20), exactly while 2^(k - 24) is a normal double.
// Below that (|y| < 2^-998, so single is 0 and the distance |y|), and for
// zero and the double subnormals (field 0), the limit is at most a subnormal
// or 0 and the comparison fails; so it does for a non-finite y or single
// value: they take the dither.
inline __m128d unmovedByDither(__m128d y, __m128d single) {
    const __m128d distance = magnitude(_mm_sub_pd(y, single));
    const __m128d binade = _mm_and_pd(y, _mm_castsi128_pd(_mm_set1_epi64x(0x7FF0000000000000ll)));
    const __m128d limit = _mm_mul_pd(binade, _mm_set1_pd(0x1p-24 * (1.0 - 0x1p-20)));
    return _mm_cmplt_pd(distance, limit);
}

inline bool unmovedByDither(double y, float single) {
    return _mm_movemask_pd(
               unmovedByDither(_mm_set_sd(y), _mm_set_sd(static_cast<double>(single)))) &
           1;
}

// ditherToFloat on both lanes, by the rounding alone where the dither
// cannot change it: the rule in practice, and far shorter a chain of
// dependent operations.
inline __m128 ditherLanesQuickly(__m128d y, WordPair words) {
    const __m128 single = _mm_cvtpd_ps(y);
    if (_mm_movemask_pd(unmovedByDither(y, _mm_cvtps_pd(single))) == 3) return single;
    return ditherLanes(y, wordsAsDoubles(words));
}

// A stereo block's buffers by sample type: `load(i)` reads frame i's two
// inputs, `store(i, y, words)` writes its outputs from the channel outputs y
// and the words after the frame's advance.
struct FloatFrames {
    const float* in0;
    const float* in1;
    float* out0;
    float* out1;

    __m128d load(std::int32_t i) const {
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(in0 + i), _mm_load_ss(in1 + i)));
    }
    void store(std::int32_t i, __m128d y, WordPair words) const {
        const __m128 out = ditherLanesQuickly(y, words);
        _mm_store_ss(out0 + i, out);
        _mm_store_ss(out1 + i, _mm_shuffle_ps(out, out, 1));
    }
};

struct DoubleFrames {
    const double* in0;
    const double* in1;
    double* out0;
    double* out1;

    __m128d load(std::int32_t i) const { return _mm_loadh_pd(_mm_load_sd(in0 + i), in1 + i); }
    void store(std::int32_t i, __m128d y, WordPair) const {
        _mm_store_sd(out0 + i, y);
        _mm_storeh_pd(out1 + i, y);
    }
};

// The frame loop of both stereo operations, frames >= 1. Frame i is read
// (front stage) before frame i - 1 is written, so a position is always read
// before it is written, whatever the aliasing of the buffers. Frame i's
// near-silence replacement takes the words before its advance, its dither
// those after.
template <typename Fma, typename Frames>
inline void stereoLoop(StereoLoopState s, const Frames& io, std::int32_t frames, double k) {
    const __m128d kk = _mm_set1_pd(k);
    const __m128d oneMinusK = _mm_set1_pd(1.0 - k);
    LaneMemory m = loadLanes(s.left, s.right);
    const WordPair first{s.noiseL, s.noiseR};
    WordPair next =
        advancePairSelecting(first);  // the words after the advance of the frame read last
    FrontStage previous = frontStage<Fma>(m, io.load(0), first, kk, oneMinusK);
    for (std::int32_t i = 1; i < frames; ++i) {
        const WordPair further = advancePairSelecting(next);
        const FrontStage current = frontStage<Fma>(m, io.load(i), next, kk, oneMinusK);
        io.store(i - 1, backStage(m, previous), next);
        previous = current;
        next = further;
    }
    io.store(frames - 1, backStage(m, previous), next);
    storeLanes(m, s.left, s.right);
    storeWords(next, s);
}

}  // namespace mavrel::detail
