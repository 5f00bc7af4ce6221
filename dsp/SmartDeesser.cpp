#include "dsp/SmartDeesser.h"

#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#define LANES_LOOPS_HEADER "dsp/SmartDeesserLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// An engine as the de-esser runs it: the final single-band AGC's wrapper
/// configuration (no level-dependent slowing, channels apart, no soft knee,
/// gains scaled by 0.01), the de-esser's rise and fall speeds, and a
/// peak-removal ratio of 1.5 on the left (the right keeps its reset 2.0).
Agc* makeEngine() {
    Agc* agc = new Agc;
    if (!agc) {
        return nullptr;
    }
    agc->reset();
    agc->speedLevelRef = 0.0f;
    agc->linkMix = 1.0f;
    agc->softLimit = 0;
    agc->refScaled = 1;
    agc->speedA = 0.002429144f;
    agc->speedB = 0.008588077f;
    agc->levelWeight[0] = 1.5f;
    return agc;
}

} // namespace

SmartDeesser::SmartDeesser(const DeesserSlopeSettings* s)
    : deemphasisAgc(makeEngine()), fullAgc(makeEngine()), settings(s) {}

SmartDeesser::~SmartDeesser() {
    delete deemphasisAgc;
    delete fullAgc;
    deemphasisAgc = fullAgc = nullptr;
}

void SmartDeesser::reset() { Audio::reset(); }

namespace {

/// A ratio from which on every ratio's high-band factor is exactly 1 (the
/// factor grows with the ratio from the knee up), or NaN where the slope
/// gives none that is checked: above the knee the factor 2 (r − t) + t
/// reaches 1 at (1 + t) / 2, taken a little higher against the rounding
/// and checked as the factor rounds.
float releaseRatio(float slope) {
    const float t = 1.0f - slope;
    if (!(std::fabs(t) < 1e30f)) return std::numeric_limits<float>::quiet_NaN();
    const float r = t > 1.0f ? t : (1.0f + t) * 0.5f * 1.00001f;
    return r >= t && SmartDeesser::highBandFactor(r, slope) == 1.0f
               ? r
               : std::numeric_limits<float>::quiet_NaN();
}

} // namespace

void SmartDeesser::process(FftBuffers& fft, const OverlapFrame& frame, float* spectrumWork,
                           float* samples, EmphasisP* deEmphasis) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    const int n = frame.length;
    if (!deemphasisAgc || !fullAgc || !deEmphasis || !settings || !samples || !spectrumWork ||
        n < 1 || n > Agc::kMaxFrames || 2 * n > ScratchPool::kBufferFloats || !(limit < kOffLimit)) {
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    bindFftBuffers(fft);
    // The limit with the instance's drive taken out.
    const float target = std::max(limit / (drive + 1.0f), kMinimumTarget);
    for (Agc* agc : {deemphasisAgc, fullAgc}) {
        agc->levelScale[0] = agc->levelScale[1] = target;
    }
    float* e = claim_ss(frame.pool);
    float* g1 = e ? claim_ss(frame.pool) : nullptr;
    float* g2 = g1 ? claim_ss(frame.pool) : nullptr;
    if (!g2) {
        // Never run on missing buffers: the block passes unchanged.
        if (g1) release_ss(frame.pool, g1);
        if (e) release_ss(frame.pool, e);
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Nothing here reads the de-emphasised copy's spectrum.
    deEmphasis->process(fft, frame, spectrumWork, samples, e, nullptr, false);
    deemphasisAgc->process(fft, frame, e, samples, g1, n, false, 0.0f);
    fullAgc->process(fft, frame, samples, samples, g2, n, false, 0.0f);

    // The ratio carries across values where the de-emphasised copy is quiet
    // (|G1| at most 1), so quiet passages keep r = 1 and pass unchanged.
    const float slope = settings->slope;
    float r = 1.0f;
    float smallest = 1.0f;
    acrossWidths(2 * n, wide::applyRatioLanes<Lanes8>, base::applyRatioLanes<Lanes4>,
                 base::applyRatioLanes<Lanes1>, e, g1, g2, samples, slope, releaseRatio(slope), &r,
                 &smallest);
    release_ss(frame.pool, g2);
    release_ss(frame.pool, g1);
    release_ss(frame.pool, e);

    display.gain.set(std::min(display.gain.get(), smallest));
    fullAgc->publish(display.engine);
    // The de-esser meter: the full block's level over the target, in percent
    // (the display update scales this engine's band level by 0.01), and the
    // full-band gain.
    const float relative[2] = {100.0f * fullAgc->blockLevel[0] / target,
                               100.0f * fullAgc->blockLevel[1] / target};
    display.engine.publishBand(relative, fullAgc->appliedGain);
}
