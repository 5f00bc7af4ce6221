#include "dsp/AgcBass.h"

#include "dsp/AgcBandSplit.h"
#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <algorithm>
#include <memory>

AgcBass::AgcBass(const AgcBassSettings* s) : settings(s) {
    // The engine is kept by the block only once the filter was made too.
    std::unique_ptr<Agc> engine(new Agc);
    splitFilter = new OutputFilter(0, 0, 0, false);
    agc = engine.release();
    AgcBass::reset();
}

AgcBass::~AgcBass() {
    delete splitFilter;
    delete agc;
}

void AgcBass::reset() {
    Audio::reset();
    referenceLevel = 32768.0f;
    linkMix = 1.0f;
    smoothingLength = 1000.0f;
    interpolateGain = false;
}

void AgcBass::process(const FftBuffers& fftBuffers, float* filterWork, const OverlapFrame& block,
                      float* samples) {
    float* low = agc && splitFilter && settings && samples
                     ? claimAgcBand(*splitFilter, fftBuffers, block, 150.0f, 250.0f, samples)
                     : nullptr;
    if (!low) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    agc->speedA = settings->speedA;
    agc->speedB = settings->speedB;
    agc->levelScale[0] = agc->levelScale[1] = settings->bandLevel * referenceLevel;
    agc->levelWeight[0] = agc->levelWeight[1] = settings->levelWeight;
    agc->linkMix = linkMix;
    const int n = std::min(block.length, splitFilter->fftSize);
    const int floats = 2 * splitFilter->fftSize;
    // The frame keeps everything but the band and gets the ridden band back:
    // with the thread's filter work buffer holding the band as it was, that
    // is frame + (ridden − band), which leaves the frame bit for bit as it
    // was wherever the gain is 1.
    float* band = filterWork;
    if (band) std::copy(low, low + floats, band);
    else
        for (int i = 0; i < floats; ++i) samples[i] -= low[i];
    agc->process(fftBuffers, block, low, low, low, n, interpolateGain,
                 1.0f / std::max(smoothingLength, 1.0f));
    if (band) {
        for (int i = 0; i < 2 * n; ++i) samples[i] += low[i] - band[i];
        for (int i = 2 * n; i < floats; ++i) samples[i] -= band[i];
    } else {
        for (int i = 0; i < 2 * n; ++i) samples[i] += low[i];
    }
    release_ss(block.pool, low);
    agc->publish(display);
}
