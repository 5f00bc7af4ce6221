#pragma once
// Spectral limiter: holds each bin of a processed frame at or below a reference.
//
// Per channel and bin, a bin above the reference's magnitude is brought down
// to it; a bin far below it is raised part of the way back (to G/2 of it, by
// at most a factor of 3), where G falls when the processed channel carries
// much very-low-frequency content compared with its quietest octave band.
// Phases are never changed. The loudness distortion protection owns two.

#include "dsp/Audio.h"

#include <cstdint>

struct FftBuffers;
struct ScratchPool;

/// The limiter; used only by the chain thread that runs its owner, with that
/// thread's FFT buffers and scratch pool. Frames of at most 4,096 frames.
class Loudness2 : public Audio {
public:
    static constexpr int kMaxOrder = 12;
    /// Output form that delivers the limited two-channel spectrum; any other
    /// form delivers the time frame.
    static constexpr int kSpectrumForm = 6;

    /// Geometry of order 11; the limiter starts switched off.
    Loudness2();

    /// Base reset; divisor and ceiling back to 2, the limiter off.
    void reset() override;

    /// Frame geometry for a new FFT order, as a streaming filter sets it (no
    /// short ring, no crossfade ramp). Orders above 12 are refused.
    void setFftOrder(int order);

    /// Limits `input` (N interleaved stereo frames) against `reference` (a
    /// two-channel spectrum, bins 0 .. N/2 − 1 read). `spectrumBuffer` is the
    /// caller's work buffer of N/2 + 1 bins of four floats. `output` receives
    /// the limited spectrum (form 6, bin N/2 zero) or the time frame. Without a
    /// scratch buffer the frame goes out unlimited.
    void process(const FftBuffers& buffers, ScratchPool* pool, float* spectrumBuffer,
                 const float* input, float* output, const float* reference, int outputForm);

    /// One channel in place: `paired` holds N/2 + 1 bins of (processed re, im,
    /// reference re, im); the processed parts are scaled. Nothing while off.
    void limitChannel(float* paired) const;

    std::uint8_t limiterOn = 0;
    float boostDivisor = 2.0f; ///< a bin is raised at most to reference × G / divisor
    float boostCeiling = 2.0f; ///< a bin is raised by at most ceiling + 1
};

/// Copies N/2 + 1 bins of four floats, one bin at a time.
void copySpectrumBins(int halfSize, float* dst, const float* src);
/// The same bytes moved as one block (the vector path).
void copySpectrumBinsSse2(int halfSize, float* dst, const float* src);
