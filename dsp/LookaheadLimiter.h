#pragma once
// One step of the look-ahead peak limiter with a ceiling of 32767.

#include <cstdint>

/// State of one channel's look-ahead limiter. The owner (the final clipper)
/// allocates it, calls setLookahead() when the look-ahead length changes and
/// sets the block length, ramp lengths and factors before every block. Used
/// by one thread; no allocation.
struct LookaheadLimiterState {
    static constexpr int kMaxRing = 4096;   ///< largest delay ring (look-ahead 8,192)
    static constexpr int kHistory = 256;    ///< block-peak history, a ring

    std::uint8_t differenceMode = 0;  ///< 1: return what the limiter removes
    std::int32_t lookaheadLength = 2048; ///< L; the delay ring holds L/2 samples
    std::int32_t blockLength = 512;   ///< B, samples per block
    float positiveScale = 1.0f;       ///< weight of positive peaks
    float negativeScale = 1.0f;       ///< weight of negative peaks
    float envelope = 0.0f;            ///< gain reduction e above the ceiling, in sample units
    float envelopeStep = 0.0f;        ///< change of e per sample until the next boundary
    std::int32_t ringMask = 1023;     ///< delay ring length M − 1
    std::int32_t blockCounter = -1;   ///< samples into the current block
    std::int32_t ringPosition = 0;    ///< delay ring position
    float delayRing[kMaxRing] = {};   ///< the delayed samples (first M used)
    float peakHistory[kHistory] = {}; ///< block peaks
    std::int32_t historyPosition = 0; ///< next history entry
    float smoothing = 1.0f / 512;     ///< 1 / B
    float releaseFactor = 0.5f;       ///< 1 / releaseBlocks
    float attackFactor = 0.5f;        ///< 1 / attackBlocks
    std::int32_t releaseBlocks = 2;   ///< R, release ramp length in blocks (1..255)
    std::int32_t attackBlocks = 2;    ///< A, attack ramp length in blocks (1..255)

    /// Sets L and the block length B (with smoothing 1/B and ramps of L/B/2
    /// blocks, at least 1); when the ring length L/2 changes (capped at
    /// kMaxRing, a power of two) it clears the ring and the history and
    /// restarts the counters and the envelope.
    void setLookahead(int lookahead, int block);
};

/// Delays `x` by M samples and returns the delayed sample limited to the
/// ceiling (or, in difference mode, what the limiting removed); `gain`
/// receives the gain applied. Block peaks are planned at every B-th call.
float lookaheadLimitSample(LookaheadLimiterState& state, float* gain, float x);
