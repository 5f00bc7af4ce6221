#pragma once
// The meters fed by the processing blocks: compressor bars, band meters and
// their median markers, the AGC bars, enhancer, stereo, de-esser, BS.412 and
// voice-detection values.
//
// DisplayHistories::update calls BlockMeters::update once per display update
// on the audio worker. It reads the display fields the chain's blocks publish
// (engine/chain/BlockDisplays.h) without a lock, pushes one entry into each
// meter of the table in BlockMeters.cpp with the update's time step, sets
// the taken bytes and resets the values the table resets, and hands back the
// values the AGC and noise-gate warnings follow. A block that is not built
// gives its meters no entry in that update. No allocation.

#include "engine/chain/BlockDisplays.h"

class DisplayHistories;
class ProcessingChain;
struct ChainDisplayValues;

/// What one display update hands the block meters.
struct BlockMeterStep {
    float dt = -1.0f;       ///< time step of every push (negative: untimed)
    float slowKeep = 1.0f;  ///< weight of the old value in the slow averages
    float peakDecay = 1.0f; ///< factor of the held peaks per update
};

class BlockMeters {
public:
    /// One pass over the chain's blocks (audio worker). Resets the AGC and
    /// noise-gate activity averages of `h` where the switches say so and
    /// writes the values the warnings follow into `warnings`.
    static void update(DisplayHistories& h, ProcessingChain& chain, const BlockMeterStep& step,
                       ChainDisplayValues& warnings);

    // The shared conversions (also used by the tests).

    /// Median of a 256-bin gain histogram, interpolated inside the median bin:
    /// -1/512 with fewer than two counts.
    static float median(const chain::GainHistogram<256>& histogram);
    /// Median bin of a 128-bin gain histogram times 1/128: 0 with fewer than two counts.
    static float median(const chain::GainHistogram<128>& histogram);
    /// The marker of one band channel: -1 when markers are off; otherwise the
    /// stored median, recomputed (and the countdown restarted) on every ninth call.
    template <int Bins>
    static float marker(chain::GainHistogram<Bins>& histogram, bool noMedianMarkers);

    /// The AGC bar curve: mode 0 shows x, mode 1 r + (1 - r) x, mode 2
    /// 1 / (r + (1 - r) / x) (0 for x <= 0).
    static float agcCurve(float x, float r, int mode);
    /// The curve mode for the multiband AGC's `ratio` and `curveFlag`; `r`
    /// receives 1 / max(ratio, 1).
    static int agcCurveMode(float ratio, bool curveFlag, float& r);
};
