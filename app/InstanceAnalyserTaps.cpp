/*
 * Routes one input's signals to the displays of the processing instance, looking up the set and
 * its slot again on each call and dropping the data when either is null. The RF feed has to come
 * first, because the rate it stores is the one both ring feeds pass on.
 */
#include "app/InstanceAnalyserTaps.h"

#include "dsp/Rf.h"
#include "engine/Common.h"
#include "engine/OldSamplesSet.h"

namespace {

/// Gives a ring fed at `rate` its rates (the block configuration sets the
/// multiplex rate on every interpolating ring; these run at the input's).
void followRate(OldSamples& ring, float rate) {
    if (ring.sampleRate.load(std::memory_order_relaxed) != rate) {
        ring.sampleRate.store(rate, std::memory_order_relaxed);
        ring.valuesPerSecond.store(rate * static_cast<float>(ring.valuesPerFrame),
                                   std::memory_order_relaxed);
    }
}

} // namespace

void InstanceAnalyserTaps::feedRfAnalyser(float rate, const float* samples, int count) {
    // Stored ahead of the null checks, so the rings still get the right rate when the set has no
    // analyser for this input.
    rate_ = rate;
    OldSamplesSet* set = instance_.oldSamples;
    Rf* rf = set != nullptr ? set->rf[1 + input_] : nullptr;
    if (rf == nullptr)
        return;
    rf->sampleRate = rate;
    for (int i = 0; i < count; ++i)
        rf->pushSample(samples[i]);
}

void InstanceAnalyserTaps::feedWaveformDirect(const float* samples, int count) {
    OldSamplesSet* set = instance_.oldSamples;
    OldSamples* ring = set != nullptr ? set->at(ringslots::kAnalyserMultiplex[input_]) : nullptr;
    if (ring == nullptr)
        return;
    followRate(*ring, rate_);
    ring->append(samples, count);
}

void InstanceAnalyserTaps::pushDecoded(float left) {
    OldSamplesSet* set = instance_.oldSamples;
    OldSamples* ring = set != nullptr ? set->at(ringslots::kAnalyserDecoded[input_]) : nullptr;
    if (ring == nullptr)
        return;
    followRate(*ring, rate_);
    ring->write(left);
}
