#pragma once
// First-generation compressor: the post-AGC and wideband compressors of each
// processing chain and the per-band engine of the multiband processor.
//
// Per block and channel, a level detector runs on a spectrally weighted copy
// of the signal (ITU-R BS.1770-style bass and presence weighting and an
// optional sidechain curve). Its two level signals, the rectified detector
// and a backward-running peak envelope (or a sliding RMS), drive a dynamics
// core that computes a gain per sample: an optional fast-attack stage whose
// activity steers the main stage, a static curve with a soft knee read from
// tables, table-driven attack and level-dependent release, and an output
// limiter that works either in the stage loop or, with look-ahead, on the
// finished gain curve with optional slew limiting. In the direct-gain mode
// (multiband bands) the core instead computes a per-group gain curve of at
// least 1 that raises short peaks standing out from the tracked level.
//
// State that overlapping blocks share is handed over at the hop position
// (block size minus overlap): the next block processes the overlap again
// from the saved state.

#include "dsp/Audio.h"
#include "dsp/CompressorSettings.h"
#include "dsp/DisplayValue.h"

#include <cmath>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;
struct ScratchPool;

namespace compressor {

/// Slew limiting of n gains by at most 0.75 % from one sample to the next:
/// backward, so every fall is anticipated, then forward, so every rise is
/// slowed. The forward pass writes the row (samples null) or multiplies the
/// samples by its values times `gain`, leaving the row with the backward
/// values. On the vector paths runs of gains the limit leaves alone are
/// found four at a time (eight on the AVX2 paths); the values are the same.
void slewLimit(float* row, int n, float* samples, float gain);

} // namespace compressor

/// What the compressor shows on its meters, per channel: the main stage's
/// gain, the combined gain before the hand-over point and the smallest
/// limiter gain since the update last read it. Written by the block at the
/// end of each process call; the meter update reads it and sets
/// displayMinGain back to 1.0.
struct CompressorDisplay {
    DisplayFloat displayLevel[2] = {0.0f, 0.0f};
    DisplayFloat displayOutputGain[2] = {1.0f, 1.0f};
    DisplayFloat displayMinGain[2] = {1.0f, 1.0f};
};

/// The block. Owned by a processing chain (or a multiband processor), used
/// by one thread at a time except where a multiband processor runs the two
/// channels' analyzeChannel and processChannel on two threads: those calls
/// touch only their own channel's rows, and everything the channels share is
/// built once per block by prepareBlock. No call allocates, locks or prints.
class Compressor : public Audio {
public:
    // The block's fixed forms, which no setting changes.
    static constexpr bool kSimpleGainMode = false;    ///< the core scales by a fixed level rule
    static constexpr bool kSimpleProductMode = false; ///< the core writes window x peak level
    static constexpr int kGroups = 544;    ///< group rows: one value per 8 samples
    static constexpr int kMaxBlock = 4096; ///< largest block size N and frame length M
    static constexpr int kDetectorFloats = 4256;
    static constexpr int kTableEntries = 704; ///< 64 leading entries, then 640 computed
    static constexpr int kCurveEntries = 130;

    /// A compressor on `settings` (not owned; its `params` pointer must be
    /// set). `lowLatencyChain` chooses the sidechain curve's cache slot. Runs
    /// reset(). Not for audio threads.
    explicit Compressor(const CompressorSettings* settings, bool lowLatencyChain = false);
    ~Compressor() override;

    /// Forms of the engine that no setting chooses; tests set the others.
    struct Forms {
        bool perSampleAnalysis = false; ///< peak envelope per sample instead of per group of 8
    };
    Forms forms;

    /// Start values of every carried gain, meter and state; the cached
    /// tables are rebuilt on the next block.
    void reset() override;

