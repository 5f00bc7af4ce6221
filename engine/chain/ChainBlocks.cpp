/*
 * Wraps the two stages of the BS.412 limiter so that each call is counted, runs the base class's
 * stage and then publishes results for the meters. The first stage publishes only whether a
 * history is allocated, the second the levels and the newest history value.
 */
#include "engine/chain/ChainBlocks.h"

#include <cstring>

namespace chain {

void BS412::process(FftBuffers& fft, float* bigBuffer, const OverlapFrame& frame, float* workBuffer,
                    float* interleaved, ::EmphasisP* preEmphasis, ::EmphasisP* deEmphasis) {
    // Both stages add to this counter, so a block that runs both advances it by two.
    calls_.fetch_add(1, std::memory_order_relaxed);
    deesserOn = flag;
    ::BS412Limiter::process(fft, frame, interleaved, preEmphasis, deEmphasis);
    display.historyKept.set(historyAllocated.load(std::memory_order_relaxed) ? 1 : 0);
}

void BS412::limitPower(const OverlapFrame& frame, float* interleaved) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    ::BS412Limiter::limitPower(frame, interleaved);
    constexpr auto r = std::memory_order_relaxed;
    for (int b = 0; b < Bs412Display::kBands; ++b) {
        display.bandPower[b].set(windowLevels[b].load(r));
        display.bandMultiplier[b].set(settings ? settings->intervalWeights[b] : 1.0f);
    }
    display.totalPower.set(level60.load(r));
    display.outputPower[0].set(gainedMaximum.load(r));
    display.outputPower[1].set(predictedLevel.load(r));
    display.historyNewest.set(meter.blockGain.load(r));
}

} // namespace chain
