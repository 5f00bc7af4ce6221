#include "dsp/StereoBoost2.h"

#include "dsp/FftBuffers.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;

struct ModeConstants {
    float decay;
    float carry;
    float multiplier;
};
constexpr ModeConstants kModes[2] = {{0.5f, 0.0f, 1.0f}, {0.75f, 1.0f, 1.2f}};

inline float binPower(const float* s, int k) {
    return s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
}

inline float pairPower(const float* s, int k, bool perChannel) {
    const float l = binPower(s, k);
    const float r = binPower(s + kPlane, k);
    return perChannel ? std::max(l, r) : l + r;
}

// Four bins at a time with the scalar operations in their order (maxps
// picks as std::max does with its arguments swapped): the same floats.
inline __m128 binPower4(const float* s, int k) {
    const __m128 a = _mm_loadu_ps(s + 2 * k);
    const __m128 b = _mm_loadu_ps(s + 2 * k + 4);
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
}

inline __m128 pairPower4(const float* s, int k, bool perChannel) {
    const __m128 l = binPower4(s, k);
    const __m128 r = binPower4(s + kPlane, k);
    return perChannel ? _mm_max_ps(r, l) : _mm_add_ps(l, r);
}

/// Bins k .. k + 3 of one plane scaled by their gains.
inline void scaleBins4(float* s, int k, __m128 g) {
    _mm_storeu_ps(s + 2 * k, _mm_mul_ps(_mm_loadu_ps(s + 2 * k), _mm_unpacklo_ps(g, g)));
    _mm_storeu_ps(s + 2 * k + 4, _mm_mul_ps(_mm_loadu_ps(s + 2 * k + 4), _mm_unpackhi_ps(g, g)));
}

} // namespace

StereoBoost2::StereoBoost2() {
    setFftGeometry(8);
    std::memset(windowTables, 0, sizeof windowTables);
    std::memset(envelope, 0, sizeof envelope);
}

void StereoBoost2::reset() {
    Audio::reset();
    mode = 0;
    limiterOn = 0;
}

void StereoBoost2::limitSpectrum(const float* reference, float* processed, bool perChannel) {
    const ModeConstants& mc = kModes[mode ? 1 : 0];
    constexpr int K = kHalf;
    float a[K];
    static_assert(K % 4 == 0);
    const bool vector = vectorPaths();
    const __m128 tiny = _mm_set1_ps(1e-9f);
    if (vector) {
        for (int k = 0; k < K; k += 4) {
            _mm_storeu_ps(a + k,
                          _mm_add_ps(_mm_sqrt_ps(pairPower4(reference, k, perChannel)), tiny));
        }
    } else {
        for (int k = 0; k < K; ++k) {
            a[k] = std::sqrt(pairPower(reference, k, perChannel)) + 1e-9f;
        }
    }
    // Forward, then backward: each bin may reach a louder neighbour's level
    // falling by the decay per bin.
    float e = 0.0f;
    float c = 0.0f;
    for (int k = 0; k < K; ++k) {
        e = std::max({e * mc.decay, c, a[k]});
        envelope[k] = e;
        c = a[k] * mc.carry;
    }
    float b = envelope[K - 1];
    c = a[K - 1] * mc.carry;
    for (int k = K - 1; k >= 0; --k) {
        const float f = envelope[k];
        b = std::max({b * mc.decay, c, f});
        envelope[k] = b;
        c = f * mc.carry;
    }
    envelope[0] *= 100.0f; // the lowest bins are hardly limited
    envelope[1] *= 8.0f;
    envelope[2] *= 2.0f;
    if (vector) {
        const __m128 multiplier = _mm_set1_ps(mc.multiplier), one = _mm_set1_ps(1.0f);
        for (int k = 0; k < K; k += 4) {
            const __m128 limit = _mm_mul_ps(_mm_loadu_ps(envelope + k), multiplier);
            const __m128 q = _mm_add_ps(_mm_sqrt_ps(pairPower4(processed, k, perChannel)), tiny);
            const __m128 g = _mm_min_ps(one, _mm_div_ps(limit, q));
            scaleBins4(processed, k, g);
            scaleBins4(processed + kPlane, k, g);
        }
        return;
    }
    for (int k = 0; k < K; ++k) {
        const float limit = envelope[k] * mc.multiplier;
        const float q = std::sqrt(pairPower(processed, k, perChannel)) + 1e-9f;
        const float g = std::min(limit / q, 1.0f);
        processed[2 * k] *= g;
        processed[2 * k + 1] *= g;
        processed[kPlane + 2 * k] *= g;
        processed[kPlane + 2 * k + 1] *= g;
    }
}

