#include "dsp/ImprovedLoudnessDistortionProtection.h"

#include "dsp/FftBuffers.h"
#include "dsp/Loudness2.h"
#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kHalfPi = 1.5707964f;
/// Smallest combined gain the clip level is computed with.
constexpr float kMinCombinedGain = 1e-6f;

void setCorners(OutputFilter* filter, float transitionHz, float cutoffHz) {
    filter->settings->transitionHz = transitionHz;
    filter->settings->cutoffHz = cutoffHz;
}

void releaseClaimed(ScratchPool* pool, float* buffer) {
    if (buffer) {
        release_ss(pool, buffer);
    }
}

/// Limits x[i] to ±limit(i), the lower bound first.
template <typename Limit> void clip(float* x, int floats, Limit limit) {
    for (int i = 0; i < floats; ++i) {
        const float l = limit(i);
        if (x[i] < -l)
            x[i] = -l;
        if (x[i] > l)
            x[i] = l;
    }
}

} // namespace

ImprovedLoudnessDistortionProtection::ImprovedLoudnessDistortionProtection(
    const BassProtectionSettings* bassSettings)
    : settings(bassSettings) {
    firstSplit = std::make_unique<OutputFilter>(0, 0, 0, true);
    firstCleanup = std::make_unique<OutputFilter>(0, 0, 0, false);
    secondSplit = std::make_unique<OutputFilter>(0, 0, 0, true);
    secondCleanup = std::make_unique<OutputFilter>(0, 0, 0, false);
    boostSplit = std::make_unique<OutputFilter>(0, 0, 0, false);
    boostCleanup = std::make_unique<OutputFilter>(0, 0, 0, false);
    firstLimiter = std::make_unique<Loudness2>();
    secondLimiter = std::make_unique<Loudness2>();
    if (firstLimiter)
        firstLimiter->limiterOn = 1;
    if (secondLimiter)
        secondLimiter->limiterOn = 1;
    if (complete()) {
        setCorners(secondSplit.get(), 125.0f, 175.0f);
        setCorners(boostSplit.get(), 0.0f, 125.0f);
        setCorners(boostCleanup.get(), 125.0f, 250.0f);
    }
    ImprovedLoudnessDistortionProtection::reset();
}

// The members own themselves: a failed allocation part way through the
// constructor releases the filters made before it.
ImprovedLoudnessDistortionProtection::~ImprovedLoudnessDistortionProtection() = default;

bool ImprovedLoudnessDistortionProtection::complete() const {
    return firstSplit && firstCleanup && secondSplit && secondCleanup && boostSplit &&
           boostCleanup && firstLimiter && secondLimiter && firstSplit->settings &&
           firstCleanup->settings && secondSplit->settings && secondCleanup->settings &&
           boostSplit->settings && boostCleanup->settings;
}

float ImprovedLoudnessDistortionProtection::clipThreshold(float filterLevel, float offset) {
    const float gain = offset + 1.0f;
    const float level = filterLevel > 0.0f ? filterLevel : 0.0f;
    return level * 327.68f / (gain > kMinCombinedGain ? gain : kMinCombinedGain);
}

