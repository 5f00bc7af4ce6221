#pragma once
// Frequency-dependent phase curve of the phase rotator.
//
// Per FFT bin a phase (in half turns) that is 0 up to a start frequency and
// then rises towards a set number of full turns; from order 11 on a small
// wobble, growing above 200 Hz, is laid over it. The block does no audio
// processing itself: the chain's FFT rotation stage multiplies each bin by
// the conjugate of (cosTable, sinTable), the time-domain rotator turns the
// curve into taps, and the rotator page draws it.

#include "dsp/Audio.h"

#include <cstdint>

/// The phase rotator's settings, in record order.
struct PhaseRotationSettings {
    std::uint8_t enabled = 0;        ///< read by the chain
    float startFrequency = 700.0f;   ///< Hz: no rotation below
    float startSpeed = 1400.0f;      ///< Hz above the start where half the turns are reached
    float rotations = 4.0f;          ///< full turns approached at high frequencies
    float smoothness = 0.98f;        ///< first-order smoothing along the bins
};

/// The rotation tables. One per chain (used by that chain's thread), one for
/// the instance's rotator page; the owner's thread alone calls it.
class PhaseRotation : public Audio {
public:
    static constexpr int kMaxBins = 2048; ///< so a transform of at most 4,096 points

    /// Order 12 (4,096 points) at 44.1 kHz, tables computed at once.
    explicit PhaseRotation(const PhaseRotationSettings* settings);

    /// Recomputes the tables when the rate, the transform length or a
    /// setting changed since the last computation (sets `changed`); returns
    /// at once otherwise. The caller writes the rate and the order first
    /// (setFftGeometry). A rate of 0 computes for 44.1 kHz.
    void updateCoefficients();

    /// The settings record the tables are computed from (not owned).
    const PhaseRotationSettings* settings() const { return settings_; }

    alignas(64) float phaseTable[kMaxBins]; ///< (N / 4096) × phase, wrapped into [−1, 1]
    alignas(64) float cosTable[kMaxBins];   ///< cos(π·phase)
    alignas(64) float sinTable[kMaxBins];   ///< sin(π·phase)
    std::int32_t bandLimit = 0;             ///< bins below 10 kHz, at most N/2
    std::int32_t changed = 0;               ///< set at each recomputation; the page clears it

private:
    const PhaseRotationSettings* settings_;
    float cachedRate_ = -1.0f;
    std::int32_t cachedLength_ = -1;
    float cachedStart_ = -1.0f;
    float cachedSpeed_ = -1.0f;
    float cachedSmoothness_ = -1.0f;
    float cachedRotations_ = -1.0f;
};
