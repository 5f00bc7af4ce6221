#pragma once
// Pass-through stand-ins of the repair blocks of the input stage: voice
// detection, impulse-noise reduction and FM hiss removal (see
// StandInBlock.h). The declipper and dequantizer (dsp/DeclipperWrapper.h),
// the delossifier (dsp/DeLossifier.h) and the de-reverberation
// (dsp/DeReverb.h) are the real blocks.

#include "dsp/DeLossifier.h"
#include "dsp/DeReverb.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

class Clip;

/// Speech detection; leaves its result (the speech amount) in the block.
class VoiceDetection : public StandInBlock {
public:
    explicit VoiceDetection(const EnableListenSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels) {
        countCall();
        result = 0.0f;
    }
    const EnableListenSettings* settings;
    float result = 0.0f;
    VoiceDetectionDisplay display;
};

/// Impulse-noise reduction in place.
class Pnr : public StandInBlock {
public:
    Pnr(const EnableListenSettings* s, bool secondInstance, bool secondBuild) : settings(s) {}
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* workBuffer,
                         float* planes, int channels, bool reverseChannels, int mode) {
        countCall();
    }
    const EnableListenSettings* settings;
};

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
