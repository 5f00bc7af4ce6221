#pragma once
// The wideband (single-band) compressor of the main stage.
//
// A sample-by-sample gain rider: an attack pulls the gain towards the level
// that keeps the programme under a fixed ceiling, a release moves it back
// towards a maximum volume above unity at a rate that starts again from zero
// after every attack. The level detector hears the block as the overlapping
// frames will sum to at the output, rebuilt with three of the frame's window
// tables, while the gain is applied to the frame's own samples. The gain state
// passes from frame to frame through a snapshot taken where the next frame
// starts, so the overlapping part of the next frame runs from the same state.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

/// The single-band compressor's part of the processing settings, fields in
/// record order.
struct SinglebandSettings {
    bool enabled = false;              ///< stage on (latched per block by the instance)
    bool difference = false;           ///< let the operator hear what the stage changes
    float maximumVolume = 1.5f;        ///< gain the release moves towards (the resting gain)
    float upspeed = 0.004095f;         ///< release coefficient per step
    float downspeed = 0.000539601f;    ///< attack coefficient per step
    float compressLimit = 0.0f;        ///< knee width as a fraction of the ceiling; sets the make-up
};

/// What the stage publishes for its meters: the gain after the last frame.
struct SinglebandDisplay {
    DisplayFloat level{0.0f};
};

/// The single-band compressor block. One per chain instance, run by the chain
/// thread that holds the block; nothing is locked and nothing is allocated.
class Singleband : public Audio {
public:
    static constexpr int kMaxFrames = 4096; ///< frames the overlap store covers

    /// `settings` stays the owner's and is read at every call.
    explicit Singleband(const SinglebandSettings* settings);

    /// Clears the base counters and restarts the snapshot (gain 1, ramp 0,
    /// ramp 1 as working value); the working gain and the overlap store stay,
    /// the next call starts from the snapshot anyway.
    void reset() override;

    /// Runs the stage in place on `frames` interleaved stereo pairs of one
    /// frame. `synthesis`, `inverseAnalysis` and `overlapNorm` are the frame's
    /// synthesis window, regularised inverse analysis window and overlap
    /// normalisation (OverlapWindows::synthesis, regularisedInverseWindow and
    /// heavyOverlapWindow). A frame longer than kMaxFrames, missing tables or
    /// an overlap outside 0..frames, is reported and left untouched.
    void process(int overlap, bool wideOverlap, const float* synthesis,
                         const float* inverseAnalysis, const float* overlapNorm,
                         float* samples, int frames);

    /// Floor of the gain: no setting chooses it, so the stage runs without
    /// one; tests set others.
    float minimumGain = 0.0f;
    float gain = 1.0f;
    float ramp = 1.0f;
    float savedGain = 1.0f;
    float savedRamp = 0.0f;
    alignas(64) float overlapStore[2 * kMaxFrames] = {}; ///< (left, right) pairs
    const SinglebandSettings* settings;
    SinglebandDisplay display;
    std::atomic<std::uint32_t> refusedFrames{0}; ///< frames refused (too long, bad overlap, no tables)
};
