#pragma once
// The chain's main automatic gain control: a dynamic spectral balance pass
// and a one-, two- or three-band AGC pass on seven AGC engines.

#include "dsp/Agc.h"
#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

struct EmphasisSettings;
struct EqCurve;
class OutputFilter;
template <bool A, bool B> class Emphasis;

/// The level record the multiband AGC shares with the chain and the bass AGC.
struct AgcLevelSettings {
    float inputGain = 1.0f;          ///< linear gain the chain applies before the AGC
    float targetLevel = 32768.0f;    ///< sample units: the engines' level reference
    float smoothingLength = 1000.0f; ///< the second pass's loop factor is 1 / max(this, 1)
    /// The detector's loudness weightings: the presence curve from 400 Hz
    /// up (+3.9 dB from 4 kHz) and the bass curve below 300 Hz (-4 dB at
    /// 50 Hz, -34 dB at 0 Hz).
    std::uint8_t headWeighting = 0;
    std::uint8_t bassWeighting = 0;
    float maxGainDb = 0.0f; ///< hold window of engines 1 to 4

    void setDefaults() { *this = AgcLevelSettings{}; }
};

/// The multiband AGC's settings, fields in record order. Speeds are indexed
/// 1 (engines 1, 2, 3, 5, 6, 7 and the balance rise) and 2 (engine 4).
struct AgcMultibandSettings {
    float speedA[3] = {0.00015f, 0.00015f, 0.00015f};
    float speedB[3] = {0.015f, 0.015f, 0.015f};
    /// Peak removal of the full-band engines (1, 2, 5, 6, 7): the level,
    /// relative to the target, above which a chunk pulls the block's gain
    /// curve down at once (the engines' level weight).
    float levelWeight = 2.0f;
    /// The same for the band engines 3 and 4, over their band level.
    float bandLevelWeight = 2.0f;
    float speedLevelRef = 0.0f;
    float fallKneeStart = 1.75f;
    float fallKneeWidth = 0.75f;
    std::uint8_t useChainSpeedFactor = 0;
    std::uint8_t releaseToDouble = 0;
    std::int32_t subBlockLength = 16384;
    std::uint8_t midSideMode = 0;     ///< process mid and side; the engines' linked detector
    /// In mid/side mode the side's weight when the output is turned back
    /// into left and right (0: both channels carry the mid).
    float sideGain = 0.5f;
    /// The engines' `sideWeight`: the share of the mid's power in the side's
    /// detector (negative values count as 0).
    float sideWeight = 0.0f;
    std::uint8_t sideUsesMax = 1;
    std::uint8_t interpolateGain = 0; ///< loop choice of engines 1 to 4
    /// 1: one band; 2: two (split at 250-400 Hz); 3 or more: three (also
    /// split at 1,000-5,300 Hz). A fresh record runs two.
    std::int32_t bandCount = 2;
    /// The mid band's target relative to the target (engine 3's level):
    /// below it the mid band is raised above the low band.
    float midBandLevel = 1.0f;
    /// The high band's target relative to the target (engine 4's level):
    /// above it the high band is taken down further.
    float highBandLevel = 1.0f;
    /// The weight of the full-band engine's peak logs that bound the mid
    /// band from above (how far it may rise over the low band), and the
    /// full-band engine's expander threshold while coupled.
    float couplingWeight = 1.0f;
    /// Channel separation of the engines (their link mix): 1 rides each
    /// channel on its own level, 0 both on their common level; replaced by
    /// 1 in mid/side mode. The chain hands it to the bass AGC as well.
    float linkMix = 1.0f;
    /// Above 0 the low band is locked to the mid band: the full-band engine
    /// runs after the mid band's, bounded by its logs, with an expander
    /// ratio of this + 1.
    float expansion = 0.0f;
    /// The engines' multiplicative rise per step (times the rise speed),
    /// which keeps a gain rising near the top where the approach slows.
    float releaseAccel = 0.0f;
    /// Both channels share the larger gain bound and a mutual limit: the
    /// peak removal works on the channels together (off in mid/side mode).
    std::uint8_t linkPaths = 0;
    /// The detector emphasis's tonal-peak reduction (0 .. 1): above 0 a few
    /// dominant tones between 300 Hz and 1,500 Hz lower the measured level
    /// by at most this share, so that such voices come out louder.
    float emphasisDynamics = 0.0f;
    EmphasisSettings* emphasisSettings = nullptr; ///< the detector emphasis's record
    AgcLevelSettings* levels = nullptr;           ///< the level record

