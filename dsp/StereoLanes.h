#pragma once
// SSE2 helpers for loops that carry the two channels of interleaved stereo
// as the two low lanes of one register. laneMin, laneMax and laneSelect
// (dsp/LaneOps.h) give exactly std::min(a, b) and std::max(a, b), NaNs and
// signed zeros included, so a loop built on them matches its plain form bit
// for bit.

#include "dsp/LaneOps.h"

#include <emmintrin.h>

namespace stereolanes {

using laneops::laneMax;
using laneops::laneMin;
using laneops::laneSelect;
inline __m128 laneAbs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
/// One frame (left, right) into the low lanes; the high lanes are zero. The
/// pair needs only a float's alignment (movq through the unaligned forms).
inline __m128 loadPair(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(p)));
}
inline void storePair(float* p, __m128 v) {
    _mm_storel_epi64(reinterpret_cast<__m128i_u*>(p), _mm_castps_si128(v));
}
inline __m128 makePair(float left, float right) { return _mm_setr_ps(left, right, 0.0f, 0.0f); }
/// The two low lanes exchanged.
inline __m128 swapPair(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 0, 1)); }
inline void pairValues(__m128 v, float out[2]) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    out[0] = lanes[0];
    out[1] = lanes[1];
}

} // namespace stereolanes