    /// Runs one planar block in place (channel c at c × kPlaneFloats, at most
    /// two channels): preparation, analysis of each channel, linking, the core
    /// of each channel, the direct-gain spreading and multiplication, then the
    /// scratch buffers go back to the pool and the meters are published. The
    /// channels are visited in the order `*channelOrderToggle` gives, and the
    /// toggle is inverted once per visiting loop (three loops in the
    /// direct-gain mode, two otherwise). A block the compressor cannot run
    /// (no window tables, a frame outside its limits, an exhausted scratch
    /// pool) passes through unchanged and is counted. Virtual so that the
    /// chain's tests can put a double in its place.
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                         std::uint8_t* channelOrderToggle);

    // --- the steps, for owners that drive the compressor themselves ---

    /// Takes the block's geometry, binds the thread's FFT area, claims the
    /// three scratch buffers and brings every settings-derived table up to
    /// date. False (nothing claimed) when the block cannot run.
    bool prepareBlock(const FftBuffers& fft, const OverlapFrame& frame, float* samples,
                      int channels);
    /// Detector signal and level signals of one channel.
    void analyzeChannel(int channel);
    /// Pulls the channels' level signals toward their common level.
    void linkChannels();
    /// The dynamics core of one channel. With `forceGeneral` the audio is
    /// left alone and the final gains end in gainCurve.
    void processChannel(int channel, bool forceGeneral);
    /// The dynamics cores of `count` channels, of one compressor or of
    /// several prepared on the same block geometry (the bands of a
    /// multiband): pair k gets what engines[k]->processChannel(channels[k],
    /// forceGeneral[k]) gives it, bit for bit, while up to four cores step
    /// their samples side by side so that their sample-to-sample
    /// dependencies overlap; on the vector paths up to twelve at once, four
    /// cores as the four lanes of each vector (one or two left over side by
    /// side), and on the AVX2 paths five to eight of them first as the
    /// lanes of one eight-lane vector (one or two left over stepping in its
    /// sample loop). The pairs run in list order where they cannot (a pair
    /// listed twice, another block size or overlap). Each engine's channels must be
    /// free of other threads for the call.
    static void processChannels(Compressor* const* engines, const int* channels,
                                const bool* forceGeneral, int count);
    /// Direct-gain mode: widens each channel's gain curve over the
    /// look-ahead time, then links the channels.
    void spreadGains();
    /// The delayed limiter on the channel's combined gains (activityCurve)
    /// with look-ahead `lookahead` samples, optional slew limiting, applied to
    /// the samples with `outputGain`. It reads the peak levels the core
    /// raised only where the core ran with a look-ahead of its own.
    void limitAndApplyGains(int channel, int lookahead, float outputGain);
    /// Returns the three scratch buffers to the pool they came from.
    void releaseBuffers();

    /// Blocks refused so far (no windows, bad geometry or no scratch buffers).
    std::uint32_t refusedBlocks() const { return refusedBlocks_; }
    /// The factor the core multiplies its gains by when it applies them
    /// itself (an owner that applies gainCurve uses it too).
    float outputFactor() const { return core_.outputFactor; }

    // --- fields ---

    float meterGain[2];         ///< main stage's gain at the last hand-over point
    float meterCombinedGain[2]; ///< combined gain of the sample before it
    float meterLimiterMin[2];   ///< smallest limiter gain since last published or reset
    float spareValue[2];
    float eqGainsDb[2112]; ///< sidechain curve per bin, dB
    float directGainLevel[2];
    std::int32_t bandIndex = -1; ///< -1 stand-alone; the band number in a multiband
    /// Factor on the threshold; the post-AGC stage writes the AGC's level
    /// into it before every block.
    float thresholdScale = 1.0f;
    /// Output level of the last block (at least 1e-6): the wideband stage's
    /// difference gain.
    float outputLevel = 1.0f;

    float detectorSignal[2][kDetectorFloats];
    float detectorCarry[2][kPlaneFloats];
    /// The static curve's tables one after the other, so that one read
    /// serves either: from 0 the gain for threshold / level = k/128, from
    /// kKneeTable the gain for level = upperKnee × k/128.
    static constexpr int kKneeTable = kCurveEntries;
    float curveTables[2 * kCurveEntries];
    float activityCurve[2][kPlaneFloats];
    float gainCurve[2][kPlaneFloats];
    std::uint64_t gainHistogram[2][128];
    std::uint64_t gainHistogramCount[2];
    float curveKey[3];

    float stage2Gain[2], stage1Gain[2];
    struct WeightingKey {
        std::uint8_t head = 0, bass = 0, peqOn = 0;
        std::int32_t revision[2] = {0, 0};
        float sampleRate = -1.0f;
        std::int32_t size = -1;
    } weightingKey;
    float binWeight[2049];
    float stage2Ramp[2], stage1Ramp[2], stage1GainPrev[2], activity[2], limiterGain[2];
    float stage2ReleaseSum[2], stage1ReleaseSum[2];

    // Window tables of the current block.
    const float* blockWindow = nullptr; ///< weights every input sample
    const float* tailWeight = nullptr;  ///< weights the detector's tail (plain overlap)
    const float* blockSource = nullptr; ///< the simple product mode's factor
    const float* overlapNorm = nullptr; ///< weights the detector (overlaps above half)

    float* samples = nullptr;
    float* detectorBuf = nullptr;
    float* envelopeBuf = nullptr;
    float* peakBuf = nullptr;
    std::uint32_t channels = 0;
    std::uint32_t frames = 0; ///< M
    std::uint8_t accumulateOverlap = 0;
    std::uint8_t rmsDetection = 0;
    std::uint8_t maxLink = 0;
    float detectionScale = 1.0f;
    float densityCompensation = 1.0f;

    // The direct-gain mode's group rows and carried values.
    float riseLevel[2][kGroups], prevPeak[2][kGroups], blockPeak[2][kGroups];
    float fadeInDelayed[kGroups], fadeIn[kGroups];
    float spreadLevel[2][kGroups], gainFactor[2][kGroups];
    float trackGain[2], carriedA[2], carriedB[2], riseHold[2], lastFactor[2], peakCarry[2];
    float riseLevelCarry[2], riseStepCarry[2], spreadLevelCarry[2], spreadStepCarry[2];
    float smoothCarry[2], slowMin[2], slowMax[2];
    std::int32_t directGainKey[3];
    float groupMax[2][kGroups], groupSum[2][kGroups], groupAbsSum[2][kGroups];
    std::int32_t directGainHistory[2][512];
    /// Per channel the lowest and highest bin of directGainHistory that may
    /// hold more than 0 (every bin outside holds 0; 512 and -1: none).
    std::int32_t directGainBins[2][2] = {{512, -1}, {512, -1}};

    /// Each stage's step tables one after the other: from 0 the attack
    /// table, from kReleaseTable the release table.
    static constexpr int kReleaseTable = kTableEntries;
    float stage2Tables[2 * kTableEntries], stage1Tables[2 * kTableEntries];
    float tableKey[4][2]; ///< the inputs of each step table; -1.0 = none
    float releaseLevelShare = 1.0f, releaseUnityBlend = 0.0f, limiterRecovery = 1.0f;
    std::uint32_t histogramSeed = 0;
    float stage2ConstRelease = 0.0f, stage1ConstRelease = 0.0f;
    std::uint8_t lowLatencyChain = 0;
    const CompressorSettings* settings;

    CompressorDisplay display;

