#pragma once
// Harmonic clean-up filter shared by the bass blocks.
//
// The bass clipper and the bass harmonics block generate harmonics of the
// bass band on purpose, and some they do not want. This filter cleans such a
// generated frame in the frequency domain against a reference spectrum (the
// band the harmonics came from):
// - harmonic mode: a bin keeps its magnitude only as far as a lower component
//   of the reference accounts for it as one of the admitted harmonics (even
//   variant 2, 4, ..., 18; odd variant 3, 5, ..., 19), each weighed by its
//   level in dB; the band fades out from 2.6 kHz to 3.2 kHz and nothing above
//   is kept;
// - ratio mode: every bin is pulled towards the reference magnitude.

#include "dsp/Audio.h"

struct FftBuffers;
struct OverlapFrame;

/// The filter; embedded once in each owner and run on the owner's chain
/// thread. It keeps nothing between calls (its arrays are per-call work
/// space) and allocates nothing.
class SharedFilters : public Audio {
public:
    /// Bins of a frame's half spectrum (N/2 + 1 of the largest frame) with room.
    static constexpr int kBins = 2056;

    SharedFilters() = default;

    /// Filters one channel's generated frame `samples` (N samples, in place,
    /// left in the time domain).
    /// - `reference`: the packed spectrum (N + 2 floats) of what the harmonics
    ///   were made from; read only.
    /// - `sum`, `addend`: when `sum` is given it receives samples + addend
    ///   before any filtering.
    /// - `harmonicMode`: 0 ratio mode, otherwise harmonic mode.
    /// - `harmonicGains`: 20 levels in dB indexed by harmonic number.
    /// - `binWeights`: per-bin weights (N/2 + 1) or null (all 1).
    /// - `gainsOut`: receives the per-bin gains of harmonic mode.
    /// - `exponent`: the amount; 0 or less leaves the samples untouched.
    /// - `gainOffset`: dB added to every harmonic level.
    /// - `direct`: not 0 applies the gains bin by bin, 0 smooths them first.
    void process(const FftBuffers& fft, const OverlapFrame& frame, const float* addend,
                 const float* reference, float* samples, float* sum, int harmonicMode,
                 const float* harmonicGains, const float* binWeights, float* gainsOut,
                 bool evenHarmonics, float exponent, float gainOffset, float direct);
    /// process() with the last inverse transform left unscaled, for a
    /// caller that scales the samples in a pass of its own: returns where the
    /// N samples are (`samples`, or the thread's inverse scratch until its
    /// next inverse transform) and sets `scale` to the factor each is to be
    /// multiplied by (1 when the frame was left untouched). `samples` is
    /// work space then.
    const float* processUnscaled(const FftBuffers& fft, const OverlapFrame& frame,
                                 const float* addend, const float* reference, float* samples,
                                 float* sum, int harmonicMode, const float* harmonicGains,
                                 const float* binWeights, float* gainsOut, bool evenHarmonics,
                                 float exponent, float gainOffset, float direct, float& scale);

private:
    void ratioMode(float* x, const float* reference, const float* binWeights, float exponent);
    void harmonicMode(float* x, const float* reference, const float* harmonicGains,
                      const float* binWeights, float* gainsOut, bool even, float exponent,
                      float gainOffset, bool direct, int hop);

    // Per-call work space: the log magnitudes of reference and frame, then
    // the spread values and the smoothed gains.
    float logReference_[kBins];
    float logFrame_[kBins];
    float spread_[kBins];
    float smoothed_[kBins];
};
