#pragma once
// Synthetic upper harmonics for the highs sections of the chain.
//
// Per channel: the band above the chosen frequency one octave down is
// isolated, oversampled by up to four through the FFT sizes, passed through a
// slew-rate nonlinearity that turns fast steps into new high-frequency
// content, band-limited again to above the chosen frequency, brought back to
// the block's rate and added with the effect strength.

#include "dsp/Audio.h"

#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The exciter's part of the processing settings.
struct HighsExciterSettings {
    std::uint8_t on = 0;                   ///< read by the chain
    std::uint8_t difference = 0;           ///< difference listening, read by the chain
    std::int32_t place = 0;                ///< chain position, read by the chain
    float startFrequency = 4000.0f;        ///< Hz: lower end of the band ramp
    float endFrequency = 8000.0f;          ///< Hz: upper end of the band ramp
    std::uint8_t invert = 0;               ///< add with inverted polarity
    std::uint8_t swapChannels = 0;         ///< add each channel's harmonics to the other channel
    float effectStrength = 1.0f;           ///< gain of the harmonics (0 dB)
    float percentageOfPeak = 0.5f;         ///< slew limit as a fraction of the tracked step peak
    float percentageOfAdjustment = 0.001f; ///< per-sample decay of the tracked peak
    std::uint8_t climbingOffset = 0;       ///< nonlinearity variant
    std::int32_t oversample = 0;           ///< interpolation shift, used clamped to 0..2
};

/// The highs exciter block; run by the chain thread that processes the block.
class HighsExciter : public Audio {
public:
    static constexpr int kWorkFloats = 16896; ///< N × 2^s ≤ 16,384 plus the packed spectrum

    /// `settings` is the exciter's settings record (not owned). Order 12.
    explicit HighsExciter(const HighsExciterSettings* settings);

    /// Adds the harmonics to `channels` planes (4,224 floats apart, frames of
    /// at most 4,096) in place. Without a free scratch buffer, or with an FFT
    /// order outside 1..12, the block passes unchanged.
    void process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar, int channels,
                 std::uint8_t* channelOrderToggle);

    const HighsExciterSettings* heSettings;
    alignas(64) float work[kWorkFloats];

private:
    void harmonics(const float* in, float* out, int shift, int a0, int a1, int b0, int b1);
};
