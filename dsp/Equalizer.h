#pragma once
// The 13-band equaliser applied to planar blocks in the frequency domain.

#include "dsp/Audio.h"
#include "dsp/EqCurve.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The settings record of the equalisers that share one curve. Read-only for
/// the chain threads and made of values only (no pointer into another
/// record): blocks at different places may run on one record at once, each
/// rebuilding the curve in its own copy.
struct EqualizerSettings {
    /// The hand-drawn curve: its points and version (the owner raises
    /// externalVersion with every edit). Its cache is not used by the blocks.
    EqCurve curve;
    /// The parametric settings; with curveEnabled 1 the curve follows them
    /// instead of the drawing.
    EqBandSettings bands;
};

/// FFT-domain equaliser of the chain (seven per chain, one inside the
/// reverb). Its chain position picks the curve's cache slots, so equalisers
/// that share a curve keep their bins apart. Runs on the chain thread that
/// processes the block; never allocates.
class Equalizer : public Audio {
public:
    static constexpr int kMaxBins = 2049; ///< N ≤ 4,096

    /// `position` 0..7 and `altSlots` pick the cache slot; `settings` is the
    /// owner's record, only read. Base geometry of order 12.
    Equalizer(const EqualizerSettings* settings, int position, bool altSlots);

    /// Equalises `channels` planes (4,224 floats apart) of the frame in place;
    /// the channel order follows `*channelOrderToggle`, which is inverted.
    void process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar, int channels,
                 std::uint8_t* channelOrderToggle);

    /// Cache slot of the curve for a position (0..7) and slot choice.
    static int slotFor(int position, bool altSlots);

    float eqGainsDbBins[kMaxBins];   ///< dB from the curve
    /// Largest linear gain of the last design, at least 0 (read by the
    /// chain's gain model on any chain thread).
    std::atomic<float> maxGain{1.0f};
    std::uint8_t forceRebuild = 0;   ///< the next call recomputes the bins (then cleared)
    float eqGainsLinear[kMaxBins];   ///< 10^(dB/20) per bin
    std::uint8_t altSlots;
    std::int32_t position;
    const EqualizerSettings* eqSettings;
    std::int32_t designCount = 0;    ///< times the linear gains were recomputed

private:
    /// Takes the record's values into this block's own curve; true when the
    /// drawn points changed (every cached design is then stale).
    bool takeSettings(const EqualizerSettings& s);

    EqCurve curve_;       ///< this block's curve and cache, rebuilt from the record
    EqBandSettings bands_; ///< this block's copy of the parametric settings
};
