#pragma once
// Second-generation compressor: the engine of the second-generation
// compressor stages, of the multiplex-power limiter's compressor and of every
// band of the multiband processor.
//
// Per block a weighted detector signal is measured per channel and up to eight
// parallel gain computers (band slots: a principal, up to four sub-slots spread
// in time and level around it, two extra slots and a measured slot) follow it;
// their gain curves are combined, smoothed, linked and multiplied into the
// audio. This file holds the object, its per-block preparation (derived
// parameters, curve tables, per-slot rates and tables) and the per-slot gain
// cores: without a release-index mix variant A (no attack limit) and B (an
// attack limit), with one variant D (no attack limit).
//
// Levels are linear on the +-32768 sample scale. Every per-channel signal is a
// plane of kPlaneFloats floats; channel c starts at float c x kPlaneFloats.
// Positions count at the processing rate, which is the sample rate or, with
// the reduced rate, one sixteenth of it (positions shifted right by 4).

#include "dsp/Audio.h"
#include "dsp/Compressor2Display.h"
#include "dsp/Compressor2Settings.h"
#include "dsp/Compressor2Vector.h"

#include <algorithm>
#include <atomic>

#include <cstddef>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;
struct ScratchPool;

/// State of one band slot and channel, twelve words. Words 3 and 4 hold the
/// attack limit's relief (variants B and C: its root and its square in the
/// power-domain modes, the relief itself in word 3 in the other modes); the
/// cores without an attack limit carry them unchanged. Variants A and C keep
/// the release limit's boost (1, 2) and ramp (10) untouched while their
/// release is unlimited, so they resume where the last limited call left them.
struct BandChannelState {
    float levelVelocity = 0.0f;       ///< 0: signed rate of change of the level
    float releaseBoost = 0.0f;        ///< 1: widening of the release slope limit
    float releaseBoostSquared = 0.0f; ///< 2: smoothed square of the boost
    float word3 = 0.0f;               ///< 3: attack relief (its root in the power domain)
    float word4 = 0.0f;               ///< 4: squared attack relief (power domain)
    float gateLevel = 1.0f;    ///< 5: smoothed detector value driving the gate
    float detectorGain = 1.0f; ///< 6: detector curve at the level
    float heldGain = 1.0f;     ///< 7: output gain inside its hysteresis window
    float errorAverage = 0.0f; ///< 8: running average of the level error
    float curveGain = 1.0f;    ///< 9: static curve at the level
    float releaseRamp = 1.0f;  ///< 10: 0..1 factor of the release slope limit
    float idleBlend = 1.0f;    ///< 11: 0..1 weight of the drift toward the idle level
};
static_assert(sizeof(BandChannelState) == 48);

/// The compressor. Owned by its chain, limiter or multiband processor and used
/// by one processing thread at a time. prepareBlock and the core neither
/// allocate, lock nor print; the scratch buffers come from the running
/// thread's pool and are given back by releaseScratch before the block ends.
class Compressor2 : public Audio {
public:
    static constexpr int kSlots = 9;
    static constexpr int kChannels = 2;
    static constexpr int kMaxCurvePoints = 512;
    static constexpr int kCurveEntries = 4 * kMaxCurvePoints + 2;
    static constexpr int kReleaseTableEntries = 258;
    static constexpr int kLogTableEntries = 2048;
    /// Entry 0 of variant D's step tables: minus infinity in effect. Read
    /// anywhere in the table's first segment (interpolated with entry 1,
    /// whose weight stays below 1 - 2^-17) it lies far below every release
    /// the release curve allows, so the step is the fastest release; and the
    /// products the core forms with it stay finite (a band whose release
    /// scale is 0 takes no step instead of infinity times zero).
    static constexpr float kFloorlessLogStep = -1.0e20f;
    static constexpr int kPowerTableEntries = 512;
    static constexpr int kMaxBins = 2049; ///< bins 0..N/2 of the largest frame (4,096)

