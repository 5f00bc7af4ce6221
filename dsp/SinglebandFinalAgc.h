#pragma once
// The final full-band AGC: a thin owner of one AGC engine.

#include "dsp/Agc.h"
#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

/// The final AGC's settings, copied into its engine before every block.
struct SinglebandFinalAgcSettings {
    float speedA = 0.000007f;    ///< the engine's rise speed ("RMS style upspeed")
    float speedB = 0.000241506f; ///< the engine's fall speed ("RMS style downspeed")
    float level = 25000.0f;      ///< both values of the engine's target level
    float levelWeight = 1.5f;    ///< both values of the engine's level weight ("remove peaks above")

    /// Writes the factory values above.
    void setDefaults() { *this = SinglebandFinalAgcSettings{}; }
};

/// Owns the AGC engine that the chain's final single-band stage runs on the
/// whole interleaved block. The engine works with its level scales
/// multiplied by 0.01 (refScaled). Used by the chain thread of that stage.
class SinglebandFinalAgc : public Audio {
public:
    /// Builds and resets the engine; `settings` stays the owner's. An engine
    /// that cannot be allocated is reported and left out (agc is null).
    explicit SinglebandFinalAgc(const SinglebandFinalAgcSettings* settings);
    ~SinglebandFinalAgc() override;

    /// Resets the engine too (a reset clears the gain state), then fixes its
    /// settings: no level-dependent slowing, channels apart, no soft knee,
    /// gains scaled by 0.01.
    void reset() override;

    /// Copies the settings into the engine and runs it in place on `interleaved`
    /// (n frames, plain loop). Without an engine the block passes the audio
    /// through and counts it in `passThroughCount`. Chain thread only.
    void process(const FftBuffers& work, const OverlapFrame& block, float* interleaved, int n);

    Agc* agc = nullptr;
    const SinglebandFinalAgcSettings* settings;
    std::atomic<std::uint32_t> passThroughCount{0}; ///< blocks passed through unprocessed
};
