#pragma once
// Pass-through stand-ins of the repair blocks of the input stage: voice
// detection, impulse-noise reduction, declipper and dequantizer, lossy-codec
// repair, de-reverberation and FM hiss removal (see StandInBlock.h).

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

/// The declipper (kind 1) or dequantizer (kind 2) engine: one channel's work
/// per call, on the chain thread (channel 0) or its helper (channel 1).
class Declip : public StandInBlock {
public:
    explicit Declip(int kind) : kind(kind) {}
    /// Analysis and reconstruction of channel `channel`; stores its result byte.
    virtual void processChannel(int channel) {
        countCall();
        result[channel & 1] = 0;
    }
    int kind;
    std::uint8_t result[2] = {};
};

/// Runs a Declip engine on a block: channel 1 on the helper (job code 10 for
/// the declipper, 50 for the dequantizer), channel 0 itself. The declipper
/// leaves one mark byte per sample (0: untouched).
class DeclipperWrapper : public StandInBlock {
public:
    explicit DeclipperWrapper(std::int32_t jobCode) : jobCode(jobCode) {}
    virtual void process(FftBuffers& fft, HelperJobs& jobs, const OverlapFrame& frame,
                         float* workBuffer, float* planes, Declip& engine, int channels) {
        countCall();
        const bool helped = channels >= 2 && jobs.handOut(jobCode);
        engine.processChannel(0);
        if (helped) {
            jobs.awaitDone();
        }
        std::memset(marks, 0, sizeof(marks));
    }
    std::int32_t jobCode;
    bool flagA = false;
    bool multibandFlag = false;
    bool notFresh = false;
    bool freshAndFlagB = false;
    std::int32_t sharedDynamicsSetting = 0;
    std::uint8_t marks[kMaxFrameLength] = {};
    PairDisplay display;
};

/// Lossy-codec repair in place; with the listen flag the block becomes the
/// listening output.
class DeLossifier : public StandInBlock {
public:
    explicit DeLossifier(const DeLossifierSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                         std::uint8_t* channelOrderToggle, bool listen) {
        countCall();
        flipChannelOrder(channelOrderToggle);
    }
    const DeLossifierSettings* settings;
    bool stateFlag = false;
    DeLossifierDisplay display;
};

/// Reverb reduction in place.
class DeReverb : public StandInBlock {
public:
    explicit DeReverb(const EnableListenSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* workBuffer,
                         float* planes, int channels, std::uint8_t* channelOrderToggle,
                         Clip* clip) {
        countCall();
        flipChannelOrder(channelOrderToggle);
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