    /// Writes the factory values above; the two record pointers stay.
    void setDefaults() {
        EmphasisSettings* e = emphasisSettings;
        AgcLevelSettings* l = levels;
        *this = AgcMultibandSettings{};
        emphasisSettings = e;
        levels = l;
    }
};

/// What the multiband AGC shows: its band display and its three band engines.
struct AgcMultibandDisplay {
    /// Bass left, bass right, upper left, upper right: one above where the
    /// band's bar stands, the band's gain on a 36 dB span from its unity
    /// (2 at unity and above, 1 at 36 dB and more below it, and before the
    /// band has run).
    DisplayFloat bandDisplay[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    AgcDisplay engines[3];
    // Mirrored settings: the loop's smoothing length and interpolation flag.
    DisplayFloat ratio{1.0f};
    DisplayByte curveFlag{0};
};

/// Stage "AG". The first pass compares the block's level with that of a
/// tilted and of a low-shelved copy (engines 5 to 7) and adds scaled amounts
/// of the fully tilted and shelved block where they ask for more gain; the
/// second pass rides an emphasised copy with engines 1 to 4 and applies their
/// gains to one, two or three bands, which it sums into the output.
///
/// Both passes run on the chain thread of the stage and take their buffers
/// from the block's scratch pool; without a buffer, filter or engine a pass
/// copies its input through, counted. setBandGains may be called from any
/// thread: the passes adopt the gain before their next block.
class AgcMultiband : public Audio {
public:
    static constexpr int kEngines = 7;
    static constexpr int kShelfBins = 4096;

    // The block's fixed forms, which no setting changes.
    static constexpr std::uint8_t kMidSideDetector = 0; ///< no mid/side detector (B) in the engines
    static constexpr float kTiltFrequency = 2000.0f; ///< Hz, start of the first pass's tilt
    static constexpr float kShelfFrequency = 200.0f; ///< Hz, corner of the first pass's low shelf
    /// What the chain's gain model reads as the AGC's output limits (off: 1).
    static constexpr float kOutputLimit[2] = {1.0f, 1.0f};
    static constexpr bool kOutputLimitOn = false;
    static constexpr float kFirstPassLimit[2] = {1.0f, 1.0f};
    static constexpr bool kFirstPassLimitOn = false;

    /// Forms of the block that no setting chooses: the first pass's balance
    /// lanes. The block runs the defaults; tests and the chain's switches
    /// read and set the others.
    struct Forms {
        std::uint8_t tiltDetection = 0;  ///< first pass: tilt lane on
        std::uint8_t shelfDetection = 0; ///< first pass: shelf lane on
        float tiltDepth = 0.0f;          ///< dB
        float shelfDepth = 0.0f;         ///< dB
        float balanceOffset[2] = {0.0f, 0.0f}; ///< tilt, shelf
        float balanceMax[2] = {2.0f, 2.0f};
        float balanceRise[2] = {1.0f, 1.0f};

        /// The first pass has work while a balance lane is on.
        bool firstPassOn() const { return tiltDetection != 0 || shelfDetection != 0; }
    };
    Forms forms;

    /// Builds the four crossovers, the emphasis and the seven engines (a part
    /// that cannot be allocated is reported and left out), then resets.
    explicit AgcMultiband(const AgcMultibandSettings* settings);
    AgcMultiband(const AgcMultibandSettings* settings, const Forms& forms);
    ~AgcMultiband() override;

    /// The second pass splits the block into two or three bands.
    bool splitsBands() const { return settings != nullptr && settings->bandCount >= 2; }

    /// Balance gains back to 1.0, emphasis options and chain factor to their
    /// start values; the engines keep their gains.
    void reset() override;

