#include "dsp/DeReverb.h"

#include "dsp/DeclipBins.h"
#include "dsp/FrameHelpers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/VectorPaths.h"
#include "dsp/WindowMakers.h"
#include "platform/Fft.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/// subtractEnvelope's bins from `k` eight at a time while they fit below
/// `bins`, the four-bin loop's operations lane for lane; returns the first
/// bin left.
template <bool scaleBins>
LUMIVOX_AVX2 int subtractEnvelopeEightBins(float* s, int k, int bins, float* envelope,
                                           float decay, float level) {
    const __m256 d = _mm256_set1_ps(decay), l = _mm256_set1_ps(level),
                 tiny = _mm256_set1_ps(1e-5f), zero = _mm256_setzero_ps();
    for (; k + 8 <= bins; k += 8) {
        const EightBins b = loadEightBins(s + 2 * k);
        const __m256 m = _mm256_sqrt_ps(b.power());
        const __m256 e = _mm256_max_ps(_mm256_mul_ps(m, l),
                                       _mm256_mul_ps(_mm256_loadu_ps(envelope + k), d));
        _mm256_storeu_ps(envelope + k, e);
        if constexpr (scaleBins) {
            const __m256 above = _mm256_max_ps(zero, _mm256_sub_ps(m, e));
            storeScaledBins(s + 2 * k, b,
                            _mm256_div_ps(_mm256_add_ps(above, tiny), _mm256_add_ps(m, tiny)));
        }
    }
    return k;
}

/// The spectral subtraction on bins 0 .. last of a packed spectrum, in one
/// pass four bins at a time: each bin's magnitude, envelope, gain and
/// product are the separate magnitude, gain and scaling loops' values (the
/// maxima with std::max's operand order). With `scaleBins` false only the
/// envelope moves on and the bins are left as they are.
template <bool scaleBins = true>
void subtractEnvelope(float* s, int last, float* envelope, float decay, float level) {
    const __m128 d = _mm_set1_ps(decay), l = _mm_set1_ps(level), tiny = _mm_set1_ps(1e-5f),
                 zero = _mm_setzero_ps();
    const int bins = last + 1;
    int k = 0;
    if (avx2Paths())
        k = subtractEnvelopeEightBins<scaleBins>(s, k, bins, envelope, decay, level);
    for (; k + 4 <= bins; k += 4) {
        const FourBins b = loadFourBins(s + 2 * k);
        const __m128 m = _mm_sqrt_ps(b.power());
        const __m128 e = _mm_max_ps(_mm_mul_ps(m, l), _mm_mul_ps(_mm_loadu_ps(envelope + k), d));
        _mm_storeu_ps(envelope + k, e);
        if constexpr (scaleBins) {
            const __m128 above = _mm_max_ps(zero, _mm_sub_ps(m, e));
            storeScaledBins(s + 2 * k, b,
                            _mm_div_ps(_mm_add_ps(above, tiny), _mm_add_ps(m, tiny)));
        }
    }
    for (; k < bins; ++k) {
        float* bin = s + 2 * k;
        const float m = std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]);
        const float e = std::max(envelope[k] * decay, m * level);
        envelope[k] = e;
        if constexpr (scaleBins) {
            const float gain = (std::max(m - e, 0.0f) + 1e-5f) / (m + 1e-5f);
            bin[0] *= gain;
            bin[1] *= gain;
        }
    }
}

/// overlapAddStep's samples from `i` eight at a time while they fit below
/// `end`, added (`add`) or written, the four-lane loop's operations lane for
/// lane; returns the first sample left.
LUMIVOX_AVX2 int overlapAddEight(const float* t, float g, float* dst, int i, int end, bool add,
                                 const float* a, const float* b) {
    const __m256 gv = _mm256_set1_ps(g);
    for (; i + 8 <= end; i += 8) {
        const __m256 value = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_mul_ps(_mm256_loadu_ps(t + i), gv)),
            _mm256_loadu_ps(b + i));
        _mm256_storeu_ps(dst + i, add ? _mm256_add_ps(_mm256_loadu_ps(dst + i), value) : value);
    }
    return i;
}

