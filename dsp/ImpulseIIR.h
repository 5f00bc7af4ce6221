#pragma once
// Coefficient store of the phase-rotation block's recursive filter.

#include "dsp/Audio.h"

#include <cstdint>

/// The lengths, 4,096 coefficients and per-channel overlap store and history
/// of a recursive phase filter. The filtering itself runs inside the
/// phase-rotation block that owns this object (same thread).
class ImpulseIIR : public Audio {
public:
    static constexpr int kTaps = 4096;

    ImpulseIIR();

    /// Base reset; the overlap store zeroed; headTaps 20, tailTaps 112.
    void reset() override;

    std::int32_t headTaps = 20;
    std::int32_t tailTaps = 112;
    std::int32_t tapCount = 0; ///< the owner sets it to headTaps + tailTaps
    alignas(64) float coefficients[kTaps];
    alignas(64) float overlapStore[2][kTaps];
    alignas(64) float history[2][kTaps];
    alignas(64) float historySaved[2][kTaps];
    std::int32_t historyPos[2] = {0, 0};
    std::int32_t historyPosSaved[2] = {0, 0};
};
