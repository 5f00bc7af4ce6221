#include "engine/OldSamplesSet.h"

#include "dsp/Rf.h"

OldSamplesSet::OldSamplesSet() {
    for (int i = 0; i < 3; ++i) {
        if (rfBuffers[i].allocate()) {
            rf[i] = new Rf(rfBuffers[i].data, rfBuffers[i].work, rfBuffers[i].work);
        }
    }
    auto make = [](int size, int channels, int half) {
        auto* ring = new OldSamples(size, channels, half);
        if (ring && channels >= 2)
            ring->enableInterpolation(channels);
        return ring;
    };
    rings[16] = make(192000, 4, 0);
    for (int s = 0; s <= 5; ++s)
        rings[s] = make(192000, 1, 0);
    for (int s = 6; s <= 9; ++s)
        rings[s] = make(19200, 1, 0);
    rings[10] = make(192000, 4, 0);
    for (int s = 11; s <= 15; ++s)
        rings[s] = make(192000, 1, 0);
    rings[17] = make(19200, 1, 0);
    rings[18] = make(19200, 1, 0);
    rings[19] = make(192000, 1, 0);
    rings[20] = make(192000, 4, 1);
    rings[21] = make(192000, 1, 1);
    rings[22] = make(192000, 4, 1);
    rings[23] = make(192000, 1, 1);
    rings[24] = make(48000, 1, 0);
    rings[25] = make(48000, 1, 0);
    for (int s = 26; s <= 29; ++s)
        rings[s] = make(48000, 1, 0);
    for (int s = 0; s < kHolderSlots; ++s) {
        if (s >= 4 && s < 8)
            continue;
        holder[s] = make(48000, 1, 0);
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
    for (int i = 0; i < 3; ++i) {
        delete rf[i];
        rfBuffers[i].release();
    }
    for (auto* r : rings)
        delete r;
    for (auto* r : holder)
        delete r;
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
