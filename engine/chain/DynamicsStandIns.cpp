#include "engine/chain/DynamicsStandIns.h"

#include "dsp/AlignedNew.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>

namespace chain {

Compressor2::Compressor2(Compressor2Settings* s, bool secondInstance, int bands)
    : settings(s), gainCurve(alignedArray<float>(2 * kPlaneFloats)) {
    if (gainCurve) {
        std::fill_n(gainCurve, 2 * kPlaneFloats, 1.0f);
    }
}

Compressor2::~Compressor2() {
    platform::alignedFree(gainCurve);
}

void Compressor2::process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                          std::uint8_t* channelOrderToggle) {
    countCall();
    refresh = false;
    if (gainCurve) {
        for (int c = 0; c < std::min(channels, 2); ++c) {
            std::fill_n(gainCurve + c * kPlaneFloats, frame.length, 1.0f);
        }
    }
    for (int c = 0; c < std::min(channels, 2); ++c) {
        display.publish(c, 0.0f, outputGain, 1.0f); // no level, no gain reduction
    }
    flipChannelOrder(channelOrderToggle);
}

Multiband3::Multiband3(int mode, Multiband3Settings* s, int jobBase, bool secondInstance, int flag,
                       int flag2)
    : settings(s), jobBase(jobBase), bandMode(mode) {
    // A band compressor for every band that has a Compressor2 record; the
    // extra band (index 9) and bands without a record have none.
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        if (s->compressor2Bands[b]) {
            bands[b] = new Compressor2(s->compressor2Bands[b], secondInstance, 128);
        }
    }
    wideband = bands[1];
}

Multiband3::~Multiband3() {
    for (Compressor2* b : bands) {
        delete b;
    }
}

void Multiband3::process(FftBuffers& fft, HelperJobs& jobs, const OverlapFrame& frame,
                         float* planes, int channels, float* linkIn, float* linkOut) {
    countCall();
    const bool helped = channels >= 2 && jobs.handOut(jobBase + 3);
    processChannel(0, 1);
    processCoupledBands(0);
    if (helped) {
        jobs.awaitDone();
    }
}

} // namespace chain
