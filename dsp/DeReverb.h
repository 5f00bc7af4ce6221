#pragma once
// Reverberation reduction by spectral subtraction.
//
// For every frequency bin the block keeps an envelope that follows the bin's
// magnitude scaled by the expected reverb level and decays at the reverb's
// fade speed, and removes that envelope from the bin. Long frames (1,024
// samples and more, the main chain) are worked twice: once as a whole, the
// result of which the chain's clipper takes as its reference, and once in
// 512-point steps of 128 samples, which is what the block outputs. Short
// frames (the low-latency chain) are worked as a whole only.

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The settings record of one DeReverb block (main input and microphone).
struct DeReverbSettings {
    std::uint8_t enabled = 0;    ///< block on (read by the chain)
    std::uint8_t difference = 0; ///< output what the block removes (the chain's capture)
    float reverbLevel = 0.125f;  ///< linear factor on the magnitude that feeds the envelope
    float dropTime = 300.0f;     ///< milliseconds for the envelope to fall by 6 dB

    /// Writes the factory values above.
    void setDefaults() { *this = DeReverbSettings{}; }
};

/// The clipper the block runs on its long-frame result: the planes are
/// clipped in place against `reference` (the whole-frame result).
class DeReverbClipper {
public:
    virtual ~DeReverbClipper() = default;
    virtual void clipSignal(int fftOrder, float* spectrumBuffer, float* planes,
                            const float* reference, int channels) = 0;
};

/// DeReverbClipper over a chain clipper with the shared clipping entry
/// (clipSignal with the thread's FFT area and helper records).
template <class Clip, class Fft, class Jobs> class ClipperForDeReverb : public DeReverbClipper {
public:
    ClipperForDeReverb(Clip* clip, Fft& fft, Jobs& jobs) : clip_(clip), fft_(fft), jobs_(jobs) {}
    /// Itself when there is a clipper, else null (what DeReverb::process takes).
    DeReverbClipper* get() { return clip_ ? this : nullptr; }
    void clipSignal(int fftOrder, float* spectrumBuffer, float* planes, const float* reference,
                    int channels) override {
        clip_->clipSignal(fft_, jobs_, fftOrder, spectrumBuffer, planes, reference,
                         /*singleStep=*/false, /*divisor=*/1,
                         channels, /*firstBin=*/-1, /*lastBin=*/-1, /*spectralMode=*/false,
                         /*factor=*/1.0f, /*wholeFactor=*/1.0f, /*secondFactor=*/1.0f,
                         /*maxReduction=*/-1.0f);
    }

private:
    Clip* clip_;
    Fft& fft_;
    Jobs& jobs_;
};

/// The block. Built once per chain for the input and once for the
/// microphones (order 12); used by the chain thread that runs its step.
/// Long frames claim three scratch buffers; without them the frame passes
/// unchanged, counted in `passThroughCount`. No allocation.
class DeReverb : public Audio {
public:
    static constexpr int kSubLength = 512;
    static constexpr int kSubStep = 128;

    explicit DeReverb(const DeReverbSettings* settings);

    /// Both envelopes cleared, the step window rebuilt at the next call.
    void reset() override;

    /// Works `channels` planes (4,224 floats apart) of the frame in place;
    /// `spectrumBuffer` holds at least 514 floats. Channels are visited last
    /// to first when `*channelOrderToggle` is set, which the call inverts.
    /// `clipper` (or null) runs on the result of a long frame. Chain thread.
    void process(FftBuffers& fft, const OverlapFrame& frame, float* spectrumBuffer, float* planes,
                 int channels, std::uint8_t* channelOrderToggle, DeReverbClipper* clipper);

    /// Decay of the envelope per `samples` samples at `rate`: halves in `dropTime` ms.
    float decay(float rate, float samples) const;

    float subWindow[kSubLength];
    float subEnvelope[2][544];
    float frameEnvelope[2][2144];
    std::int32_t windowLength = -1;
    const DeReverbSettings* settings;
    std::atomic<std::uint32_t> passThroughCount{0}; ///< long frames passed through unprocessed
};
