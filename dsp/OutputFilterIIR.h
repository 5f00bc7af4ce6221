#pragma once
// The main chain's minimum-phase Chebyshev high-pass over overlapping frames.

#include "dsp/Audio.h"

#include <cstdint>

struct OverlapFrame;

/// Chebyshev type I high-pass (0.1 dB ripple) of order 2, 4, 6 or 8, run
/// sample by sample in double precision over the planar channels of each
/// frame. The corner is quantised to 45 values (referred to 44.1 kHz) whose
/// designs are prepared once, so a call never designs. Across overlapping
/// frames the filter keeps as its next start the state reached at the hop and
/// crossfades the overlapping input and output with the frame's windows.
/// One chain thread at a time; no allocation.
class OutputFilterIIR : public Audio {
public:
    static constexpr int kMaxSections = 4;
    static constexpr int kCorners = 45;

    /// `orderSetting` points at the chain's order setting (2, 4, 6 or 8).
    explicit OutputFilterIIR(const std::int32_t* orderSetting);

    /// Base reset, order 1 until the next call loads the setting, state and
    /// kept input cleared.
    void reset() override;

    /// Filters `channels` (at most 2) planes of the frame in place at the
    /// corner in `cornerHz`; channel order by `*channelOrderToggle` (inverted).
    /// A frame without window tables, longer than a plane or with more than two
    /// channels passes unprocessed.
    void process(const OverlapFrame& frame, float* planar, int channels,
                 std::uint8_t* channelOrderToggle);

    /// One sample through the sections with a channel's state.
    float filterSample(float x, double* state) const;

    /// The quantised corner (5 .. 600 Hz at 44.1 kHz) for a corner `x` at 44.1 kHz.
    static int quantiseCorner(double x);
    /// The prepared design for `order` (2, 4, 6, 8) and quantised corner `c`:
    /// gain, then per section the z⁻² and z⁻¹ denominator coefficients.
    static const double* design(int order, int c);

    float cornerHz = 100.0f;                       ///< written by the chain before each call
    double liveState[2][2 * kMaxSections] = {};    ///< per channel, two past values per section
    double savedState[2][2 * kMaxSections] = {};   ///< the state at the hop
    float previousInput[2][kPlaneFloats] = {};     ///< windowed input kept for the next overlap
    std::int32_t filterOrder = 1;                  ///< poles in use
    double sectionCoefficients[1 + 2 * kMaxSections] = {};
    const std::int32_t* orderSetting;
};
