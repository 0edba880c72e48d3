#pragma once
// The stereo loops for CPUs with AVX and FMA3 (included by block_loops_fma.cpp
// alone): two frames of both channels in one 256-bit register, the left
// channel's frames i and i + 1 in the low half and the right channel's in the
// high half, so that loads and stores need no shuffle. Every lane performs
// processSample's operations in its order, as in block_loops_impl.h; only the
// lowpass runs frame after frame, as the one recurrence of the loop. The
// history chain of frame i + 1 takes frame i's values from the other element
// of the same half, frame i's the previous pair's.

#include <immintrin.h>

#include "engine/block_loops_impl.h"

namespace mavrel::detail {

// One channel per 128-bit half: element 1 of each half (the later frame)
// holds the values the next pair starts from.
struct PairMemory {
    __m256d lowpass, c0, c1, c2, c3;
};

inline __m256d bothHalves(const double& left, const double& right) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loaddup_pd(&left)),
                                _mm_loaddup_pd(&right), 1);
}

inline void storeLater(__m256d v, double& left, double& right) {
    _mm_storeh_pd(&left, _mm256_castpd256_pd128(v));
    _mm_storeh_pd(&right, _mm256_extractf128_pd(v, 1));
}

inline void storePairs(const PairMemory& m, ChannelState& left, ChannelState& right) {
    storeLater(m.lowpass, left.lowpass, right.lowpass);
    storeLater(m.c0, left.history[0], right.history[0]);
    storeLater(m.c1, left.history[1], right.history[1]);
    storeLater(m.c2, left.history[2], right.history[2]);
    storeLater(m.c3, left.history[3], right.history[3]);
}

inline PairMemory loadPairs(const ChannelState& left, const ChannelState& right) {
    return {bothHalves(left.lowpass, right.lowpass), bothHalves(left.history[0], right.history[0]),
            bothHalves(left.history[1], right.history[1]),
            bothHalves(left.history[2], right.history[2]),
            bothHalves(left.history[3], right.history[3])};
}

// Element 1 of each half as the two lanes [left, right] of one frame.
inline __m128d laterFrame(__m256d v) {
    return _mm_unpackhi_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
}

inline __m128d earlierFrame(__m256d v) {
    return _mm_unpacklo_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
}

// Two frames' lanes [left, right] as one pair register.
inline __m256d framePair(__m128d earlier, __m128d later) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(earlier, later)),
                                _mm_unpackhi_pd(earlier, later), 1);
}

inline __m256d bothElements(__m128d lanes) { return framePair(lanes, lanes); }

inline LaneMemory lanesOf(const PairMemory& m) {
    return {laterFrame(m.lowpass), laterFrame(m.c0), laterFrame(m.c1), laterFrame(m.c2),
            laterFrame(m.c3)};
}

inline PairMemory pairsOf(const LaneMemory& m) {
    return {bothElements(m.lowpass), bothElements(m.h0), bothElements(m.h1), bothElements(m.h2),
            bothElements(m.h3)};
}

