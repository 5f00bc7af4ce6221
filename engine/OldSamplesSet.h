#pragma once
// The instance's 48 rings of past samples: thirty in the set's own slots and
// eighteen in its holder (holder slots 0 to 3 and 8 to 21).

#include "dsp/FftBuffers.h"
#include "engine/OldSamples.h"

#include <memory>

class Rf;

struct OldSamplesSet {
    static constexpr int kSetRings = 30;
    static constexpr int kHolderSlots = 22;
    static constexpr int kRingCount = 48;

    /// Builds the 48 rings in their creation order. Not for audio threads.
    OldSamplesSet();
    ~OldSamplesSet();
    OldSamplesSet(const OldSamplesSet&) = delete;
    OldSamplesSet& operator=(const OldSamplesSet&) = delete;

    OldSamples* rings[kSetRings] = {};
    OldSamples* holder[kHolderSlots] = {};
    /// Every ring, set slots first, then the holder's (the alignment order).
    OldSamples* all[kRingCount] = {};
    /// The RF analysers (the collect feeds the first with the composite
    /// output), each with its own FFT area.
    Rf* rf[3] = {};
    FftBuffers rfBuffers[3];

    /// Aligns every ring to chain-thread slot s (after each collected block).
    int alignSet(int slot) { return OldSamples::alignSet(all, kRingCount, slot); }
    /// Restarts view v on every ring (then the caller does the same for v + 1).
    void restartView(int view);
    /// Tells every ring its rate: the entry rate, or the multiplex rate for
    /// the rings of four values per frame.
    void setRates(float entryRate, float multiplexRate);
};
