#pragma once
// A plain clipper of the clipper family whose final-limit calls a test or a
// benchmark can watch: each clipSignal call runs through `around` (when set),
// which gets the call itself to run. Header only, for the tests and the
// benchmarks alike.

#include "dsp/Clip.h"

#include <functional>

namespace testsupport {

struct ObservedClip : Clip {
    using Clip::Clip;

    void clipSignal(FftBuffers& fft, chain::HelperJobs& jobs, int order, float* work,
                    float* signal, const float* reference, bool singleStep, int divisor,
                    int channels, int firstBin, int lastBin, bool spectralMode, float factor,
                    float wholeFactor, float secondFactor, float maxReduction) override {
        const auto call = [&] {
            Clip::clipSignal(fft, jobs, order, work, signal, reference, singleStep, divisor,
                             channels, firstBin, lastBin, spectralMode, factor, wholeFactor,
                             secondFactor, maxReduction);
        };
        if (around) {
            around(call);
        } else {
            call();
        }
    }

    /// Runs around every call; gets the call to run.
    std::function<void(const std::function<void()>&)> around;
};

} // namespace testsupport
