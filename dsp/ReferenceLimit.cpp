#include "dsp/ReferenceLimit.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/DeclipBins.h"
#include "dsp/FrameHelpers.h"
#include "platform/Fft.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The clip primitives' bin magnitudes, which every width gives as the plain
// path does.
void binMagnitudes(const float* s, int bins, float* m) {
    clipper::chosen::binMagnitudes(s, bins, m);
}

void scaleBins(float* s, int bins, const float* f) {
    int k = 0;
    for (; k + 4 <= bins; k += 4) {
        const __m128 g = _mm_loadu_ps(f + k);
        _mm_storeu_ps(s + 2 * k, _mm_mul_ps(_mm_loadu_ps(s + 2 * k), _mm_unpacklo_ps(g, g)));
        _mm_storeu_ps(s + 2 * k + 4,
                      _mm_mul_ps(_mm_loadu_ps(s + 2 * k + 4), _mm_unpackhi_ps(g, g)));
    }
    for (; k < bins; ++k) {
        s[2 * k] *= f[k];
        s[2 * k + 1] *= f[k];
    }
}

namespace {

/// The bins of limitSpectrumToReference eight at a time while eight whole
/// bins remain, with the four-bin loop's operations lane by lane; returns
/// the bins done.
LUMIVOX_AVX2 int limitSpectrumToReferenceAvx2(int bins, float* spectrum, const float* reference,
                                              float factor) {
    const __m256 tiny = _mm256_set1_ps(1e-8f), f = _mm256_set1_ps(factor);
    const __m256 one = _mm256_set1_ps(1.0f);
    int k = 0;
    for (; k + 8 <= bins; k += 8) {
        const EightBins s = loadEightBins(spectrum + 2 * k);
        const EightBins r = loadEightBins(reference + 2 * k);
        const __m256 m = _mm256_add_ps(_mm256_sqrt_ps(s.power()), tiny);
        const __m256 mr = _mm256_add_ps(_mm256_sqrt_ps(r.power()), tiny);
        storeScaledBins(spectrum + 2 * k, s,
                        _mm256_min_ps(one, _mm256_div_ps(_mm256_mul_ps(mr, f), m)));
    }
    return k;
}

} // namespace

// In one pass, four bins at a time (eight with AVX2): each bin's gain is the
// plain std::min(g, 1.0f), which keeps g when it is not a number, as
// _mm_min_ps(1, g) does; the magnitudes, sums, product and quotient are
// the plain operations' correctly rounded values.
void limitSpectrumToReference(int bins, float* spectrum, const float* reference, float factor) {
    const __m128 tiny = _mm_set1_ps(1e-8f), f = _mm_set1_ps(factor), one = _mm_set1_ps(1.0f);
    int k = avx2Paths() ? limitSpectrumToReferenceAvx2(bins, spectrum, reference, factor) : 0;
    for (; k + 4 <= bins; k += 4) {
        const FourBins s = loadFourBins(spectrum + 2 * k);
        const FourBins r = loadFourBins(reference + 2 * k);
        const __m128 m = _mm_add_ps(_mm_sqrt_ps(s.power()), tiny);
        const __m128 mr = _mm_add_ps(_mm_sqrt_ps(r.power()), tiny);
        storeScaledBins(spectrum + 2 * k, s, _mm_min_ps(one, _mm_div_ps(_mm_mul_ps(mr, f), m)));
    }
    for (; k < bins; ++k) {
        float* b = spectrum + 2 * k;
        const float* c = reference + 2 * k;
        const float m = std::sqrt(b[0] * b[0] + b[1] * b[1]);
        const float mr = std::sqrt(c[0] * c[0] + c[1] * c[1]);
        const float g = std::min((mr + 1e-8f) * factor / (m + 1e-8f), 1.0f);
        b[0] *= g;
        b[1] *= g;
    }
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
    float* r = work + 272;
    for (int p = 0; p + kFrame <= length; p += kHop) {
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
