#include "dsp/AgcDeesser.h"

#include "dsp/AgcBandSplit.h"
#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <algorithm>
#include <memory>

AgcDeesser::AgcDeesser(const AgcDeesserSettings* s) : settings(s) {
    // The engine is kept by the block only once the filter was made too.
    std::unique_ptr<Agc> engine(new Agc);
    splitFilter = new OutputFilter(0, 0, 0, false);
    agc = engine.release();
    AgcDeesser::reset();
    if (agc) {
        agc->speedA = 0.99f;
        agc->speedB = 0.0f;
        agc->levelWeight[0] = agc->levelWeight[1] = 1.0f;
        agc->speedLevelRef = 0.0f;
        agc->linkMix = 1.0f;
        agc->softLimit = 0;
        agc->minimumMode = 1;
    }
}

AgcDeesser::~AgcDeesser() {
    delete splitFilter;
    delete agc;
}

void AgcDeesser::reset() { Audio::reset(); }

void AgcDeesser::process(const FftBuffers& fftBuffers, float* filterWork,
                         const OverlapFrame& block, float** samplesRef) {
    (void)filterWork; // the split runs in the scratch buffer
    float* samples = samplesRef ? *samplesRef : nullptr;
    float* result = agc && splitFilter && settings && samples
                        ? claimAgcBand(*splitFilter, fftBuffers, block, 4000.0f, 8000.0f, samples)
                        : nullptr;
    if (!result) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    for (int i = 0; i < 2 * splitFilter->fftSize; ++i) samples[i] -= result[i];
    const float level = settings->deessLevel / (levelDivisor + 1.0f);
    agc->levelScale[0] = agc->levelScale[1] = level;
    const int n = block.length;
    agc->process(fftBuffers, block, samples, samples, samples, n, false, 0.0f);
    for (int i = 0; i < 2 * n; ++i) result[i] += samples[i];
    release_ss(block.pool, samples);
    *samplesRef = result;

    agc->publish(display);
    // The band meter: the highs' level relative to the target (largest since
    // the update took it) and their gain (smallest since then).
    const float relative[2] = {agc->blockLevel[0] / std::max(level, 1.0f),
                               agc->blockLevel[1] / std::max(level, 1.0f)};
    display.publishBand(relative, agc->appliedGain);
}
