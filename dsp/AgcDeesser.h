#pragma once
// De-essing: automatic gain control of the high band of an interleaved frame.

#include "dsp/Agc.h"
#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

class OutputFilter;

/// The AGC de-esser's settings.
struct AgcDeesserSettings {
    /// The engine's target level (over the chain's level divisor + 1);
    /// kOffLevel and above switch the de-esser off.
    float deessLevel = 200000.0f;
    static constexpr float kOffLevel = 199998.0f;

    void setDefaults() { *this = AgcDeesserSettings{}; }
};

/// Rides the band above a 4,000 Hz to 8,000 Hz linear crossover and adds the
/// untouched lows back; the split is complementary, so with the engine at
/// unity the output is the input. The result goes into a fresh scratch
/// buffer that is handed back in exchange for the caller's. Built once per
/// chain; used by the chain thread that runs its stage.
class AgcDeesser : public Audio {
public:
    /// Builds the split filter and the engine with its fixed settings (fast
    /// rise, no fall speed, level weight 1, no level-dependent slowing,
    /// channels apart, no soft knee, first-chunk minimum).
    explicit AgcDeesser(const AgcDeesserSettings* settings);
    ~AgcDeesser() override;

    void reset() override;

    /// `*samplesRef` is one of the block pool's buffers holding an interleaved
    /// frame of 2^order frames. On return it points at another pool buffer
    /// holding the result, and the caller's buffer is back in the pool.
    /// Without a free buffer, filter or engine the frame stays where it is,
    /// unprocessed, counted in `passThroughCount`. No allocation.
    void process(const FftBuffers& fftBuffers, float* filterWork, const OverlapFrame& block,
                 float** samplesRef);

    float levelDivisor = 0.0f; ///< owner: the engine's level is deessLevel / (this + 1)
    Agc* agc = nullptr;
    OutputFilter* splitFilter = nullptr;
    const AgcDeesserSettings* settings;
    AgcDisplay display;                             ///< its engine and its band
    std::atomic<std::uint32_t> passThroughCount{0}; ///< frames passed through unprocessed
};
