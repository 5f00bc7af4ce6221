#pragma once
// The BS.412 multiplex power limiter: the 60-second power limit of the FM
// multiplex, kept as close as possible below the limit.
//
// Three parts share the measurement (BS412, fed by the framework's collect
// thread with every output sample pair):
//   - stage "412-2" (limitPower, after the final clipper) predicts, from 20
//     candidate levels, the gain that keeps every coming 60-second window
//     below the limit, and applies it to the block;
//   - stage "412-1" (process, earlier in the chain) amplifies the programme
//     and holds it with its level AGC at the level 412-2 allows (lower as
//     412-2's slow gain falls), so 412-2 trims the last decibels only; on
//     the way it runs the optional inner compressor, a de-basser (two AGCs
//     comparing the programme's level with that of its bass-weighted copy:
//     where the bass costs more power than the weighted level needs, the
//     bass is lowered, or with "pumping" the whole programme) and, on a
//     pre-emphasised multiplex, a de-esser (the same comparison on the
//     pre-emphasised programme, lowering the emphasised highs), and keeps
//     the ten display histories of quarter-second slots (24 hours);
//   - the measurement's sums, which both read.
//
// Levels are RMS values relative to the 0 dBr reference t x 5,869.854 in the
// program scale (t = 2^(target level / 6); 5,869.854 = 32,768 x 19/75 /
// sqrt 2, the RMS of a tone of 19 kHz deviation); 1.0 is at the limit. The
// pilot and RDS count in the limit: when the measurement sees left and right
// (not the multiplex itself) their power is taken off the budget of the
// programme.
//
// Threads: stage 412-1 of one block runs at the same time as stage 412-2 of
// the previous one (they are on either side of the chain's order points), so
// their states are apart: each stage writes only its own, and what one stage
// publishes for the other (the slow gain, the 60 s level; the block gain in
// the measurement) is atomic. Every ring is sized at construction; the
// stages never allocate.

#include "dsp/AlignedNew.h"
#include "dsp/BS412.h"
#include "dsp/Compressor2Display.h"
#include "dsp/Emphasis.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Agc;
class OutputFilter;
struct Compressor2Settings;
struct FftBuffers;
struct OverlapFrame;

/// The BS.412 settings record (defaults are the factory settings).
struct Bs412Settings {
    float headroom = 0.15f;     ///< dB
    float maxDeviation = 75.0f; ///< kHz, the deviation of full scale (37.5 .. 75)
    float inputAmplification = 1.0f;
    std::uint8_t amplificationAutoAdjust = 1;
    float targetLevel = 0.0f;       ///< dB, -3 .. 7
    float allowedDynamics = 2.75f;  ///< dB
    float deesserThreshold = 1.0f;  ///< dB
    float debasserThreshold = 1.0f; ///< dB
    float debasserPumping = 0.5f;
    float droppingShape = 3.0f;
    float upspeed = 2.2565e-5f;
    float downspeed = 2.5278e-4f;
    float removePeaksAbove = 1.5f;
    std::uint8_t noItu1770ForBass = 0;
    float compressorReferenceBoost = 1.1220185f; ///< +1 dB
    std::uint8_t legacyMode = 0;
    float riseMultiplier = 4.0f;
    /// Weights of the 60 s / 2^k windows: -1.2 dB to -0.5 dB in 0.1 dB steps.
    float intervalWeights[8] = {0.87096f, 0.88105f, 0.89125f, 0.90157f,
                                0.91201f, 0.92257f, 0.93325f, 0.94406f};
    // The levels derived from these and the multiplex's pilot and RDS are
    // not kept here: both stages derive them every block (deriveBs412Levels).
    // Experimental switches.
    std::uint8_t riseFasterIfDeep = 0;
    std::uint8_t linearDropSpeeds = 0;
    std::uint8_t combineMultiplierMethods = 0;
    std::uint8_t linearRiseSpeeds = 0;
    std::uint8_t forcedDropOnHighOutput = 1;
    float dropMix = 0.5f;
    float dropDownSpeed = 2.5f;
    float dropUpSpeed = 0.5f;
    std::uint8_t compressorOn = 0;
    /// The inner compressor's record (not owned; its controls record set).
    Compressor2Settings* compressorSettings = nullptr;
};

/// The multiplex peak budget: the levels the limiter works to, derived from
/// four levels of its settings and what else the multiplex carries.
struct Bs412Levels {
    float reference = 0.0f; ///< the 0 dBr reference at the target (RMS)
    float audio = 0.0f;     ///< what the programme may use of it
    float audioReference = 0.0f;
    float limiterFactor = 0.0f;
    float deesserFactor = 0.0f;
    float debasserFactor = 0.0f;
    float autoAdjustFactor = 0.0f;
};

