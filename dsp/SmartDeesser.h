#pragma once
// The de-esser the chain uses when the output is pre-emphasised for FM.
//
// Two automatic gain controls see the same block: one hears a de-emphasised
// copy, the other the block itself. Where the full block calls for more gain
// reduction than its de-emphasised copy, the difference is high-frequency
// energy that the pre-emphasis would push into the clipper, and the block's
// high part (the block minus its de-emphasised copy) is turned down by the
// ratio of the two gains, shaped by the slope setting.

#include "dsp/Agc.h"
#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

class EmphasisP;
struct FftBuffers;
struct OverlapFrame;

/// The de-esser slope record of the processing settings.
struct DeesserSlopeSettings {
    /// How gently the high band is released near a gain ratio of 1 (0 .. 1).
    float slope = 0.25f;
};

/// What the smart de-esser publishes: the smallest high-band factor since
/// the display update last set it back to 1.0, and its full-band engine.
struct SmartDeesserDisplay {
    DisplayFloat gain{1.0f};
    AgcDisplay engine;
};

/// The smart de-esser block. One per chain instance, run by the chain thread
/// that holds the block; allocates nothing while processing.
class SmartDeesser : public Audio {
public:
    /// Limits at and above this switch the step off (the chain tests it too).
    static constexpr float kOffLimit = 199998.0f;
    /// The AGCs' target never drops below this (sample units).
    static constexpr float kMinimumTarget = 1000.0f;

    /// Builds both engines (64-byte aligned) with the de-esser's fixed
    /// settings; `settings` stays the owner's. An engine that cannot be made is
    /// reported and left out; the block then passes the audio through.
    explicit SmartDeesser(const DeesserSlopeSettings* settings);
    ~SmartDeesser() override;

    /// Clears the base counters only: the engines keep their gain state.
    void reset() override;

    /// De-esses `frames` of one interleaved stereo frame in place (the frame's
    /// length). `spectrumWork` is the thread's work buffer for the
    /// de-emphasis, which `deEmphasis` (the chain's de-esser emphasis block)
    /// applies. Needs three scratch buffers of the frame's pool; without them,
    /// or without engines or emphasis, or with a limit of kOffLimit or more,
    /// the block passes unchanged (counted in `skippedBlocks`). Virtual so chain
    /// tests can put their own block in its place.
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* spectrumWork,
                         float* samples, EmphasisP* deEmphasis);

    /// The factor of the high band for a gain ratio r (full block over
    /// de-emphasised copy): r itself below 1 − slope, then 2 (r − t) + t up to
    /// 1 (t = 1 − slope), so the band is released gently near a ratio of 1.
    static float highBandFactor(float r, float slope) {
        const float t = 1.0f - slope;
        return r >= t ? std::min(2.0f * (r - t) + t, 1.0f) : r;
    }

    /// Process calls so far (any thread).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

    float limit = 0.0f; ///< owner, before every call: the de-esser limit in sample units
    float drive = 0.0f; ///< owner, before every call: the instance's drive figure minus one
    Agc* deemphasisAgc = nullptr;
    Agc* fullAgc = nullptr;
    const DeesserSlopeSettings* settings;
    SmartDeesserDisplay display;
    std::atomic<std::uint32_t> skippedBlocks{0};

private:
    std::atomic<std::uint32_t> calls_{0};
};
