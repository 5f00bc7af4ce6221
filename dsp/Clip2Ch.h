#pragma once
// The two-channel (composite) clipper engine.
//
// It clips a stereo block not channel by channel but as the FM multiplex a
// transmitter will radiate: the channels are interpolated to four times the
// base rate, built into the multiplex, clipped there against per-sample
// thresholds and turned back into left and right through a brick-wall
// low-pass between 17.5 and 18.7 kHz. The chain's own engine also runs the
// stage that lowers both channels wherever the simulated RF spectrum of their
// multiplex leaves the emission mask (process).
//
// Parts of a block: 1 the first half, 2 the second half (each transformed at
// half length), 3 and 0 the whole block. Part 2 uses its own spectrum areas
// and caches, so parts 1 and 2 can run at the same time on two threads; a
// pass hands part 2 to the chain's helper thread through the one-slot job
// record and runJob.

#include "dsp/Audio.h"
#include "dsp/HelperJobs.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class Clip1Ch;
class Mpx;
class Rf;
struct FftBuffers;
struct OverlapFrame;

/// The FM part of the processing settings as the composite engines read it,
/// fields in record order.
struct Clip2ChSettings {
    bool enabled = false;          ///< the chain's composite stage is on
    bool channelClipOn = false;    ///< also clip each channel on its own
    float channelClipDrive = 1.2f; ///< level factor of the per-channel clip
    float maskLevel = 0.0f;        ///< reference offset of the emission mask, dB
    std::int32_t scheduleMode = 3; ///< measuring schedule of the mask passes
    float maskFarLimit = 40.0f;     ///< mask attenuation of the far band, dB
    std::uint8_t maskLightMode = 0; ///< light analysis; also lowers the mask level (signed)
    float quadratureLimit = 0.1f;   ///< handed to the multiplex decoder
    bool maskLimiterOn = false;     ///< the chain runs the RF-mask stage (maskLimiterRuns)
    bool addQuadrature = false;     ///< the chain copies it into the hard limiter
    // The composite clipping page's further settings (the mirror method and
    // its strictness, the low and high frequencies' and pre-clipping's
    // methods, the extra drive, the multipath level, the L-R asymmetry steps,
    // the mask's use area and strict post filter) are saved, loaded and shown
    // from their parameters; the composite engine reads none of them.
    bool ssbOn = false;
    std::int32_t ssbType = 3;
    bool multipathOn = false; ///< the multiplex generator's multipath clipper flag
    // The emission mask's further settings.
    bool maskWithoutComposite = false; ///< the mask stage runs without composite clipping too
};

/// The chain runs the RF-mask stage: its switch on, with composite clipping
/// or forced without it.
inline bool maskLimiterRuns(const Clip2ChSettings& s) {
    return s.maskLimiterOn && (s.enabled || s.maskWithoutComposite);
}

/// The composite clipper engine. Owned by the clipper block or by a chain;
/// only the owner's thread calls its entries, the helper thread only runJob.
/// Construction allocates (not for the audio threads); nothing else does.
class Clip2Ch : public Audio {
public:
    static constexpr int kMaxOrder = 12;
    static constexpr int kMaxLength = 1 << kMaxOrder;
    static constexpr int kOver4Floats = 16416;
    // The composite path's choices that no page sets: the RF-mask stage's
    // slew limit scale, mask passes in the second run of an iteration, the
    // cap of the mask stage's block fraction and the 8x passes that prime the
    // clip state before a run.
    static constexpr float kSlewScale = 0.56f;
    static constexpr bool kIterationMaskOn = false;
    static constexpr float kCurveCap = 1.0f;
    static constexpr std::int32_t kWarmUpPasses = 0;
    /// The slew cost's offset and exponent, which no page sets either; tests
    /// set other values.
    struct Forms {
        float slewOffset = 0.45f;
        float slewExponent = 2.0f;
    };
    Forms forms;
    static constexpr int kRingFloats = 65536;
    static constexpr int kWorkFloats = 16928;
    /// Helper ids: the clipper block's engine takes its block's id + 1; the
    /// chain's own engine takes this one.
    static constexpr std::int32_t kChainHelperId = 44;

