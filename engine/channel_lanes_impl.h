#pragma once
// The Audio Unit channels' loop, a template over the fma like the stereo
// loops and included by the same two files: two channels, each with its own
// state and word, in the two lanes of one SSE2 register (a channel alone
// fills both lanes with itself and keeps the first). No branch depends on
// the audio: the near-silence replacement, the shaper's guard and the
// history update are lane masks, the exponent comes from the bits.
//
// The output rounding: where the dither cannot move the rounding
// (unmovedByDither, nearly always) the sample rounded to single is the
// result. The lanes where it could are marked in a bit mask, with their y
// and word kept, and every 32 frames the marked ones, almost never any, are
// written again with the x87 dither. That dither costs as much as the rest
// of a frame; this way only the rare samples that need it pay for it.

#include "engine/block_loops_impl.h"
#include "engine/extended_dither.h"

namespace mavrel::detail {

inline __m128i advanceLanes(__m128i w) {  // advanceNoise in each 32-bit lane
    w = _mm_xor_si128(w, _mm_slli_epi32(w, 13));
    w = _mm_xor_si128(w, _mm_srli_epi32(w, 17));
    return _mm_xor_si128(w, _mm_slli_epi32(w, 5));
}

// processSample's first half on both lanes, without a branch (frontStage
// with the masks always applied).
struct ChannelFront {
    __m128d x, lowpass, q, shaped;
};

template <typename Fma>
inline ChannelFront channelFront(LaneMemory& m, __m128d x, __m128i words, __m128d k,
                                 __m128d oneMinusK) {
    const __m128d quiet = _mm_cmplt_pd(magnitude(x), _mm_set1_pd(1.18e-23));
    x = select(quiet, _mm_mul_pd(wordsAsDoubles(words), _mm_set1_pd(1.18e-17)), x);
    m.lowpass = _mm_add_pd(_mm_mul_pd(oneMinusK, m.lowpass), _mm_mul_pd(x, k));
    const __m128d shaped = shapedLanes(m.lowpass);
    // An unshaped lane divides by 1.0, never by a lowpass that may be 0.
    const __m128d g = select(shaped, _mm_mul_pd(m.lowpass, _mm_set1_pd(0.96)), _mm_set1_pd(1.0));
    const __m128d t = _mm_mul_pd(x, g);
    const __m128d s = _mm_mul_pd(t, t);
    const __m128d a = _mm_mul_pd(s, _mm_set1_pd(-0.166666666666666));
    return {x, m.lowpass, _mm_div_pd(Fma::lanes(a, s, t), g), shaped};
}

// The second half: backStageLanes<true> with the mask kept from the front.
inline __m128d channelBack(LaneMemory& m, const ChannelFront& f) {
    const __m128d c0 = _mm_sub_pd(f.x, f.q);
    const __m128d c1 = _mm_sub_pd(m.h0, c0);
    const __m128d c2 = _mm_sub_pd(m.h1, c1);
    const __m128d c3 = _mm_sub_pd(m.h2, c2);
    const __m128d c4 = _mm_sub_pd(m.h3, c3);
    m.h0 = select(f.shaped, c0, m.h0);
    m.h1 = select(f.shaped, c1, m.h1);
    m.h2 = select(f.shaped, c2, m.h2);
    m.h3 = select(f.shaped, c3, m.h3);
    __m128d gain = _mm_mul_pd(magnitude(c2), _mm_set1_pd(0.0618));
    gain = _mm_add_pd(gain, _mm_set1_pd(1.0));
    gain = _mm_sub_pd(gain, _mm_mul_pd(magnitude(c3), _mm_set1_pd(0.05982)));
    gain = _mm_add_pd(gain, _mm_mul_pd(magnitude(c4), _mm_set1_pd(0.0206)));
    const __m128d v = select(f.shaped, _mm_mul_pd(f.q, gain), f.x);
    return _mm_sub_pd(v, _mm_mul_pd(f.lowpass, _mm_set1_pd(0.92)));
}

// The samples rounded to single precision, and in bit l the lanes whose
// rounding the extended dither could still move.
inline __m128 roundedLanes(__m128d y, int& movable) {
    const __m128 single = _mm_cvtpd_ps(y);
    movable = ~_mm_movemask_pd(unmovedByDither(y, _mm_cvtps_pd(single))) & 3;
    return single;
}

// The last 32 frames' y and words by frame and lane, and the lanes the
// dither could move (bit 2 * slot + lane).
class PendingDither {
public:
    static constexpr std::uint32_t kFrames = 32;

