#pragma once
// One spectral enhancement engine in three roles:
//
// - the highs generator: rebuilds the top octave above a working frequency
//   from full-wave rectified bands below it (three instances, one per place
//   in the main stage, sharing one settings record and one ring);
// - the spectral hole filler behind the delossifier (one instance per chain
//   thread, sharing a second ring): fills what a lossy codec cut away above
//   the cut-off it detects, and reports that cut-off to the highs generator;
// - the Bass Exciter (one instance per chain thread, no ring): second and
//   third harmonic products of the bass, shaped by a four-corner curve.
//
// A block's parts are its channels. Channel 0 runs on the calling chain
// thread; with `parallel` set channel 1 runs on the chain thread's helper
// (job codes 70 to 72, 75 and 120), which calls processPart.
//
// The enhancement signal P is synthesised from the input and subtracted:
// output = input - g * P (P is built from absolute values, so the polarity of
// the generated harmonics comes from this subtraction).

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>
#include <random>

struct FftBuffers;
struct OverlapFrame;
class OrderSlots;
namespace chain {
class HelperJobs;
}

/// The settings record of one feature (the highs generator, the hole filler
/// or the Bass Exciter). The block reads its record afresh on every call and
/// never writes it. The three factory records are highs(), holeFiller() and
/// bassExciter().
struct HighsSettings {
    std::uint8_t on = 0;         ///< read by the chain
    std::uint8_t difference = 0; ///< read by the chain: the output carries only what is added
    float strength = 1.0f;       ///< effect strength
    std::uint8_t oneBand = 0;     ///< one band from the working frequency instead of sliding bands
    std::uint8_t oversampled = 0; ///< rectify the bands four times oversampled (not in bass mode)
    std::int32_t shapeWidth = 32; ///< band width, in bins of a 4,096-point frame / 2
    float bandDistance = 0.5f;    ///< band step as a fraction of the band width
    std::uint8_t blockDuringShapeCollection = 0; ///< collect the whole shape inside one call
    float slopeUpTo = 11025.0f;                  ///< Hz: top of the rising edge of the output
    float maximumWorkingAbove = 9200.0f;         ///< Hz: lowest generated frequency
    std::uint8_t followDelossifier = 1; ///< take the hole filler's cut-off as working frequency
    float peakDistanceMultiplier = 2.5f; ///< scale of the estimated harmonic spacing
    float peakDistanceMaximum = 1000.0f; ///< Hz: largest harmonic spacing
    std::int32_t beforeMultibands = 2;   ///< chain place of the highs generator, 0 to 2
    std::uint8_t holeFillerMode = 0;
    std::uint8_t bassExciterMode = 0;
    std::uint8_t sortRingSpectra = 0; ///< sort every magnitude record of the ring, descending
    std::uint8_t holeDetector = 0;    ///< let the cut-off detector set the hole filler's gain
    float holeThreshold = 0.001f;     ///< detector: relative level above the cut-off
    float holeBudget = 0.3f;          ///< fraction of the frame's bins the filler may weigh fully
    float holeCapFactor = 5.0f;       ///< fill limit as a multiple of the cut-off level
    std::int32_t holeTopMode = 1;     ///< 1 tracks the top bin, 0 limits from above
    std::uint8_t holeTopStep = 1;     ///< tracked top bin moves in steps
    std::uint8_t holeCountTrackOnly = 1;
    std::uint8_t holeCountMinTop = 0;
    std::uint8_t limitToRange = 0;    ///< Bass Exciter: upper frequency within [rangeLow, rangeHigh]
    float curveLevel[4][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    float curveCorner[3][2] = {};     ///< Hz: the first three corners of each product's curve
    float rangeLow = 0.0f;            ///< Hz: also the fourth corner of the second-harmonic curve
    float rangeHigh = 0.0f;           ///< Hz: also the fourth corner of the third-harmonic curve
    std::uint8_t swapChannels = 0;    ///< read by the chain
    std::int32_t extremeQuality = 0;  ///< Bass Exciter: added to the band width
    float reduceOnSpeech = 0.0f;      ///< strength taken away at full speech
    float shapeWeightA = 0.5f;        ///< Bass Exciter: gain of the second-harmonic product
    float shapeWeightB = 0.25f;       ///< Bass Exciter: gain of the third-harmonic product
    float productPhase[2] = {};       ///< phase turn of each product, in units of pi

    /// The highs generator's factory record.
    static HighsSettings highs();
    /// The hole filler's factory record (on, holeFillerMode set).
    static HighsSettings holeFiller();
    /// The Bass Exciter's factory record (bassExciterMode and limitToRange set).
    static HighsSettings bassExciter();
};

/// One value for each of the two parts of a call, each on a cache line of its
/// own. The parts run on two threads at once and each writes its own value
/// once a frame: two parts' values in one line would move that line between
/// the two cores on every write, and with it whatever else the line holds.
template <typename T>
struct PartValues {
    struct alignas(64) Line {
        T value{};
    };
    Line line[2];
    T& operator[](int part) { return line[part].value; }
    const T& operator[](int part) const { return line[part].value; }
};

/// What the instances of one feature share across calls and chain threads:
/// the magnitude spectra of the frames they processed (of the input, and of
/// input plus product), a peak per record, the write position and the hole
/// filler's smoothed detector values. Created zero-filled by the chain; 8.6 MB.
struct HighsSharedRing {
    static constexpr int kSlots = 1024;
    static constexpr int kSlotFloats = 528; ///< 513 magnitudes, entry 527 the record's last bin
    static constexpr int kParts = 2;
    float input[kParts][kSlots][kSlotFloats];    ///< |X| per frame
    float combined[kParts][kSlots][kSlotFloats]; ///< |X + P| per frame
    float peak[kParts][kSlots];
    /// Read and written at the start of every call by whichever chain thread
    /// runs an instance: atomics, no lock.
    std::atomic<std::int32_t> writeIndex{0};
    std::atomic<std::int32_t> previousWriteIndex{0};
    PartValues<float> trackedTop;        ///< the hole analysis's tracked top bin
    PartValues<float> smoothedPeakRatio; ///< detector
    PartValues<float> smoothedLevel;     ///< detector
};
static_assert(HighsSharedRing::kParts == 2);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

/// Band-limits a packed spectrum of `half` + 1 bins in place: bins below
/// lowStart cleared, a linear rise from 0 over [lowStart, lowEnd), a linear
/// fall from 1 over [highStart, highEnd), bins from highEnd to half cleared
/// (when highEnd <= half). Overlapping ramps multiply. Any thread.
void taperSpectrumBand(int half, float* spectrum, int lowStart, int lowEnd, int highStart,
                       int highEnd);

/// The engine. Built by the chain (64-byte aligned, all tables inside the
/// object); one call at a time per instance, from any chain thread in block
/// order.
class HighInYourFace : public Audio {
public:
    static constexpr int kMaxOrder = 12;
    static constexpr int kMaxN = 1 << kMaxOrder;
    static constexpr int kParts = 2;
    static constexpr int kHannCapacity = 2144; ///< 3L + 1 values at most: L <= 714
    static constexpr int kShortFrame = 1024;
    static constexpr int kMaxShortFrames = 13;
    static constexpr int kRecordFloats = 544;
    static constexpr int kAnalysisFloats = 1056;
    /// Zeros after the log powers, for the peak analysis's widest lag group.
    static constexpr int kLagPadding = 48;
    /// Bins on each side of a bin whose fill ratio its fill curve takes.
    static constexpr int kFillReach = 16;