private:
    /// Per-block values of the core that depend only on the settings and the
    /// block: computed once by prepareBlock, read by every channel's core.
    struct CoreSetup {
        float attackCoef, fastAttackCoef;
        float kneeFactor, thr, lowerKnee, upperKnee;
        float stage2AddOn, stage1AddOn;
        float outputFactor, gateScale, rampStep, limitLevel, envelopeRelease;
        float feedback, continuous; ///< A and B, a value that is not a number read as 0
        int lookahead;              ///< d, at least 0
        bool fastPathAllowed;       ///< no look-ahead time and no slew limiting
        bool simpleRelease;         ///< the release shares read as exactly 1 and 0
        // Direct-gain mode.
        int window;     ///< W, samples
        int riseSpread; ///< R, samples
    };

    void prepareWeighting();
    void prepareCurve();
    void prepareCore();
    void prepareDirectGain();
    void peakEnvelope(int channel, const float* det);
    void rmsLevel(int channel, const float* det);
    void directGainChannel(int channel);
    /// Runs the modes other than the normal core (simple gain, simple
    /// product, direct gain); true when the channel needs the normal core.
    bool needsNormalCore(int channel);
    /// The normal core in three steps: its set-up and envelope pre-pass,
    /// the stage loops of up to kCoresSideBySide runs side by side (up to
    /// kCoresInLanes in vector lanes, `inLanes`), and the finishing
    /// (limiter, slew limit, applying the gains).
    struct CoreRun;
    static constexpr int kCoresSideBySide = 4;
    static constexpr int kCoresInLanes = 12; ///< three vectors of four lanes, or eight lanes and four
    void beginCore(int channel, bool forceGeneral, CoreRun& run);
    /// `lanes`: the vector width the stage loops take (8, 4; 0 for the plain paths).
    static void runCores(CoreRun* const* runs, int count, int lanes);
    void finishCore(const CoreRun& run);
    void slewAndApply(int channel, bool applyToSamples);
    void delayedLimiter(int channel, int lookahead, int mode, float outputGain);
    void publishMeters();

    const FftBuffers* fft_ = nullptr;
    ScratchPool* pool_ = nullptr;
    CoreSetup core_{};
    /// The direct-gain mode's rates per group and the values they were
    /// computed from (NaN: not yet computed), per channel: the two channels
    /// may run on two threads at once.
    struct DirectGainRates {
        float trackRate = NAN, backwardSlopeDb = NAN, forwardSlopeDb = NAN, sampleRate = NAN;
        float follow8 = 0.0f, backward = 0.0f, forward = 0.0f;
    } directGainRates_[2];
    std::uint32_t histogramDraw_[2] = {0, 0}; ///< this block's random part per channel
    std::uint32_t refusedBlocks_ = 0;
};
