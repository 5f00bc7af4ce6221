#pragma once
// One entry of the noise-reduction block's spectrum history.

/// Up to 513 magnitudes from index 0; index 527 holds their count as a float.
struct SpectrumHistoryRecord {
    static constexpr int kValues = 528;
    static constexpr int kCountIndex = 527;
    float values[kValues];
};

/// Reduces a packed spectrum of bins 0 .. n to at most 513 magnitudes: above
/// 512 bins, sums of n/512 neighbouring magnitudes (the Nyquist bin unused)
/// and a closing 0; otherwise bins 0 .. n themselves. Stores the count and
/// returns the largest value written (0 when none). n is a power of two
/// (half a transform), at most 2^15. Any thread; no allocation.
float magnitudeSpectrumGrouped(const float* spectrum, SpectrumHistoryRecord& record, int n);
/// The same reduction from magnitudes already at hand: magnitudes[0 .. n].
float magnitudesGrouped(const float* magnitudes, SpectrumHistoryRecord& record, int n);
