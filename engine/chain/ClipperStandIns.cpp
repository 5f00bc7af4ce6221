/*
 * Runs the clipper and BS.412 steps of a block, counting each call first. Clip passes the samples
 * on as copied planes, while BS412 hands the interleaved signal to its base limiter. Afterwards
 * the limiter's state is copied into the display values.
 */
#include "engine/chain/ClipperStandIns.h"

#include <cstring>

namespace chain {

bool Clip::process(FftBuffers& fft, HelperJobs& jobs, const OverlapFrame& frame, float* workBuffer,
                   float* in, float* out, const float* reference, bool drive, int channels,
                   bool flag, Mpx* mpx, int flag2, int flag3, int pass) {
    countCall();
    // With one channel or a negative jobCode the test stops early and handOut is not called. Only
    // an accepted job is waited for, and that wait comes before the copy.
    const bool helped = channels >= 2 && jobCode >= 0 && jobs.handOut(jobCode);
    processChannel(0);
    if (helped) {
        jobs.awaitDone();
    }
    copyPlanes(in, out, channels, frame.length, kPlaneFloats);
    return compositeMode;
}

void BS412::process(FftBuffers& fft, float* bigBuffer, const OverlapFrame& frame,
                    float* workBuffer, float* interleaved, ::EmphasisP* preEmphasis,
                    ::EmphasisP* deEmphasis) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    ::BS412Limiter::process(fft, frame, interleaved);
    display.historyKept.set(historyAllocated.load(std::memory_order_relaxed) ? 1 : 0);
}

void BS412::limitPower(const OverlapFrame& frame, float* interleaved) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    ::BS412Limiter::limitPower(frame, interleaved);
    constexpr auto r = std::memory_order_relaxed;
    for (int b = 0; b < Bs412Display::kBands; ++b) {
        // Read after the base call, so these are the levels it left behind. Without settings each
        // multiplier shows 1.
        display.bandPower[b].set(windowLevels[b].load(r));
        display.bandMultiplier[b].set(settings ? settings->intervalWeights[b] : 1.0f);
    }
    display.totalPower.set(level60.load(r));
    display.outputPower[0].set(gainedMaximum.load(r));
    display.outputPower[1].set(predictedLevel.load(r));
    display.historyNewest.set(meter.blockGain.load(r));
}

} // namespace chain
