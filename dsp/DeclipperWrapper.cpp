/*
 * Carries one block through the repair engines and puts the result back in its place. process()
 * picks the window, claims scratch buffers, hands settings and pointers to the Declip object and
 * then runs one engine per channel. The repaired samples stay in a scratch buffer until the last
 * copy, so that the scope can still read `planes`. The scratch and plane pointers put into the
 * object hold for one call and are cleared before it returns. Both kinds share this path, with
 * compile-time branches for the settings, the fallback and the displays.
 */
#include "dsp/DeclipperWrapper.h"

#include "dsp/HelperJobs.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Must be defined before the include below, which builds the named loops once per lane width.
#define LANES_LOOPS_HEADER "dsp/DeclipperWrapperLoops.h"
#include "dsp/LaneLoops.h"

namespace {

constexpr int kPlane = Audio::kPlaneFloats;

/// Reconstruction iterations of the declipper: the quality in even steps,
/// moved two steps per factor of about 1.47 that the distortion setting lies
/// away from 0.1, over the number of threshold steps that the step factor
/// needs to fall by 33/40.
int declipIterations(const DeclipSettings& s, float stepFactor, int qualityCap) {
    int q = std::min(qualityCap, (static_cast<int>(s.quality) / 2) * 2);
    // The floor keeps the lower loop finite, as a zero or negative setting would never grow to
    // 0.1. From 0.01, six rounds reach about 0.1006 and take 12 from q; a setting of 0.25 needs
    // three rounds and adds 6.
    float g = std::max(0.01f, s.maxDistortion);
    if (g > 0.1f) {
        while (g > 0.1f) {
            g *= 0.68062496f;
            q += 2;
        }
    } else {
        while (g < 0.1f) {
            g *= 1.4692379f;
            q -= 2;
        }
    }
    // With q = 20 and a step factor of 0.9 the denominator is about 0.548, which gives 37
    // iterations. A factor of 1 or more would make it zero or negative, so 8 is used instead. A q
    // driven below zero above also ends at 8, and a factor very close to 1 can reach the cap.
    const double denominator = -5.198264602161067 * std::log(static_cast<double>(stepFactor));
    const long steps = denominator > 0.0 ? std::lround(q / denominator) : 8;
    return static_cast<int>(std::clamp<long>(steps, 8, 100000));
}

/// Passes of the dequantizer after the first, and the sum of the threshold
/// factors over them (the start threshold is divided by it).
int dequantizerIterations(const DequantizerSettings& s, float& factorSum) {
    const float x = s.stepReduction;
    const float target = 1.0f - s.quality;
    int steps = 0;
    // Here p is x to the power steps + 1, and counting ends once it is no longer above the target.
    // With x = 0.5 and a quality of 0.9, p runs through 0.25, 0.125 and 0.0625, giving 3 steps and
    // a factor sum of 1.9375. The limit of 40 ends the loop when x does not shrink p.
    if (x > target) {
        steps = 1;
        float p = x * x;
        while (p > target && steps < 40) {
            ++steps;
            p *= x;
        }
    }
    factorSum = 0.0f;
    float p = 1.0f;
    for (int i = 0; i <= steps + 1; ++i) {
        factorSum += p;
        p *= x;
    }
    return steps;
}

/// out[k] = in[k] × inverse[k] for k < n; returns the largest |out[k]| (at
/// least 0).
float unwindowWithPeak(const float* in, const float* inverse, float* out, int n) {
    // Starts at 0 because each loop raises the value it finds here, so samples left over by wider
    // lanes join the same peak.
    float peak = 0.0f;
    acrossWidths(n, wide::unwindowWithPeak<Lanes8>, base::unwindowWithPeak<Lanes4>,
                 base::unwindowWithPeak<Lanes1>, in, inverse, out, &peak);
    return peak;
}

// Ceilings on the step factor, the first threshold and the quality. A smaller step factor means
// fewer iterations: with q = 20, a factor of 0.71 gives 11 and one of 0.99 gives 383.
struct QualityRow {
    float stepLimit, distortionLimit;
    int qualityCap;
};

QualityRow qualityRow(int level) {
    if (level >= 4)
        return {0.71f, 0.06f, 20};
    if (level == 3)
        return {0.78f, 0.08f, 26};
    if (level == 2)
        return {0.87f, 0.10f, 32};
    if (level == 1)
        return {0.93f, 0.12f, 40};
    return {0.99f, 0.25f, 1000};
}

} // namespace

template <int Kind> DeclipperWrapper<Kind>::DeclipperWrapper() {
    if constexpr (Kind == 1) {
        // A failed allocation leaves `scope` null, which reset() and process() test before use. It
        // is made ahead of the reset() below so that its start state is set there too.
        scope = new (std::nothrow) DeclipperScope();
    }
    std::memset(liftedWindow, 0, sizeof(liftedWindow));
    std::memset(liftedInverse, 0, sizeof(liftedInverse));
    std::memset(marks, 1, sizeof(marks));
    reset();
}

