/*
 * Runs one owned Agc engine in place over interleaved audio. The caller's settings are copied into
 * the engine before every block, so a change takes effect at the next call.
 */
#include "dsp/SinglebandFinalAgc.h"

SinglebandFinalAgc::SinglebandFinalAgc(const SinglebandFinalAgcSettings* s)
    : agc(new Agc), settings(s) {
    SinglebandFinalAgc::reset();
}

SinglebandFinalAgc::~SinglebandFinalAgc() { delete agc; }

void SinglebandFinalAgc::reset() {
    Audio::reset();
    if (!agc) return;
    agc->reset();
    // Set after agc->reset() so that nothing the engine restores there can override these four
    // values.
    agc->speedLevelRef = 0.0f;
    agc->linkMix = 1.0f;
    agc->softLimit = 0;
    agc->refScaled = 1;
}

void SinglebandFinalAgc::process(const FftBuffers& work, const OverlapFrame& block,
                                 float* interleaved, int n) {
    if (!agc || !settings || !interleaved) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    agc->speedA = settings->speedA;
    agc->speedB = settings->speedB;
    agc->levelScale[0] = agc->levelScale[1] = settings->level;
    agc->levelWeight[0] = agc->levelWeight[1] = settings->levelWeight;
    agc->process(work, block, interleaved, interleaved, interleaved, n, false, 0.0f);
}