void StereoBoost2::process(const FftBuffers& fft, ScratchPool* pool, float* samples,
                           const float* reference, int order, int leadingOverlap,
                           int trailingOverlap, bool perChannel) {
    bindFftBuffers(fft);
    if (order < 8 || order > 12 || !samples || !reference) {
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(8);
    float* out = claim_ss(pool);
    if (windowsPending) {
        for (int n = 1; n <= 11; ++n) {
            const int size = 1 << n;
            for (int i = 0; i < size; ++i) {
                const double arg = M_PI * i * (2.0 / size) - M_PI / 2.0;
                const double v = 0.5 + 0.5 * std::sin(arg);
                windowTables[n][i] = i == 0 ? 0.0f : static_cast<float>(std::sqrt(std::max(v, 0.0)));
            }
        }
        windowsPending = 0;
    }
    float* x = claim_ss(pool);
    float* y = claim_ss(pool);
    if (!out || !x || !y || !spec || !fftWork) {
        for (float* p : {y, x, out}) {
            if (p) {
                release_ss(pool, p);
            }
        }
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const int length = 1 << order;
    const int frames = (length - kFrame) / kHalf + 1;
    const float* w = windowTables[8];
    for (int j = 0; j < frames; ++j) {
        const int s = j * kHalf;
        const bool first = j == 0;
        const bool last = j == frames - 1;
        for (int c = 0; c < 2; ++c) {
            const float* in = samples + c * kPlane + s;
            const float* ref = reference + c * kPlane + s;
            float* xc = x + c * kPlane;
            float* yc = y + c * kPlane;
            for (int i = 0; i < kFrame; ++i) {
                const bool plain = i < kHalf ? first : last;
                const float wi = plain ? 1.0f : w[i];
                xc[i] = in[i] * wi;
                yc[i] = ref[i] * wi;
            }
            platform::fftForwardInPlace(spec, xc, fftWork);
            platform::fftForwardInPlace(spec, yc, fftWork);
            xc[kFrame] = xc[kFrame + 1] = 0.0f; // the Nyquist bin
            yc[kFrame] = yc[kFrame + 1] = 0.0f;
        }
        if (limiterOn) {
            limitSpectrum(y, x, perChannel);
        }
        for (int c = 0; c < 2; ++c) {
            float* xc = x + c * kPlane;
            float* o = out + c * kPlane + s;
            platform::fftInverseInPlace(spec, xc, fftWork);
            for (int i = 0; i < kHalf; ++i) {
                o[i] = first ? xc[i] : o[i] + xc[i] * w[i];
            }
            for (int i = kHalf; i < kFrame; ++i) {
                o[i] = last ? xc[i] : xc[i] * w[i];
            }
        }
    }
    // The block's edges blend into the unlimited block.
    auto fadeLength = [](int overlap) { return overlap < 10 ? 1 : std::min(overlap / 10, 128); };
    const int lead = fadeLength(leadingOverlap);
    const int trail = fadeLength(trailingOverlap);
    for (int c = 0; c < 2; ++c) {
        float* o = out + c * kPlane;
        const float* in = samples + c * kPlane;
        for (int i = 0; i < lead; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(lead);
            o[i] = o[i] * t + in[i] * (1.0f - t);
        }
        for (int k = 0; k < trail; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(trail);
            const int i = length - 1 - k;
            o[i] = o[i] * t + in[i] * (1.0f - t);
        }
    }
    release_ss(pool, y);
    release_ss(pool, x);
    for (int c = 0; c < 2; ++c) {
        std::memcpy(samples + c * kPlane, out + c * kPlane, sizeof(float) * length);
    }
    release_ss(pool, out);
}