/// windowTwice's samples from `i` eight at a time while they fit below `n`;
/// returns the first sample left.
LUMIVOX_AVX2 int windowTwiceEight(const float* x, const float* u, const float* w, float* out,
                                  int i, int n) {
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i),
                                                              _mm256_loadu_ps(u + i)),
                                                _mm256_loadu_ps(w + i)));
    return i;
}

/// One 512-point step's overlap-add: dst[i] (+)= a[i] × (t[i] × g) × b[i],
/// t the step's inverse transform before its scale g; the first 3/4 of the
/// step are added unless it is the first, the rest written. Four samples at
/// a time, the plain product's order.
void overlapAddStep(const float* t, float g, float* dst, int length, bool firstStep,
                    const float* a, const float* b) {
    const bool wide = avx2Paths();
    const int q = firstStep ? 0 : (3 * length) / 4;
    const __m128 gv = _mm_set1_ps(g);
    const auto value = [&](int i) {
        return _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(a + i), _mm_mul_ps(_mm_loadu_ps(t + i), gv)),
                          _mm_loadu_ps(b + i));
    };
    int i = 0;
    if (wide)
        i = overlapAddEight(t, g, dst, i, q, true, a, b);
    for (; i + 4 <= q; i += 4)
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), value(i)));
    for (; i < q; ++i)
        dst[i] += a[i] * (t[i] * g) * b[i];
    if (wide)
        i = overlapAddEight(t, g, dst, i, length, false, a, b);
    for (; i + 4 <= length; i += 4)
        _mm_storeu_ps(dst + i, value(i));
    for (; i < length; ++i)
        dst[i] = a[i] * (t[i] * g) * b[i];
}

/// out[i] = x[i] × u[i] × w[i], four samples at a time.
void windowTwice(const float* x, const float* u, const float* w, float* out, int n) {
    int i = 0;
    if (avx2Paths())
        i = windowTwiceEight(x, u, w, out, i, n);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(u + i)),
                                          _mm_loadu_ps(w + i)));
    for (; i < n; ++i)
        out[i] = x[i] * u[i] * w[i];
}

} // namespace

DeReverb::DeReverb(const DeReverbSettings* s) : settings(s) {
    setFftGeometry(12);
    std::memset(subWindow, 0, sizeof(subWindow));
    reset();
}

void DeReverb::reset() {
    Audio::reset();
    std::memset(subEnvelope, 0, sizeof(subEnvelope));
    std::memset(frameEnvelope, 0, sizeof(frameEnvelope));
    windowLength = -1;
}

float DeReverb::decay(float rate, float samples) const {
    const float t = settings ? settings->dropTime : 300.0f;
    return std::exp2(-999.99994f / (rate / samples * t));
}

