#pragma once
// Helpers shared by the second-generation compressor's tests.

#include "dsp/Compressor2Settings.h"
#include "dsp/ScratchPool.h"

namespace compressor2test {

/// Buffers of `pool` claimed at the moment.
inline int buffersInUse(const ScratchPool& pool) {
    int n = 0;
    for (int i = 0; i < ScratchPool::kBufferCount; ++i) {
        n += pool.ss_inuse[i] ? 1 : 0;
    }
    return n;
}

/// The constant-detector conditions: linear detector, knee 0, no second
/// ratio, 0 dB drive, detector mix 0, the curve by ratio `ratio`, no gain range.
inline void plainCurve(Compressor2Settings& settings, CompressorCommonSettings& controls,
                       float ratio) {
    settings.ratioByLevel = false;
    settings.secondRatio = false;
    settings.secondRatioValue = 1.0f;
    settings.kneeDb = 0.0f;
    controls.ratio = ratio;
    controls.driveDb = 0.0f;
    controls.detectorMix = 0.0f;
    controls.saturatingDetector = 0;
    controls.gainRangeDb = 0.0f;
}

} // namespace compressor2test
