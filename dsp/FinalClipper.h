#pragma once
// The final clipper: pre-amplification and a look-ahead peak limiter that
// holds the programme under a ceiling relative to full scale.
//
// The block drives the programme by its pre-amp and, with the pre-limiter
// on, runs it through a look-ahead limiter whose ceiling of 32,767 is scaled
// to 32,767 x the pre-limiter volume at the output. One limiter state serves
// every channel in turn, so the channel order alternates from call to call.
// It can output what the limiter removed instead of the result.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

struct LookaheadLimiterState;
struct OverlapFrame;

/// The final limiter's part of the processing settings, fields in record order.
struct FinalClipperSettings {
    bool preLimiterOn = false;       ///< run the look-ahead limiter
    float preLimiterVolume = 1.75f;  ///< output ceiling relative to 32,767
    bool reducedCpu = false;         ///< also runs the limiter, and allows the difference output
    bool difference = false;         ///< output the removed part (only with reduced CPU)
    float preAmp = 1.0f;             ///< gain applied before the ceiling
    bool enabled = false;            ///< the chain runs the stage; clear: only the pre-amp
};

/// What the final clipper records for its meters. The block only lowers the
/// gain holds and raises the peak holds; the display side resets them.
struct FinalClipperDisplay {
    static constexpr int kHistorySlots = 64;
    DisplayFloat minGain[2][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}}; ///< per channel, two holds
    DisplayFloat peakHold[2][2] = {};                            ///< per channel, two holds
    DisplayFloat peakHistory[2][kHistorySlots] = {};             ///< per channel, a ring of slot peaks
};

/// The final clipper block. One per chain; run by one chain thread at a time.
/// Construction allocates (not for the audio threads); process does not.
class FinalClipper : public Audio {
public:
    /// Samples counted per peak-history slot (both channels count).
    static constexpr int kHistorySlotSamples = 2047;
    /// Working length of the limiter; it delays by half of it.
    static constexpr int kWorkingLength = 2048;
    static constexpr int kSubBlock = 512;

    /// `settings` stays the owner's and is read at every call. A failed
    /// allocation of the limiter state is reported on standard error; the
    /// block then only applies its gain, and counts each such call.
    explicit FinalClipper(const FinalClipperSettings* settings);
    ~FinalClipper() override;

    /// Clears the base counters, `limiterActive` and sets `lastPreAmp` to 1.0.
    void reset() override;

    /// Pre-amplifies and limits the first frame.length samples of each of
    /// `channels` planes (4,224 floats apart) in place; flips `*channelOrderToggle`.
    /// Virtual so that chain tests can put a block of their own in its place.
    virtual void process(const OverlapFrame& frame, float* planes, int channels,
                         std::uint8_t* channelOrderToggle);

    /// Process calls so far (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }
    /// Calls that could not limit because the limiter state is missing or the
    /// frame is out of range (any thread; relaxed).
    std::uint32_t skippedCount() const { return skipped_.load(std::memory_order_relaxed); }

    const FinalClipperSettings* settings;
    /// Clear: the block does nothing (no setting clears it; tests do).
    bool present = true;
    // Written by the chain before each call.
    bool metersOn = false;      ///< record output peaks
    bool ignorePreAmp = false;  ///< the output gain is 1.0 instead of the pre-amp
    bool limiterBypass = false; ///< no limiting and no difference output
    bool clipBandFilter = false;  ///< not read here
    bool mainBandLimitOn = false; ///< not read here
    bool secondSwitch = false;    ///< not read here
    float outputBandLimit = 100000.0f; ///< not read here
    // What the call did.
    float outputGain = 1.0f; ///< the gain the call applied to the input (the difference reference)
    float lastPreAmp = 1.0f;
    bool limiterActive = false;
    std::int32_t historyCount = 0;
    std::int32_t historySlot = 0;
    FinalClipperDisplay display;

private:
    void recordPeaks(const float* channel, int c, int length);

    LookaheadLimiterState* limiter_ = nullptr;
    std::atomic<std::uint32_t> calls_{0};
    std::atomic<std::uint32_t> skipped_{0};
};
