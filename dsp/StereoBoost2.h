#pragma once
// Spectral envelope limiter: holds a processed stereo block, frame by frame
// and bin by bin, below a smoothed envelope of a reference block's magnitude,
// so a stereo enhancement cannot create spectral energy the signal did not
// have around that frequency.
//
// Both blocks are cut into 256-sample frames at 50 % overlap with a
// square-root Hann window at analysis and synthesis (the block's first and
// last half frame unweighted), limited in the spectrum and overlap-added back;
// the block's edges are then crossfaded into the unlimited block over a tenth
// of the caller's overlaps. Owned by each Stereo block and by the multiband
// enhancer's reverb protection.

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct ScratchPool;

/// One limiter, called by its owner's chain thread.
class StereoBoost2 : public Audio {
public:
    static constexpr int kFrame = 256;
    static constexpr int kHalf = 128;

    StereoBoost2();

    /// Base counters, `mode` and `limiterOn` cleared (no owner calls it).
    void reset() override;

    /// Replaces the planar stereo `samples` (2^order frames, planes 4,224
    /// floats apart) by their limited version against `reference` (same
    /// layout, only read). `leadingOverlap` and `trailingOverlap` set the edge
    /// crossfades. With `perChannel` the two channels' powers combine by
    /// their maximum instead of their sum. An order below 8 leaves the block
    /// as it is; without its three scratch buffers the block stays unlimited
    /// and the call is counted in `skippedBlocks`. No allocation.
    void process(const FftBuffers& fft, ScratchPool* pool, float* samples, const float* reference,
                 int order, int leadingOverlap, int trailingOverlap, bool perChannel);

    /// One frame's limiting step on packed spectra (left at 0, right 4,224
    /// floats on): `processed` is scaled bin by bin below the envelope of
    /// `reference`; both channels of a bin get the same gain.
    void limitSpectrum(const float* reference, float* processed, bool perChannel);

    std::uint8_t limiterOn = 1;      ///< the limiting step runs only when set
    std::uint8_t mode = 0;           ///< 0 or 1, set by the owner around its call
    std::uint8_t windowsPending = 1; ///< the window tables are built at the first call
    alignas(64) float windowTables[12][2048]; ///< table n: the 2^n-point square-root Hann
    alignas(64) float envelope[2048];
    std::atomic<std::uint32_t> skippedBlocks{0};
};
