#pragma once
// The single-band automatic gain control engine that the AGC blocks embed.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <algorithm>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// What an AGC engine shows on the meters. Every value is normalised so that
/// 100 x `displayScale` x value is a gain in plain units (1.0 = unity):
/// `displayLevel` is the gain the engine rides, `displayPeakLevel` the largest
/// gain it applied since the update last set `displayTaken`; `displayGain`
/// and `displayOutputGain` are the ridden gain in plain units (per channel
/// and the smaller of the two). The de-esser engines also show the level of
/// their band relative to the target (largest since taken) and its gain
/// (smallest since taken).
struct AgcDisplay {
    DisplayFloat displayLevel[2] = {0.0f, 0.0f};
    DisplayFloat displayPeakLevel[2] = {0.0f, 0.0f};
    DisplayFloat displayGain[2] = {1.0f, 1.0f};
    DisplayFloat displayScale[2] = {0.0f, 0.0f};
    DisplayFloat displayOutputGain{1.0f};
    DisplayByte displayTaken{0};
    // De-esser engines only.
    DisplayFloat bandLevel[2] = {0.0f, 0.0f};
    DisplayFloat bandGain[2] = {1.0f, 1.0f};
    DisplayByte deesserTaken[3] = {0, 0, 0};

    /// A de-esser engine's band meter after one block: `relative` (its band's
    /// level over the target) kept as the largest and `gain` as the smallest
    /// since the display update last set the taken bytes; a taken span starts
    /// again here and the bytes are cleared. Chain thread.
    void publishBand(const float relative[2], const float gain[2]) {
        const bool taken = deesserTaken[0].get() != 0;
        for (int c = 0; c < 2; ++c) {
            bandLevel[c].set(taken ? relative[c] : std::max(bandLevel[c].get(), relative[c]));
            bandGain[c].set(taken ? gain[c] : std::min(bandGain[c].get(), gain[c]));
        }
        if (taken)
            for (DisplayByte& t : deesserTaken)
                t.set(0);
    }
};

/// Automatic gain control of one interleaved stereo signal. Each call
/// measures the block's level in chunks of 256 frames, moves its carried
/// gains towards the gain that brings the level to `levelScale`, draws a gain
/// curve inside the block and applies it to a source buffer.
///
/// Every level, ratio and gain is a (left, right) pair; with the linked or
/// mid/side detector the two values are the detector's two outputs, still
/// applied to left and right. The owner writes the settings fields (marked
/// "owner") before each call; an engine is used by one thread at a time and
/// never allocates after construction.
class Agc : public Audio {
public:
    static constexpr int kMaxFrames = 4096;     ///< frames per block or sub-block
    static constexpr int kRecords = 16;         ///< level records (chunks) per block
    static constexpr int kSubBlocks = 16;       ///< sub-block indexes
    static constexpr int kChunk = 256;          ///< frames per level record
    static constexpr int kHistoryFrames = 4224; ///< frames of `inputHistory`
    static constexpr int kFadeEntries = 2080;
    /// Loop factors below this (the single-precision value of 1 / 998.5) take
    /// the plain application loop.
    static constexpr float kPlainLoopFactor = 0.0010015023f;

    using Pair = float[2];

    /// Builds the engine at its construction values and resets it.
    Agc();
    ~Agc() override;

    /// Clears the base counters and sets every carried value and owner
    /// setting to its reset value (unity gains, `subBlockLength` 16,384, the
    /// four first-use flags set, the input history zeroed).
    void reset() override;

    /// One block of `n` frames (1 .. 4,096; other counts do nothing). `input`
    /// is measured; the gain multiplies `source` into `destination` (which may
    /// be `source` or `input`). A null `destination` runs the analysis and
    /// the gain smoothing only. A `factor` below kPlainLoopFactor takes the
    /// plain loop, else `interpolate` blends the gain towards unity in the
    /// reciprocal (true) or linear (false) domain by `factor`. Publishes into
    /// `display`. Owner thread only; no allocation.
    void process(const FftBuffers& work, const OverlapFrame& block, const float* input,
                 const float* source, float* destination, int n, bool interpolate = false,
                 float factor = 0.0f);

    /// The three application loops: one analysis, smoothing and application
    /// of sub-block `j` over `len` frames with `records` (levelRecords or
    /// subBlockRecords). process() calls them with source and destination
    /// already advanced to the sub-block.
    void applyPlain(int j, const float* source, float* destination, int len, Pair* records);
    void applyReciprocalBlend(int j, const float* source, float* destination, int len,
                              Pair* records, float f);
    void applyLinearBlend(int j, const float* source, float* destination, int len,
                          Pair* records, float f);

    /// A carried gain that is not a sane finite number becomes 1.0; the rest
    /// are kept above −3.9e27 so that products stay finite.
    static float repairedGain(float v) {
        if (!(v > -4e27f && v < 4e27f)) return 1.0f;
        return v > -3.9e27f ? v : -3.9e27f;
    }

    /// Writes the engine's gains into a display record (see AgcDisplay);
    /// restarts the held peak when the update has taken it.
    void publish(AgcDisplay& d) const;

