// The bass harmonics block: its derived quantities, the per-call frame and
// the classic variant (the Immersive Bass channel is VirezizudeduImmersive.cpp).
#include "dsp/Virezizudedu.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/SaturatedSine.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace {

using saturation::kHalfPi;

/// A tracker value that overflowed or is not a number restarts at 1.
float sane(float v) {
    if (!(v > -4e27f && v < 4e27f)) {
        return 1.0f;
    }
    return std::max(v, -3.9e27f);
}

/// The saturation of samples [0, count): each stands on its own, so the
/// quotients and products go four at a time and the sines one by one, every
/// value as the plain loop computes it (std::clamp(v, lo, hi) is
/// min(hi, max(lo, v)) with v winning a NaN, as minps and maxps give it with
/// v second). Returns the samples done, a multiple of four.
int saturateSse2(float* y, const float* a, const float* thresholds, int count, float gain,
                 float knee) {
    const __m128 lo = _mm_set1_ps(-kHalfPi), hi = _mm_set1_ps(kHalfPi), one = _mm_set1_ps(1.0f);
    const __m128 g = _mm_set1_ps(gain), k = _mm_set1_ps(knee);
    const int done = count & ~3;
    for (int i = 0; i < done; i += 4) {
        const __m128 theta = _mm_loadu_ps(thresholds + i), level = _mm_loadu_ps(a + i);
        const __m128 z = saturation::sine(_mm_min_ps(hi, _mm_max_ps(lo, _mm_div_ps(level, theta))));
        const __m128 shaped = _mm_sub_ps(
            _mm_div_ps(_mm_mul_ps(theta, z), _mm_mul_ps(k, level)), one);
        _mm_storeu_ps(y + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(y + i), g), shaped));
    }
    return done;
}

} // namespace

void Virezizudedu::ramp(float* bins, int from, int to, float cutoff, float slope) {
    int k = std::max(from, 0);
    if (vectorPaths()) {
        // Two bins a register, each gain as the plain loop computes it
        // (std::max(0, v) is maxps(v, 0): a NaN gives 0).
        const __m128 one = _mm_set1_ps(1.0f), c = _mm_set1_ps(cutoff), s = _mm_set1_ps(slope);
        const __m128 zero = _mm_setzero_ps(), two = _mm_set1_ps(2.0f);
        __m128 index = _mm_setr_ps(static_cast<float>(k), static_cast<float>(k),
                                   static_cast<float>(k + 1), static_cast<float>(k + 1));
        for (; k + 1 <= to && k + 1 < (1 << 24); k += 2) {
            const __m128 g = _mm_max_ps(_mm_add_ps(one, _mm_mul_ps(_mm_sub_ps(index, c), s)), zero);
            _mm_storeu_ps(bins + 2 * k, _mm_mul_ps(_mm_loadu_ps(bins + 2 * k), g));
            index = _mm_add_ps(index, two);
        }
    }
    for (; k <= to; ++k) {
        const float g = std::max(0.0f, 1.0f + (static_cast<float>(k) - cutoff) * slope);
        bins[2 * k] *= g;
        bins[2 * k + 1] *= g;
    }
}

Virezizudedu::Virezizudedu(int immersive, const VirezizudeduSettings* s)
    : classic(immersive ? 0 : 1), settings(s) {
    Virezizudedu::reset();
}

void Virezizudedu::reset() {
    Audio::reset();
    for (int c = 0; c < 2; ++c) {
        display.valueA[c].set(0.0f);
        display.valueB[c].set(0.0f);
        envelope[c] = 1.0f;
        tracker[c] = 1.0f;
        std::fill(history[c], history[c] + kPlaneFloats, 0.0f);
    }
    meterGain = 1.0f;
}