    /// `settings` is the feature's record (not owned); `jobCode` the helper
    /// job code the chain dispatches on; `ring` the shared ring or null.
    HighInYourFace(const HighsSettings* settings, std::int32_t jobCode, HighsSharedRing* ring);
    ~HighInYourFace() override = default;

    /// Forms of the engine that no setting chooses: the block builds them
    /// all off; tests set the other forms.
    struct Forms {
        bool useShapeGains = false;   ///< the hole analysis also applies the peak gains
        bool holeWeightsFlat = false; ///< every hole weight 1
        bool peakTaming = false;      ///< hold back bins that stand out of their neighbourhood
        float peakTamingRatio = 1.0f;
    };
    Forms forms;
    /// The peak taming's weight ramp: its weights at the low and high end
    /// and its band (Hz).
    static constexpr float kPeakTamingLow = 1.0f;
    static constexpr float kPeakTamingHigh = 1.0f;
    static constexpr float kPeakTamingFrom = 0.0f;
    static constexpr float kPeakTamingTo = 0.0f;

    /// Restores the per-call inputs, the results and the detector state.
    void reset() override;

    /// Runs the block on `channels` planes (4,224 floats apart) of `input`
    /// into `output` (the chain passes one buffer for both); `aux` receives
    /// the third-harmonic product of nested calls (null otherwise). With
    /// `difference` the output carries only what the block adds. `work` is
    /// the chain thread's work area (two planes), `jobs` its helper.
    /// `sequencer`, `threadIndex` and `stageCode`: the chain's order slots,
    /// the caller's thread and the order point the block passes itself
    /// (null, -1, -1 when none). Without its scratch buffers, with an FFT
    /// order outside 1..12 or a frame that does not fit, the block passes
    /// its input through (counted in `passedThrough`). Virtual so that chain
    /// tests can put a block of their own in its place.
    virtual void process(FftBuffers& fft, float* work, chain::HelperJobs& jobs,
                         const OverlapFrame& frame, const float* input, float* output, float* aux,
                         bool difference, int channels, std::uint8_t* orderFlag, int nested,
                         int shareFrames, OrderSlots* sequencer, int threadIndex, int stageCode);
    /// The spectral work on channel `part` of the current call; run by
    /// process and by the helper thread (parts 0 and 1).
    virtual void processPart(int part);

