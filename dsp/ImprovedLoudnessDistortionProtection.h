#pragma once
// Bass protection: clips the lowest band and lets a spectral limiter take the
// clipping's distortion products away again.
//
// The band below about 175 Hz is clipped at a level given in percent of full
// scale, low-passed, and recombined; a spectral limiter then holds every bin
// of the result at or below the magnitude it had before clipping (and raises
// bins the clipping emptied, within limits). Optionally the band below
// 125 Hz is shaped by a sine saturator (deep bass boost), and the
// clip-and-limit pass is repeated on a higher band (two steps).

#include "dsp/Audio.h"

#include <cstdint>
#include <memory>

struct FftBuffers;
struct OverlapFrame;
class OutputFilter;
class Loudness2;

/// The block's part of the processing settings record.
struct BassProtectionSettings {
    std::uint8_t enabled = 0;   ///< the chain runs the stage only when set
    std::uint8_t twoSteps = 0;  ///< lower first band, and the second step runs
    float filterLevel = 140.0f; ///< clip level, percent of full scale (0..200)
    float bassBoost = 0.0f;     ///< deep bass boost, percent (0 = off)
};

/// The bass-protection block of the main chain, run by one chain thread at a
/// time with that thread's FFT buffers and scratch pool. Frames of at most
/// 4,096 frames (FFT order 12).
class ImprovedLoudnessDistortionProtection : public Audio {
public:
    static constexpr int kMaxOrder = 12;

    /// `settings` is the record in the processing settings (not owned).
    /// Allocates its six filters and two limiters (not for audio threads).
    explicit ImprovedLoudnessDistortionProtection(const BassProtectionSettings* settings);
    ~ImprovedLoudnessDistortionProtection() override;

    /// Protects one frame: `frame` holds N interleaved stereo frames and is
    /// used as work space; `output` receives the result (2N floats).
    /// `filteredFrame` and `spectrumBuffer` are the caller's per-thread work
    /// buffers (2N + 8 floats each). When a member, a scratch buffer or the
    /// frame's windows are missing, or the order is above 12, the frame is
    /// copied to the output unprotected.
    void process(const FftBuffers& buffers, float* filteredFrame, const OverlapFrame& frame,
                 float* spectrumBuffer, float* frameData, float* output);

    /// Clip level T = filterLevel × 327.68 / (gainOffset + 1). A combined gain
    /// of zero or below (or not a number) is taken as a tiny positive gain, so
    /// the level stays a finite positive number and the clip is never inverted.
    static float clipThreshold(float filterLevel, float gainOffset);

    float gainOffset = 0.0f; ///< combined gain − 1, written by the chain before every call
    std::unique_ptr<OutputFilter> firstSplit;
    std::unique_ptr<OutputFilter> firstCleanup;
    std::unique_ptr<OutputFilter> secondSplit;
    std::unique_ptr<OutputFilter> secondCleanup;
    std::unique_ptr<OutputFilter> boostSplit;
    std::unique_ptr<OutputFilter> boostCleanup;
    std::unique_ptr<Loudness2> firstLimiter;
    std::unique_ptr<Loudness2> secondLimiter;
    const BassProtectionSettings* settings;

private:
    bool complete() const;
};
