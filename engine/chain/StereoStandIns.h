#pragma once
// The stereo blocks the chain calls, all of them the real ones.

#include "dsp/Stereo.h"
#include "dsp/StereoBoostWrapper.h"
#include "dsp/StereoDelay.h"
#include "engine/chain/ChainSettings.h"

namespace chain {

// The stereo image and phase processor is the real block.
using ::Stereo;
using ::StereoSettings;

// The multiband stereo enhancer is the real block.
using ::StereoBoostSettings;
using ::StereoBoostWrapper;

/// The enhancer's values for one block, from the eleven-band multiband's
/// record: band j (from 0) merges that record's bands 2j and 2j + 1 (the
/// sum of their maximum volumes, the means of their speeds; its eleventh
/// band is not used), and the stereo values are taken as they stand.
inline StereoBoostSettings stereoBoostValues(const Multiband2Settings& mb) {
    StereoBoostSettings v;
    for (int j = 0; j < StereoBoostSettings::kBands; ++j) {
        auto sum = [&](const float* column) { return column[2 * j] + column[2 * j + 1]; };
        v.bands[j][StereoBoostSettings::kMaximumVolume] = sum(mb.threshold);
        v.bands[j][StereoBoostSettings::kAttackSpeed] = sum(mb.release) * 0.5f;
        v.bands[j][StereoBoostSettings::kDecaySpeed] = sum(mb.attack) * 0.5f;
    }
    v.strength = mb.levelReference;
    v.maxIncrease = mb.maxRatio;
    v.multiply = mb.widthFactor;
    v.notBelowOriginal = mb.widenOnly;
    return v;
}

// The stereo delay is the real block.
using ::StereoDelay;
using ::StereoDelaySettings;

} // namespace chain