    // The block's fixed forms, which no setting changes.
    static constexpr bool kAttackVelocityDecay = true; ///< a positive level velocity decays
    static constexpr bool kSecondPass = false;         ///< no second smoothing and linking pass
    static constexpr bool kWeightingVariant = true;    ///< the weighting curve's cache slot
    static constexpr bool kQuadLogScale = false;       ///< plain log scale of releaseCurveGain
    /// The extra slots are combined scaled by the first slot's gain window.
    static constexpr bool kExtraSlotUnscaled = false;
    static constexpr float kDetectorOffset = 0.0f; ///< factor of the slots' detector offset
    static constexpr float kExtraAttack = 20.0f;   ///< the extra slots' attack term
    static constexpr float kExtraRelease = 12.5f;  ///< the extra slots' release term
    static constexpr float kExtraOption = 0.5f;    ///< the extra slots' combination option
    /// The output ceiling (dB): 6 for a record of preset a, else 12.
    static float outputCeilingDb(const Compressor2Settings& s) { return s.presetA ? 6.0f : 12.0f; }
    /// The release-term divisor: 4 for a record of preset c, else 1.
    static float releaseDivisor(const Compressor2Settings& s) { return s.presetC ? 4.0f : 1.0f; }
    static constexpr int kReducedFloats = 264;
    static constexpr int kRampFloats = 1920 + 4096 + 40;

    /// A compressor on `settings` (not owned, with its `common` controls set).
    /// `instanceIndex` (0 or 1) separates the weighting-curve cache slots of
    /// the two processing chains; `curvePoints` is the static curve's
    /// resolution, at most 512. Runs reset(). Not for audio threads.
    Compressor2(Compressor2Settings* settings, std::uint8_t instanceIndex, int curvePoints);
    ~Compressor2() override;

    /// Returns the block to its start state: levels, slot states, meters,
    /// owner inputs, the rate choice and the step weights.
    void reset() override;

    /// Prepares one block: geometry and window arrays from `frame`, the FFT
    /// buffers from `fft` (may be null), the weighting curve, change detection
    /// and, when anything changed, every derived parameter and table; then
    /// claims the block's nine scratch buffers from the frame's pool. False
    /// when a claim found no free buffer: the buffers claimed are given back
    /// and the block must pass its audio through.
    bool prepareBlock(const FftBuffers* fft, const OverlapFrame& frame);
    /// Gives back the nine scratch buffers of prepareBlock and clears their pointers.
    void releaseScratch();

    /// The process-wide plane of ones used where a caller has no release control.
    static const float* defaultReleaseControl();

