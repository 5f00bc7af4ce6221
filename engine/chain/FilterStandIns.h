#pragma once
// Pass-through stand-ins of the filter blocks the chain calls: output and IIR
// filters, emphasis, equaliser, phase rotation and phase equaliser, highs
// exciter, channel delay and reverb (see StandInBlock.h).

#include "dsp/ScratchPool.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

/// FFT-domain band filter. The chain sets its rate, order and settings before
/// each call; with a cut-off of 100 kHz and no high-pass it changes nothing.
class OutputFilter : public StandInBlock {
public:
    struct Settings {
        float cutoff = 100000.0f;
        float transition = 0.0f;
        bool hardCut = false;
        float highpassFrequency = -1.0f;
        bool highpassOn = false;
        bool steep = false;
        std::int8_t steepBins = 0;
        bool gentleTaper = false;
    };
    OutputFilter(int order, int inputs, int channels, int extra)
        : fftOrder(order < 0 ? -order : order) {}
    virtual void setFftOrder(int order) { fftOrder = order; }
    virtual void processChannels(FftBuffers& fft, float* planes, int channels,
                                 bool& reverseChannels) {
        countCall();
        flipChannelOrder(reverseChannels);
    }
    float sampleRate = 44100.0f;
    int fftOrder;
    Settings settings;
};

/// IIR high-pass at the corner the chain stores just before the call.
class OutputFilterIIR : public StandInBlock {
public:
    explicit OutputFilterIIR(const LowpassSettings* s) {}
    virtual void process(const OverlapFrame& frame, float* planes, int channels,
                         bool& reverseChannels) {
        countCall();
        flipChannelOrder(reverseChannels);
    }
    float frequency = 0.0f;
};

/// FFT-domain pre- or de-emphasis (direction fixed at construction).
class Emphasis : public StandInBlock {
public:
    Emphasis(int order, bool preEmphasis) : fftOrder(order), preEmphasis(preEmphasis) {}
    virtual void processPlanar(FftBuffers& fft, const OverlapFrame& frame, const float* in,
                               float* out, int channels, bool& reverseChannels, int mode) {
        countCall();
        copyPlanes(in, out, channels, frameLength(frame), kPlaneFloats);
        flipChannelOrder(reverseChannels);
    }
    static int frameLength(const OverlapFrame& frame);

    float sampleRate = 44100.0f;
    int fftOrder;
    bool preEmphasis;
    std::int32_t type = -1; ///< de-emphasis type / emphasis mode (0: 50 us, 1: 75 us)
    bool fixedCurve = false;
    bool ownTimeConstant = false;
    float timeConstant = 50.0f; ///< microseconds
    bool shaping = false;
    float amount = 0.0f; ///< emphasis amount of a multiband's emphasis pair
    std::int32_t limit = 0;
    const std::int32_t* sharedMode = nullptr; ///< the emphasis mode this object follows
};

/// FFT-domain equaliser from its settings; a raised refresh flag makes it
/// recompute its curve at the next call.
class Equalizer : public StandInBlock {
public:
    explicit Equalizer(const EqualizerSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                         bool& reverseChannels) {
        countCall();
        refresh = false;
        flipChannelOrder(reverseChannels);
    }
    const EqualizerSettings* settings;
    bool refresh = false;
};

/// Highs exciter on a planar buffer, in place.
class HighsExciter : public StandInBlock {
public:
    explicit HighsExciter(const EnableListenSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                         bool& reverseChannels) {
        countCall();
        flipChannelOrder(reverseChannels);
    }
    const EnableListenSettings* settings;
};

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
                         PhaseRotation& rotation, bool& reverseChannels) {
        countCall();
        flipChannelOrder(reverseChannels);
    }
};

/// Phase equalisation in place.
class PhaseEqualizer : public StandInBlock {
public:
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes,
                         bool& reverseChannels) {
        countCall();
        flipChannelOrder(reverseChannels);
    }
};

/// Delays one channel against the other.
class ChannelDelay : public StandInBlock {
public:
    virtual void process(const OverlapFrame& frame, float* planes) { countCall(); }
};

/// Adds the reverb to the block in place (the stand-in adds nothing).
class Reverb : public StandInBlock {
public:
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                         bool& reverseChannels, int mode) {
        countCall();
        flipChannelOrder(reverseChannels);
    }
};

} // namespace chain