/// What the budget is derived from.
struct MultiplexBudgetInputs {
    /// dB: the target level, the allowed dynamics, the de-esser and the
    /// de-basser thresholds.
    float levels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    /// RMS of the 0 dBr tone at a target of 0 dB.
    float referenceRms = 5869.854f;
    /// The multiplex carries a pilot or RDS (FM path active, stereo or RDS on).
    bool carried = false;
    float pilotPercent = 0.0f; ///< 0 while stereo is off or the pilot is muted
    float rdsPercent = 0.0f;   ///< 0 while RDS is off
    /// The instance's latched mode: no injection gain on the output, and the
    /// auto-adjust factor by the other formula.
    bool latched = false;
    /// The injection gain of the previous configuration: the output stage
    /// scales the programme by it, so the budget before that stage is larger.
    float injectionGain = 1.0f;
    float headroom = 0.0f; ///< dB
    bool boostOn = false;  ///< the compressor's reference boost applies
    float boost = 1.0f;
};
Bs412Levels multiplexBudget(const MultiplexBudgetInputs& in);

/// The multiplex as the instance describes it to a limiter.
struct Bs412Multiplex {
    bool carried = false;
    float pilotPercent = 0.0f;
    float rdsPercent = 0.0f;
    bool latched = false;
    float injectionGain = 1.0f;
};
/// The budget of a limiter with settings `s` on multiplex `m`.
Bs412Levels deriveBs412Levels(const Bs412Settings& s, const Bs412Multiplex& m);

/// The inner compressor as the limiter calls it (null: the stage passes
/// through, counted).
class Bs412Compressor {
public:
    virtual ~Bs412Compressor() = default;
    /// Two planar channels (stride 4,224 floats) in place.
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                         std::uint8_t* toggle) = 0;
    /// What the compressor publishes for its meters (null: none).
    virtual Compressor2Display* display() { return nullptr; }
};

class BS412Limiter : public AlignedNew<BS412Limiter> {
public:
    static constexpr int kHistoryRings = 10;
    static constexpr int kHistorySlots = 345600; ///< 24 hours of quarter seconds
    /// Entries of ring P: blocks in 60 s down to hops of 44 samples at 192 kHz.
    static constexpr int kMaxBlocksPerMinute = 262144;
    static constexpr float kReferenceRms = 5869.854f;
    static constexpr float kPercentRms = 231.70474f; ///< RMS of a 1 % tone
    static constexpr int kPlaneStride = 4224;

    /// Allocates ring P and the history rings (not for the audio threads);
    /// a failed allocation leaves that ring null and its stage off. With a
    /// compressor record in `settings` the limiter builds its inner
    /// compressor on it (`compressor`).
    explicit BS412Limiter(const Bs412Settings* settings);
    virtual ~BS412Limiter();
    BS412Limiter(const BS412Limiter&) = delete;
    BS412Limiter& operator=(const BS412Limiter&) = delete;