    /// Job codes of the job record that the helper runs (runJob). They are
    /// this engine's own codes, carried behind the engine's helper id.
    enum JobCode : std::uint32_t {
        kJobComposite4x = 17,
        kJobComposite16x = 20,
        kJobClip4x = 33,
        kJobComposite8x = 34,
        kJobMaskPass = 36,
        kJobThresholdCurve = 48,
        kJobSpectralLimit = 64,
        kJobAnalysis = 80,
        kJobSpectralStep = 96,
        kJobBassStep = 112,
        kJobHighBand = 128,
        kJobPrePassRestore = 144,
        kJobIterationStep = 145,
        /// The relay: the helper serves the jobs of a whole block posted to
        /// it (processClipBlock), until the end code. runJob knows the
        /// relay's job by a flag, not by the record's code.
        kJobRelay = 160,
        kJobRelayEnd = 161,
    };
    /// Entries of the per-pass factor table.
    static constexpr int kPassFactors = 22;
    /// Pairs of the slew table (bounds of one step from 1,536 previous values).
    static constexpr int kSlewPairs = 1536;
    /// Envelope slots of one half (one per 16 samples at 16x, with room).
    static constexpr int kEnvelopeSlots = 4352;

    /// One pair of channel arrays a job works on.
    struct ChannelPair {
        float* left = nullptr;
        float* right = nullptr;
    };

    explicit Clip2Ch(const Clip2ChSettings* settings = nullptr);
    ~Clip2Ch() override;

    /// Settings fields back to their reset values, the helper off, the base
    /// counters cleared.
    void reset() override;

    /// The chain's RF-mask gain stage on the planar block (left at 0, right at
    /// 4,224) in place. Needs FFT order 12 or less and a frame of at least 128
    /// samples; otherwise, or without its work areas, the block passes
    /// unchanged and the call is counted. Posts no helper job.
    virtual void process(const OverlapFrame& frame, FftBuffers& fft, chain::HelperJobs& jobs,
                         float* planes, ::Mpx* mpx, bool keepQuadrature, int channels);

    /// Runs the pending job of the job record on part 2 (helper thread only).
    /// Codes it does not know do nothing. The relay's job returns when the
    /// block ends, when no job came for the helper slot's time-out or when
    /// the posting thread gave up on it.
    void runJob();

    // ---- Oversampling and clip laws (parts as above) ----
    /// Channels' part interpolated 4x (at a quarter of their level) into the
    /// outputs; part 2 writes its output from 2N.
    void upsample4(int part, const float* left, const float* right, float* outLeft,
                   float* outRight);
    /// The 4x multiplex's part interpolated to factor F (8 or 16) of the base rate.
    void upsampleComposite(int part, const float* in, float* out, int factor, int slot);
    /// The 4x pair's part back to the base rate (brick-wall low-pass from 17.5
    /// to 18.7 kHz), at full level; with `spectrumOut` the first N + 1 floats of
    /// both spectra instead.
    void downsample4(int part, const ChannelPair& pair, float* outLeft, float* outRight,
                     bool spectrumOut);
    /// Trapezoid band-pass (Hz; negative: half the rate) of two spectra into
    /// two destinations, then their inverse transforms in place.
    void bandpassPair(const float* const source[2], float* const dest[2], float f1, float f2,
                      float f3, float f4);
    /// One clip law over the part of an F-times oversampled signal against
    /// thresholds (one per base sample) x drive.
    void clipOversampled(int factor, int part, float* signal, const float* thresholds, int mode,
                         float drive, float ratio, float partialRatio);
    /// A 4x clip pass of the channels in place: interpolate, build the
    /// multiplex, clip it, decode and return to the base rate. Split into
    /// halves through the helper when `useHelperThread` is set.
    void clipComposite4xPass(const ChannelPair& channels, const float* thresholds, int mode,
                             float drive, float ratio, float ratio2, bool keepQuadrature);
    /// The same pass on one part (the helper runs part 2).
    void clip4xPart(int part);