void ImprovedLoudnessDistortionProtection::process(const FftBuffers& buffers, float* filteredFrame,
                                                   const OverlapFrame& frame, float* spectrumBuffer,
                                                   float* frameData, float* output) {
    bindFftBuffers(buffers);
    const int order = frame.order;
    auto passThrough = [&](int n) {
        if (output != frameData && n > 0) {
            std::memcpy(output, frameData, sizeof(float) * 2 * static_cast<std::size_t>(n));
        }
    };
    if (!complete() || !settings || order < 1 || order > kMaxOrder || !frame.windows ||
        !frame.windows->table(1)) {
        passThrough(order >= 1 && order <= kMaxOrder ? 1 << order : 0);
        return;
    }
    OutputFilter* filters[6] = {firstSplit.get(),    firstCleanup.get(), secondSplit.get(),
                                secondCleanup.get(), boostSplit.get(),   boostCleanup.get()};
    if (order != fftOrder) {
        setFftGeometry(order);
        for (OutputFilter* f : filters)
            f->setFftOrder(order);
        firstLimiter->setFftOrder(order);
        secondLimiter->setFftOrder(order);
    }
    sampleRate = frame.sampleRate;
    for (OutputFilter* f : filters)
        f->sampleRate = sampleRate;
    firstLimiter->sampleRate = sampleRate;
    secondLimiter->sampleRate = sampleRate;

    const BassProtectionSettings& s = *settings;
    const bool two = s.twoSteps != 0;
    setCorners(firstSplit.get(), two ? 62.5f : 125.0f, two ? 87.5f : 175.0f);
    setCorners(firstCleanup.get(), two ? 125.0f : 250.0f, 2.0f * firstSplit->settings->cutoffHz);
    setCorners(secondCleanup.get(), 2.0f * secondSplit->settings->transitionHz,
               2.0f * secondSplit->settings->cutoffHz);

    const int n = fftSize;
    const int floats = 2 * n;
    const float t = clipThreshold(s.filterLevel, gainOffset);
    const float boost = s.bassBoost > 0.0f ? std::sqrt(s.bassBoost * 0.01f) : 0.0f;
    const float boostSine = std::sin(boost * kHalfPi);
    const float* w = frame.windows->frameWindow();
    const float* floored = frame.windows->flooredWindow();
    const float* flooredInverse = frame.windows->flooredWindowInverse();
    ScratchPool* pool = frame.pool;

    // First step: clip the band below ~175 Hz and limit against the unclipped spectrum.
    float* a = claim_ss(pool);
    float* b = claim_ss(pool);
    if (!a || !b) {
        releaseClaimed(pool, a);
        releaseClaimed(pool, b);
        passThrough(n);
        return;
    }
    firstSplit->process(buffers, filteredFrame, spectrumBuffer, frameData, a, b, n, 7, 2, 3);
    // The limit follows the frame's window (the clip acts on the unwindowed
    // signal) and rises towards a flat T when the frame's edges exceed it.
    const float edge =
        std::max({0.0f, std::fabs(a[0]) - t * w[0], std::fabs(a[floats - 1]) - t * w[floats - 1]});
    const float blend = std::min(edge / std::max(1.0f, t), 1.0f);
    clip(a, floats, [&](int i) { return t * (blend + (1.0f - blend) * w[i]); });

    firstCleanup->process(buffers, filteredFrame, spectrumBuffer, a, nullptr, nullptr, n, 2, 1, 1);
    for (int i = 0; i < floats; ++i)
        a[i] += b[i];
    release_ss(pool, b);
    const bool boostOn = s.bassBoost > 0.0f;
    firstLimiter->process(buffers, pool, spectrumBuffer, a, output, frameData,
                          boostOn ? Loudness2::kSpectrumForm : 2);
    release_ss(pool, a);

    if (boostOn) {
        float* c = claim_ss(pool);
        float* d = claim_ss(pool);
        if (c && d) {
            boostSplit->process(buffers, filteredFrame, spectrumBuffer, output, c, d, n, 5, 2, 3);
            // Small samples gain (a·π/2) / sin(a·π/2); the band saturates at T / sin(a·π/2).
            const float drive = boost * kHalfPi / (t + 1e-25f);
            const float ceiling = t / (boostSine + 1e-25f);
            for (int i = 0; i < floats; ++i) {
                const float u = std::clamp(c[i] * drive * flooredInverse[i], -kHalfPi, kHalfPi);
                c[i] = floored[i] * ceiling * std::sin(u);
            }
            boostCleanup->process(buffers, filteredFrame, spectrumBuffer, c, nullptr, nullptr, n, 2,
                                  1, 1);
            for (int i = 0; i < floats; ++i)
                output[i] = d[i] + c[i];
        } else {
            // No room for the boost: the limited spectrum goes back to a time frame as it is.
            fftInverseStereo(output, fftOrder, output);
        }
        releaseClaimed(pool, c);
        releaseClaimed(pool, d);
    }
    if (!two) {
        return;
    }

    // Second step: the same on the band of the first step's result.
    float* e = claim_ss(pool);
    float* f = claim_ss(pool);
    if (!e || !f) {
        releaseClaimed(pool, e);
        releaseClaimed(pool, f);
        return; // the first step's result stands
    }
    secondSplit->process(buffers, filteredFrame, spectrumBuffer, output, e, f, n, 7, 2, 3);
    clip(e, floats, [&](int i) { return t * w[i]; });
    secondCleanup->process(buffers, filteredFrame, spectrumBuffer, e, nullptr, nullptr, n, 2, 1, 1);
    for (int i = 0; i < floats; ++i)
        e[i] += f[i];
    release_ss(pool, f);
    secondLimiter->process(buffers, pool, spectrumBuffer, e, frameData, output, 2);
    release_ss(pool, e);
    std::memcpy(output, frameData, sizeof(float) * static_cast<std::size_t>(floats));
}