Virezizudedu::Derived Virezizudedu::derive(const OverlapFrame& frame) const {
    const VirezizudeduSettings& s = *settings;
    const float n = static_cast<float>(frame.length);
    const float rate = frame.sampleRate;
    const float r1 = std::max(rate, 1.0f);
    Derived q;
    q.f0 = std::max(s.inputLowpassHz * n / r1, 0.1f);
    q.f1 = std::max(s.outputLowpassHz * n / r1, 0.1f);
    q.k0 = std::max(s.outputHighpassHz * n / r1, 1.0f);
    const float b1 = std::max(std::pow(2.0f, -s.inputLowpassSlope / 6.0f), 1e-6f);
    const float x = std::pow(b1, -1.0f / q.f0);
    q.Q = x > 2.0f ? 0.0f : 2.0f - x;
    q.P = std::pow(q.Q, 2.0f / 3.0f);
    const float b2 = std::max(std::pow(2.0f, -s.outputLowpassSlope / 6.0f), 1e-6f);
    q.s1 = std::max(1.0f - std::pow(b2, -1.0f / q.f1), -1.0f);
    q.look = static_cast<int>(rate * 0.001f * s.lookaheadMs + 0.5f);
    q.d = std::max(s.softness, 0.01f);
    q.K = std::max(std::sin(std::min(1.0f / q.d, kHalfPi)) * q.d, 1e-10f);
    q.G = s.softness * s.softness * 6.25f * s.strength * s.levelScale;
    const int half = frame.length / 2;
    q.i0 = static_cast<int>(std::floor(q.f0));
    q.c0 = std::min(half, q.i0);
    q.i1 = static_cast<int>(std::floor(std::min(q.f0 * (1.0f + q.P / 2.0f), static_cast<float>(half))));
    q.r = q.P == 0.0f ? 1.0f
                      : std::clamp((q.f0 * (1.0f + q.P) - static_cast<float>(q.i1)) / (q.P * q.f0),
                                   0.0f, 1.0f);
    q.i2 = static_cast<int>(std::floor(q.f1));
    return q;
}

void Virezizudedu::process(const FftBuffers& fft, const OverlapFrame& frame, float* samples,
                           int channels, std::uint8_t* channelOrderToggle, int role) {
    bindFftBuffers(fft);
    setFrameGeometry(frame);
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    ScratchPool* pool = frame.pool;
    float* level = claim_ss(pool);
    float* work = claim_ss(pool);
    float* fundamentals = nullptr;
    float* state = nullptr;
    const bool immersive = !classic;
    if (immersive && settings && settings->cleanupAmount > 0.0f) {
        fundamentals = claim_ss(pool);
        state = claim_ss(pool);
    }
    const bool wantsCleanup = immersive && settings && settings->cleanupAmount > 0.0f;
    const bool buffers = level && work && (!wantsCleanup || (fundamentals && state));
    const bool cleanup = wantsCleanup && buffers && (role == 2 || role == 3);
    const bool runs = buffers && settings && spec && frame.windows && frame.length <= 4096;
    if (!runs) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
    }
    const Derived q = runs ? derive(frame) : Derived{};
    forEachPlane(samples, runs ? channels : 0, channelOrderToggle, [&](float* x, int c) {
        float* w = work + c * kPlaneFloats;
        platform::fftForward(spec, x, w, fftWork);
        if (classic) {
            classicChannel(q, frame, x, w, level, level + kPlaneFloats, c);
        } else {
            immersiveChannel(q, frame, x, w, fundamentals ? fundamentals + c * kPlaneFloats : nullptr,
                             state ? state + c * kPlaneFloats : nullptr, cleanup, c);
        }
    });
    if (state)
        release_ss(pool, state);
    if (fundamentals)
        release_ss(pool, fundamentals);
    if (level)
        release_ss(pool, level);
    if (work)
        release_ss(pool, work);
}