    // ---- Composite passes and split halves (Clip2ChPasses.cpp) ----
    /// Blends the first and last E samples of each channel so that each half
    /// of the block wraps onto its true neighbour; keeps the unblended edges
    /// (and those of the generator's quadrature difference when asked).
    void prepareHalves(const ChannelPair& pair, bool keepQuadrature);
    /// Cross-fades the halves' two copies around the middle and rebuilds the
    /// block edges from their kept values so that the composite stays within
    /// thresholds x limit.
    void mergeHalves(const ChannelPair& pair, const float* thresholds, bool keepQuadrature,
                     float limit);
    /// One part clipped as the 4x multiplex (groups of four at thresholds x drive / 2).
    void clipComposite4x(int part, float* left, float* right, const float* thresholds,
                         bool keepQuadrature, float drive);
    /// One part clipped as the 16x multiplex, back through 4x.
    void clipComposite16x(int part, float* left, float* right, const float* thresholds,
                          bool keepQuadrature, float drive);
    /// The plain hard pass: each channel with its engine, or the 4x composite.
    void finalClipPass(const ChannelPair& pair, const float* channelThresholds,
                       const float* compositeThresholds, bool perChannel, float drive);
    /// One pass with a clip law, per channel or in the 4x composite.
    void lawClipPass(const ChannelPair& pair, const float* channelThresholds,
                     const float* compositeThresholds, bool perChannel, int mode,
                     bool keepQuadrature, float drive, float channelRatio, float ratio,
                     float partialRatio);
    /// The 16x composite pass at drive 8,192.
    void safetyClip16xPass(const ChannelPair& pair, const float* channelThresholds);
    /// Per channel: spectrum limited to `reference` (x factors) over `bins`.
    void spectralLimitPass(const ChannelPair& signal, const float* const reference[2],
                           const float* const factors[2], int bins, bool keepDc);
    /// Edge length E and merge half-width h of the split halves.
    int halfEdgeLength() const;
    int mergeHalfWidth() const;

    // ---- RF-mask limiting (Clip2ChMask.cpp) ----
    /// One 16x pass of part 1, 2 or 3 with the mask stage (measure the RF
    /// excess, limit the composite's slew) from pass `firstMaskPass` on.
    void rfMaskPass(int part, bool outputFlag, const ChannelPair& channels, const float* thresholds,
                    int clipMode, int pass, int passCount, bool measureA, bool measureB,
                    bool mpxFlag, bool stopAfterDecode, float drive, float ratio, float ratio2);
    /// The same at 8x without the mask stage.
    void compositePass8x(int part, bool outputFlag, float* left, float* right,
                         const float* thresholds, int clipMode, bool mpxFlag, bool stopAfterDecode,
                         float drive, float ratio, float ratio2);
    /// When the measuring pass runs, its phase and whether it is dense.
    struct MaskSchedule {
        bool measureNow = false;
        int phase = 0;
        bool dense = false;
    };
    /// The measuring schedule of pass i of P with the first mask pass s.
    static MaskSchedule maskSchedule(int i, int P, int s, int mode, bool counted,
                                     std::uint8_t lightMode);
    /// Limiter variant of pass i of P (first mask pass s): 0 none, 1 fourth
    /// root, 2 square root, 3 full division by the excess.
    static int limiterVariant(int i, int P, int s, bool lightMode);
    /// Weight of the normal analysis for pass i of P.
    static float maskPassWeight(int P, int i);
    /// Rebuilds `slewTable` for D = P - s when its key changed.
    void buildSlewTable(int D);
    /// What both halves of a mask pass share and only this thread may make:
    /// the analyser's rate, geometry, mask settings and weights, and (on the
    /// first mask pass) the slew table. A split pass calls it before it hands
    /// out the second half; the whole block and the first half call it too.
    void prepareMaskStage(int pass, int passCount, bool measureA, bool measureB);

    /// The 8x pass over the pair, whole (`outputFlag`: the pair receives the
    /// spectra of the result) or as two halves merged at 2 x drive.
    void runCompositePass8x(bool outputFlag, const ChannelPair& pair, const float* thresholds,
                            int clipMode, bool mpxFlag, float drive, float ratio, float ratio2,
                            bool stopAfterDecode);
    /// The RF-mask pass `pass` of `passCount` over the pair, whole (with
    /// `channelThresholds`; `spectrumOut`: the pair receives the spectra) or as
    /// two halves (with `compositeThresholds`) merged at `limit`. Returns
    /// whether the pair holds spectra.
    bool runMaskPass(const ChannelPair& pair, int clipMode, int pass, int passCount, bool measureA,
                     bool measureB, bool mpxFlag, float drive, float ratio, float ratio2,
                     float limit, bool spectrumOut = false);

