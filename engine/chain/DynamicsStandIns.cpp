/*
 * Builds and owns one compressor for each band that has a record, clears the display histograms,
 * and runs a block, with a helper job taken on when there are at least two channels.
 */
#include "engine/chain/DynamicsStandIns.h"

#include "dsp/AlignedNew.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>

namespace chain {

Multiband3::Multiband3(int mode, Multiband3Settings* s, int jobBase, bool secondInstance, int flag,
                       int flag2)
    : settings(s), jobBase(jobBase), bandMode(mode) {
    // A band compressor for every band that has a Compressor2 record; the
    // extra band (index 9) and bands without a record have none.
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        if (s->compressor2Bands[b]) {
            bands[b] = new Compressor2(s->compressor2Bands[b], secondInstance ? 1 : 0, 128);
        }
    }
    // This is a second pointer to band 1, not a second owner; the destructor frees that compressor
    // once, through bands.
    wideband = bands[1];
}

Multiband3::~Multiband3() {
    for (Compressor2* b : bands) {
        delete b;
    }
}

void Multiband3::clearDisplayHistory() {
    for (Compressor2* band : bands) {
        if (band) {
            for (GainHistogram<256>& h : band->display.histogram) {
                h.clear();
            }
        }
    }
    for (SimpleBandDisplay& band : display.simpleBands) {
        for (GainHistogram<128>& h : band.histogram) {
            h.clear();
        }
    }
}

void Multiband3::process(FftBuffers& fft, HelperJobs& jobs, const OverlapFrame& frame,
                         float* planes, int channels, float* linkIn, float* linkOut) {
    countCall();
    display.noMedianMarkers.set(settings != nullptr && settings->hideMedian ? 1 : 0);
    // With one channel nothing is handed out, and a handOut that returns false leaves helped
    // false, so awaitDone runs only after a successful handOut.
    const bool helped = channels >= 2 && jobs.handOut(jobBase + 3);
    processChannel(0, 1);
    processCoupledBands(0);
    if (helped) {
        jobs.awaitDone();
    }
}

} // namespace chain