    // --- inputs the chain sets before each call ---
    std::atomic<bool> parallel{true};         ///< channel 1 on the helper thread
    std::atomic<float> upperFrequency{1e6f};  ///< Hz: highest frequency in the signal here
    std::atomic<float> delossifierCutoff{-1.0f}; ///< Hz: the hole filler's cut-off, -1 none
    std::atomic<float> speechLevel{0.0f};     ///< Bass Exciter: 0 to 1
    // --- results ---
    // Each part keeps the lowest cut-off its frames found in its own
    // estimate (Hz, -1 none); the block's result is the estimate of the part
    // that ran last, and in a call whose parts run side by side always
    // channel 1's, so it never depends on how the two threads interleave.
    // Their line holds nothing else the parts read.
    alignas(64) std::atomic<float> cutoffEstimate[kParts] = {-1.0f, -1.0f};
    std::atomic<float> detectedCutoff{-1.0f}; ///< Hz, -1 when none was found (hole filler)
    // --- counters (any thread, relaxed) ---
    alignas(64) std::atomic<std::uint32_t> passedThrough{0}; ///< blocks passed through unprocessed
    std::atomic<std::uint32_t> helperFailures{0};  ///< channels the helper did not answer for
    std::atomic<std::uint32_t> orderTimeouts{0};   ///< ordering waits that timed out
    std::atomic<std::uint32_t> calls{0};

    /// 0 to 128 while the shape is collected, -1 when it is ready.
    std::int32_t shapeCounter = -1;
    std::int32_t topBin = -1;   ///< first band start
    std::int32_t startBin = -1; ///< last band start
    std::int32_t floorBin = -1; ///< last band start feeding the third-harmonic product
    std::int32_t bandWidth = 0; ///< L
    std::int32_t framesWritten = 0;
    std::int32_t ringStart = 0;
    float workingAbove = 0.0f;
    float slopeTop = 0.0f;
    /// The hole filler's per-part gain and its detector state (one set per
    /// part, each part's on lines of its own; reset() sets the start values).
    PartValues<float> holeGain;
    PartValues<std::int32_t> lastPosition;
    PartValues<float> smoothedMovement;
    PartValues<float> smoothedPosition;

