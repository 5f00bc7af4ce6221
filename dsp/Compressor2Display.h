#pragma once
// Display records of the second-generation compressor: what the block
// publishes per block for the meters (relaxed atomics only, written on the
// block's chain thread, read by the meter update without a lock).

#include "dsp/DisplayValue.h"

#include <cstdint>

/// A gain-reduction histogram of one channel: `Bins` counts and their total
/// (written by the block), the update's countdown and the last median it
/// computed (written by the update only).
template <int Bins> struct GainHistogram {
    static constexpr int kBins = Bins;
    DisplayInt counts[Bins] = {};
    DisplayValue<std::int64_t> total{0};
    DisplayInt countdown{0};
    DisplayFloat median{0.0f};

    /// Empties the histogram with its countdown and median (any thread; a
    /// count the block adds meanwhile may survive).
    void clear() noexcept {
        for (DisplayInt& c : counts) {
            c.set(0);
        }
        total.set(0);
        countdown.set(0);
        median.set(0.0f);
    }

    /// Counts one gain in bin `bin` (block side; out-of-range bins are clamped).
    void add(int bin) noexcept {
        bin = bin < 0 ? 0 : (bin >= Bins ? Bins - 1 : bin);
        counts[bin].set(counts[bin].get() + 1);
        total.set(total.get() + 1);
    }
};

/// Second-generation compressor (stage compressors and every band of a
/// multiband in compressor mode), per channel.
struct Compressor2Display {
    DisplayFloat displayLevel[2] = {0.0f, 0.0f};
    DisplayFloat displayOutputGain[2] = {1.0f, 1.0f};
    /// The smallest gain since displayTaken was last found set.
    DisplayFloat displayMinGain[2] = {1.0f, 1.0f};
    DisplayByte displayTaken[2] = {0, 0};
    /// The largest peak since displayPeakTaken was last found set.
    DisplayFloat displayPeak[2] = {0.0f, 0.0f};
    DisplayByte displayPeakTaken[2] = {0, 0};
    GainHistogram<256> histogram[2];
    /// Mirrored setting: the compressor detects on one channel only.
    DisplayByte singleChannelDetection{0};
    /// The compensations of the attack and release shapes that the block
    /// computes for the pages (1: none, until the block writes them). The
    /// pages only read them.
    DisplayFloat attackShapeCompensation{1.0f};
    DisplayFloat releaseShapeCompensation{1.0f};
    /// The sudden-drop protection's activity per channel: the largest since
    /// the reader last took it (the block raises it, the reader takes and
    /// clears it with one exchange); 0 while the protection is off.
    DisplayFloat suddenDropActivity[2] = {0.0f, 0.0f};

    /// Publishes one block's level, output gain and gain of channel k (block side).
    void publish(int k, float level, float outputGain, float gain) noexcept {
        const float kept = displayTaken[k].get() ? 1.0f : displayMinGain[k].get();
        displayMinGain[k].set(gain < kept ? gain : kept);
        displayLevel[k].set(level);
        displayOutputGain[k].set(outputGain);
        displayTaken[k].set(0);
    }
    /// Publishes one block's peak of channel k (block side).
    void publishPeak(int k, float peak) noexcept {
        const float kept = displayPeakTaken[k].get() ? 0.0f : displayPeak[k].get();
        displayPeak[k].set(peak > kept ? peak : kept);
        displayPeakTaken[k].set(0);
    }
};

