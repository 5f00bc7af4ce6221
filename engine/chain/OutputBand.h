#pragma once
// The output band of a block: what the chain's low-pass stages filter to,
// from the block's switches and the band-limit record. The chain works it
// out at each block's start; the instance works out the same band for the
// audio bandwidth its block configuration allows.

#include "engine/chain/ChainSettings.h"
#include "engine/chain/ChainSwitches.h"

#include <algorithm>

namespace chain {

/// 100,000 Hz: no band limit.
inline constexpr float kUnlimitedBand = 100000.0f;

struct OutputBand {
    float limit = kUnlimitedBand; ///< Hz
    bool active = false;          ///< a band limit was taken from the record
};

/// Whether a block with `sw` also feeds the second output (the chain's
/// output modes 4 and 5 with the second output forced, and mode 6).
inline bool feedsSecondOutput(const ChainSwitches& sw) {
    const int mode = sw.bypass ? 6 : sw.outputMode;
    return mode == 6 || ((mode == 4 || mode == 5) && sw.forceSecondOutput);
}

/// The bandpass's main cut-off while its band limit is in force; then an
/// extra output's cut-off while that output runs with its low-pass on, the
/// larger of the two when the block also feeds the second output.
inline OutputBand outputBandOf(const ChainSwitches& sw, const LowpassSettings& l,
                               bool secondOutput) {
    OutputBand band;
    if (sw.mainBandLimitOn) {
        band.limit = l.mainCutoff;
        band.active = true;
    }
    if (sw.useExtraOutputA && l.useA) {
        band.limit = secondOutput ? std::max(l.cutoffA, band.limit) : l.cutoffA;
        band.active = true;
    }
    if (sw.useExtraOutputB && l.useB) {
        band.limit = secondOutput ? std::max(l.cutoffB, band.limit) : l.cutoffB;
        band.active = true;
    }
    return band;
}

} // namespace chain
