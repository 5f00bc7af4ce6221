#pragma once
// The declipper: finds the samples of a block that an earlier device
// flattened at a clip level and rebuilds them.
//
// Declip1Ch<1> is the engine of one channel: analyse() detilts the block (a
// clipped waveform that later passed a phase-shifting path has tilted flat
// tops), finds the clip levels in the sample histograms and marks the samples
// to rebuild; reconstruct() treats the block as a sparse spectrum, shrinking
// it by a falling threshold while the kept samples are put back, then holds
// the result to the input's spectrum and tests whether it is worth taking.
// Declip<1> owns the two engines and the per-channel arrays that the wrapper
// (DeclipperWrapper<1>, dsp/DeclipperWrapper.h) fills before it runs them.
// Nothing here allocates after construction.

#include "dsp/Audio.h"
#include "dsp/EnginePointer.h"

#include <atomic>
#include <cstdint>


/// The declipper's settings record (one per instance, read by both chains).
/// Levels are in sample units of ±32,768, tilts in half turns (π rad).
struct DeclipSettings {
    std::uint8_t enabled = 0;
    std::uint8_t analogInput = 0;
    float maxRestoredPeak = 4.0f;
    float quality = 25.0f;
    float stepReduction = 0.87f;
    float maxDistortion = 0.11f;
    float marginDefinitely = 0.97f;
    float marginLikely = 0.80f;
    float marginMaybe = 0.67f;
    float notClippedBelow = 1020.0f;
    std::uint8_t onlyIfTiltFound = 1;
    float straightLineMargin = 0.45f;
    float shortTermMargin = 0.27f;
    std::uint8_t shortTermMarginOn = 1;
    std::uint8_t forceHigher = 0;
    float minPeakIncrease = 1.0f;
    float minTextureIncrease = 1.0f;
    float ignoreLoudestLong = 0.31f;
    float ignoreLoudestShort = 0.62f;
    float defaultTilt = 0.0f;
    float tiltMaxMotion = 0.027777778f;
    std::uint8_t tiltDetection = 1;
    float tiltMin = -0.25f;
    float tiltMax = 0.25f;
    std::uint8_t symmetricHistogram = 0;
    std::int32_t declipIf = 3;
    float declipIfMargin = 0.92f;
    std::uint8_t dynamicLikely = 1;
    std::uint8_t dynamicMaybe = 1;
    float allowDynamicsStatic = 1.0f;
    float allowDynamicsDynamic = 1.0f;
    float veilDownSpeed = 0.44f;
    float veilSpikeDownSpeed = 1.16f;
    float veilSpikeWidth = 1.62f;
    float veilMargin = 0.9f;
    std::uint8_t lossyInput = 1;
    float lossyMargin = 0.925f;
    std::int32_t lossySamples = 1;

    /// Writes the factory values above.
    void setDefaults() { *this = DeclipSettings{}; }
};

/// Multiplies every bin 0 .. N/2 of the packed spectrum `s` (N + 2 floats) by
/// min(max(m − threshold, 0) / m × gain, cap), m = |bin| + 1e-10: one
/// shrinking step of the reconstruction.
void shrinkSpectrum(int n, float* s, float threshold, float gain, float cap);

template <int Kind> class Declip1Ch;
template <int Kind> class Declip;

/// Largest block an engine takes.
inline constexpr int kDeclipMaxLength = 4096;

