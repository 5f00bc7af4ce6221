// The bass harmonics block: its derived quantities, the per-call frame and
// the classic variant (the Immersive Bass channel is VirezizudeduImmersive.cpp).
#include "dsp/Virezizudedu.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfPi = 1.5707964f;

/// A tracker value that overflowed or is not a number restarts at 1.
float sane(float v) {
    if (!(v > -4e27f && v < 4e27f)) {
        return 1.0f;
    }
    return std::max(v, -3.9e27f);
}

} // namespace

void Virezizudedu::ramp(float* bins, int from, int to, float cutoff, float slope) {
    for (int k = std::max(from, 0); k <= to; ++k) {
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

    // The level signal: the overlap-added windowed band.
    if (frame.wideOverlap) {
        const int m = std::max(overlapLength, hop);
        for (int i = 0; i < n; ++i) {
            h[i] = wa[i] * y[i] + (i < m ? h[i + hop] : 0.0f);
            a[i] = std::fabs(h[i] * wc[i]) + 1.0f;
        }
    } else {
        for (int i = 0; i < overlapLength; ++i) {
            a[i] = std::fabs(wa[i] * y[i] + h[i + hop]) + 1.0f;
        }
        for (int i = overlapLength; i < n; ++i) {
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
    for (int i = 0; i < n; ++i) {
        const float theta = thresholds[i];
        const float z = std::clamp(a[i] / theta, -kHalfPi, kHalfPi);
        y[i] = y[i] * q.G * (theta * std::sin(z) / (q.K * a[i]) - 1.0f);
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
