#pragma once
// The 13-band equaliser applied to planar blocks in the frequency domain.

#include "dsp/Audio.h"
#include "dsp/EqCurve.h"

#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// What the equaliser reads and writes of its settings record: the curve and
/// the largest linear bin gain of the last design.
struct EqualizerSettings {
    EqCurve curve;        ///< the equaliser's curve (its bandSettings set by the owner)
    float maxGain = 1.0f; ///< written by the equaliser: largest linear gain, at least 0
};

/// FFT-domain equaliser of the chain (seven per chain, one inside the
/// reverb). Its chain position picks the curve's cache slots, so equalisers
/// that share a curve keep their bins apart. Runs on the chain thread that
/// processes the block; never allocates.
class Equalizer : public Audio {
public:
    static constexpr int kMaxBins = 2049; ///< N ≤ 4,096

    /// `position` 0..7 and `altSlots` pick the cache slot; `settings` is the
    /// owner's record. Base geometry of order 12.
    Equalizer(EqualizerSettings* settings, int position, bool altSlots);

    /// Equalises `channels` planes (4,224 floats apart) of the frame in place;
    /// the channel order follows `*channelOrderToggle`, which is inverted.
    void process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar, int channels,
                 std::uint8_t* channelOrderToggle);

    /// Cache slot of the curve for a position (0..7) and slot choice.
    static int slotFor(int position, bool altSlots);

    float eqGainsDbBins[kMaxBins];   ///< dB from the curve
    std::uint8_t forceRebuild = 0;   ///< the next call recomputes the bins (then cleared)
    float eqGainsLinear[kMaxBins];   ///< 10^(dB/20) per bin
    std::uint8_t altSlots;
    std::int32_t position;
    EqualizerSettings* eqSettings;
    std::int32_t designCount = 0;    ///< times the linear gains were recomputed
};