    /// Runs one block over `samples` (planar, `channels` planes of
    /// kPlaneFloats, processed in place): mid/side, preparation, analysis,
    /// band loop, smoothing, linking, expansion, application, and the
    /// display. `toggle` (owned by the caller) chooses and flips the channel
    /// order of every per-channel loop. A block whose scratch claim fails
    /// passes its audio through unprocessed and is counted in
    /// scratchFailures. Virtual so the chain's tests can stand in their own.
    /// Audio threads; no allocation.
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* samples, int channels,
                         std::uint8_t* toggle);

    /// Scales one channel of `samples` by the input level and forms its
    /// detector plane in `detectorOut` (the look-ahead's input goes to
    /// detectorBufferAlt when it is on).
    void analyzeChannel(float* samples, float* detectorOut, int channel);
    /// Whether this block's analysis of one channel writes values the other
    /// channel's analysis and dynamics read too: the level-dependent release
    /// limit's per-slot terms, and the attack step a changed slot scale cuts.
    /// The channels are then analysed in turn on one thread, each before the
    /// other's dynamics as on a single thread. After the block's preparation.
    bool analysisSharesChannelState() const;
    /// Runs every slot's gain core for one channel over [`start`, `end`) at
    /// full rate and folds the slots' curves into slot 0.
    /// The measured slot's detector is written into `detectorAlt`.
    void processChannel(const float* detector, float* detectorAlt, std::uint32_t channel,
                        const float* releaseControl, int start, int end, float releaseScale);
    /// One channel of one compressor for processChannels.
    struct ChannelJob {
        Compressor2* engine;
        const float* detector;
        float* detectorAlt;
        std::uint32_t channel;
    };
    /// processChannel for each job in turn (the jobs' channels or
    /// compressors differ), in one call: with the vector paths the jobs'
    /// slots run side by side, groups of four as eight or sixteen lanes
    /// (processBandQuadGroupsVariantA), with the results of the calls one
    /// after the other. For a caller that runs several channels' or
    /// compressors' dynamics on one thread. Audio threads; no allocation.
    static void processChannels(const ChannelJob* jobs, int count, const float* releaseControl,
                                int start, int end, float releaseScale);
    /// Smooths slot 0's curve into channelGain (pass 0) or slot 1's into
    /// secondGainBuffer (pass 1).
    void smoothChannelGains(int channel, int pass);
    /// Both passes of smoothChannelGains (the second with the second pass
    /// on) for each job in turn (the jobs' channels or compressors differ);
    /// with the vector paths the moving averages of the jobs' curves run side
    /// by side. Audio threads; no allocation.
    static void smoothChannelGainsOf(const ChannelJob* jobs, int count);
    /// Couples the channels' curves (`curves`: the first channel's plane).
    void linkChannelGains(float* curves, int channels, bool mainPass);
    /// Expands a reduced-rate curve back to full rate in place.
    void interpolateGains(float* curve, int length) const;
    /// Multiplies one channel by its curve and output factor, runs the peak
    /// limiter and updates the meters and the gain histogram.
    void applyChannelGains(float* samples, int channel, bool mono, bool skipMultiply);

    /// The gain core of variant A (no release-index mix, no attack limit):
    /// the arguments and the state rules of processBandVariantD, each
    /// detection mode's level follower with a fixed release decay per slot.
    /// A `releaseScale` of NaN acts as 1.0; one of 0, below 0 or infinite
    /// acts as 1.0 and is counted in rejectedReleaseScales. Audio threads; no
    /// allocation.
    void processBandVariantA(const float* detector, std::uint32_t channel,
                             const float* releaseControl, std::uint32_t start, std::int32_t end,
                             std::uint32_t band, std::int32_t settingsBand, float releaseScale);
    /// One slot of a paired core call: its detector planes, release control
    /// (null: the plane of ones), slot and per-slot coefficients.
    struct SlotArguments {
        const float* detector;
        const float* releaseControl;
        std::uint32_t band;
        std::int32_t settingsBand;
    };
    /// Two variant A calls of `channel` over the same positions, with the
    /// arguments and rules of processBandVariantA: the results of the two
    /// calls one after the other (the slots must differ), the two slots'
    /// loops run side by side where they are the same loops. Audio threads;
    /// no allocation.
    void processBandPairVariantA(const SlotArguments& first, const SlotArguments& second,
                                 std::uint32_t channel, std::uint32_t start, std::int32_t end,
                                 float releaseScale);
    /// Four variant A calls of `channel` over the same positions (`slots`
    /// holds four different slots), with the results of the four calls one
    /// after the other: the four slots' loops run as the four lanes of
    /// vectors where they are the same loops and have a vector form, else
    /// as two pairs (processBandPairVariantA). The caller chooses this form
    /// only with the vector paths on. Audio threads; no allocation.
    void processBandQuadVariantA(const SlotArguments* slots, std::uint32_t channel,
                                 std::uint32_t start, std::int32_t end, float releaseScale);
    /// Four variant A slots of one channel of one compressor, their state
    /// cleaned (and the measured slot's detector filled) for their calls.
    struct QuadGroup {
        Compressor2* engine;
        std::uint32_t channel;
        std::uint32_t start;
        std::int32_t end;
        SlotArguments slots[4];
    };
    /// processBandQuadVariantA for each group in turn (the groups' channels
    /// or compressors differ): where avx2Paths() holds, four groups over the
    /// same positions run as sixteen lanes (two AVX2 vectors side by side),
    /// else two as eight lanes (one AVX2 vector, or two SSE2 vectors side by
    /// side), where their loops are the same and have a vector form; any
    /// other group runs as processBandQuadVariantA. The caller chooses
    /// this form only with the vector paths on. Audio threads; no allocation.
    static void processBandQuadGroupsVariantA(const QuadGroup* groups, int count,
                                              float releaseScale);
    /// One variant A slot of one channel of one compressor, its state
    /// cleaned for its call: a walk whose only slot is its principal.
    struct SoloSlot {
        Compressor2* engine;
        std::uint32_t channel;
        std::uint32_t start;
        std::int32_t end;
        SlotArguments slot;
    };
    /// processBandVariantA for each slot in turn (the slots' channels or
    /// compressors differ), with the results of the calls one after the
    /// other: slots over the same positions with the same loops run as the
    /// lanes of one vector loop (sixteen, eight or four at a time, a width's
    /// spare lanes running the last slot's call again, which stores the same
    /// floats in the same places), any other one alone. The caller chooses
    /// this form only with the vector paths on. Audio threads; no allocation.
    static void processSoloSlotsVariantA(const SoloSlot* slots, int count, float releaseScale);
    /// Two variant B calls (processBandPairVariantD: two variant D calls),
    /// as processBandPairVariantA for variant A.
    void processBandPairVariantB(const SlotArguments& first, const SlotArguments& second,
                                 std::uint32_t channel, std::uint32_t start, std::int32_t end,
                                 float releaseScale);
    void processBandPairVariantD(const SlotArguments& first, const SlotArguments& second,
                                 std::uint32_t channel, std::uint32_t start, std::int32_t end,
                                 float releaseScale);
    /// The gain core of variant B (no release-index mix, an attack limit
    /// below 49 dB/s): variant A's loops and rules with the rising velocity
    /// capped by attackLimitGain, widened by the attack relief (words 3 and
    /// 4, attackLimitTerm, detectorScale and its square). The release factor
    /// as in variant A. Audio threads; no allocation.
    void processBandVariantB(const float* detector, std::uint32_t channel,
                             const float* releaseControl, std::uint32_t start, std::int32_t end,
                             std::uint32_t band, std::int32_t settingsBand, float releaseScale);
    /// The gain core of variant C (a release-index mix and an attack limit):
    /// the arguments, factor rules and state rules of processBandVariantA,
    /// the followers of variant D with the accumulated excess capped
    /// relative to the level. Audio threads; no allocation.
    void processBandVariantC(const float* detector, std::uint32_t channel,
                             const float* releaseControl, std::uint32_t start, std::int32_t end,
                             std::uint32_t band, std::int32_t settingsBand, float releaseScale);

    /// The gain core of variant D for one slot `band` and `channel` over the
    /// positions [`start`, `end`) at the processing rate: follows the slot's
    /// level through `detector` (one plane per channel) and writes one gain
    /// per position into the slot's gain buffer. `settingsBand` indexes the
    /// per-slot coefficients, `releaseScale` multiplies the release (NaN acts
    /// as 1.0), `releaseControl` scales the release per position (null: the
    /// plane of ones). The state continues from the hop position of the last
    /// block when `start` is 0, else from the last call. The caller cleans
    /// the record it continues from first (cleanState). Audio threads; no
    /// allocation.
    void processBandVariantD(const float* detector, std::uint32_t channel,
                             const float* releaseControl, std::uint32_t start, std::int32_t end,
                             std::uint32_t band, std::int32_t settingsBand, float releaseScale);
    /// Replaces every word of `state` that is not strictly between -4e27 and
    /// 4e27 (NaN included) by its start value and raises the rest to at least
    /// -3.9e27.
    static void cleanState(BandChannelState& state);
    /// Counts a core call made with a hop position below 1 (whose hop values
    /// cannot read the position before the hop) and reports the first one.
    void reportHopBelowOne();

    // ---- owner inputs, set before each block ----
    float detectorExponent = 0.0f;
    float inputScale = 1.0f;
    float inputScaleNorm = 1.0f;
    float thresholdOffsetDb = 0.0f;
    bool extraTiming = false;
    float ownerDrive = 1.0f;
    bool bypassGate = false;
    bool chainBypassGate = false;
    std::int32_t cpuSavingLevel = 0;
    float highpassHz = 0.0f;
    bool forceRecompute = false;

    // ---- owner fields of the processing chain (read by its gain model and meters) ----
    float bandGain = 1.0f;
    float gainFactor = 1.0f;
    float gainField = 1.0f;
    bool modeFlag = false;
    float meters[kChannels][2] = {};

    /// What the block publishes for the meters.
    Compressor2Display display;
    /// Blocks passed through because a scratch claim failed (any thread reads).
    std::atomic<std::uint32_t> scratchFailures{0};
    /// Core calls whose release factor was 0, negative or infinite and ran
    /// as 1.0 (any thread reads).
    std::atomic<std::uint32_t> rejectedReleaseScales{0};
    /// Core calls made with a hop position below 1 (any thread reads).
    std::atomic<std::uint32_t> hopBelowOneCalls{0};
    /// Calls of process so far (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

    // ---- derived per block ----
    std::int32_t hopPosition = 0;
    float attackLimitTerm = 0.0f, releaseBoostGain = 0.0f, detectorScale = 0.0f,
          detectorScaleSq = 0.0f, releaseBoostSmoothing = 0.0f, releaseBoostSmoothingSq = 0.0f,
          detectorGainMix = 0.0f, attackLimitGain = 0.0f, releaseLimitGain = 0.0f;
    std::uint32_t curveOptions = 0;
    float releaseLimitCoeff[kSlots] = {};
    float overshootGain = 0.0f, overshootLimit = 0.0f;
    float levelFloor[kSlots] = {}, levelFloorSq[kSlots] = {}, detectorOffset[kSlots] = {};
    float gateThreshold = 0.0f, gateScale = 0.0f, releaseIndexSlope = 0.0f,
          negativeErrorScale = 0.0f, negativeVelocityScale = 0.0f;
    float curveIndexScale[kSlots] = {};
    float detectorCeiling = 0.0f;
    float gainWindow[kSlots] = {}, gainWindowInverse[kSlots] = {};
    float holdRate = 0.0f, decayA = 0.0f, decayB = 0.0f, peakFactor = 0.0f, thresholdCap = 0.0f,
          gateTerm = 0.0f;
    std::int32_t subBandCount = 0, extraBandCount = 0;
    float attackCoefBase[kSlots] = {}, attackCoef[kSlots] = {}, attackRate[kSlots] = {},
          attackRateInv[kSlots] = {}, attackVelocityDecay[kSlots] = {},
          releaseIndexOffset[kSlots] = {}, releaseRate[kSlots] = {},
          releaseDecayBase[kSlots] = {}, releaseRate2[kSlots] = {}, gateSmoothing[kSlots] = {},
          peakRelease[kSlots] = {}, releaseCurveGain[kSlots] = {};
    bool extraBandOn = false;
    float extraFloor = 0.0f, extraRatio = 0.0f, extraThreshold = 0.0f, extraRate = 0.0f,
          extraOption = 0.0f, extraBandGain = 0.0f, outputCeiling = 0.0f;
    std::int32_t lookahead = 0;
    std::uint32_t detectorKind = 0;
    float errorBlendFloorBase[kSlots] = {}, releaseRampStepBase[kSlots] = {},
          errorBlendFloor[kSlots] = {}, releaseRampStep[kSlots] = {};
    float curveSlope = 0.0f;
    float idleLevel[kSlots] = {};
    float idleDriftStep = 0.0f, idleDriftRate = 0.0f, idleBlendRise = 0.0f;
    bool releaseTableOn = false, subBandMode = false, idleDriftOn = false,
         hasReleaseControl = false;

    // ---- per slot and channel ----
    BandChannelState hopState[kSlots][kChannels];
    BandChannelState resumeState[kSlots][kChannels];
    float levelAtHop[kSlots][kChannels] = {};
    float releaseEnableAtHop[kSlots][kChannels] = {};
    float bandLevel[kSlots][kChannels] = {};
    float gainMeter[kChannels] = {}, minGainMeter[kChannels] = {}, gateMeter[kChannels] = {};
    bool meterReset[kChannels] = {};
    float releaseMeter[kChannels] = {};
    bool releaseMeterReset[kChannels] = {};
    float linkedGain[kChannels] = {};
    float extraGainRatio[kChannels] = {}, lookaheadGainRatio[kChannels] = {},
          extraStateA[kChannels] = {}, extraStateB[kChannels] = {};
    float curveLevel[kChannels] = {}, pendingCurveLevel[kChannels] = {};
    float peakMin[kChannels] = {}, peakMinRef[kChannels] = {};
    std::uint64_t gainHistogram[kChannels][256] = {};
    std::uint64_t gainHistogramCount[kChannels] = {};
    float appliedGain = 1.0f;
    float threshold = 8192.0f;
    float outputGain = 1.0f;

    // ---- block geometry and the frame's window arrays ----
    const float* analysisWindow = nullptr;
    const float* hopWindow = nullptr;
    const float* synthesisWindow = nullptr;
    const float* applyWindow = nullptr;
    const float* fadeWindow = nullptr;
    const float* windowSum = nullptr;
    const float* controlSignal = nullptr;
    float windowParamA = 1.0f, windowParamB = 1.0f;
    std::int32_t frames = -1;
    std::int32_t blockOverlap = -1; ///< the block's overlap (Audio::overlap is the streaming one)
    bool blockFlag = false;         ///< the frame's overlap exceeds half its length
    ScratchPool* scratchPool = nullptr;
    float* fftWorkBuffer[kChannels] = {};
    bool secondCurveActive[kChannels] = {};
    bool useAltGain[kChannels] = {};

    // ---- scratch buffers, claimed per block (null between blocks) ----
    float* bandGainBuffer[kSlots] = {};
    float* detectorBuffer = nullptr;
    float* scratchSpare = nullptr;
    float* detectorBufferAlt = nullptr;
    float* secondCurve = nullptr;
    float* secondCurveSmoothed = nullptr;
    float* secondGainBuffer = nullptr;
    float* altGainBuffer = nullptr;

    // ---- rate, curves and tables ----
    std::uint32_t mode = 0;
    std::int32_t curvePoints = 0;
    float curvePointsF = 0.0f;
    bool reducedRate = false;
    std::int32_t rateFactor = 1, rateShift = 0;
    float rateFactorInv = 1.0f;
    bool firstBlock = true;
    std::uint8_t instanceIndex = 0;
    std::uint32_t noiseSeed = 0;
    bool lookaheadOn = false;
    std::int32_t lookaheadHalfWidth = 0;
    float lookaheadSpan = 0.0f;
    bool hopChanged = false;
    bool lowWeighting = false, presenceWeighting = false, curveWeighting = false;
    std::int32_t rampLength = -1;
    float powerTableLow = 0.0f, powerTableTiny = 0.0f;
    const float* stepWeights = nullptr;
    const float* controlSignalRated = nullptr;
    Compressor2Settings* settings;

    float channelGain[kChannels * kPlaneFloats];
    float analysisHistory[kChannels * kPlaneFloats];
    float hopWeight[kPlaneFloats];
    float lookaheadWindow[kPlaneFloats + 1];
    float lookaheadNorm[kPlaneFloats];
    float binGainDb[kMaxBins];
    float binWeight[kMaxBins];
    float powerTable[kPowerTableEntries + 1];
    float detectorCurve[kCurveEntries];
    /// Every entry of detectorCurve lies above 0 and below 1e30, so an
    /// interpolated detector gain is finite and never -0.
    bool detectorCurveBounded = true;
    float staticCurve[kCurveEntries];
    float gainCurve[kMaxCurvePoints + 2];
    float slopeCurve[kMaxCurvePoints + 2];
    float releaseFactorTable[kSlots][kReleaseTableEntries];
    /// One guard entry after each slot's 2,048 holds the flat end.
    float bandLogTable[kSlots][kLogTableEntries + 1];
    float releaseBalance[kSlots];
    float rampUp[kRampFloats];
    float rampDown[kRampFloats];
    float stepWeightsFull[kPlaneFloats];
    float stepWeightsReduced[kReducedFloats];
    float controlSignalReduced[kReducedFloats];
    bool slotActive[kSlots][kChannels] = {};
    float curveIndexScaleSeen[kSlots][kChannels] = {};
    std::int32_t hopLengthSeen[kChannels] = {-1, -1};

