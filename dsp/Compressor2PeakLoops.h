#pragma once
// The vector loops of variant A's peak body (dsp/Compressor2PeakLanes.h) at
// each width, for every combination of its flags (limited release, shaped
// error, gated, saturating detector, velocity cleared on a rise). Each width
// is built in a file of its own, so the four build side by side: the body is
// instantiated 32 times a width, which in one file took over a minute to
// build and many times that under the sanitizers.

#include "dsp/Compressor2CoreShared.h"
#include "dsp/VectorPaths.h"

namespace compressor2peak {

using compressor2core::CallTerms;
using compressor2core::Working;

/// Four slots as the lanes of one SSE2 vector.
template <bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
void fourLanes(const CallTerms* const* t, Working* w, int from, int to);
/// Eight slots as two SSE2 vectors side by side.
template <bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
void eightLanesSse2(const CallTerms* const* t, Working* w, int from, int to);
/// Eight slots as the lanes of one AVX2 vector; only where avx2Paths() holds.
template <bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
LUMIVOX_AVX2 void eightLanesAvx2(const CallTerms* const* t, Working* w, int from, int to);
/// Sixteen slots as two AVX2 vectors side by side; only where avx2Paths() holds.
template <bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
LUMIVOX_AVX2 void sixteenLanesAvx2(const CallTerms* const* t, Working* w, int from, int to);

// F(Limited, Shaped, Gated, Saturating, ClearOnRise) for every combination.
#define COMPRESSOR2_PEAK_FLAGS_5(F, a, b, c, d) F(a, b, c, d, false) F(a, b, c, d, true)
#define COMPRESSOR2_PEAK_FLAGS_4(F, a, b, c)                                                       \
    COMPRESSOR2_PEAK_FLAGS_5(F, a, b, c, false) COMPRESSOR2_PEAK_FLAGS_5(F, a, b, c, true)
#define COMPRESSOR2_PEAK_FLAGS_3(F, a, b)                                                          \
    COMPRESSOR2_PEAK_FLAGS_4(F, a, b, false) COMPRESSOR2_PEAK_FLAGS_4(F, a, b, true)
#define COMPRESSOR2_PEAK_FLAGS_2(F, a)                                                             \
    COMPRESSOR2_PEAK_FLAGS_3(F, a, false) COMPRESSOR2_PEAK_FLAGS_3(F, a, true)
#define COMPRESSOR2_PEAK_FLAGS(F) COMPRESSOR2_PEAK_FLAGS_2(F, false) COMPRESSOR2_PEAK_FLAGS_2(F, true)

} // namespace compressor2peak