    /// Stage 412-1 on `frames` x 2 interleaved floats in place. The de-esser
    /// runs while `deesserOn` is set and both emphasis filters are given:
    /// `preEmphasis` weights its measurement and `deEmphasis` takes the
    /// emphasis off again afterwards.
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* interleaved,
                         EmphasisP* preEmphasis = nullptr, EmphasisP* deEmphasis = nullptr);
    /// Stage 412-2 on `frames` x 2 interleaved floats in place.
    virtual void limitPower(const OverlapFrame& frame, float* interleaved);

    /// The multiplex as the instance configured it (the instance sets these;
    /// any thread): whether it carries pilot or RDS, their injection in
    /// percent, the latched mode and the previous configuration's injection
    /// gain.
    std::atomic<bool> multiplexCarried{false};
    std::atomic<float> pilotPercent{0.0f};
    std::atomic<float> rdsPercent{0.0f};
    std::atomic<bool> latchedMode{false};
    std::atomic<float> injectionGain{1.0f};
    /// The five above, read together.
    Bs412Multiplex multiplex() const;

    /// The measurement the collect feeds.
    BS412 meter;
    const Bs412Settings* settings;
    /// The inner compressor stage 412-1 runs while the settings switch it on
    /// (the limiter's own, or one a caller puts in its place).
    Bs412Compressor* compressor = nullptr;

    // ---- Published by stage 412-2 (atomics: stage 412-1 and displays read) ----
    std::atomic<float> slowGain{1.0f};
    std::atomic<float> level60{0.0f};
    std::atomic<float> windowLevels[8] = {};
    std::atomic<float> weightedMaximum{0.0f};
    std::atomic<float> gainedMaximum{0.0f};
    std::atomic<float> predictedLevel{0.0f};
    std::atomic<std::uint64_t> limitRuns{0};

    // ---- Stage 412-2's own state ----
    struct LimitState {
        std::int32_t order = -1;
        float outputRateKey = -1.0f;
        float processingRateKey = -1.0f;
        std::int32_t blocksPerMinute = -1;
        std::int32_t position = 0;
        std::int32_t filled = 0;
        float slowGain = 1.0f;
        float predictedGain = 1.0f;
        float fastMultiplier = 1.0f;
        float dropMultiplier = 1.0f;
        float riseState = 0.0f;
    } limit;
    float* ringP = nullptr;
    /// Geometries whose minute did not fit ring P (the largest was used).
    std::atomic<std::uint32_t> clampedBlocks{0};

    // ---- Stage 412-1's own state ----
    struct LevelState {
        std::int32_t order = -1;
        float rate = 0.0f;
        float timeAccumulator = 0.0f;
        float targetGain = 1.0f;
        std::uint8_t toggle = 0;
    } level;
    float* history[kHistoryRings] = {};
    std::atomic<std::int32_t> historySlot{0};
    /// Set by the first stage-412-1 run; the display shows histories from then.
    std::atomic<bool> historyAllocated{false};
    std::atomic<bool> newData[2] = {};
    /// Stage 412-1 runs whose compressor was missing although switched on.
    std::atomic<std::uint64_t> compressorMissing{0};
    /// The chain sets it before stage 412-1: the multiplex is pre-emphasised,
    /// so the de-esser has highs to take care of.
    bool deesserOn = false;
    /// The de-basser's and the de-esser's ratios in the middle and at the
    /// end of the last block (1: nothing lowered).
    std::atomic<float> debasserRatio{1.0f};
    std::atomic<float> deesserRatio{1.0f};
    /// Stage 412-1 runs whose de-basser or de-esser could not run (a part or
    /// the transform buffers missing, or the block too long); the programme
    /// passed them unchanged.
    std::atomic<std::uint64_t> innerSkipped{0};

    /// The planar scratch of the compressor step (two channels).
    float* planar = nullptr;
    /// Stage 412-1's level AGC (AGC 0): it holds the programme at the level
    /// stage 412-2 allows, so that 412-2 trims the last decibels only (null
    /// without one the stage leaves the level alone).
    std::unique_ptr<Agc> levelAgc;
    /// The de-esser's AGCs (the programme at the level AGC's level, its
    /// copy, its pre-emphasised copy) and the de-basser's (the programme,
    /// its bass-weighted copy).
    std::unique_ptr<Agc> deesserAgc[3];
    std::unique_ptr<Agc> debasserAgc[2];
    /// The de-basser's weighting: the ITU-R BS.1770 bass weighting, or with
    /// the compatibility mode the programme above 300 Hz.
    EmphasisSettings weightingSettings;
    std::unique_ptr<Emphasis<false, false>> weighting;
    std::unique_ptr<OutputFilter> bassFilter;

    /// The de-basser's weighted copy of `S` into `C` (both frames x 2
    /// interleaved floats, the frame's length at most Agc::kMaxFrames):
    /// false, with nothing written, when a part or the transform buffers
    /// are missing.
    bool weightedCopy(FftBuffers& fft, const OverlapFrame& frame, float* S, float* C);

private:
    /// Interleaved scratch of stage 412-1: the weighted copy, the two
    /// AGC outputs of each comparison and the emphasised copies.
    enum Scratch { kWeighted, kSideA, kSideB, kCopy, kPlain, kEmphasised, kEmphasisedCopy,
                   kSpectrum, kScratchCount };
    float* scratch_[kScratchCount] = {};
    /// The de-basser with its AGCs at `debassLevel`; the de-esser with its
    /// first AGC at `level` and the comparing two at `deessLevel`. `slot` is
    /// the history slot their ratios go into (-1: none).
    void debass(FftBuffers& fft, const OverlapFrame& frame, float* S, float debassLevel, int slot);
    void deess(FftBuffers& fft, const OverlapFrame& frame, float* S, float level, float deessLevel,
               int slot, EmphasisP& pre);
    void setInnerSpeeds(Agc& a, float rise, float fall, float level) const;
    std::unique_ptr<Bs412Compressor> ownCompressor_;
    void startSlot(int slot);
    float candidateGain(float c, float F, int valid, int B, double n, double e, int q, int k) const;
};
