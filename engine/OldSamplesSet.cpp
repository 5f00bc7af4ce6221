#include "engine/OldSamplesSet.h"

#include "dsp/PhaseRotation.h"
#include "dsp/Rf.h"
#include "engine/FftWorkSet.h"

namespace {

/// One group of rings of the creation order: `count` rings from `first`, of
/// `size` samples, `factor` values per sample and `half` (one sixteenth
/// instead of one eighth of the size). Holder groups name holder slots.
struct RingGroup {
    bool holder;
    int first;
    int count;
    int size;
    int factor;
    int half;
};

constexpr RingGroup kRingGroups[] = {
    {false, 16, 1, 192000, 4, 0}, {false, 0, 6, 192000, 1, 0},  {false, 6, 4, 19200, 1, 0},
    {false, 10, 1, 192000, 4, 0}, {false, 11, 5, 192000, 1, 0}, {false, 17, 2, 19200, 1, 0},
    {false, 19, 1, 192000, 1, 0}, {false, 20, 1, 192000, 4, 1}, {false, 21, 1, 192000, 1, 1},
    {false, 22, 1, 192000, 4, 1}, {false, 23, 1, 192000, 1, 1}, {false, 24, 2, 48000, 1, 0},
    {false, 26, 4, 48000, 1, 0},  {true, 0, 4, 48000, 1, 0},    {true, 8, 14, 48000, 1, 0},
};

/// FFT pair of each RF analyser.
constexpr int kRfPairs[3] = {4, 6, 6};

} // namespace

OldSamplesSet::OldSamplesSet(const FftWorkSet* pairs) {
    for (int i = 0; i < 3; ++i) {
        const FftBuffers* buffers = nullptr;
        if (pairs) {
            buffers = &pairs->pairs[kRfPairs[i]];
        } else if (rfBuffers[i].allocate()) {
            buffers = &rfBuffers[i];
        }
        // The analyser transforms in its own arrays: only the work buffer is needed.
        if (buffers && buffers->work)
            rf[i] = new Rf(buffers->data, buffers->work, buffers->work);
    }
    for (const RingGroup& g : kRingGroups) {
        for (int k = 0; k < g.count; ++k) {
            auto* ring = new OldSamples(g.size, g.factor, g.half);
            if (ring && g.factor >= 2)
                ring->enableInterpolation(g.factor);
            (g.holder ? holder : rings)[g.first + k] = ring;
        }
    }
    int n = 0;
    for (auto* r : rings)
        all[n++] = r;
    for (int s = 0; s < kHolderSlots; ++s) {
        if (s >= 4 && s < 8)
            continue;
        all[n++] = holder[s];
    }
}

OldSamplesSet::~OldSamplesSet() {
    delete phaseRotation;
    phaseRotation = nullptr;
    for (int i = 0; i < 3; ++i) {
        delete rf[i];
        rf[i] = nullptr;
        rfBuffers[i].release();
    }
    for (auto*& r : rings) {
        delete r;
        r = nullptr;
    }
    for (auto*& r : holder) {
        delete r;
        r = nullptr;
    }
}

void OldSamplesSet::restartView(int view) {
    for (auto* r : all)
        if (r)
            r->restartView(view);
}

void OldSamplesSet::setRates(float entryRate, float multiplexRate) {
    for (auto* r : all) {
        if (!r)
            continue;
        const float rate = r->valuesPerFrame >= 2 ? multiplexRate : entryRate;
        r->sampleRate = rate;
        r->valuesPerSecond = rate * static_cast<float>(r->valuesPerFrame);
    }
}