    // ---- Multi-pass run and the block (Clip2ChRun.cpp) ----
    /// Sets `passFactors` for a run of P passes (cached by P).
    void buildPassFactors(int P);
    /// One run of numbered passes over the block in the engines' signal
    /// slots (pre-passes below 0); returns the slot (0 workSignal, 1
    /// altSignal) that holds the result.
    int runPasses(float* work, bool allowMaskPasses, int shortOverlap, int longOverlap,
                  int passCount, float weightLeft, float weightRight, int firstLimiterPass,
                  int shortTimePasses, bool measureA, bool measureB, bool iterationRun,
                  bool mpxFlag);

    // ---- Band engine (Clip2ChBands.cpp) ----
    /// Splits the pair into bass, the band above it, a mid and a high band,
    /// clips each in passes and recombines them (in place).
    void runBandEngine(const ChannelPair& pair, bool maskPassesOn);
    /// Clips the band below passHz..stopHz of both channels in `passes`
    /// passes (its low part kept in `store`) and adds it back.
    void clipLowBand(float* left, float* right, const ChannelPair& store, float passHz,
                     float stopHz, float drive, int passes, bool squaredRamp);
    /// The per-channel high-band iterations with the spectral restoration.
    void shapeHighBand(float* signal, float* spectrumStore, Clip1Ch& engine, bool maskPassesOn);
    /// The bass step of one channel (0 left, 1 right) and the recombination.
    void bassStep(float* work, int channel, float* signal, float* lowPart, int iterations,
                  float* highA, float* highB);
    /// 0.1 x max((i - 2)/(passes - 3), 0), 0 for three passes: how far a
    /// pass's channel ratio lies below its drive.
    static float passRatioCut(int i, int passes);
    /// The bass clip's knee: 0 up to c, twice the excess up to 2c, x above.
    static float bassKnee(float x, float c);
    /// The ramp value t of high-band iteration i.
    static float highBandRamp(int i, int qualityLevel);
    /// A threshold curve blended at its edges as prepareHalves blends a channel.
    void blendCurveEdges(float* curve);

    // ---- The clipper block's composite path (Clip2ChBlock.cpp) ----
    /// Clips the planar block (left at 0, right at 4,224) of the clipper
    /// block: single-channel analysis, band engine, band split, iterations
    /// and the final run; the result goes to `output` and both engines' level
    /// ratios. Without engines, their lent arrays or a frame it can take, the
    /// block passes `input` on, counted in skippedCount.
    void processClipBlock(float* work, const float* input, const float* reference, float* output,
                          bool maskPassesOn, ::Mpx* generator);

    /// Calls that passed the block through (out-of-range frame, missing work
    /// areas or generator) and helper halves lost (any thread; relaxed).
    std::uint32_t skippedCount() const { return skipped_.load(std::memory_order_relaxed); }
    std::uint32_t lostHalves() const { return lostHalves_.load(std::memory_order_relaxed); }
    /// Helper jobs the owner's thread ran itself, the helper not having
    /// started on them (relaxed).
    std::uint32_t jobsRunHere() const { return ranHere_.load(std::memory_order_relaxed); }

    /// Transforms run, per order: [0] on the owner's thread, [1] the
    /// second halves (the helper's). The benchmarks' FFT floor.
    std::uint64_t transforms[2][17] = {};

    // ---- Links ----
    const Clip2ChSettings* fmSettings;
    ::Mpx* mpx = nullptr;
    Rf* rf = nullptr; ///< owned
    chain::HelperJobs* helperSlot = nullptr;
    std::int32_t helperJobId = kChainHelperId;
    bool useHelperThread = false;

    // ---- Job record (written by the poster, read by runJob) ----
    std::uint32_t jobCode = 0;
    ChannelPair jobChannels;
    const float* jobThresholds = nullptr;
    float jobDrive = 1.0f;
    std::uint32_t jobMode = 1;
    float jobRatio = 0.0f;
    float jobRatio2 = 1.0f;
    bool jobKeepQuadrature = false;
    float* jobFftWork = nullptr;

