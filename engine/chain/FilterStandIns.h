#pragma once
// Pass-through stand-ins of the phase blocks the chain calls: phase rotation
// (FFT coefficients and the IIR variant) and phase equaliser (see StandInBlock.h).

#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

/// FFT phase rotation coefficients; the chain applies them itself. The
/// stand-in's coefficients are the identity (cosine 1, sine 0).
class PhaseRotation : public StandInBlock {
public:
    static constexpr int kMaxBins = kMaxFrameLength * 2 + 1;
    PhaseRotation() { updateCoefficients(); }
    virtual void updateCoefficients() {
        for (int i = 0; i < kMaxBins; ++i) {
            cosine[i] = 1.0f;
            sine[i] = 0.0f;
        }
    }
    float sampleRate = 44100.0f;
    int fftOrder = 12;
    int fftSize = 4096, fftMask = 4095, halfSize = 2048, halfMask = 2047;
    float cosine[kMaxBins];
    float sine[kMaxBins];
};

/// IIR phase rotation in place, with the FFT rotation object as the source of
/// its settings.
class PhaseRotationIIR : public StandInBlock {
public:
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                         PhaseRotation& rotation, std::uint8_t* channelOrderToggle) {
        countCall();
        flipChannelOrder(channelOrderToggle);
    }
};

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
