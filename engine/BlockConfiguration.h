#pragma once
// The rate plan of the main chain: from the entry rate and the settings to the
// decimation, the internal rate, the frame and block sizes, the overlap, the
// latency and the multiplex injection gain.
//
// BlockConfiguration::compute is a pure function of its inputs, so every
// worked example of the plan can be checked on its own; the processing
// instance feeds it from its settings at every reconfiguration and keeps the
// result. The expensive steps (the internal-rate search and the overlap
// search) are cached and rerun only when their inputs change.

#include "engine/BlockDescriptor.h"

#include <cstdint>

/// What the plan depends on.
struct BlockConfigInputs {
    float rate = 48000.0f;       ///< entry rate in Hz
    int fftOrder = 12;           ///< the FFT order setting
    float overlapSetting = 1.0f; ///< 1.0 means half a frame
    int channels = 2;
    bool reducedInternalRate = false;
    bool standardRates = false; ///< the internal rate must be 38,400, 44,100 or 48,000
    float minimumInternalRate = 38400.0f;
    bool multiplexOutputInUse = false;
    bool multiplexForced = false; ///< every multiplex part counts whatever the rate
    int publishedThreads = 1;
    int lookAheadFrames = 0; ///< look-ahead of optional stages (processing-rate frames)

    // FM (only while fmPathActive).
    bool fmPathActive = false;
    bool stereo = false;
    bool polar = false;
    bool rds = false;
    bool sca1 = false;
    bool sca2 = false;
    float pilotLevel = 9.0f; ///< percent of the deviation
    bool pilotMuted = false;
    float rdsLevel = 4.0f;
    float sca1Level = 0.0f;
    float sca2Level = 0.0f;
};

/// The derived plan.
struct RatePlan {
    int outputOversampling = 1; ///< k: multiplex rate = k x rate while the multiplex is in use
    float multiplexRate = 48000.0f;
    int decimation = 1;
    float processingRate = 48000.0f;
    int outputFactor = 1;
    float outputRate = 48000.0f;
    float internalRate = 48000.0f;
    int frameLength = 4096;
    int blockFrames = 4096;
    int frameOverlap = 2048;
    int overlapFrames = 2048;
    int latency = 2; ///< entry-rate frames, at least 2
    float injectionGain = 1.0f;
    // Derived FM switches.
    bool stereo = false;
    bool polar = false;
    bool rds = false;
    bool sca1 = false;
    bool sca2 = false;
    /// SCA generator steps per entry sample (4 / decimation).
    int scaSteps = 4;

    int internalHop() const { return frameLength - frameOverlap; }
    int hop() const { return blockFrames - overlapFrames; }
    /// The framework descriptor of this plan.
    BlockDescriptor descriptor(int fftOrder, float rate, int channels) const;
};

class BlockConfiguration {
public:
    /// Computes the plan; reuses the cached searches when their inputs are unchanged.
    RatePlan compute(const BlockConfigInputs& in);

    /// Smallest k of 2, 4, 8, ... with k x rate >= 120,000 Hz while the
    /// multiplex is in use and the rate is below that; 1 otherwise or when k
    /// would exceed 4.
    static int outputOversampling(float rate, bool multiplexInUse);
    /// 1 below 63,000 Hz, 2 while half the rate is below it, else 4.
    static int decimationFor(float rate);
    /// The internal rate and the block length of the reduced-rate search.
    static void internalRateFor(float processingRate, int fftOrder, bool reduced,
                                bool standardRates, float minimumInternalRate, float& internalRate,
                                int& blockFrames);
    /// The overlap in internal frames (a multiple of 16 with f x blockFrames
    /// divisible by 8 N) and at the processing rate.
    static void overlapFor(float overlapSetting, int fftOrder, int blockFrames, int& frameOverlap,
                           int& overlapFrames);
    /// 1 - 0.01 x the levels of the multiplex parts that fit the rate.
    static float injectionGainFor(const BlockConfigInputs& in, const RatePlan& plan);
    /// The (low, high) pair of a level v and a ratio f.
    static void levelPair(float v, float f, float& low, float& high);

private:
    // Cache of the internal-rate search.
    bool rateCached_ = false;
    bool cReduced_ = false, cStandard_ = false;
    int cOrder_ = 0;
    float cProcessing_ = 0.0f, cMinimum_ = 0.0f;
    float cInternal_ = 0.0f;
    int cBlock_ = 0;
    // Cache of the overlap search.
    bool overlapCached_ = false;
    float cOverlapSetting_ = 0.0f;
    int cOverlapBlock_ = 0, cOverlapN_ = 0;
    int cFrameOverlap_ = 0, cOverlapFrames_ = 0;
};