inline __m256d magnitude(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// mask ? a : b, lane by lane, in AVX's logic operations: GCC turns the
// blend instruction's intrinsic into a sign test that AVX (without AVX2)
// has only lane by lane.
inline __m256d select(__m256d mask, __m256d a, __m256d b) {
    return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

// The words of two frames as doubles in pair order.
inline __m256d wordsAsDoubles(WordPair earlier, WordPair later) {
    const __m128i words =
        _mm_set_epi32(static_cast<int>(later.right), static_cast<int>(earlier.right),
                      static_cast<int>(later.left), static_cast<int>(earlier.left));
    const __m128i centred = _mm_xor_si128(words, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(centred), _mm256_set1_pd(2147483648.0));
}

struct PairFront {
    __m256d x, lowpass, q;
    int shaped;  // the lanes whose guard holds, bit by bit
};

// frontStage for frames i and i + 1; `words` and `nextWords` are those
// before each frame's advance.
inline PairFront pairFront(PairMemory& m, __m256d x, WordPair words, WordPair nextWords, __m256d k,
                           __m256d oneMinusK) {
    const __m256d quiet = _mm256_cmp_pd(magnitude(x), _mm256_set1_pd(1.18e-23), _CMP_LT_OS);
    if (_mm256_movemask_pd(quiet) != 0) {
        const __m256d noise =
            _mm256_mul_pd(wordsAsDoubles(words, nextWords), _mm256_set1_pd(1.18e-17));
        x = select(quiet, noise, x);
    }
    const __m256d xk = _mm256_mul_pd(x, k);
    // Frame i from the previous pair's later element, in the earlier
    // elements; then frame i + 1 from it, in the later ones.
    const __m256d earlier =
        _mm256_add_pd(_mm256_mul_pd(oneMinusK, _mm256_permute_pd(m.lowpass, 0xF)), xk);
    m.lowpass = _mm256_add_pd(_mm256_mul_pd(oneMinusK, _mm256_movedup_pd(earlier)), xk);
    const __m256d lowpass = _mm256_blend_pd(earlier, m.lowpass, 0xA);
    const __m256d shaped = _mm256_cmp_pd(magnitude(lowpass), _mm256_set1_pd(1.18e-37), _CMP_GT_OS);
    const int shapedBits = _mm256_movemask_pd(shaped);
    const bool allShaped = shapedBits == 0xF;
    __m256d g = _mm256_mul_pd(lowpass, _mm256_set1_pd(0.96));
    // An unshaped lane divides by 1.0, never by a lowpass that may be 0.
    if (!allShaped) g = select(shaped, g, _mm256_set1_pd(1.0));
    const __m256d t = _mm256_mul_pd(x, g);
    const __m256d s = _mm256_mul_pd(t, t);
    const __m256d a = _mm256_mul_pd(s, _mm256_set1_pd(-0.166666666666666));
    const __m256d y = _mm256_fmadd_pd(a, s, t);
    return {x, lowpass, _mm256_div_pd(y, g), shapedBits};
}

// [a's later element, b's earlier element] in each half: the values one
// frame before b's.
inline __m256d frameBefore(__m256d a, __m256d b) { return _mm256_shuffle_pd(a, b, 0x5); }

// backStageLanes<false> for both frames. Frame i + 1 reads frame i's history
// from the other element of its half: c1..c3 wait for a shuffle each. Where
// the previous pair ran here too (`whole`), its c0..c2 hold both of its
// frames, and the history one frame back is itself a difference of them:
// h_k = [c_k(i - 1), c_k(i)] = [c_(k-1)(i - 2) - c_(k-1)(i - 1),
// c_(k-1)(i - 1) - c_(k-1)(i)], the previous pair's c_(k-1) less h_(k-1),
// the same subtractions of the same values, without the shuffles' wait.
template <bool whole>
__attribute__((always_inline)) inline __m256d pairBackShaped(PairMemory& m, const PairFront& f) {
    const __m256d c0 = _mm256_sub_pd(f.x, f.q);
    const __m256d h0 = frameBefore(m.c0, c0);
    const __m256d c1 = _mm256_sub_pd(h0, c0);
    const __m256d h1 = whole ? _mm256_sub_pd(m.c0, h0) : frameBefore(m.c1, c1);
    const __m256d c2 = _mm256_sub_pd(h1, c1);
    const __m256d h2 = whole ? _mm256_sub_pd(m.c1, h1) : frameBefore(m.c2, c2);
    const __m256d c3 = _mm256_sub_pd(h2, c2);
    const __m256d h3 = whole ? _mm256_sub_pd(m.c2, h2) : frameBefore(m.c3, c3);
    const __m256d c4 = _mm256_sub_pd(h3, c3);
    m.c0 = c0;
    m.c1 = c1;
    m.c2 = c2;
    m.c3 = c3;
    __m256d gain = _mm256_mul_pd(magnitude(c2), _mm256_set1_pd(0.0618));
    gain = _mm256_add_pd(gain, _mm256_set1_pd(1.0));
    gain = _mm256_sub_pd(gain, _mm256_mul_pd(magnitude(c3), _mm256_set1_pd(0.05982)));
    gain = _mm256_add_pd(gain, _mm256_mul_pd(magnitude(c4), _mm256_set1_pd(0.0206)));
    const __m256d v = _mm256_mul_pd(f.q, gain);
    return _mm256_sub_pd(v, _mm256_mul_pd(f.lowpass, _mm256_set1_pd(0.92)));
}

// A lane whose guard fails keeps its history, which the next frame then
// reads: the two frames one after the other, as block_loops_impl.h runs them.
// Out of line: the loop's memory and front stage reach it through copies,
// so that they stay in registers in the loop.
__attribute__((noinline)) inline __m256d pairBackMasked(PairMemory& m, const PairFront& f) {
    LaneMemory lanes = lanesOf(m);
    const FrontStage first{earlierFrame(f.x), earlierFrame(f.lowpass), earlierFrame(f.q), false};
    const FrontStage second{laterFrame(f.x), laterFrame(f.lowpass), laterFrame(f.q), false};
    const __m128d y0 = backStageLanes<true>(lanes, first);
    const __m128d y1 = backStageLanes<true>(lanes, second);
    const PairMemory after = pairsOf(lanes);
    m.c0 = after.c0;
    m.c1 = after.c1;
    m.c2 = after.c2;
    m.c3 = after.c3;
    return framePair(y0, y1);
}

// `whole`: the previous pair ran through pairBackShaped (not at a block's
// start, nor after a pair with a lane whose guard failed).
// Inlined, so that the loop's memory stays in registers.
__attribute__((always_inline)) inline __m256d pairBack(PairMemory& m, const PairFront& f,
                                                       bool& whole) {
    if (f.shaped == 0xF) {
        const __m256d y = whole ? pairBackShaped<true>(m, f) : pairBackShaped<false>(m, f);
        whole = true;
        return y;
    }
    PairMemory history = m;
    const PairFront front = f;
    const __m256d y = pairBackMasked(history, front);
    m = history;
    whole = false;
    return y;
}

// Frames i and i + 1 of a block's buffers. The float pairs move as 64-bit
// integers and through the movlps/movhps forms, which may alias any type.
inline __m256d loadPair(const FloatFrames& io, std::int32_t i) {
    const __m128 left =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(io.in0 + i)));
    return _mm256_cvtps_pd(_mm_loadh_pi(left, reinterpret_cast<const __m64*>(io.in1 + i)));
}