protected:
    void countCall() { calls_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> calls_{0};
    /// The slots whose scale the analysis tracks, and the scale each reads
    /// (the measured slot reads its extra slot's).
    int scaledSlots() const {
        return std::min(subBandCount + extraBandCount + (extraBandOn ? 1 : 0), kSlots);
    }
    /// Whether the extra slots' gains reach the output: with the owner's
    /// drive their run lowers the main gain, and the second pass smooths
    /// slot 1's gains. Otherwise the run writes only the extra slots' own
    /// buffers and states, which nothing else reads, so the slot walk leaves
    /// the extra and measured slots out.
    bool extraSlotsHeard() const {
        return extraBandOn && (settings->useOwnerDrive || kSecondPass);
    }
    int scaleIndexOf(int slot) const {
        return (extraBandOn && slot == subBandCount + extraBandCount) ? slot - 2 : slot;
    }
    /// The factor by which a slot's scale moved since channel `c` last saw
    /// it (1 the first time), and whether that move cuts the attack step.
    float scaleMove(int slot, int c) const {
        const float seen = curveIndexScaleSeen[slot][c];
        return seen == 0.0f ? 1.0f : curveIndexScale[scaleIndexOf(slot)] / std::max(seen, 0.0001f);
    }
    static bool cutsAttack(float move) { return move < 0.9f || move > 1.1f; }
    void writeUnityGains(std::uint32_t channel, std::uint32_t start, std::int32_t end,
                         std::uint32_t band);
    void releaseSlotBuffers();
    /// One channel's walk over the slots' gain cores (processChannel's first
    /// steps), stopping at each group of four slots the vector lanes run.
    struct SlotLoop;
    /// The sums of the measured slots of `count` walks (at most 16), formed
    /// before the walks run: with AVX2 eight walks over the same positions
    /// side by side.
    static void sumMeasuredSlots(SlotLoop* walks, int count);
    /// processChannel's steps after the cores for channel `ch`: the sub-slots'
    /// fold, the extra slots and the look-ahead limit.
    void finishChannel(const float* detector, int ch, int start, int end);
    /// finishChannel for each job (at most 16) in turn; with the vector paths
    /// the extra slots of the jobs over the same positions run side by side.
    static void finishChannels(const ChannelJob* jobs, int count, int start, int end);
    /// One channel's extra slots between beginExtraSlots and endExtraSlots.
    struct ExtraSlots {
        compressor2::ExtraSlotRun run{};
        int channel = 0, mid = 0;
        float oldMiddle = 0.0f;
    };
    void foldSubSlots(int ch, int sPos, int ePos);
    /// Raises the extra slots' gains to the measured slot's and sets up their run.
    ExtraSlots beginExtraSlots(int ch, int sPos, int ePos);
    /// Keeps the states at the hop and the ratio the run made at the middle.
    void endExtraSlots(const ExtraSlots& extra);
    /// The middle's ratio of extra slots whose run is left out (see
    /// extraSlotsHeard); their states stay as they are.
    void keepUnheardExtraRatio(int ch, int sPos, int ePos);
    void limitLookahead(const float* detector, int ch, int start, int end);
    /// A curve's smoothing: its length, the moving average's half width and
    /// the hold's distance, and whether each applies.
    struct CurveSmoothing {
        int n = 0, w = 0, v = 0;
        bool averages = false, holds = false;
    };
    CurveSmoothing curveSmoothing() const;
    /// Holds each smoothed gain to the lowest of it and the one v ahead.
    static void holdCurve(float* out, const CurveSmoothing& k);
    void smoothCurve(const float* in, float* out) const;
    /// The spectral high-pass at highpassHz on a packed spectrum in place.
    void highpassSpectrum(float* spectrum) const;

    struct GeometryCache {
        std::int32_t frames = -1, overlap = -1, order = -1;
        float rate = -1.0f;
    };
    struct WeightingCache {
        float rate = -1.0f;
        bool low = false, presence = false, curve = false;
        std::int32_t version[2] = {-1, -1};
        std::int32_t fftSize = -1;
    };
    struct InputCache {
        float detectorExponent = 0.0f, ownerDrive = 1.0f, inputScale = 0.0f,
              inputScaleNorm = 0.0f, thresholdOffsetDb = 0.0f;
        bool extraTiming = false, bypassGate = false, chainBypassGate = false;
        std::int32_t cpuSavingLevel = 0;
        bool operator==(const InputCache&) const = default;
    };
    struct CurveCache {
        float drive = -1.0f, ratioA = -1.0f, ratioMax = -1.0f, knee = -1.0f, exponentA = -1.0f,
              mix = -1.0f;
        bool byLevel = false, alt = false;
        bool operator==(const CurveCache&) const = default;
    };

    bool weightingChanged();
    void recompute();
    void buildCurveTables(float ratioA, float ratioB, float drive, float exponentA,
                          float exponentB);
    void prepareSlots(float drive, float idleFactor, float exponentA, bool powerDomain,
                      float effectiveRate);
    void preparePowerTable(float ratioA, float ratioB, bool withLookahead);
    bool claimScratch();

    static constexpr int kSettingsBytes = static_cast<int>(offsetof(Compressor2Settings, linkOption) + sizeof(float));
    static constexpr int kControlsBytes =
        static_cast<int>(offsetof(CompressorCommonSettings, gainRangeDb) + sizeof(float));

    GeometryCache geometryCache;
    WeightingCache weightingCache;
    std::uint8_t cachedSettings[kSettingsBytes] = {};
    std::uint8_t cachedControls[kControlsBytes] = {};
    InputCache cachedInputs;
    bool cachedBlockFlag = false;
    float cachedControlValue = -1.0f;
    std::int32_t cachedHop[3] = {-1, -1, -1};
    std::int32_t cachedHalfWidth = -1;
    std::int32_t cachedSlotCount = -1;
    std::int32_t cachedRampFftSize = -1;
    float cachedReleaseLimitDb = -1.0f;
    bool releaseLimitSeen = false;
    CurveCache curveCache;
    float cachedReleaseBase[kSlots];
    float cachedLogKey[kSlots][7];
    float cachedPower[3] = {-1.0f, -1.0f, -1.0f};
};
