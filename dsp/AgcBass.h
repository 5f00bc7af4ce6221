#pragma once
// Automatic gain control of the bass band of an interleaved stereo frame.

#include "dsp/Agc.h"
#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

class OutputFilter;

/// The bass AGC's own settings (copied into its engine before every call),
/// at the instance's factory values of the bass AGC page.
struct AgcBassSettings {
    float bandLevel = 1.2f;        ///< fraction of the reference level that is the band's target
    float speedA = 5.0304e-05f;    ///< the engine's rise speed ("Upspeed")
    float speedB = 0.00214576f;    ///< the engine's fall speed ("Downspeed")
    float levelWeight = 1.0f;      ///< both values of the engine's level weight (peak removal)

    /// Writes the factory values above.
    void setDefaults() { *this = AgcBassSettings{}; }
};

/// Rides the level of the band below a 150 Hz to 250 Hz linear crossover and
/// leaves the rest untouched: the low band is the FFT low-pass of the frame,
/// the rest is the frame minus the low band, so with the engine at unity the
/// output is the input. Built once per chain; used by the chain thread that
/// runs its stage, which writes the four owner fields before every call.
class AgcBass : public Audio {
public:
    /// Builds the split filter and the engine; either that cannot be
    /// allocated is reported and left out (the block then passes through).
    explicit AgcBass(const AgcBassSettings* settings);
    ~AgcBass() override;

    /// Restores the owner fields; the engine and the filter keep their state.
    void reset() override;

    /// Splits `samples` (one interleaved stereo frame of 2^order frames, in
    /// place), rides the bass with the engine and adds it back over the
    /// block's frame count. `filterWork` (the thread's filter work buffer of
    /// at least 2 x 2^order floats, or null) keeps the band meanwhile. Takes one scratch buffer from the block's pool
    /// and returns it; without a buffer, filter or engine the frame passes
    /// through, counted in `passThroughCount`. No allocation.
    void process(const FftBuffers& fftBuffers, float* filterWork, const OverlapFrame& block,
                 float* samples);

    float referenceLevel;  ///< owner: the level `bandLevel` is a fraction of
    float linkMix;         ///< owner: copied into the engine
    float smoothingLength; ///< owner: the engine's loop factor is 1 / max(this, 1)
    bool interpolateGain;  ///< owner: the engine's loop choice
    Agc* agc = nullptr;
    OutputFilter* splitFilter = nullptr;
    const AgcBassSettings* settings;
    AgcDisplay display;                             ///< its engine
    std::atomic<std::uint32_t> passThroughCount{0}; ///< frames passed through unprocessed
};