    // Steps exposed for the tests of the analyses.
    /// The peak analysis's score of every lag 1 .. 39 into `scores` (40
    /// floats, entry 0 untouched) from the log powers (all at least 0) of
    /// bins 0 .. kk - 1 of an n-bin frame (kk <= n); `power` has room for
    /// kLagPadding more floats after bin kk - 1, which it zeroes; `runMax`
    /// holds n + 1 floats of work space.
    static void lagScores(float* power, float* runMax, float* scores, int n, int kk);
    void analyseFramePeaks(float* x, float* y, int n, float* gainsA, float* gainsB, int part);
    void analyseFrameHoles(float* x, float* y, int n, float* gainsA, float* gainsB,
                           float* weights, int part, std::int32_t& count, float level,
                           float gain);
    /// Takes out of the third-harmonic product spectrum `p3` what the input
    /// spectrum `x` already holds in phase, bins 0 .. half - 1 (packed
    /// pairs): each bin times 1 - r, r = (|x| - |x - p3|) / (|p3| + 1e-9)
    /// held within [0, 1] (a NaN ratio taken as 1). Four bins a step on the
    /// vector path, with the plain values.
    static void removeInPhaseContent(const float* x, float* p3, int half);
    /// Shapes a product spectrum of 2 * half points (product 0 or 1) in place.
    void shapeProductSpectrum(float* spectrum, int product, int order, int half, float* scratch);
    /// The sample rate the analyses convert frequencies with.
    void setAnalysisRate(float rate) { sampleRate = rate; }

    const HighsSettings* settings;
    std::int32_t jobCode;
    HighsSharedRing* ring;

private:
    struct PartArea;
    void collectShape(FftBuffers& fft, float* work, chain::HelperJobs& jobs,
                      const OverlapFrame& frame, int channels, std::uint8_t* orderFlag);
    void updateNormalisation(const OverlapFrame& frame);
    bool updateLayout(const OverlapFrame& frame, int overlapSamples);
    void runParts(chain::HelperJobs& jobs, int channels, std::uint8_t* orderFlag);
    void runPart(int part);
    bool awaitHelperPart(chain::HelperJobs& jobs, std::uint32_t finished);
    /// Reshapes the product `p2` (time domain) frame by frame; returns the
    /// frame that holds the result: `p2`, or `x` when the short frames
    /// overlap-add there.
    float* frameAnalysis(int part, float* p2, float* x, const float* in, float* scratch);
    void shortFramePass(int part, float* scratch, const float* a, const float* b, float* dest,
                        int pass);
    void computeGainsA(PartArea& a, int n, int d, float limit, bool withGainsB, float* gainsA,
                       float* gainsB);
    /// computeGainsA's vector form, with the same results.
    void computeGainsAVector(PartArea& a, int n, int d, float limit, bool withGainsB,
                             float* gainsA, float* gainsB);
    void passOrderPoint(int part);
    void forward(int order, float* data) const;
    void inverse(int order, float* data) const;
    /// The inverse transform without its division by N, for a pass that
    /// scales the samples as it reads them: returns where the samples are
    /// (`data` or the thread's inverse scratch, valid until its next inverse)
    /// and sets `scale` to the factor the in-place inverse applies.
    const float* inverseUnscaled(int order, float* data, float& scale) const;