void Virezizudedu::classicChannel(const Derived& q, const OverlapFrame& frame, float* x, float* w,
                                  float* a, float* thresholds, int c) {
    const int n = frame.length;
    const int half = n / 2;
    const int overlapLength = frame.overlap;
    const int tail = frame.normOverlap;
    const int hop = n - overlapLength;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const OverlapWindows& windows = *frame.windows;
    const float* wa = windows.crossfadeWindow();
    const float* wb = windows.alternateFlooredInverse();
    const float* wc = windows.heavyOverlapWindow();

    // The band below the input cut-off.
    ramp(w, q.i0 + 1, half, q.f0, q.P - 1.0f);
    platform::fftInverseInPlace(spec, w, fftWork);
    float* y = w;

    float e = sane(envelope[c]);
    float t = sane(tracker[c]);
    float* h = history[c];

    // The level signal: the overlap-added windowed band. Each sample stands
    // on its own (the history is read ahead of where it is written), so the
    // vector form takes four at a time, every value as the plain loop does;
    // the plain loop finishes what is left of each range.
    const bool vector = vectorPaths();
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f);
    if (frame.wideOverlap) {
        const int m = std::min(std::max(overlapLength, hop), n);
        auto run = [&](int from, int to, bool carried) {
            int i = from;
            if (vector) {
                for (; i + 4 <= to; i += 4) {
                    const __m128 v = _mm_add_ps(
                        _mm_mul_ps(_mm_loadu_ps(wa + i), _mm_loadu_ps(y + i)),
                        carried ? _mm_loadu_ps(h + i + hop) : _mm_setzero_ps());
                    _mm_storeu_ps(h + i, v);
                    _mm_storeu_ps(a + i, _mm_add_ps(_mm_andnot_ps(sign, _mm_mul_ps(v, _mm_loadu_ps(wc + i))), one));
                }
            }
            for (; i < to; ++i) {
                h[i] = wa[i] * y[i] + (carried ? h[i + hop] : 0.0f);
                a[i] = std::fabs(h[i] * wc[i]) + 1.0f;
            }
        };
        run(0, m, true);
        run(m, n, false);
    } else {
        const int o = std::min(overlapLength, n);
        int i = 0;
        if (vector) {
            for (; i + 4 <= o; i += 4) {
                const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(wa + i), _mm_loadu_ps(y + i)),
                                            _mm_loadu_ps(h + i + hop));
                _mm_storeu_ps(a + i, _mm_add_ps(_mm_andnot_ps(sign, v), one));
            }
        }
        for (; i < o; ++i) {
            a[i] = std::fabs(wa[i] * y[i] + h[i + hop]) + 1.0f;
        }
        if (vector) {
            for (; i + 4 <= n; i += 4) {
                const __m128 v = _mm_loadu_ps(y + i);
                _mm_storeu_ps(h + i, _mm_mul_ps(_mm_loadu_ps(wa + i), v));
                _mm_storeu_ps(a + i, _mm_add_ps(_mm_andnot_ps(sign, _mm_mul_ps(_mm_loadu_ps(wb + i), v)), one));
            }
        }
        for (; i < n; ++i) {
            h[i] = wa[i] * y[i];
            a[i] = std::fabs(wb[i] * y[i]) + 1.0f;
        }
    }

    // Sine saturation against a threshold that follows the level with a
    // look-ahead; y becomes what the saturation changes. The thresholds are
    // a recurrence and come first; the saturation of each sample then stands
    // on its own.
    auto follow = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const int j = std::min(q.look + i, n - 1);
            e = std::max(std::fabs(a[j]), 0.9999f * e);
            const float ratio = std::max(a[i] / std::max(e, 1.0f), 0.001f);
            const float u = 0.0001f / ratio;
            t = (1.0f - u) * t + u * e;
            thresholds[i] = std::max(t * q.d, 0.0001f);
        }
    };
    const int stored = std::max(0, n - tail);
    follow(0, stored);
    envelope[c] = e;
    tracker[c] = t;
    // The tail is processed again, from the stored state, in the next frame.
    follow(stored, n);
    const int saturated = vectorPaths() ? saturateSse2(y, a, thresholds, n, q.G, q.K) : 0;
    for (int i = saturated; i < n; ++i) {
        const float theta = thresholds[i];
        const float z = std::clamp(a[i] / theta, -kHalfPi, kHalfPi);
        y[i] = y[i] * q.G * (theta * saturation::sine(z) / (q.K * a[i]) - 1.0f);
    }

    platform::fftForwardInPlace(spec, w, fftWork);
    ramp(w, q.i2 + 1, half - 1, q.f1, q.s1);
    platform::fftInverseInPlace(spec, w, fftWork);

    float ein = 0.0f, eout = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float in = x[i];
        const float out = in + w[i];
        x[i] = out;
        ein += in * in;
        eout += out * out;
    }
    const float inv = 1.0f / static_cast<float>(n);
    display.valueA[c].set(std::max(display.valueA[c].get(), std::sqrt(ein * inv) / 65536.0f));
    display.valueB[c].set(std::max(display.valueB[c].get(), std::sqrt(eout * inv) / 65536.0f));
}