/// The declipper engine of one channel. Owned by Declip<1>; used by the one
/// thread that runs its channel (the chain thread or its helper).
template <> class Declip1Ch<1> : public Audio {
public:
    Declip1Ch();

    /// Block sizes for FFT order `order` and the history of the analysis
    /// restarted: ring length 128 / max(1, N / 512), ring and long-term
    /// histogram cleared, smoothed tilt 0, first measurement pending.
    void resetForOrder(int order);
    /// False until the first resetForOrder: an engine built while its
    /// block runs takes the block's order from the block's own thread.
    bool ordered = false;

    /// Marks the samples of `unwindowed` (N samples, the block with its
    /// analysis window undone, largest magnitude `blockPeak`) to rebuild:
    /// fills `marks`, `keep`, `detilted`, the veils and the histograms.
    void analyse(const float* unwindowed, float blockPeak);

    /// Rebuilds the samples that analyse() marked. `plane` is the block as
    /// delivered to the step, `x` the block as it arrived (windowed), `y`
    /// receives the result; `inputCopy` is the block's copy taken before the
    /// step, `scratchA` and `scratchB` are work space of N + 2 floats.
    /// Returns whether the reconstruction replaces the input; `resultGain`
    /// receives the last gain cap.
    bool reconstruct(float* plane, const float* x, float* y, int steps, float& resultGain,
                     const float* inputCopy, float* scratchA, float* scratchB, int overlap,
                     int normOverlap);

    /// Rotates every bin 1 .. N/2 − 1 of `spectrum` (kept) by −θπ, transforms
    /// it back and returns the extremes of samples 32 .. N − 33 (maximum at
    /// least 0, minimum at most 0). `out` (N + 2 floats) is work space: the
    /// samples themselves are not kept.
    void measureTilt(const float* spectrum, float* out, float& maximum, float& minimum,
                     float theta);

    /// The level at which a peak histogram's loudest `ignore` samples are
    /// left out, walking up from the bottom (bins 0 .. 639) or down from the
    /// top (bins 1279 .. 640). Eight empty bins leave the running count as it
    /// is: they are passed at once, unless the count already exceeds
    /// `ignore` (then the first of them ends the walk).
    static int levelFromBottom(const std::int32_t* histogram, std::int64_t ignore);
    static int levelFromTop(const std::int32_t* histogram, std::int64_t ignore);

    /// Clip edge and level of a 640-bin histogram of bin width `width`.
    static void findClipLevels(const std::int32_t* histogram, int width, float& edge,
                               float& level);

    // Settings copied in by the wrapper before every block.
    DeclipSettings cfg;         ///< detection and reconstruction settings
    float stepFactor = 0.87f;   ///< x: the threshold's factor per iteration
    float firstThreshold = 0.1f;///< d: the first threshold relative to the spectrum's peak
    float lossyFactor = 1e-7f;  ///< f of the lossy widening (1e-7 without it)
    int lossyCount = 0;         ///< n of the lossy widening
    int qualityLevel = 0;
    const float* window = nullptr;        ///< w
    const float* inverseWindow = nullptr; ///< 1 / w
    const float* errorWeight = nullptr;

    static constexpr int kRingSlots = 128;
    static constexpr int kRingBins = 1280;
    static constexpr int kMaxMeasurements = 64;

    struct Measurement {
        float tilt, peakToPeak, maximum, minimum;
    };

    alignas(64) float spectrum[kDeclipMaxLength + 16];
    alignas(64) float tiltWork[kDeclipMaxLength + 16];
    alignas(64) float detilted[kDeclipMaxLength + 16];
    alignas(64) float limitedOutput[kDeclipMaxLength + 16];
    /// The short-term margin's window extremes of one run of marks.
    float windowTops[kDeclipMaxLength + 16];
    float upperVeil[kDeclipMaxLength];
    float lowerVeil[kDeclipMaxLength];
    /// The veils' factor sequences from a pass's start and after a spike.
    float veilFactors[2][kDeclipMaxLength + 1];
    std::int32_t marks[kDeclipMaxLength];
    std::uint8_t keep[kDeclipMaxLength];
    std::int16_t runLength[kDeclipMaxLength];
    std::int16_t stretchStart[kDeclipMaxLength / 2 + 1]; ///< first sample of every stretch to rebuild
    int stretchCount = 0;
    /// Every stretch's cross-fade weights of its right and (…Left) its left
    /// join error, 0.5 ∓ 0.5·cos of the steps of its joins, for its three
    /// interval counts, length − 1, length and length + 1 (both, one or
    /// neither end pinned), length + 1 values each from `fadeStart`.
    float stretchFades[3 * (kDeclipMaxLength + kDeclipMaxLength / 2 + 1)];
    float stretchFadesLeft[3 * (kDeclipMaxLength + kDeclipMaxLength / 2 + 1)];
    /// w[k] × the peak limit: the bound of a rebuilt sample k.
    float peakBound[kDeclipMaxLength];
    std::int32_t fadeStart[kDeclipMaxLength / 2 + 1];
    /// cos and sin of π / m, and cos(π / m) in float, for m = 1 .. kTurnTable − 1
    /// (a stretch of length len needs m up to len + 1).
    static constexpr int kTurnTable = kDeclipMaxLength + 2;
    double turnCos[kTurnTable];
    double turnSin[kTurnTable];
    float joinCos[kTurnTable];
    std::int32_t positiveHistogram[640];
    std::int32_t negativeHistogram[640];
    std::int32_t ring[kRingSlots][kRingBins];
    /// Blocks of at most this many counted samples (N ≤ 256) change their
    /// ring slot and the long-term histogram only where their samples fall.
    static constexpr int kListedSamples = 192;
    /// Such a block's ring bin of every counted sample, by slot.
    std::int16_t ringSampleBins[kRingSlots][kListedSamples];
    std::int32_t longTerm[kRingBins];
    std::int32_t ringLength = 8;
    std::int32_t ringPos = 0;
    std::int32_t ringFull = 0;
    float smoothedTilt = 0.0f;
    std::uint8_t firstMeasurement = 1;
    Measurement measurements[kMaxMeasurements];
    int measurementCount = 0;
    float shortWindow[256];
    alignas(64) float limitWork[544];
    std::int32_t mostRebuilt = 0;
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    float lastTilt = 0.0f;      ///< θ the last block was detilted by
    std::uint8_t declipAllowed = 0;

private:
    void addMeasurement(float theta);
    float peakLevels(float& bottom);
};