template <int Kind> DeclipperWrapper<Kind>::~DeclipperWrapper() { delete scope; }

template <int Kind> void DeclipperWrapper<Kind>::reset() {
    Audio::reset();
    passThrough = 0;
    liftWindow = 0;
    for (auto& flag : viewNewData)
        flag.store(0, std::memory_order_relaxed);
    meterNewData = 0;
    inputPeak[0] = inputPeak[1] = outputPeak[0] = outputPeak[1] = 0.0f;
    // Makes the next block replace the held peaks instead of being compared with them.
    meterRestart = 1;
    if (scope) {
        scope->scopeLength = 2;
        scope->scopeOffset = 0.0f;
        std::memset(scope->data, 0, sizeof(scope->data));
        qualityLevel = 0;
        scopeHeld = 0;
    }
}

template <int Kind>
void DeclipperWrapper<Kind>::process(FftBuffers& /*fft*/, chain::HelperJobs& jobs,
                                     const OverlapFrame& frame, float* /*workBuffer*/,
                                     float* planes, Declip<Kind>& object, int channels) {
    channels = std::clamp(channels, 0, 2);
    const int L = frame.length;
    const OverlapWindows* windows = frame.windows;
    // Refused before anything is written, so the planes stay as they came. Order 12 means 4096
    // samples, the most that `marks` takes. A frame may be shorter than its transform but not
    // longer.
    if (!planes || channels < 1 || L < 1 || frame.order < 7 || frame.order > 12 ||
        L > (1 << frame.order) || !windows || !windows->table(4)) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    // Block sizes and rate.
    if (frame.order != fftOrder)
        setFftGeometry(frame.order);
    if (frame.order != object.fftOrder)
        object.setOrder(frame.order);
    // An engine built since the last setOrder() does not have this order yet, even when the test
    // above finds nothing changed.
    object.orderNewEngines();
    sampleRate = object.sampleRate = frame.sampleRate;
    const int n = 1 << frame.order;

    // Window choice.
    const float* w = alternateWindows ? windows->alternateWindow() : windows->outputWindow();
    const float* inverse =
        alternateWindows ? windows->alternateInverseWindow() : windows->repairInverseWindow();
    const float* errorWeight = windows->repairErrorWeight();
    const float* inputCompensation = windows->alternateInputCompensation();
    const float* outputCompensation = windows->alternateOutputCompensation();
    if (liftWindow) {
        float edge = 0.0f, top = 1.0f;
        for (int c = 0; c < channels; ++c) {
            const float* p = planes + c * kPlane;
            edge = std::max({edge, std::fabs(p[0]), std::fabs(p[n - 1])});
            for (int k = 0; k < L; ++k)
                top = std::max(top, p[k]);
        }
        // An edge of 0.1 and a top of 2 give r = 0.2: a window value of 0 becomes 0.2 with an
        // inverse of 5, while 1 stays 1. Edges at zero give r = 0 and leave the window as it is.
        // The channels share one r because they share the window, and `top` starts at 1, so the
        // division is never by zero.
        const float r = std::min(4.0f * edge / top, 0.5f);
        for (int k = 0; k < n; ++k) {
            liftedWindow[k] = w[k] * (1.0f - r) + r;
            liftedInverse[k] = 1.0f / std::max(liftedWindow[k], 1e-10f);
        }
        w = liftedWindow;
        inverse = liftedInverse;
    }

    // Scratch: the input copy, the output and two work buffers.
    float* inputCopy = claim_ss(frame.pool);
    float* out = inputCopy ? claim_ss(frame.pool) : nullptr;
    float* scratchA = out ? claim_ss(frame.pool) : nullptr;
    float* scratchB = scratchA ? claim_ss(frame.pool) : nullptr;
    if (!scratchB) {
        for (float* b : {scratchA, out, inputCopy})
            if (b)
                release_ss(frame.pool, b);
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Taken before the input compensation, so that `passThrough` can return the block as it
    // arrived.
    for (int c = 0; c < channels; ++c)
        std::memcpy(inputCopy + c * kPlane, planes + c * kPlane, sizeof(float) * L);
    if (alternateWindows)
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < L; ++k)
                planes[c * kPlane + k] *= inputCompensation[k];

    object.parallel = parallel;
    object.inputCopy = inputCopy;
    object.scratchA = scratchA;
    object.scratchB = scratchB;
    object.planes = planes;
    object.frameOverlap = frame.overlap;
    object.frameNormOverlap = frame.normOverlap;

    // Settings into the engines, and the per-channel inputs.
    if constexpr (Kind == 1) {
        const DeclipSettings& s = *object.settings;
        const QualityRow row = qualityRow(qualityLevel);
        // At level 2, a step of 0.95 and a distortion of 0.3 become 0.87 and 0.10. The first
        // threshold never goes below 0.01.
        const float stepFactor = std::min(row.stepLimit, s.stepReduction);
        const float firstThreshold = std::max(std::min(row.distortionLimit, s.maxDistortion), 0.01f);
        object.windowTable = w;
        object.inverseWindowTable = inverse;
        object.errorWeightTable = errorWeight;
        object.analysisSum = windows->analysisSum;
        object.qualityLevel = qualityLevel;
        // Both engines are set up whatever the channel count; one that is not built is skipped.
        for (int c = 0; c < 2; ++c) {
            Declip1Ch<1>* e = object.engine[c];
            if (!e)
                continue;
            e->sampleRate = frame.sampleRate;
            e->cfg = s;
            e->stepFactor = stepFactor;
            e->firstThreshold = firstThreshold;
            e->lossyFactor = s.lossyInput ? std::max(s.lossyMargin, 1e-7f) : 1e-7f;
            e->lossyCount = s.lossyInput ? std::max(s.lossySamples, 0) : 0;
            e->qualityLevel = qualityLevel;
            e->window = w;
            e->inverseWindow = inverse;
            e->errorWeight = errorWeight;
        }
        for (int c = 0; c < channels; ++c) {
            const float* p = planes + c * kPlane;
            std::memcpy(object.rawInput[c], p, sizeof(float) * n);
            object.blockPeak[c] = unwindowWithPeak(p, inverse, object.unwindowed[c], n);
            // Cleared before the engines run, since the result is taken from `rawInput` unless the
            // channel is accepted.
            object.accepted[c] = 0;
        }
        object.resultGain[0] = object.resultGain[1] = 0.0f;
        object.steps = declipIterations(s, stepFactor, row.qualityCap);
    } else {
        const DequantizerSettings& s = *object.settings;
        float factorSum = 1.0f;
        object.steps = dequantizerIterations(s, factorSum);
        for (int c = 0; c < 2; ++c) {
            Declip1Ch<2>* e = object.engine[c];
            if (!e)
                continue;
            e->sampleRate = frame.sampleRate;
            e->stepFactor = s.stepReduction;
            e->bits = std::min(s.bits, 20.0f);
            e->maxReduction = s.maxReduction;
            // For a given step factor, more passes make a larger sum and so a smaller first
            // threshold: a start of 1 over a sum of 1.9375 gives about 0.516.
            e->startFactor = s.reductionStart / factorSum;
            e->blockSizes = s.blockSizes;
            e->window = w;
            e->analysisSum = windows->analysisSum;
        }
        for (int c = 0; c < channels; ++c)
            std::memcpy(object.rawInput[c], planes + c * kPlane, sizeof(float) * n);
    }

    // Channel 0 here, channel 1 on the helper when it may and can.
    bool helped = false;
    // Everything the engines read must be set before this, as the helper may start at once. If the
    // job is not taken, the loop below runs channel 1 on this thread. awaitDone() has to come
    // before any result of channel 1 is read.
    if (parallel && channels >= 2)
        helped = jobs.handOut(Declip<Kind>::kJobCode);
    object.processChannel(0);
    bool helperFailed = false;
    if (helped) {
        helperFailed = !jobs.awaitDone();
    } else {
        for (int c = 1; c < channels; ++c)
            object.processChannel(c);
    }
    if (helperFailed) {
        // The channel the helper did not finish passes as it arrived.
        helperFailures.fetch_add(1, std::memory_order_relaxed);
        // The declipper's copy below chooses by `accepted`, while the dequantizer's takes `output`
        // without a test, so there the input is copied over it.
        if constexpr (Kind == 1) {
            object.accepted[1] = 0;
        } else {
            std::memcpy(object.output[1], object.rawInput[1], sizeof(float) * n);
        }
    }

    // The result.
    for (int c = 0; c < channels; ++c) {
        float* o = out + c * kPlane;
        if constexpr (Kind == 1) {
            // A helper that did not answer may still be working on its
            // engine: nothing of that channel is read but its input.
            const Declip1Ch<1>* e =
                helperFailed && c == 1 ? nullptr : static_cast<Declip1Ch<1>*>(object.engine[c]);
            std::memcpy(o, object.accepted[c] ? object.output[c] : object.rawInput[c],
                        sizeof(float) * n);
            // With no engine to read, every sample counts as kept.
            for (int k = 0; k < n; ++k)
                object.displayMarks[c][k] = e ? e->keep[k] : 1;
        } else {
            std::memcpy(o, object.output[c], sizeof(float) * L);
        }
    }
    if constexpr (Kind == 1) {
        object.resultGainCopy[0] = object.resultGain[0];
        object.resultGainCopy[1] = object.resultGain[1];
        std::memcpy(marks, object.displayMarks[0], static_cast<unsigned>(n));
    }
    release_ss(frame.pool, scratchB);
    release_ss(frame.pool, scratchA);
    object.scratchA = object.scratchB = nullptr;

    // Scope data of the declipper's displays.
    if constexpr (Kind == 1) {
        if (scope && !scopeHeld) {
            // Whole groups of 8 samples from the middle of the frame. L = 4096 gives M = 2368, o =
            // 864 and an offset of 1152; L = 2048 gives 2048, 0 and 832.
            const int M = std::min(L, DeclipperScope::kLength) / 8 * 8;
            scope->scopeLength = M;
            scope->scopeOffset = static_cast<float>(M - std::min(L, 1216) / 8 * 8);
            const int o = (L - M) / 2;
            // Array by array: the products and copies run as whole loops.
            const auto unwindowed = [&](float* to, const float* from) {
                for (int k = 0; k < M; ++k)
                    to[k] = from[o + k] * inverse[o + k];
            };
            const auto copied = [&](float* to, const float* from) {
                if (from)
                    std::memcpy(to, from + o, sizeof(float) * static_cast<unsigned>(M));
                else
                    std::fill(to, to + M, 0.0f);
            };
            // Has to run before the output compensation, while `out` still lies under the window
            // that `inverse` undoes. As the pass-through copy also comes later, the scope shows
            // the engines' result even for a block that is passed through.
            for (int c = 0; c < channels; ++c) {
                const Declip1Ch<1>* e =
                    helperFailed && c == 1 ? nullptr : static_cast<Declip1Ch<1>*>(object.engine[c]);
                unwindowed(scope->data[DeclipperScope::InputL + c], planes + c * kPlane);
                copied(scope->data[DeclipperScope::DetiltedL + c], e ? e->detilted : nullptr);
                copied(scope->data[DeclipperScope::UpperVeilL + c], e ? e->upperVeil : nullptr);
                copied(scope->data[DeclipperScope::LowerVeilL + c], e ? e->lowerVeil : nullptr);
                unwindowed(scope->data[DeclipperScope::OutputL + c], out + c * kPlane);
                float* rebuilt = scope->data[DeclipperScope::RebuiltL + c];
                const std::uint8_t* shown = object.displayMarks[c] + o;
                for (int k = 0; k < M; ++k)
                    rebuilt[k] = shown[k] == 0 ? 1.0f : 0.0f;
            }
        }
    }

    if (alternateWindows)
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < L; ++k)
                out[c * kPlane + k] *= outputCompensation[k];
    // Comes after the output compensation and overwrites it, because `inputCopy` never had the
    // input compensation. The engines have run all the same, so meters and scope keep moving.
    if (passThrough)
        for (int c = 0; c < channels; ++c)
            std::memcpy(out + c * kPlane, inputCopy + c * kPlane, sizeof(float) * L);
    release_ss(frame.pool, inputCopy);
    object.inputCopy = nullptr;

    // Meters: peaks since the meter update last took them.
    if (display.taken.get()) {
        display.taken.set(0);
        meterRestart = 1;
    }
    for (int c = 0; c < 2; ++c) {
        float in = 0.0f, outPeak = 0.0f;
        if constexpr (Kind == 1) {
            // An absent channel, a missing engine and one the helper may still be writing all
            // count as 0. The dequantizer sets no peaks here, so its meters stay at 0.
            if (c < channels && object.engine[c] && !(helperFailed && c == 1)) {
                in = object.engine[c]->inputPeak;
                outPeak = object.engine[c]->outputPeak;
            }
        }
        inputPeak[c] = meterRestart ? in : std::max(inputPeak[c], in);
        outputPeak[c] = meterRestart ? outPeak : std::max(outputPeak[c], outPeak);
        display.valueA[c].set(inputPeak[c]);
        display.valueB[c].set(outputPeak[c]);
    }
    meterRestart = 0;
    meterNewData = 1;
    for (auto& flag : viewNewData)
        flag.store(1, std::memory_order_release);

    // Only the frame's L samples go back, and `out` can be released only after this copy.
    for (int c = 0; c < channels; ++c)
        std::memcpy(planes + c * kPlane, out + c * kPlane, sizeof(float) * L);
    release_ss(frame.pool, out);
    object.planes = nullptr;
}

// The member bodies are in this file and the header declares both kinds extern, so a further Kind
// would need its own line here.
template class DeclipperWrapper<1>;
template class DeclipperWrapper<2>;
