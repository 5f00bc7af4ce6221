#pragma once
// Pass-through stand-in of the FM hiss removal of the input stage (see
// StandInBlock.h). Speech detection (dsp/VoiceDetection.h), the declipper and
// dequantizer (dsp/DeclipperWrapper.h), the dehummer (dsp/Pnr.h), the
// delossifier (dsp/DeLossifier.h) and the de-reverberation (dsp/DeReverb.h)
// are the real blocks.

#include "dsp/DeLossifier.h"
#include "dsp/DeReverb.h"
#include "dsp/Pnr.h"
#include "dsp/VoiceDetection.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

class Clip;

/// Speech detection is the real block (dsp/VoiceDetection.h); it leaves its
/// result in voiceValue.
using ::VoiceDetection;

/// The dehummer is the real block (dsp/Pnr.h).
using ::Pnr;

/// FM hiss removal on interleaved stereo; may hand back another buffer.
class FmHiss : public StandInBlock {
public:
    explicit FmHiss(const EnableListenSettings* s) : settings(s) {}
    virtual void process(float* workArea, float* fftWork, float* bigBuffer,
                         const OverlapFrame& frame, float* workBuffer, float*& interleaved,
                         bool listen) {
        countCall();
    }
    const EnableListenSettings* settings;
    FmHissDisplay display;
};

} // namespace chain
