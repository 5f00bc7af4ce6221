#pragma once
// Pass-through stand-ins of the stereo blocks the chain calls (see
// StandInBlock.h); the Stereo block and the stereo delay are the real ones.

#include "dsp/Stereo.h"
#include "dsp/StereoDelay.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

// The stereo image and phase processor is the real block.
using ::Stereo;
using ::StereoSettings;

/// Stereo boost in place, with the band values the chain derived for the block.
class StereoBoostWrapper : public StandInBlock {
public:
    explicit StereoBoostWrapper(StereoBoostSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, float* bigBuffer, const OverlapFrame& frame,
                         float* planes, const StereoBoostSettings& bands) {
        countCall();
    }
    StereoBoostSettings* settings; ///< the record with the defaults
    StereoBoostDisplay display;    ///< the engine's sums
};

// The stereo delay is the real block.
using ::StereoDelay;
using ::StereoDelaySettings;

} // namespace chain
