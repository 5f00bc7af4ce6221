#pragma once
// Pass-through stand-in of the phase equaliser (see StandInBlock.h); the
// phase rotation blocks are the real ones.

#include "dsp/PhaseRotation.h"
#include "dsp/PhaseRotationIIR.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

// The phase rotation tables and the time-domain rotator are the real blocks.
using ::PhaseRotation;
using ::PhaseRotationIIR;

/// Phase equalisation in place.
class PhaseEqualizer : public StandInBlock {
public:
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes,
                         std::uint8_t* channelOrderToggle) {
        countCall();
        flipChannelOrder(channelOrderToggle);
    }
};

} // namespace chain
