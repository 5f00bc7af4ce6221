#pragma once
// A single-channel clipper engine ready to run on a 48 kHz order-12 frame
// (4,096 samples, 2,048 overlap) with the framework's own windows, and the
// helpers the engine tests share.

#include "DspTestSupport.h"
#include "dsp/Clip1Ch.h"
#include "support/ThreadFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace cliptest {

constexpr float kRate = 48000.0f;

/// Engine, owner arrays and thread frame for one channel.
struct EngineRig {
    explicit EngineRig(int order = 12, int overlapDivisor = 2) {
        const int n = 1 << order;
        frame.useRealWindows(order, n, n / overlapDivisor, kRate);
        engine.reset(new Clip1Ch);
        arrays.lendTo(*engine);
        engine->bindFftBuffers(frame.buffers);
        engine->configureFrame(frame.frame);
        // A generous ceiling: the spectral steps leave the frame alone unless a test sets one.
        std::fill(engine->spectralCeiling, engine->spectralCeiling + Clip1Ch::kSpectrumFloats,
                  1e9f);
    }
    int n() const { return engine->fftSize; }
    const float* window() const { return engine->thresholdWindow; }

    /// The frame `k` of `stream` (hop N/2) weighted by the threshold window.
    std::vector<float> windowedFrame(const std::vector<float>& stream, int k) const {
        std::vector<float> f(n() + 8, 0.0f);
        const int hop = n() / 2;
        for (int i = 0; i < n(); ++i)
            f[i] = stream[(k * hop + i) % stream.size()] * window()[i];
        return f;
    }

    /// Packed spectrum of `x` (N samples).
    std::vector<float> spectrum(const std::vector<float>& x) const {
        std::vector<float> s(n() + 8, 0.0f);
        platform::fftForward(platform::fftSpec(engine->fftOrder), x.data(), s.data(), nullptr);
        return s;
    }

    testsupport::ThreadFrame frame;
    std::unique_ptr<Clip1Ch> engine;
    Clip1ChArrays arrays;
};

inline float peakOf(const float* x, int n) {
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}

inline double energyOf(const float* x, int n) {
    double e = 0.0;
    for (int i = 0; i < n; ++i)
        e += double(x[i]) * x[i];
    return e;
}

} // namespace cliptest