    // Further job arguments.
    std::int32_t jobPass = 0;
    std::int32_t jobInts[6] = {};
    bool jobMeasureA = false, jobMeasureB = false;
    bool jobStopAfterDecode = false;
    bool jobOutputFlag = false;
    const float* jobSpectrumRef[2] = {nullptr, nullptr};
    const float* jobFactors[2] = {nullptr, nullptr};
    std::int32_t jobBins = 0;
    bool jobSpectrumFlag = false;
    float* jobSpectrum[2] = {nullptr, nullptr};
    const float* jobOutA = nullptr; ///< job 80: the right channel's input
    const float* jobOutB = nullptr; ///< job 80: the right channel's reference
    float jobEnergy = 0.0f;         ///< job 80: the right channel's reference energy
    bool jobByte = false;           ///< job 96: the slot holds a spectrum
    float jobValue = 0.0f;          ///< job 96: the right channel's weight
    bool jobTransformFirst = false; ///< job 96: transform the slot first
    float* jobTransformBuffer = nullptr;
    bool jobFlag96 = false;     ///< job 96: the run is an iteration's
    std::int32_t jobResult = 0; ///< job 96: the right engine's slot
    /// Job 112: signal, low part, iterations and the two high parts of the
    /// right channel's bass step.
    struct BassArgs {
        float* signal = nullptr;
        float* lowPart = nullptr;
        std::int32_t iterations = 0;
        float* highA = nullptr;
        float* highB = nullptr;
    } jobBassArgs;
    /// Job 144: the right channel's spectral restoration after a pre-pass.
    struct RestoreArgs {
        float* signal = nullptr;
        std::int32_t mode = 0;
        bool keepBass = false; ///< the kept spectrum takes the clipped bass
        float lowerHz = 0.0f, upperHz = 0.0f, bassHz = 0.0f;
    } jobRestoreArgs;
    /// Job 145: one step of an iteration on the right channel (the
    /// low-pass of its input, the energy check, or the merge of its runs),
    /// and the right channel's weight it reads or sets.
    struct IterationArgs {
        std::int32_t step = 0;
        std::int32_t iteration = 0;
        float weight = 0.0f;
    } jobIterationArgs;

    /// Arrays of the two single-channel engines the composite path works on
    /// (refreshed from engineLeft / engineRight every block).
    struct ChannelArrays {
        ChannelPair workSignal, altSignal, highPart, segmentGains, fullBand, lowBand, midBand,
            maskGains, iterationStart, lowCheck, lowRunResult, passZeroCopy, bandSplitInput,
            thresholdCurve;
    };
    ChannelArrays arrays;
    /// The edges of one moving crossover: startHz + t x sweepHz.
    struct CrossoverEdge {
        float startHz = 0.0f, sweepHz = 0.0f;
    };

    // ---- Settings copied in by the owner (reset values after reset()) ----
    bool partialClip = false;        ///< selects the partial clip law
    bool compositeStereoFlag = true; ///< passes clip each channel with its own engine
    float compositeDrive = 1.0f;
    const OverlapFrame* frameDescriptor = nullptr;
    bool replaceDc = false;
    bool compositeOn = true; ///< run the band engine
    bool lowBandOn = false;
    float lowBandPassHz = 0.0f, lowBandStopHz = 59.0f, lowBandDrive = 0.1f;
    std::int32_t lowBandPasses = 1;
    bool lowBandSquaredRamp = false;
    bool lowBand2On = false;
    float lowBand2PassHz = 100.0f, lowBand2StopHz = 300.0f, lowBand2Drive = 0.89f;
    std::int32_t lowBand2Passes = 1;
    float bassSplitHz = 150.0f, bassSplitEndHz = 250.0f;
    std::int32_t passCountBase = 2;
    bool thirdIteration = false;
    float finalDrive = 2.0f;
    bool safety16x = false;
    float midLimitMax = 1.0f;
    bool runChannelAnalysis = true;
    bool highBandStageOn = true;
    std::int32_t mainPasses = 4, highClipPasses = 3, midPasses = 3;
    const float* maskCurveSingle = nullptr;
    const float* maskCurveSplit = nullptr;
    bool bandSplitOn = false;
    std::int32_t bandWindowOrder = 31;
    float bandDrive = 1.0f, bandDriveScale = 1.0f, bandBlend = 0.0f;
    bool engineFirst = false, bandSplitOnly = false, bandSplitDifference = false;
    bool returnDifference = false, restoreHighSpectrum = false;
    bool midAdaptive = false;
    std::int32_t qualityIterations = 3, qualityStart = 2, qualityEnd = 2;
    float prePassBassEdge = 80.0f, balanceScale = 4.0f;
    bool lowCrossoverOn = false;
    float lowCrossoverDrive = 1.0f;
    CrossoverEdge crossoverEdges[3];
    float crossoverOffsetHz = 0.0f;
    bool bassSplitMode = false;
    float bassGain = 1.0f, bassClip = 0.0f, bassCutHz = 0.0f;
    std::int32_t rampMode = 0;
    float rampDepth = 0.0f;
    float* referenceSpectra = nullptr; ///< two channels at 4,224 (the engine's own by default)
    bool keepPassZero = false;
    const float* passZeroMix = nullptr; ///< N/2 + 1 per-bin weights
    Clip1Ch* engineLeft = nullptr;      ///< the owner's single-channel engines
    Clip1Ch* engineRight = nullptr;
    const float* channelThresholds = nullptr;   ///< one per base sample (factor of full scale)
    const float* compositeThresholds = nullptr; ///< the same for the split halves
    bool rfMaskOn = true;
    std::int32_t rfMaskPasses = 4;
    std::int32_t qualityLevel = 0;