    void keep(std::uint32_t slot, __m128d y, __m128i words, int movable) {
        const std::size_t at = 2 * static_cast<std::size_t>(slot);
        _mm_storeu_pd(y_ + at, y);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(words_ + at), words);
        movable_ |= static_cast<std::uint64_t>(movable) << (2 * slot);
    }

    // Rewrites the marked samples of the frames from `first` on through the
    // x87 dither: destination[lane] + frame * stride.
    void settle(std::uint32_t first, float* const (&destination)[2], std::size_t stride) {
        while (movable_ != 0) {
            const int bit = __builtin_ctzll(movable_);
            movable_ &= movable_ - 1;
            const std::size_t frame = first + static_cast<std::uint32_t>(bit >> 1);
            destination[bit & 1][frame * stride] = ditherToFloatExtended(y_[bit], words_[bit]);
        }
    }

private:
    double y_[2 * kFrames];
    std::uint32_t words_[2 * kFrames];
    std::uint64_t movable_ = 0;
};

// Frame j of both lanes is read (front stage) before frame j - 1 is
// written, and the x87 rewrites reach frames already read: every position
// is read before it is written, in place or not. With `pair` false the
// second lane repeats the first channel and nothing of it is kept.
template <typename Fma, bool pair>
inline void channelLanesLoop(ChannelRun first, ChannelRun second, std::uint32_t frames,
                             std::size_t stride, double k) {
    const __m128d kk = _mm_set1_pd(k);
    const __m128d oneMinusK = _mm_set1_pd(1.0 - k);
    const float* const source1 = pair ? second.source : first.source;
    float* const destination[2] = {first.destination, pair ? second.destination : nullptr};
    LaneMemory m = loadLanes(first.state, pair ? second.state : first.state);
    __m128i word = wordLanes(first.noise, pair ? second.noise : first.noise);
    const auto load = [&](std::size_t at) {
        return _mm_cvtps_pd(
            _mm_unpacklo_ps(_mm_load_ss(first.source + at), _mm_load_ss(source1 + at)));
    };
    PendingDither pending;
    const auto output = [&](std::uint32_t j, __m128d y, __m128i words) {
        int movable;
        const __m128 single = roundedLanes(y, movable);
        const std::size_t at = j * stride;
        _mm_store_ss(destination[0] + at, single);
        if constexpr (pair) _mm_store_ss(destination[1] + at, _mm_shuffle_ps(single, single, 1));
        const std::uint32_t slot = j % PendingDither::kFrames;
        pending.keep(slot, y, words, pair ? movable : movable & 1);
        if (slot == PendingDither::kFrames - 1) pending.settle(j - slot, destination, stride);
    };
    ChannelFront previous = channelFront<Fma>(m, load(0), word, kk, oneMinusK);
    word = advanceLanes(word);
    for (std::uint32_t j = 1; j < frames; ++j) {
        const ChannelFront current = channelFront<Fma>(m, load(j * stride), word, kk, oneMinusK);
        output(j - 1, channelBack(m, previous), word);  // its word: advanced once since its front
        word = advanceLanes(word);
        previous = current;
    }
    output(frames - 1, channelBack(m, previous), word);
    pending.settle((frames - 1) - (frames - 1) % PendingDither::kFrames, destination, stride);
    ChannelState unused;
    storeLanes(m, first.state, pair ? second.state : unused);
    first.noise = static_cast<std::uint32_t>(_mm_cvtsi128_si32(word));
    if constexpr (pair)
        second.noise = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(word, 4)));
}

}  // namespace mavrel::detail
