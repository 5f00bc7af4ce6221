#include "dsp/FrameHelpers.h"

#include "dsp/Audio.h"
#include "dsp/VectorPaths.h"

#include <type_traits>

#include <emmintrin.h>

#define LANES_LOOPS_HEADER "dsp/FrameHelpersLoops.h"
#include "dsp/LaneLoops.h"

void deinterleaveStereo(const float* in, float* left, float* right, int frames) {
    base::splitSamples<Lanes1>(0, frames, in, left, right);
}

void deinterleaveStereoSse2(const float* in, float* left, float* right, int frames) {
    base::splitSamples<Lanes4>(0, frames, in, left, right);
}

void interleaveStereo(const float* left, const float* right, float* out, int frames) {
    base::mergeSamples<Lanes1>(0, frames, left, right, out);
}

void interleaveStereoSse2(const float* left, const float* right, float* out, int frames) {
    base::mergeSamples<Lanes4>(0, frames, left, right, out);
}

void interleaveSpectra(const float* left, const float* right, float* out, int n) {
    const int bins = n / 2 + 1;
    for (int k = 0; k < bins; ++k) {
        out[4 * k] = left[2 * k];
        out[4 * k + 1] = left[2 * k + 1];
        out[4 * k + 2] = right[2 * k];
        out[4 * k + 3] = right[2 * k + 1];
    }
}

// The spectrum movers move a bin's two floats as one unit between the
// layouts (a 64-bit half of a vector at a time); a lane type holds floats, not
// bins, and its one-lane plain form could not hold a bin, so they keep their
// own SSE2 forms.
void interleaveSpectraSse2(const float* left, const float* right, float* out, int n) {
    const int pairs = n / 4 + 1;
    for (int p = 0; p < pairs; ++p) {
        const __m128 l = _mm_load_ps(left + 4 * p);  // Lr0 Li0 Lr1 Li1
        const __m128 r = _mm_load_ps(right + 4 * p); // Rr0 Ri0 Rr1 Ri1
        _mm_store_ps(out + 8 * p, _mm_movelh_ps(l, r));
        _mm_store_ps(out + 8 * p + 4, _mm_movehl_ps(r, l));
    }
}

void deinterleaveSpectra(const float* in, float* left, float* right, int n) {
    const int bins = n / 2 + 1;
    for (int k = 0; k < bins; ++k) {
        left[2 * k] = in[4 * k];
        left[2 * k + 1] = in[4 * k + 1];
        right[2 * k] = in[4 * k + 2];
        right[2 * k + 1] = in[4 * k + 3];
    }
}

void deinterleaveSpectraSse2(const float* in, float* left, float* right, int n) {
    const int pairs = n / 4 + 1;
    for (int p = 0; p < pairs; ++p) {
        const __m128 a = _mm_load_ps(in + 8 * p);     // bin 2p:     Lr Li Rr Ri
        const __m128 b = _mm_load_ps(in + 8 * p + 4); // bin 2p + 1: Lr Li Rr Ri
        _mm_store_ps(left + 4 * p, _mm_movelh_ps(a, b));
        _mm_store_ps(right + 4 * p, _mm_movehl_ps(b, a));
    }
}

void splitSamples(const float* in, float* left, float* right, int frames) {
    lanewidths::acrossWidths(frames, wide::splitSamples<Lanes8>, base::splitSamples<Lanes4>,
                             base::splitSamples<Lanes1>, in, left, right);
}

void mergeSamples(const float* left, const float* right, float* out, int frames) {
    lanewidths::acrossWidths(frames, wide::mergeSamples<Lanes8>, base::mergeSamples<Lanes4>,
                             base::mergeSamples<Lanes1>, left, right, out);
}

void planarToInterleavedStereo(const float* planar, float* interleaved, int channels, int frames) {
    if (channels == 1) {
        for (int i = 0; i < frames; ++i) {
            interleaved[2 * i] = planar[i];
            interleaved[2 * i + 1] = planar[i];
        }
        return;
    }
    mergeSamples(planar, planar + Audio::kPlaneFloats, interleaved, frames);
}