    // ---- settings, carried state and statistics, in record order ----
    float levelScale[2];     ///< owner: target level per channel in sample units
    float speedA;            ///< owner: rise speed per frame at 44.1 kHz
    float speedB;            ///< owner: fall speed per frame at 44.1 kHz
    float maxGainDb;         ///< owner: hold window of the applied gain in dB
    float levelWeight[2];    ///< owner: weight of the level ratios
    float currentGain[4];    ///< first-stage left, right; second-stage left, right
    float combinedGain[2];   ///< gain of both stages
    Pair gainLogA[kSubBlocks];
    Pair gainLogB[kSubBlocks];
    Pair gainLogCombined[kSubBlocks];
    Pair floorInA[kSubBlocks];   ///< owner: floors of the first stage
    Pair floorInB[kSubBlocks];   ///< owner: floors of the second stage
    Pair expanderRef[kSubBlocks];///< owner: expander references
    Pair peakLogA[kSubBlocks];
    Pair peakLogB[kSubBlocks];
    Pair peakLogCombined[kSubBlocks];
    Pair ceilingInA[kSubBlocks]; ///< owner: ceilings of the first stage
    Pair ceilingInB[kSubBlocks]; ///< owner: ceilings of the second stage
    std::uint8_t raiseToStored;  ///< owner: raise the gains to the floors
    std::uint8_t limitToStored;  ///< owner: limit the gains to the ceilings
    std::uint8_t expanderOn;     ///< owner
    float expanderRatio;         ///< owner: expander ratio N
    float expanderThreshold;     ///< owner: expander threshold E
    float levelToGain[2];        ///< smallest block ratio over the final fall-shaped gain
    float levelToGainMin[2];     ///< the same since reset
    float appliedToComputed[2];  ///< summed applied over summed computed gain of the last call
    float appliedGain[2];        ///< gain last applied, carried from frame to frame
    float speedLevelRef;         ///< owner: level below which the rise slows (0 off)
    float speedFactor;           ///< owner: extra factor of the rise speed
    float speedLevelFactor;      ///< last level-dependent rise factor
    std::uint8_t secondGainOn;   ///< owner: run the second stage
    float fallKneeStart;         ///< owner: second-stage fall knee
    float fallKneeWidth;         ///< owner
    Pair levelRatio[kSubBlocks][kRecords]; ///< per chunk: target over level
    Pair blockRatio[kSubBlocks];           ///< per sub-block: block ratio
    const Pair* previousRatio[kSubBlocks]; ///< owner: bounding ratio rows (or null)
    Pair ratioBound[kSubBlocks];           ///< owner: bounds of the block ratio
    float ratioDecay;            ///< owner: factor of previousRatio and ratioBound
    float outputLevel[2];        ///< largest applied gain of the last call
    float linkMix;               ///< owner: 1 channels apart, 0 common level
    std::uint8_t usePreviousRatio; ///< owner
    std::uint8_t softLimit;      ///< owner: soft knee in the wanted gain
    std::uint8_t minimumMode;    ///< owner: the first chunk bounds from above
    float trajectoryMin[2];      ///< smallest gain-bound value since the first call
    float peakRelativeLevel[2];  ///< largest chunk level relative to the target
    std::uint8_t refScaled;      ///< owner: gains kept scaled by 0.01
    float releaseAccel;          ///< owner: growth of the multiplicative release
    std::uint8_t linkPaths;      ///< owner: channels share the larger bound
    std::uint8_t midSideA;       ///< owner: mid/side detector, gain capped at 0.5
    std::uint8_t midSideB;       ///< owner: mid/side detector
    std::uint8_t limitRise;      ///< owner: limit the rise of the combined gain
    std::uint8_t releaseToDouble;///< owner: exponential release aims at twice the gain
    std::int32_t subBlockLength; ///< owner: sub-block length in frames
    std::uint8_t linkedDetector; ///< owner: linked left/right detector
    float sideWeight;            ///< owner: left weight in the linked detector's second value
    std::uint8_t sideUsesMax;    ///< owner: that value is a maximum (1) or a sum (0)
    Pair levelRecords[kRecords];    ///< power sums per chunk
    Pair subBlockRecords[kRecords]; ///< one sub-block's records
    Pair recordIncrement[kRecords];
    Pair gainStep[kRecords];
    Pair levelRing[8];
    float inputHistory[2 * kHistoryFrames];
    float fadeTable[kFadeEntries];
    std::int32_t levelRingPos;
    float releaseProgress[4];
    std::int32_t fadeTableLength;
    float blockLevel[2];
    float releaseRate[4];
    Pair levelHistory[5];        ///< block levels of the last five calls, newest first
    std::int32_t releaseCount[2];
    float secondMix[2];
    float fallMemory[2];
    float riseLimit[2];
    // `overlap` hides the base's streaming overlap: the engine's is the block's.
    std::int32_t overlap;        ///< block: frames shared with the previous block
    std::int32_t shift;          ///< block: frames by which the block advanced
    const float* windowC;        ///< block: the frame's output window
    const float* windowA;        ///< block: the crossfade window
    const float* windowB;        ///< block: the weight of new input
    const float* windowD;        ///< block: the weight of the windowed history
    std::uint8_t windowedInput;  ///< block: the overlap is larger than half the block
    std::uint8_t firstBlock[4];
    float gainLimit[2];          ///< block: (multiplier, ceiling)
    float scaledLevel[2];        ///< block
    float scaledSpeed[2];        ///< block
    std::int32_t cachedFrames;
    std::int32_t cachedOverlap;
    float chunkNormaliser[kRecords];
    float maxGainSquared;        ///< block

    AgcDisplay display; ///< what process() publishes

    /// How the applied gain is blended towards unity.
    enum class Blend { None, Reciprocal, Linear };

private:
    struct Analysis;
    void runLoop(int j, const float* source, float* destination, int len, Pair* records,
                 Blend blend, float f);
    void analyse(int j, int len, Pair* records, Analysis& a);
    void smoothGains(int j, int len, Pair* records, Analysis& a);
    void measure(const float* input, int n, int chunk);
    /// Sub-block length actually used for `n` frames: at least one chunk and
    /// long enough that the sub-block indexes fit their arrays.
    int effectiveSubBlockLength(int n) const;
};