inline __m256d loadPair(const DoubleFrames& io, std::int32_t i) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(io.in0 + i)),
                                _mm_loadu_pd(io.in1 + i), 1);
}

// ditherLanesQuickly for both frames; `words` and `nextWords` are those
// after each frame's advance.
inline void storePair(const FloatFrames& io, std::int32_t i, __m256d y, WordPair words,
                      WordPair nextWords) {
    __m128 single = _mm256_cvtpd_ps(y);
    const __m256d distance = magnitude(_mm256_sub_pd(y, _mm256_cvtps_pd(single)));
    const __m256d binade =
        _mm256_and_pd(y, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000ll)));
    const __m256d limit = _mm256_mul_pd(binade, _mm256_set1_pd(0x1p-24 * (1.0 - 0x1p-20)));
    if (_mm256_movemask_pd(_mm256_cmp_pd(distance, limit, _CMP_LT_OS)) != 0xF) {
        const __m128 first = ditherLanesQuickly(earlierFrame(y), words);
        const __m128 second = ditherLanesQuickly(laterFrame(y), nextWords);
        single = _mm_unpacklo_ps(first, second);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(io.out0 + i), _mm_castps_si128(single));
    _mm_storeh_pi(reinterpret_cast<__m64*>(io.out1 + i), single);
}

inline void storePair(const DoubleFrames& io, std::int32_t i, __m256d y, WordPair, WordPair) {
    _mm_storeu_pd(io.out0 + i, _mm256_castpd256_pd128(y));
    _mm_storeu_pd(io.out1 + i, _mm256_extractf128_pd(y, 1));
}

// stereoLoop two frames at a time, frames >= 1; an odd last frame runs
// alone in 128-bit lanes. Pair j + 1 is read before pair j is written.
template <typename Fma, typename Frames>
inline void stereoPairLoop(StereoLoopState s, const Frames io, std::int32_t frames, double k) {
    WordPair words{s.noiseL, s.noiseR};  // before the advance of the next frame read
    LaneMemory lanes;
    if (frames >= 2) {
        const __m256d kk = _mm256_set1_pd(k);
        const __m256d oneMinusK = _mm256_set1_pd(1.0 - k);
        PairMemory m = loadPairs(s.left, s.right);
        const WordPair first = words;
        const WordPair after = advancePairSelecting(first);
        words = advancePairSelecting(after);
        PairFront previous = pairFront(m, loadPair(io, 0), first, after, kk, oneMinusK);
        WordPair previousAfter = after;
        bool whole = false;
        std::int32_t i = 2;
        for (; i + 1 < frames; i += 2) {
            const WordPair middle = advancePairSelecting(words);
            const WordPair last = advancePairSelecting(middle);
            const PairFront current = pairFront(m, loadPair(io, i), words, middle, kk, oneMinusK);
            storePair(io, i - 2, pairBack(m, previous, whole), previousAfter, words);
            previous = current;
            previousAfter = middle;
            words = last;
        }
        storePair(io, i - 2, pairBack(m, previous, whole), previousAfter, words);
        if (frames % 2 == 0) {
            storePairs(m, s.left, s.right);
            storeWords(words, s);
            return;
        }
        lanes = lanesOf(m);
    } else {
        lanes = loadLanes(s.left, s.right);
    }
    const FrontStage last =
        frontStage<Fma>(lanes, io.load(frames - 1), words, _mm_set1_pd(k), _mm_set1_pd(1.0 - k));
    words = advancePairSelecting(words);
    io.store(frames - 1, backStage(lanes, last), words);
    storeLanes(lanes, s.left, s.right);
    storeWords(words, s);
}

}  // namespace mavrel::detail