/// The declipper's working object: both engines and the per-channel arrays
/// of a block. Built once per chain. The wrapper fills the shared fields on
/// the chain thread before it runs the channels; processChannel(c) then
/// touches only channel c's engine and arrays, so channel 1 can run on the
/// chain thread's helper.
template <> class Declip<1> : public Audio {
public:
    static constexpr std::int32_t kJobCode = 10;

    /// Builds both engines, or with `enginesOnDemand` none until
    /// provideEngines is given a record that switches the block on. Not for
    /// audio threads.
    explicit Declip(const DeclipSettings* settings, bool enginesOnDemand = false);
    ~Declip() override;

    /// Builds the engines still missing when `wanted` (a record about to be
    /// published to this block) switches the declipper on; they then stay.
    /// The settings side only, before it publishes `wanted`. A channel
    /// without its engine is left as it is.
    void provideEngines(const DeclipSettings& wanted);
    /// Gives engines built since the last block the current block sizes
    /// (the chain thread, at a block start).
    void orderNewEngines();

    /// Base fields cleared and both engines restarted for the current order.
    void reset() override;
    /// New block sizes for both engines (their histories restart).
    void setOrder(int order);

    /// Analysis and reconstruction of channel `channel` (0 or 1); stores
    /// `accepted[channel]`. Helper job 10 and the chain thread's own channel.
    void processChannel(int channel);

    EnginePointer<Declip1Ch<1>> engine[2]; ///< null until built
    alignas(64) float unwindowed[2][kPlaneFloats];
    alignas(64) float output[2][kPlaneFloats];
    alignas(64) float rawInput[2][kPlaneFloats];
    std::uint8_t displayMarks[2][kPlaneFloats];

    const float* windowTable = nullptr;
    const float* inverseWindowTable = nullptr;
    const float* errorWeightTable = nullptr;
    float analysisSum = 0.0f;
    std::uint8_t parallel = 0;
    std::int32_t qualityLevel = 0;
    std::int32_t frameOverlap = 0;
    std::int32_t frameNormOverlap = 0;
    std::uint8_t accepted[2] = {0, 0};
    float resultGain[2] = {0.0f, 0.0f};
    float resultGainCopy[2] = {0.0f, 0.0f};
    float blockPeak[2] = {0.0f, 0.0f};
    std::int32_t steps = 8;
    float* inputCopy = nullptr; ///< two planes: the block before the step
    float* scratchA = nullptr;
    float* scratchB = nullptr;
    float* planes = nullptr;
    const DeclipSettings* settings;
};
