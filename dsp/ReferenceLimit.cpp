/*
 * Holds a signal's spectrum at or below a scaled reference, bin by bin. The bin functions pass
 * their work to the lane loops, and the block function applies the limit to overlapping 256-sample
 * frames: window, transform, limit, transform back, add in. No state survives a call; the frames
 * live in the caller's work space.
 */
#include "dsp/ReferenceLimit.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FrameHelpers.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/ReferenceLimitLoops.h"
#include "dsp/LaneLoops.h"

// The clip primitives' bin magnitudes, which every width gives as the plain
// path does.
void binMagnitudes(const float* s, int bins, float* m) {
    clipper::chosen::binMagnitudes(s, bins, m);
}

void scaleBins(float* s, int bins, const float* f) {
    acrossWidths(bins, wide::scaleBinLanes<Lanes8>, base::scaleBinLanes<Lanes4>,
                 base::scaleBinLanes<Lanes1>, s, f);
}

// In one pass: each bin's magnitudes, sums, product, quotient and gain are
// the separate loops' values.
void limitSpectrumToReference(int bins, float* spectrum, const float* reference, float factor) {
    acrossWidths(bins, wide::limitToReferenceLanes<Lanes8>, base::limitToReferenceLanes<Lanes4>,
                 base::limitToReferenceLanes<Lanes1>, spectrum, reference, factor);
}

void spectralLimitToReference(float* work, int length, const float* signal, const float* reference,
                              float* result, const float* window, float factor) {
    constexpr int kFrame = 256;
    constexpr int kHop = 128;
    if (length < kFrame) {
        std::memmove(result, signal, sizeof(float) * static_cast<unsigned>(std::max(length, 0)));
        return;
    }
    const platform::FftSpec* plan = platform::fftSpec(8);
    const float g = platform::fftInverseScale(plan);
    float* s = work;
    // The packed spectrum has 129 complex bins, 258 floats, so a frame needs more room than its
    // 256 samples. A spacing of 272 floats (1,088 bytes) keeps this second frame 64-byte aligned
    // too.
    float* r = work + 272;
    for (int p = 0; p + kFrame <= length; p += kHop) {
        // The block's outer edges have no neighbouring frame to overlap with, so they are not
        // faded. With 512 samples the frames start at 0, 128 and 256: the first has no head fade,
        // the last no tail fade.
        const bool head = p >= 1;
        const bool tail = p < length - kFrame;
        copyWithEdgeWindows(s, signal + p, kFrame, kHop, head, tail, window);
        copyWithEdgeWindows(r, reference + p, kFrame, kHop, head, tail, window);
        platform::fftForwardInPlace(plan, s, nullptr);
        platform::fftForwardInPlace(plan, r, nullptr);
        limitSpectrumToReference(kFrame / 2 + 1, s, r, factor);
        // The frame is scaled as it is added in.
        const float* t = platform::fftInverseUnscaled(plan, s, nullptr);
        clipper::overlapAddScaled(t, g, result + p, kFrame, kHop, head, tail, window);
    }
}