void DeReverb::process(FftBuffers& /*fft*/, const OverlapFrame& frame, float* spectrumBuffer,
                       float* planes, int channels, std::uint8_t* channelOrderToggle,
                       DeReverbClipper* clipper) {
    if (windowLength != kSubLength) {
        makeCrossfadeWindow(subWindow, kSubLength, 256, false);
        for (float& w : subWindow)
            w = std::sqrt(w);
        windowLength = kSubLength;
    }
    channels = std::clamp(channels, 0, 2);
    const int order = frame.order;
    const int n = 1 << std::clamp(order, 1, 12);
    const bool longFrame = order >= 10;
    const float level = settings ? settings->reverbLevel : 0.0f;
    const float rate = frame.sampleRate > 0.0f ? frame.sampleRate : 48000.0f;
    float *A = nullptr, *B = nullptr, *C = nullptr;
    if (longFrame) {
        A = claim_ss(frame.pool);
        B = A ? claim_ss(frame.pool) : nullptr;
        C = B ? claim_ss(frame.pool) : nullptr;
    }
    const OverlapWindows* windows = frame.windows;
    if (!planes || order < 1 || order > 12 || !spectrumBuffer ||
        (longFrame && (!C || !windows || !windows->table(4) || frame.length < n))) {
        for (float* b : {B, A})
            if (b)
                release_ss(frame.pool, b);
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        if (channelOrderToggle)
            *channelOrderToggle = *channelOrderToggle ? 0 : 1;
        return;
    }
    const platform::FftSpec* full = platform::fftSpec(order);
    const float frameDecay = decay(rate, static_cast<float>(std::max<std::uint32_t>(frame.hop, 1)));
    forEachPlane(planes, channels, channelOrderToggle, [&](float* x, int c) {
        if (!longFrame) {
            platform::fftForwardInPlace(full, x, nullptr);
            subtractEnvelope(x, n / 2, frameEnvelope[c], frameDecay, level);
            platform::fftInverseInPlace(full, x, nullptr);
            return;
        }
        // The whole frame: the clipper's reference. Without a clipper
        // nothing reads it, and only its envelope is carried on.
        float* whole = C + c * kPlaneFloats;
        std::memcpy(whole, x, sizeof(float) * static_cast<unsigned>(n));
        platform::fftForwardInPlace(full, whole, nullptr);
        if (clipper) {
            subtractEnvelope(whole, n / 2, frameEnvelope[c], frameDecay, level);
            platform::fftInverseInPlace(full, whole, nullptr);
        } else {
            subtractEnvelope<false>(whole, n / 2, frameEnvelope[c], frameDecay, level);
        }

        // 512-point steps of 128 samples with the envelope carried from the
        // step the previous frame saved.
        const platform::FftSpec* sub = platform::fftSpec(9);
        const float subScale = platform::fftInverseScale(sub);
        const float stepDecay = decay(rate, static_cast<float>(kSubStep));
        const float* undo = windows->tailFadeWindow();
        const float* a = windows->outputWindow();
        float* envelope = B + c * kPlaneFloats;
        float* out = A + c * kPlaneFloats;
        std::memcpy(envelope, subEnvelope[c], sizeof(subEnvelope[c]));
        // The next frame starts one hop on: its first step is the first
        // here that reaches that point, whose starting state is saved.
        const int hop = static_cast<int>(frame.hop);
        bool saved = false;
        for (int p = 0; p <= n - kSubLength; p += kSubStep) {
            if (!saved && p + 64 >= hop) {
                std::memcpy(subEnvelope[c], envelope, sizeof(subEnvelope[c]));
                saved = true;
            }
            windowTwice(x + p, undo + p, subWindow, spectrumBuffer, kSubLength);
            platform::fftForwardInPlace(sub, spectrumBuffer, nullptr);
            subtractEnvelope(spectrumBuffer, kSubLength / 2, envelope, stepDecay, level);
            // The step is scaled as it is added in.
            const float* t = platform::fftInverseUnscaled(sub, spectrumBuffer, nullptr);
            overlapAddStep(t, subScale, out + p, kSubLength, p == 0, subWindow, a + p);
        }
        if (!saved)
            std::memcpy(subEnvelope[c], envelope, sizeof(subEnvelope[c]));
        // The frame's ends have fewer overlapping steps than its middle.
        const float* w = subWindow;
        for (int i = 0; i < 3 * kSubStep && i < n / 2; ++i) {
            float sum = w[i] * w[i];
            if (i >= 128)
                sum += w[i - 128] * w[i - 128];
            if (i >= 256)
                sum += w[i - 256] * w[i - 256];
            const float f = 2.0f / sum;
            out[i] *= f;
            out[n - 1 - i] *= f;
        }
        for (int i = 0; i < n; ++i)
            x[i] = 0.5f * out[i];
    });
    if (longFrame) {
        if (clipper)
            clipper->clipSignal(order, spectrumBuffer, planes, C, channels);
        release_ss(frame.pool, C);
        release_ss(frame.pool, B);
        release_ss(frame.pool, A);
    }
}