void interleavedStereoToPlanar(const float* interleaved, float* planar, int channels, int frames) {
    if (channels == 1) {
        for (int i = 0; i < frames; ++i) {
            planar[i] = (interleaved[2 * i] + interleaved[2 * i + 1]) * 0.5f;
        }
        return;
    }
    splitSamples(interleaved, planar, planar + Audio::kPlaneFloats, frames);
}

namespace {

// The runs below take a vector of floats at a time. Each value is the one
// product or sum of the plain loop (no fused operations), so the results are
// the same; dst may be src itself, not a shifted copy of it.

/// A run over [0, count): eight lanes at a time where the AVX2 paths run,
/// then four, on the plain path too (the runs have always taken four floats
/// at a time there: a product of two NaNs keeps the sign it had), the rest
/// one by one.
template <class... A>
void acrossRun(int count, int (*eight)(int, int, A...), int (*four)(int, int, A...),
               int (*one)(int, int, A...), std::type_identity_t<A>... a) {
    if (count <= 0) {
        return;
    }
    int i = avx2Paths() ? eight(0, count, a...) : 0;
    i = four(i, count, a...);
    one(i, count, a...);
}

/// dst[i] = src[i] for i in [from, to).
void copyRun(float* dst, const float* src, int from, int to) {
    acrossRun(to - from, wide::copyFloats<Lanes8>, base::copyFloats<Lanes4>,
              base::copyFloats<Lanes1>, dst + from, src + from);
}

/// dst[i] = window[i] × src[i] for i in [from, to).
void windowRun(float* dst, const float* src, const float* window, int from, int to) {
    acrossRun(to - from, wide::windowFloats<Lanes8>, base::windowFloats<Lanes4>,
              base::windowFloats<Lanes1>, dst + from, src + from, window + from);
}

/// dst[i] += window[i] × src[i] for i in [from, to).
void addWindowedRun(float* dst, const float* src, const float* window, int from, int to) {
    acrossRun(to - from, wide::addWindowedFloats<Lanes8>, base::addWindowedFloats<Lanes4>,
              base::addWindowedFloats<Lanes1>, dst + from, src + from, window + from);
}

// The middle is copied; the tail, written last, is windowed on request.
void copyMiddleAndTail(float* dst, const float* src, int length, int edge, bool windowTail,
                       const float* window) {
    copyRun(dst, src, edge, length - edge);
    if (edge > 0) {
        const int from = length - edge < 0 ? 0 : length - edge;
        if (windowTail) {
            windowRun(dst, src, window, from, length);
        } else {
            copyRun(dst, src, from, length);
        }
    }
}

} // namespace

// An edge longer than the frame is clamped to the frame: the steps never touch
// a float outside the L given.
void copyWithEdgeWindows(float* dst, const float* src, int length, int edge, bool windowHead,
                         bool windowTail, const float* window) {
    const int head = edge < length ? edge : length;
    if (windowHead) {
        windowRun(dst, src, window, 0, head);
    } else {
        copyRun(dst, src, 0, head);
    }
    copyMiddleAndTail(dst, src, length, edge, windowTail, window);
}

void overlapAddWithEdgeWindows(const float* src, float* dst, int length, int edge, bool addHead,
                               bool windowTail, const float* window) {
    const int head = edge < length ? edge : length;
    if (addHead) {
        addWindowedRun(dst, src, window, 0, head);
    } else {
        copyRun(dst, src, 0, head);
    }
    copyMiddleAndTail(dst, src, length, edge, windowTail, window);
}

void overlapAddDoubleWindowed(const float* src, float* dst, int length, bool firstFrame,
                              const float* windowA, const float* windowB) {
    const int q = firstFrame ? 0 : (3 * length) / 4;
    for (int i = 0; i < q; ++i) {
        dst[i] += windowA[i] * src[i] * windowB[i];
    }
    for (int i = q; i < length; ++i) {
        dst[i] = windowA[i] * src[i] * windowB[i];
    }
}

void zeroPadSpectrum(int n, int factor, float* spectrum) {
    for (int i = n + 2; i < factor * n + 2; ++i) {
        spectrum[i] = 0.0f;
    }
}

void zeroPadSpectrumSse2(int n, int factor, float* spectrum) {
    const int from = n + 2, count = factor * n + 2 - from;
    base::zeroFloats<Lanes1>(base::zeroFloats<Lanes4>(0, count, spectrum + from), count,
                             spectrum + from);
}