    // Geometry and per-call hand-over.
    int n_ = kMaxN;
    int half_ = kMaxN / 2;
    int frameLength_ = kMaxN;
    int overlap_ = 0;
    float* scratch_[5] = {};
    const float* input_ = nullptr;
    float* output_ = nullptr;
    float* aux_ = nullptr;
    float* work_ = nullptr;
    bool nested_ = false;
    bool difference_ = false;
    bool shareFrames_ = false;
    int channels_ = 0;
    bool partsSideBySide_ = false; ///< this call's parts run on two threads at once
    OrderSlots* sequencer_ = nullptr;
    int threadIndex_ = -1;
    int stageCode_ = -1;
    const float* analysisWindow_ = nullptr;
    const float* secondWindow_ = nullptr;
    std::atomic<int> partsOrdered_{0};
    /// Parts above 0 done so far (processPart counts them as they end).
    std::atomic<std::uint32_t> helperParts_{0};
    std::atomic<bool> orderPassed_{false};
    float distance_ = -1.0f;
    std::int32_t widthBase_ = -1;
    std::int32_t threeHalvesWidth_ = 0;

    // Cache keys.
    std::int32_t normKey_[3] = {-1, -1, -1};
    std::int32_t bandKey_[2] = {-1, -1};
    std::int32_t layoutOverlap_ = -1, layoutOrder_ = -1;
    std::int32_t pinkKey_ = -1;

    std::mt19937 random_;
    /// The ring's detector values for an instance built without a ring.
    PartValues<float> localLevel_, localPeakRatio_, localTop_;

    alignas(64) float crossfadeWindow_[kShortFrame];
    float frameNorm_[16] = {};
    alignas(64) float overlapCorrection_[kPlaneFloats];
    alignas(64) float hannL_[kHannCapacity];
    alignas(64) float hann2L_[kHannCapacity];
    alignas(64) float hann3L_[kHannCapacity];
    alignas(64) float accInput_[kPlaneFloats];
    alignas(64) float accOutput_[kPlaneFloats];
    alignas(64) float accAux_[kPlaneFloats];
    alignas(64) float pinkWeights_[kPlaneFloats];
    alignas(64) float shapeOut_[kPlaneFloats];
    alignas(64) float shapeAux_[kPlaneFloats];

    struct ProductCurve {
        std::int32_t order = -1;
        float key[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        alignas(64) float table[4128];
    };
    struct PartArea {
        const float* in = nullptr; ///< the part's input plane
        float* scratch = nullptr;  ///< the part's slice of the work area
        alignas(64) float bandSignal[4 * kPlaneFloats];
        float power[kAnalysisFloats + kLagPadding]; ///< log powers, then zeros for the lag lanes
        float runMax[kAnalysisFloats];
        float lagScore[40];
        float sourceMagA[kAnalysisFloats];
        float sourceMagB[kAnalysisFloats];
        float generatedMag[kAnalysisFloats];
        /// The fill ratios from entry kFillReach on, kFillReach zeros before
        /// them and after the last one the curve reads.
        float fillRatioRun[kAnalysisFloats + 2 * kFillReach];
        float fillCurve[kAnalysisFloats];
        float holeLimit[kAnalysisFloats];
        float gainsA[kAnalysisFloats];
        float gainsB[kAnalysisFloats];
        // The gain windows' sums and peaks of the source magnitudes and the
        // peaks of the weighed ones, made before the windows of the gains
        // run, and every bin's current gain-weighted magnitude (vector form).
        float windowSumB[kAnalysisFloats];
        float windowPeakB[kAnalysisFloats];
        float windowPeakA[kAnalysisFloats];
        float windowSumHalf[kAnalysisFloats];
        float weighted[kAnalysisFloats];
        float sorted[kAnalysisFloats];
        float records[kMaxShortFrames][kRecordFloats];
        std::int32_t recordCount[kMaxShortFrames];
        float cutoffLevel[kMaxShortFrames];
        std::int32_t framesDone = 0;
        std::int32_t kernelWidth = -1;
        float kernel[137];
        ProductCurve curve[2];
    };
    PartArea parts_[kParts];
};