    // ---- RF-mask pass state ----
    float blockFraction = 1.0f; ///< centre fraction of the block the mask stage works on
    std::int32_t firstMaskPass = 100;
    float slewTable[2 * kSlewPairs]; ///< (down, up) per pair
    float slewTableKey[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    /// Envelope of the measured excess, one array per half (the second at kEnvelopeSlots).
    float* reductionEnvelopes = nullptr;
    float passFactors[kPassFactors];
    std::int32_t passFactorsKey = -1;
    float maskCurveKey = -1.0f;
    bool maskCurveThreadKey = false;
    float* passInputCopy = nullptr; ///< the pair before the warm-up passes (two at 4,224)

    // ---- Composite path state ----
    bool keepQuadrature = false; ///< the block's keep-quadrature flag, read by the chain
    float midGain = 1.0f;
    std::int32_t bandWindowKey = -1; ///< window order of the left engine's recombination window
    /// Of the last block: the iterations and the runs of passes it ran.
    std::int32_t iterationsRun = 0;
    std::int32_t runsRun = 0;

    // ---- State and work areas ----
    float* over4Left = nullptr;
    float* over4Right = nullptr;
    float* over16Composite = nullptr;
    float* clipResidual = nullptr;
    float* compositeRing = nullptr;
    std::int32_t compositeRingPos = 0;
    bool compositeRingReset = true;
    float* maskState = nullptr;
    float* reductionEnvelope = nullptr;
    float* workA = nullptr;
    float* workB = nullptr;

private:
    /// A spectrum area with the float range it last cleared above a forward
    /// transform and whether that was for the whole block.
    struct PaddedSpectrum {
        float* data = nullptr;
        std::int32_t from = -1, to = -1;
        bool whole = false;
        void clear(int first, int last, bool wholeBlock);
    };
    struct PartRange {
        int first, end, length; ///< base samples [first, end), transform length
        int lane;               ///< 1 for part 2, else 0
        float* work;
    };
    PartRange partRange(int part) const;
    // The hand-over (Clip2ChRelay.cpp). postJob hands the job record
    // (jobCode written) to the helper: through the block's relay when it is
    // open, else through the slot; false when nothing was handed out (the
    // caller runs the job itself). awaitJob waits for its answer; false when
    // the helper failed or did not answer in time (the caller's half passes).
    bool postJob();
    bool awaitJob();
    /// Hands the relay to the helper (when the block splits its work) and
    /// takes it back.
    void openRelay();
    void closeRelay();
    void serveRelay();
    void runJobCode(std::uint32_t code);
    /// Hands job `code` (record written) to the helper and runs `first` on
    /// this thread. The second half runs here when the helper cannot take it;
    /// when the helper does not answer, the pair's second half keeps its input
    /// (counted in lostHalves).
    template <class First>
    void splitAcrossHelper(std::uint32_t code, const ChannelPair& pair, First&& first);
    void down16To4(int part, int factor);
    void measureExcess(int part, int P, int i, const MaskSchedule& when);
    void lightAnalysis(int part, int phase, bool dense);
    void limitSlew(int part, int variant, const float* thresholds);
    float* envelopeOf(int part);
    void lowpassChannels4x(int part);
    bool splitWanted() const;
    void refreshArrays();
    void forwardInPlace(float* x, int lane = 0);
    void inverseInPlace(float* x, int lane = 0);
    void highBandClip(const ChannelPair& slot);
    void lowCrossoverClip(const ChannelPair& slot, float t);
    void restorePrePass(const ChannelPair& slot, int p, int pre, float t);
    void restoreChannel(int channel, const RestoreArgs& args, int lane);
    int spectralStep(float* work, int p, int s, int P, int longOverlap, int shortOverlap,
                     int shortTimePasses, bool spectrumFlag, bool transformFirst, bool iterationRun,
                     float weightLeft, float weightRight);
    void mixPassZero(const ChannelPair& slot);
    void analyseChannels(float* work, const float* input, const float* reference, int& longOverlap,
                         int& shortOverlap, int& finalPasses, int& firstLimiter, float energy[2]);
    bool bandSplit(float* work, float* output, const float energy[2]);
    void iterate(float* work, int shortOverlap, int longOverlap, float m[2], bool& ran);
    void lowpassIteration(float* x);
    /// Iteration step `step` of `iteration` on one channel (0 the input's
    /// low-pass, 1 the energy check that sets `weight`, 2 the merge of the
    /// two runs that reads it); the transforms counted on `lane`.
    void iterationStep(int step, int channel, int iteration, float& weight, int lane);
    /// The left channel's step here and the right one's on the helper.
    void iterationStepBoth(int step, int iteration, float m[2]);
    void runSpectralStepJob();
    void lowpassInto(Clip1Ch& e, const float* x, float* out, float c, float d);
    void highpassInPlace(Clip1Ch& e, float* x, float a, float b, float* removed);
    void limitPairToMask(const ChannelPair& pair);
    void runAnalysisJob();
    /// Runs `left` here and the right channel's job `code` on the helper (or
    /// here when it cannot take it); a helper that does not answer leaves
    /// `rightSignal` as it was handed out, counted.
    template <class Left> void rightOnHelper(std::uint32_t code, float* rightSignal, Left&& left);
    void spectralLimitRight();
    void forward(int order, const float* in, float* out, float* work, int lane);
    void inverse(int order, const float* in, float* out, float* work, int lane);
    bool ready() const;
    void gainStage(const OverlapFrame& frame, float* planes, bool keepQuadrature, int channels);

    PaddedSpectrum upSpectrum_[2][2];        ///< [lane][channel]
    PaddedSpectrum downSpectrum_[2][2];      ///< [lane][channel]
    PaddedSpectrum compositeSpectrum_[2][2]; ///< [lane][cache slot]
    PaddedSpectrum maskSpectrum_;
    float* ownWork_[2] = {nullptr, nullptr};
    float* truncSpectrum_[2] = {nullptr, nullptr}; ///< 16x/8x to 4x, per lane
    float* lightRf_[2] = {nullptr, nullptr};       ///< light analysis carrier, per lane
    float* lightSegment_[2] = {nullptr, nullptr};
    float lightSine_[4096];
    float* halfKeep_ = nullptr; ///< second-half input kept while the helper runs
    int iterationSlot_ = 0;     ///< the slot of the iteration's low-passed run
    float* ownReference_ = nullptr;
    /// The halves' thresholds when the owner gives none: the channel
    /// thresholds with the half-edge blend.
    float halfThresholds_[kMaxLength] = {};
    // Split-half edge stores and windows.
    float edgeStart_[2][256] = {};
    float edgeEnd_[2][256] = {};
    float quadStart_[1024] = {};
    float quadEnd_[1024] = {};
    float halfEdgeWindow_[256] = {};
    float mergeWindow_[256] = {};
    int edgeKeyE_ = -1, edgeKeyH_ = -1;
    float* smoothed_ = nullptr;
    std::atomic<std::uint32_t> skipped_{0};
    std::atomic<std::uint32_t> lostHalves_{0};
    std::atomic<std::uint32_t> ranHere_{0};
    /// The relay's state. The sequence numbers are the last job posted and
    /// the last one answered, each on its own cache line; a side that sleeps
    /// sets its flag first and is woken through its semaphore. Each job is
    /// run by the side that first moves `taken` to its number: the helper as
    /// it starts on it, or the posting thread when the helper has not started
    /// on it by the time the poster would wait for it.
    struct Relay {
        alignas(64) std::atomic<std::uint32_t> posted{0};
        std::atomic<std::uint32_t> taken{0};
        std::atomic<bool> helperParked{false};
        /// The generation of the relay the helper serves (entered, not left).
        std::atomic<std::uint32_t> serving{0};
        alignas(64) std::atomic<std::uint32_t> answered{0};
        std::atomic<bool> posterParked{false};
        std::atomic<bool> broken{false};   ///< the helper's job threw
        std::atomic<bool> starting{false}; ///< the job handed out is the relay
        /// Changed at every opening and when the poster gives up, so that a
        /// helper still serving an earlier relay leaves it.
        std::atomic<std::uint32_t> generation{0};
        alignas(64) platform::Semaphore helperWake{0};
        platform::Semaphore posterWake{0};
        // The posting thread's own (the helper reads `base` after the
        // hand-over of the relay's job).
        bool open = false;
        std::uint32_t sequence = 0;
        std::uint32_t base = 0;     ///< the sequence number at the opening
        std::uint32_t openedAs = 0; ///< the generation at the opening
    } relay_;
};

template <class Left>
inline void Clip2Ch::rightOnHelper(std::uint32_t code, float* rightSignal, Left&& left) {
    if (!splitWanted()) {
        left();
        jobCode = code;
        runJobCode(jobCode);
        return;
    }
    jobCode = code;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(fftSize);
    if (halfKeep_)
        std::memcpy(halfKeep_, rightSignal, bytes);
    const bool handed = postJob();
    left();
    if (!handed) {
        runJobCode(jobCode);
    } else if (!awaitJob()) {
        lostHalves_.fetch_add(1, std::memory_order_relaxed);
        if (halfKeep_)
            std::memcpy(rightSignal, halfKeep_, bytes);
    }
}

/// Band-magnitude sums of two packed spectra: totalOut += the magnitudes of
/// bins 0 .. count - 1 of both, bandOut += those of bins bandStart .. bandEnd - 1.
/// The four-lane form takes bins in pairs with estimated magnitudes.
void sumBandMagnitudePair(int count, int bandStart, int bandEnd, const float* a, const float* b,
                          float& totalOut, float& bandOut);
void sumBandMagnitudePairSse2(int count, int bandStart, int bandEnd, const float* a, const float* b,
                              float& totalOut, float& bandOut);

/// The clip laws over the groups of an F-times oversampled signal (base
/// samples j in [first, end), F = `factor` floats each, against
/// thresholds[j] x drive): with `partialClip` the partial law, else mode 1
/// (clamp, keeping the residual) or the residual-ratio law. `clipResidual`
/// is laid out as `signal`. Every vector width gives the plain path's
/// samples and residuals bit for bit.
void clipOversampledGroups(float* signal, float* clipResidual, const float* thresholds, int first,
                           int end, int factor, bool partialClip, int mode, float drive,
                           float ratio, float partialRatio);

/// The RF-mask stage's slew limiter over the 16x samples [begin, end) of
/// `composite` (sample n stored at (n & mask) | base; `total` samples in
/// all): thresholds and the excess envelope `env` one per 16 samples, the
/// step bounds from `table` (pairs), `a` the power of the excess each sample
/// is divided by. The lane form (eight lanes where the AVX2 paths run, four
/// where the vector paths run, else one) gives the same samples bit for bit.
void limitCompositeSlew(const float* thresholds, int begin, int end, float* composite, int mask,
                        int base, float* env, const float* table, float rateFactor,
                        float indexScale, float a, int total);
void limitCompositeSlewLanes(const float* thresholds, int begin, int end, float* composite,
                             int mask, int base, float* env, const float* table, float rateFactor,
                             float indexScale, float a, int total);

template <class First>
inline void Clip2Ch::splitAcrossHelper(std::uint32_t code, const ChannelPair& pair, First&& first) {
    jobCode = code;
    const int half = fftSize / 2;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(half);
    if (halfKeep_) {
        std::memcpy(halfKeep_, pair.left + half, bytes);
        std::memcpy(halfKeep_ + kMaxLength / 2, pair.right + half, bytes);
    }
    if (!postJob()) {
        first();
        runJobCode(jobCode);
        return;
    }
    first();
    if (!awaitJob()) {
        lostHalves_.fetch_add(1, std::memory_order_relaxed);
        if (halfKeep_) {
            std::memcpy(pair.left + half, halfKeep_, bytes);
            std::memcpy(pair.right + half, halfKeep_ + kMaxLength / 2, bytes);
        }
    }
}