    /// Asks for every engine to restart at `gain` (0 .. 0.01, 0.01 being unity)
    /// and the balance gains at 1.0. Any thread; lock-free. The chain thread
    /// applies it at the start of its next pass.
    void setBandGains(float gain);
    /// The gain last asked for by setBandGains (negative before any request).
    float requestedBandGain() const { return requestedGain_.load(std::memory_order_acquire); }

    /// The balance pass: corrects `reference` into `output` (2 x n floats)
    /// as measured on `input`; carries its balance gains from frame n − q of
    /// the block (q the frame's normOverlap; the end of the block when q is 0).
    void processFirstPass(const FftBuffers& work, const OverlapFrame& block, float* spectrumWork,
                          const float* input, const float* reference, float* output);

    /// The AGC pass: measures the emphasised `input` and writes `gainSource`
    /// with the band gains applied into `output`. `emphasisResponse` replaces
    /// the emphasis's own curve when not null. `spectrumWork` is work space
    /// only: what it holds afterwards is no result of the pass.
    void process(const FftBuffers& work, float* filterWork, const OverlapFrame& block,
                 float* spectrumWork, const float* input, const float* gainSource, float* output,
                 EqCurve* emphasisResponse);

    float bandOutputLevel[2] = {0.0f, 0.0f}; ///< largest applied gain of the second pass
    float tiltGainPeak[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float shelfGainPeak[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float speedLevelRefFactor = 1.0f;        ///< chain: optional factor of the speed reference
    OutputFilter* crossoverA = nullptr;      ///< 150-250 Hz: the mid-band detector
    OutputFilter* crossoverB = nullptr;      ///< 250-400 Hz: low/mid split
    OutputFilter* crossoverC = nullptr;      ///< 1,000-5,300 Hz: the high-band detector
    OutputFilter* crossoverD = nullptr;      ///< 1,000-5,300 Hz: mid/high split
    float dynamicEqGain[4];                  ///< tilt left, right, shelf left, right
    float shelfTableHalf[kShelfBins];
    float shelfTableFull[kShelfBins];
    std::int32_t shelfTableBin = -1;
    float shelfTableStep = -1.0f;
    float shelfTableHalfStep = -1.0f;
    /// The tilt's gains per bin, bins tiltTableFrom .. tiltTableEnd, for the
    /// detector copy (half depth) and the reference (full depth): the rising
    /// products the tilt applies, made again only when its step, offset or
    /// bins change.
    float tiltTableHalf[kShelfBins];
    float tiltTableFull[kShelfBins];
    std::int32_t tiltTableFrom = -1;
    std::int32_t tiltTableEnd = -1;
    float tiltTableStep = -1.0f;
    float tiltTableOffset = -1.0f;
    Emphasis<false, false>* emphasis = nullptr;
    Agc* agc[kEngines] = {};
    const AgcMultibandSettings* settings;
    /// Chain: the emphasis response is handed on only while this is set.
    bool emphasisSideChain = false;

    AgcMultibandDisplay display;
    /// The span of the band bars below the engines' unity gain, dB.
    static constexpr float kBandBarSpanDb = 36.0f;
    /// The band display value of an engine's combined gain (see
    /// `AgcMultibandDisplay::bandDisplay`).
    static float bandBarLevel(float combinedGain);
    std::atomic<std::uint32_t> passThroughCount{0}; ///< passes that copied their input through
    /// Passes run so far, either pass (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

private:
    /// Deletes the crossovers, the emphasis and the engines (null ones skipped).
    void releaseParts();

    void adoptBandGains();
    void followFrameOrder(int order);
    /// The engine settings both passes give their engines alike.
    void configureEngine(Agc& e, int speedIndex, float level, float weight, float speedRef) const;
    void buildShelfTables(int shelfBin, float step, float halfStep, int half);
    void buildTiltTables(int from, int end, float step, float offset);
    void publish();

    std::atomic<std::uint32_t> calls_{0};
    std::atomic<float> requestedGain_{-1.0f};
    std::atomic<std::uint32_t> requestSeq_{0};
    std::uint32_t adoptedSeq_ = 0; ///< chain thread only
};
