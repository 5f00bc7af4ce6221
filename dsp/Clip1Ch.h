#pragma once
// The single-channel clipper engine: one object per channel of the clipper
// block (and two inside the composite clipper). It keeps everything one
// channel of the clipping stages needs between blocks: the frame geometry,
// the configuration block its owner rewrites before every run, the state of
// its passes (release holds, smoother slots, statistics) and its large work
// buffers.
//
// What lives here: the band filters and clip routines every pass shares, the
// look-ahead gain smoother, the band limit fitting, the low-band pass, the
// multiband clipping pass with its treble blend, distortion limit and band
// mix, and the ceiling builder with its noise-floor lift. The clip loop, the
// merges and the block entry build on these.
//
// Using an engine: construct it (64-byte aligned, through new), write the
// configuration words that differ from reset()'s, lend it the owner arrays
// (Clip1ChArrays::lendTo does it for owners that keep their own) and call
// configureFrame() for the block's frame; then buildReferences() and the
// passes. An engine whose frame windows or frame record were never set does
// not run: its passes leave the frame as it is and count the refusal in
// `refusedRuns`.
//
// Units: samples on the ±32,768 scale; envelopes and windows are factors of
// full scale. Spectra are packed (CCS): N + 2 floats, bin k at [2k, 2k + 1];
// per-bin ceilings store each bin's value in both of its floats. Nothing
// here allocates, locks or prints; an engine is used by one thread at a time.

#include "dsp/Clean1Ch.h"
#include "dsp/ClipWords.h"

#include <atomic>
#include <cstdint>

struct OverlapFrame;

/// What a table made from a window was made for: the window, its length and
/// its value at a quarter of it, so that the table is made again when the
/// frame's window changes.
struct WindowStamp {
    const float* window = nullptr;
    std::int32_t length = -1;
    float probe = -1.0f; ///< the window's value at length / 4 when made

    bool matches(const float* w, int n) const {
        return w == window && n == length && w[n / 4] == probe;
    }
    void take(const float* w, int n) {
        window = w;
        length = n;
        probe = w[n / 4];
    }
};

/// The engine's words that no settings record carries, because no page sets
/// them. The constants keep the names of the words they replace, so the
/// passes read them as before; the words below them are the engine's own,
/// at these values after construction and reset, and only its tests change
/// them.
struct Clip1ChOwnWords {
    static constexpr float ceilingLevel = 1.0f;
    static constexpr bool multibandFirst = false;
    static constexpr bool bandSplitOutput = false;
    static constexpr bool bandSplitDifference = false;
    static constexpr float mergeThreshold = 0.25f;
    static constexpr float bassSplitStartHz = 150.0f; ///< bass crossover start; negative: N/2
    static constexpr float bassSplitEndHz = 250.0f;   ///< bass crossover end; negative: N/2
    static constexpr float highsDriveLevel = 0.5f;    ///< drive above 5 kHz relative to driveLevel
    static constexpr float segmentDepth = 0.75f;
    static constexpr bool bassCrestAnalysis = true; ///< the 150-200 Hz crest analysis
    static constexpr float releaseDecayRate = 5.0f; ///< held peak falls 2^(−2·value) a second
    static constexpr float limitRecovery = 0.5f;
    static constexpr float bassSpreadOffset = 0.3f;
    static constexpr float distortionLimitBias = 0.0f;
    static constexpr float lowProductLimit = 0.05f;
    static constexpr float peakMaskSlope = 0.3f;
    static constexpr float densityFloorWeight = 0.0f;
    static constexpr float densityFloor = 0.0f;
    static constexpr float peakLevelRatio = 0.5f;
    static constexpr bool fixedPreLimit = false;
    static constexpr float preLimitScale = 4.0f;
    static constexpr float sweepSmootherScale = 1.0f;
    static constexpr float restoreLowEdgeHz = 80.0f;
    static constexpr float lastFadeEndHz = 7000.0f;
    static constexpr float lastFadeEndSweepHz = 7000.0f;
    static constexpr float peakWidthMax = 4.0f;
    static constexpr float smootherAttackMs = 1.0f;
    static constexpr float smootherReleaseMs = 20.0f;
    static constexpr float overshootWindowHz = 200.0f;
    static constexpr float overshootDecayMs = 50.0f;
    static constexpr bool skipBassClip = false;

    bool blendLowRamp = false;
    bool outputDifference = false;
    float mergeConcentrationFull = 1.0f;
    float mergeConcentrationStart = 0.5f;
    float tonalReduction = 0.0f;
    float tonalOffset = 1.0f;
    bool bassOnly = false;
    float driveLevel = 1.0f;
    float releaseSeconds = 0.04f; ///< release peak hold (at most 19,199 samples)
    bool restoreUpperSpectrum = true;
    std::int32_t trebleRestoreMode = 2; ///< 0 none, 3 band-energy restore, other cross-fade
    float trebleStartBoost = 0.0f;
    bool lowProductAutoLevel = false;
    float lowProductGain = 1.0f;
    float lowProductLowPassHz = 0.0f;
    float lowProductCoring = 0.0f;
    bool plainPeakWeights = false;
    float highBoost = 0.0f;
    float localLevelDivisor = 500.0f;
    float overshootRatioGain = 1.0f;
    float overshootRatioOffset = 0.0f;
    bool smootherTableMode = false; ///< the gain smoother's power tables
    float bassThresholdScale = 1.0f;
};

/// The single-channel clipper engine. Public fields are the configuration
/// block (owner-written, defaults from reset()), the results the owner reads,
/// and the state of the passes.
///
/// What the composite engine (Clip2Ch) calls its engines' operations:
/// analyseChannel = buildReferences (results kept in the last* fields),
/// clipPass = clipStep, softClip and the asymmetric clip = finalClip,
/// clipHighPart = limitDistortion, moveBand = splitBandInto,
/// trapezoidFilter = bandFilterInPlace, squaredRampLowpass = lowPassQuadratic,
/// restoreSpectrum = blendTowardReference, smoothMaskGains = spreadCeilingForPass,
/// softSaturateMasked = softLimitToCeiling, passSpectralStep = limitPassToCeilings,
/// recombineBands = mixBands (spectrum store: mixWork), updateBandWeights =
/// applyDensityFactors, mergeBandsShortTime = mergeSubFrames, mergeBandsWhole =
/// mergeClippedSpectra; its 4x channel clip = clipStepOversampled4. Its arrays:
/// workSignal / altSignal = frameSignal / frameSignalAlt, maskGains =
/// spectralCeiling, fullBand / lowBand / midBand = bassWork / lowPassWork /
/// lowSpectrumCopy, highPart = trebleWork, excessBass = lowProduct,
/// segmentGains = trebleSegmentLimits, mid-distortion and high-energy states =
/// midDensityHold and trebleDensityFactor.
class Clip1Ch : public Clean1Ch, public ClipWords, public Clip1ChOwnWords {
public:
    static constexpr int kTimeFloats = 4128;     ///< a frame of 4,096 plus slack
    static constexpr int kSpectrumFloats = 4104; ///< a packed spectrum of 4,096 plus slack
    static constexpr int kBinFloats = 2056;      ///< N/2 + 1 bins of 4,096 plus slack
    static constexpr int kAllBins = kBinFloats;  ///< past the last bin of any frame
    static constexpr int kGroups = 528;          ///< 8-sample groups of 4,224 samples
    static constexpr int kReleaseRing = 19200;   ///< release ring slots
    static constexpr int kMediumRows = 22;
    static constexpr int kMediumRowFloats = 2080;
    static constexpr int kSmootherSlots = 64;
    static constexpr int kSegments = 200; ///< 25-sample segments of the distortion limit
    static constexpr int kSubFrameBins = 520; ///< 513 bins of a 1,024-sample sub-frame plus slack

    /// Release hold: a ring of held peak envelopes, the cascade state of its
    /// four decays and the per-group peaks of the frame with their overlap carry.
    struct ReleaseHold {
        float ring[kReleaseRing + 5];
        std::int32_t position = 0;
        float cascade[4] = {};
        float peak[kGroups];
        float carry[kGroups];
    };

    Clip1Ch();
    ~Clip1Ch() override = default;

    /// Every configuration default, the state of the passes cleared, caches
    /// invalidated. Ring positions and cascade states are kept (the
    /// constructor zeroes them).
    void reset() override;

    // --- set-up (owner, before each block) ---

    /// Takes the frame record of the block: the record itself (`descriptor`),
    /// the order and rate, and the four frame windows from its window object
    /// (output, crossfade, tail-fade and heavy-overlap tables). Returns false
    /// (and leaves the engine unable to run) for a frame above order 12 or
    /// without window tables.
    bool configureFrame(const OverlapFrame& frame);
    /// Sets the frame geometry for FFT order 1..12 (others are refused: false).
    bool setOrder(int order);
    /// True when the frame record, the four windows and the owner arrays are
    /// set and the order is at most 12.
    bool canRun() const;
    /// clipper::sumOf(thresholdWindow, N): the sum the frame's windows took
    /// when they last wrote the window, else summed here.
    float thresholdWindowTotal() const;

    // --- band filters (shared by every pass) ---

    /// Bin of f for the band filters: min(N/2, max(0, trunc(N·f/fs))); f < 0 gives N/2.
    int bandBin(float hz) const;
    /// Trapezoid band filter of `spectrum` (kept) into `out`, then an inverse
    /// transform of `out` in place: N time samples. `out` holds N + 2 floats.
    void bandFilterToTime(const float* spectrum, float* out, float f1, float f2, float f3,
                          float f4);
    /// The same filter, its inverse less the 1/N scale (as inverseUnscaled):
    /// returns where the N samples are and sets `scale`, for a pass that
    /// only reads them.
    const float* bandFilterUnscaled(const float* spectrum, float* out, float f1, float f2,
                                    float f3, float f4, float& scale);
    /// The same filter's spectrum alone into `out` (N + 2 floats, no
    /// transform); the bins from `zeroFrom` on come out 0 whatever the
    /// filter gives them.
    void bandFilterSpectrum(const float* spectrum, float* out, float f1, float f2, float f3,
                            float f4, int zeroFrom = kAllBins);
    /// The same trapezoid in place on a spectrum; true when the band collapsed
    /// onto the DC bin (ramp-up end 0, ramp-down end 1). (The composite
    /// clipper's description calls it trapezoidFilter.)
    bool bandFilterInPlace(float* spectrum, float f1, float f2, float f3, float f4);

    // --- clip routines ---

    /// One clip pass of `x` against r·scale: the gain smoother (with
    /// useGainSmoother and secondStage), the sum law (sumMode), fold-back,
    /// the soft law (pass ≠ 1) or the hard law (pass 1). With `from`, the
    /// pass clips the samples from[i]·fromScale (an inverse's unscaled
    /// samples) into x, as if x held them. Given `changed` and a `from`
    /// apart from x, sets it where the pass moved a sample off from[i]·fromScale
    /// (the hard and soft laws tell as they write, the others compare), and
    /// leaves it as it was otherwise.
    void clipStep(float* x, const float* r, int pass, bool noFold, bool sumMode, float scale,
                  float foldFloor, float softness, const float* from = nullptr,
                  float fromScale = 1.0f, bool* changed = nullptr);
    /// The last clamp of a sequence: gain smoother, sum law or envelope
    /// clamp; `from` as for clipStep.
    void finalClip(float* x, const float* r, bool sumMode, float scale, const float* from = nullptr,
                   float fromScale = 1.0f);
    /// Clips the band of `x` below lowHz..highHz in `passes` passes with the
    /// spectral ceiling between them; `band` is work of N + 2 floats.
    void clipSubBand(float* x, float* band, int passes, float lowHz, float highHz, float level,
                     bool quadratic);
    /// Moves the part of `a` above the ramp into `b` (added): a keeps the rest.
    /// (The composite clipper's moveBand.) With `flat` the part is filtered
    /// from `a` under the flatter split window and handed back under the
    /// threshold window (prepareSplitWeights); a and b still sum to what
    /// they summed to. `known`, when given (not with `flat`), is a's spectrum
    /// as a forward of it leaves it, taken in place of that transform.
    void splitBandInto(float* a, float* b, float rampStartHz, float rampEndHz, bool flat = false,
                       const float* known = nullptr);
    /// Builds the split weights of the threshold window when it changed:
    /// splitWeightIn = s / w, splitWeightOut = w / s with s = min(w^0.7, 16·w),
    /// 1 where w is 0, and the upper bass's clamp envelope max(w, 1/16).
    void prepareSplitWeights();
    /// Low-pass of `in` (kept) into `out` (N + 2 floats) with a squared ramp.
    /// (The composite clipper's squaredRampLowpass.)
    void lowPassQuadratic(const float* in, float* out, float rampStartHz, float rampEndHz);
    /// The sum law: scales `x` so that its sum is within ±scale·Σr·factor.
    void sumClip(float* x, const float* r, float scale);

    // --- gain smoother and limit fitting ---

    /// Brings `x` (N·os samples, os 1, 2 or 4; room for one more float) within
    /// e[i >> log2 os]·scale by a smooth look-ahead gain; the gain curve is
    /// left in `trebleWork`. Each call of a block owns one state slot.
    void smoothOvershootGain(float* x, const float* e, int os, float scale);
    /// Per-sample amplitude limit `out` (sample units) of the band signal `x`
    /// at level g; `work` (N + 2 floats) receives the bass-raised signal;
    /// `energy` is 1 + Σx².
    void fitLimitCurve(const float* x, float* work, float* out, float g, float energy);
    /// fitLimitCurve at level gA into `outA`, then at gB into `outB`, with
    /// the floats of those two calls; the two threshold searches share their
    /// sweeps over the band, and the two fittings one transform of `x`, kept
    /// in lowSpectrumCopy (which the call overwrites) when `work` is aligned
    /// to 64 bytes as that array is. Returns that spectrum (null when `x` was
    /// transformed in `work`). With `spectrumKnown` the caller has put x's
    /// spectrum into lowSpectrumCopy already (the one its samples were made
    /// from, imaginary parts of bins 0 and N/2 zero), which then takes the
    /// place of that transform.
    const float* fitLimitCurvePair(const float* x, float* work, float* outA, float gA,
                                   float* outB, float gB, float energy,
                                   bool spectrumKnown = false);

    // --- passes ---

    /// Low-band pass on the frame's spectrum `spectrum` (kept), with the extra
    /// low-pass edge `lowEdgeHz`: leaves the low band in `bandSignal` and
    /// `bassWork`, the rest below 800 Hz in `lowPassWork`, the band's limit
    /// in `limitCurve` and the levels in `lastBassLevel` / `lastLimitLevel`.
    void clipLowBand(const float* spectrum, float lowEdgeHz);
    /// The multiband clipping pass on frame `y` (N samples, in place); `s` is
    /// a spectrum work buffer of N + 2 floats. Returns false when the engine
    /// cannot run (frame unchanged, counted in `refusedRuns`).
    /// `known`, when given, is y's spectrum, which then is not transformed again.
    bool clipBands(float* s, float* y, bool oversample, const float* known = nullptr);

    /// Puts the reference spectrum `r` back into the clipped spectrum `x`:
    /// mode 0 below a cross-fade fa..fb, other modes where the reference's
    /// energy above about 5.5 kHz is low against the clipped band's.
    /// (The composite clipper's restoreSpectrum.)
    void blendTowardReference(int mode, float* r, float* x, bool update, float fa, float fb,
                              float f7, float f8);
    /// Limits the treble contribution `z` per 25-sample segment where the
    /// distortion product on all bands (`b`) is strong against the product
    /// on the upper bands (`a`); `src` is the analysis signal, `s` scratch
    /// (as is the owner's `lowBandWork`). `srcSpectrum`, when given, is src's
    /// spectrum as a forward of it into `s` leaves it, taken in its place.
    void limitDistortion(float* s, const float* a, const float* b, float* z, const float* src,
                         const float* srcSpectrum = nullptr);
    /// Sums the bands into `y`, adds the limited low product into `z`, and
    /// computes the peak weights and marks of the band sum; `s` is scratch.
    /// (The composite clipper's recombineBands.)
    void mixBands(float* s, float* y, float* z);

    // --- ceilings ---

    /// Builds the frame ceiling, the short and 1,024-sample sub-frame ceiling
    /// rows, and the pass counts of the block. `spectrum` (N + 2 floats, at
    /// least 1,026) receives the frame's spectrum and serves as sub-frame work.
    /// Returns false when the engine cannot run (nothing written). (The
    /// composite clipper's analyseChannel.)
    /// `blockSpectrum`, when given, receives a copy of the block's spectrum
    /// (N + 2 floats).
    bool buildReferences(float* spectrum, const float* block, const float* sideBlock,
                         int& mediumCrossfade, int& shortCrossfade, int& passCount,
                         int& twoTimesPasses, float& blockEnergy,
                         float* blockSpectrum = nullptr);
    /// The upward and downward spreads of `count` sub-frame ceiling rows of
    /// `length` samples (at most 1,024) from their half + 1 magnitudes
    /// mags[0 .. count − 1] into outs[0 .. count − 1], both floats of each
    /// bin: each bin rises towards the bins below it by k / length · g, and
    /// is capped from `top` down by its magnitude and what the bins above it
    /// carry; the top bin is 0. Works in spreadLanes.
    void spreadSubFrameRows(const float* const* mags, float* const* outs, int count, int half,
                            int top, int length, float g);
    /// Lifts the valleys of `ceiling` (interleaved, bins 0..binCount) towards
    /// a per-band noise floor estimated from the ceiling itself.
    void liftCeilingFloor(int firstBand, int binCount, int neighbourMode, float* ceiling,
                          float rampStep, float drive);

    // --- clip loop, merges and block entry ---

    /// The spectral ceiling `curve` on spectrum `x` (count = N), then, between
    /// 150 Hz and 4.5 kHz, bins whose clipped-to-reference ratio exceeds the
    /// ratio at the strongest marked peak nearby are pulled down. `ref` (the
    /// band mix's peak weights) null: the ceiling alone.
    void limitSpectrumWithPeaks(float* x, const float* curve, const float* ref, int count,
                                bool restoreDc, float factor);
    /// Assembles `out` (on entry the unclipped spectrum) from three clipped
    /// candidates by band, pulling candidates back where the removed magnitude
    /// is concentrated in a few bins; updates the peak meters.
    void mergeClippedSpectra(float* high, float* low, float* mid, float* out, int n, float scale);
    /// One 4-times oversampled clip pass over x (4N samples): mode 1 the first
    /// half, 2 the second, 3 both (the gain smoother and fold-back always
    /// treat all of it). With `from` set, the samples are from[i]·fromScale
    /// (an unscaled inverse transform's), read by the clip law where it
    /// covers them all and otherwise scaled into x first.
    void clipStepOversampled4(int mode, float* x, const float* w, int pass, bool force, float t,
                              float b, float progress, const float* from = nullptr,
                              float fromScale = 1.0f);
    /// Whether clipStepOversampled4's mode 3 (not forced) takes its samples
    /// sample by sample through the residue laws, which clipStepPhases4 also
    /// gives.
    bool clipStepTakesPhases() const;
    /// clipStepOversampled4's mode 3 where clipStepTakesPhases, on samples
    /// held as their four phases (`phases` times `scale`, sample 4q + r at
    /// [r·N + q]), written to x in that order: the same floats. The clip
    /// residue is held in that order as well, so a frame's four-times passes
    /// go through this or clipStepOversampled4 alone (clipStepTakesPhases
    /// and the frame's order choose it for them all). With `frame` set,
    /// phase 0 is formed from it with `nyquist`
    /// (upsampleFourTimesPhasesUnscaled); x may be the frame.
    void clipStepPhases4(float* x, const float* w, int pass, float t, float progress,
                         const float* phases, float scale, const float* frame = nullptr,
                         float nyquist = 0.0f);
    /// The clip-and-limit loop on `frameSignal`; returns the index (0 or 1) of
    /// the frame buffer holding the result. `work` holds max(N, 1,024) + 2 floats.
    int runClipPasses(float* work, bool oversample, int shortCrossfade, int mediumCrossfade,
                      int passes, int twoTimesPasses, int stageLimit, bool noMask, float extraGain);
    /// Widens the frame ceiling for the passes that ask for it.
    void spreadCeilingForPass(int pass);
    /// Rational soft saturation towards 2·level·w, then the frame ceiling.
    void softLimitToCeiling(float* x, const float* w, float level);
    /// The spectral limit of one pass and its sub-frame limits; returns the
    /// buffer holding the result. `staged`, when given, holds the current
    /// buffer's samples where forwardInput put them (not with `spectrumIn`).
    int limitPassToCeilings(float* work, int pass, int current, int passes, int mediumCrossfade,
                            int shortCrossfade, int stageLimit, bool spectrumIn, bool noMask,
                            float extraGain, const float* staged = nullptr);
    /// The spectral limit of limitPassToCeilings alone, on frame buffer `b`,
    /// which is left holding the limited spectrum (N + 2 floats); `staged`
    /// as there.
    void limitPassSpectrum(float* b, int pass, int passes, bool spectrumIn, bool noMask,
                           const float* staged = nullptr);
    /// Whether limitPassToCeilings goes on to sub-frame limits for `pass`.
    bool passLimitsSubFrames(int pass, int stageLimit) const;
    /// Merge of the band-split route on sub-frames of subLength (hop `hop`).
    /// Levels from the threshold window per sub-frame; `work` holds 4,224 floats.
    void mergeSubFrames(float* work, int subOrder, int subLength, int n, int hop,
                        const float* fullBand, const float* lowBand, const float* midBand,
                        const float* frame, float* accumulator, const float* window);
    /// Weights the frame and sub-frame ceilings by the three density factors.
    void applyDensityFactors(int shortCrossfade, int mediumCrossfade);
    /// The block entry: ceilings, multiband pass, band-split route or the
    /// second stage (refinement rounds and the final clip passes); writes N
    /// samples to `output` and `outputLevel`. True only when the band-split
    /// route ended the run. An engine that cannot run copies inputA to
    /// output (counted in `refusedRuns`) and returns false.
    bool process(float* work, const float* inputA, const float* inputB, float* output,
                 bool oversample);

    // ===== configuration block (owner writes it every block) =====
    // The words the settings record shares are the ClipWords base's; the
    // engine's own follow.

    const OverlapFrame* descriptor = nullptr; ///< frame record of the current block
    std::int32_t channelIndex = -1;
    std::int32_t clipMode = 0; ///< above 2: plain per-sample limits, fewer treble steps
    bool keepDc = false;       ///< DC-bin handling of the spectral ceilings
    float levelFloor = 0.71f;
    float clipUpperFactor = 1.0f; ///< positive threshold multiplier
    float clipLowerFactor = 1.0f; ///< negative threshold multiplier
    bool secondStage = false;       ///< set by the block entry while its second stage runs
    // Frame windows (N floats each) from the thread's window object.
    const float* thresholdWindow = nullptr; ///< output window
    const float* overlapWindowA = nullptr;  ///< crossfade window
    const float* weightWindow = nullptr;    ///< tail-fade window
    const float* overlapWindowB = nullptr;  ///< heavy-overlap window
    // Owner arrays (N + 2 floats each) lent for the block.
    float* bandSignal = nullptr;
    float* limitCurve = nullptr;
    float* limitCurveA = nullptr;
    float* limitCurveB = nullptr;
    float* passInputCopy = nullptr;
    float* preClipCopy = nullptr;
    float* lowBandWork = nullptr;
    float* fullProduct = nullptr;
    float* lowProduct = nullptr;
    float* midClipped = nullptr;
    float* harmonicMask = nullptr; ///< also the spectral ceilings' unlimited copy
    float* scratchSpectrum = nullptr;
    const float* eqGains = nullptr; ///< EQ gain per bin (N/2 + 1), the owner's
    // Owner arrays of the block entry and the clip loop (N + 2 floats each).
    float* fullBandSpectrum = nullptr;
    float* midBandSpectrum = nullptr;
    float* lowBandSpectrum = nullptr;
    float* roundInput = nullptr;
    float* roundLowPassed = nullptr;
    float* roundFirstResult = nullptr;
    float* inputSpectrum = nullptr;         ///< receives the spectrum of the loop's input
    float* snapshotBuffer = nullptr;        ///< the snapshot pass's copy
    const float* snapshotWeights = nullptr; ///< per-bin blend weights (N/2 + 1); null: none

    // Multiband pass.
    bool preClipEnabled = false;
    float preClipLowHz = 0.0f;
    float preClipHighHz = 59.0f;
    float preClipLevel = 1.0f;
    std::int32_t preClipPasses = 1;
    bool preClipQuadratic = false;
    bool postClipEnabled = false;
    float postClipLowHz = 100.0f;
    float postClipHighHz = 300.0f;
    float postClipLevel = 0.88f;
    std::int32_t postClipPasses = 1;
    bool compositeMode = false;
    float trebleFadeStartHz = 5800.0f;
    float trebleFadeStartSweepHz = 5400.0f;
    float trebleFadeEndHz = 7000.0f;
    float trebleFadeEndSweepHz = 7000.0f;
    float trebleFadeOffsetHz = 0.0f;
    std::int32_t distortionAnalysis = 3;
    // Ceiling builder.
    std::int32_t extraPasses = 6;
    bool eqGainsChanged = true;
    bool cutoffEnabled = false;
    std::int32_t cutoffHz = 0;
    bool plainMode = false;
    std::int32_t shortFrameOrder = 8;
    std::int32_t shortFrameLength = 256;
    std::uint32_t subFrameOrder = 8;
    // Clip loop.
    bool finalPassBoost = false;
    std::int32_t mediumFramePasses = 20;
    // Merges and block entry.
    float ceilingProduct = 1.0f;
    std::int32_t refineRounds = 0; ///< 0..2; 2 means 3 with thirdRound
    bool thirdRound = false;

    // ===== results =====

    std::int32_t passCounter = 0; ///< low-band passes run
    float lastBassLevel = 1.0f;   ///< level factor of the last low-band pass
    float lastLimitLevel = 0.0f;  ///< that plus the largest limit raise
    std::int32_t lastMediumCrossfade = 0;
    std::int32_t lastShortCrossfade = 0;
    std::int32_t lastPassCount = 0;
    std::int32_t lastTwoTimesPasses = 0;
    float lastBlockEnergy = 0.0f;
    bool foldBackDisabled = true; ///< written by the ceiling builder every block
    bool bandDegenerate = false;  ///< the low-band split collapsed onto the DC bin
    float bassDensityFactor = 1.0f;
    float midDensityFactor = 1.0f;
    float trebleDensityFactor = 1.0f;
    float midDensityHold = 1.0f;
    float outputLevel = 1.0f;        ///< sqrt((1 + Σ output²) / block energy) of the last run
    /// Raised by every merge after the peak spectra it marks (release); the
    /// pre-limiter display takes it with one exchange from another thread.
    std::atomic<bool> peakSpectraUpdated{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    /// Runs refused because the frame record, a window or an owner array was missing.
    std::uint32_t refusedRuns = 0;

    // ===== state of the passes =====

    ReleaseHold releaseA;
    ReleaseHold releaseB;
    float levelRing[32];
    std::int32_t levelRingIndex = 0;
    float crestLow = 1.0f;
    float crestHigh = 1.0f;
    float segmentLevel[16];
    float segmentEnergy[16];
    float slotDepth[kSmootherSlots];
    float slotGain[kSmootherSlots];
    std::int32_t slotIndex = 0;
    float tableBaseAttack = -1.0f;
    float tableBaseRelease = -1.0f;
    float tableAttack[257];
    float tableRelease[257];

    // Ceilings and their caches.
    alignas(16) float spectralCeiling[kSpectrumFloats];
    alignas(16) float mediumCeilingRows[kMediumRows * kMediumRowFloats];
    alignas(16) float frameSideSignal[kSpectrumFloats];
    /// Set by buildReferences when it is given a copy of the block's
    /// spectrum: the side block is the block itself, bit for bit, so that
    /// the copy is frameSideSignal's spectrum as well.
    bool sideIsBlock = false;
    /// Set by clipLowBand when its limit fitting left the spectrum of the
    /// low band it hands on in bassWork (lowSpectrumCopy, in place), as an
    /// out-of-place forward of the band gives it; null otherwise.
    const float* fittedBandSpectrum = nullptr;
    float shortWindow[256];
    float mediumWindow[1024];
    float subFrameWindow[4096];
    float toneCurveFrame[kBinFloats];
    float toneCurveShort[136];
    float toneCurveMedium[520];
    float eqWeightFrame[kBinFloats];
    float eqWeightShort[136];
    float eqWeightMedium[520];
    float tonalityRatio[kBinFloats];
    float bandFloor[512];
    std::int32_t floorHistogram[33];
    float liftValues[kBinFloats]; ///< the ceiling being lifted, one value per bin
    /// What the tone curves were last built for.
    struct ToneCurveKey {
        std::int32_t n = -1, shortLength = -1;
        float rate = 0.0f, low = 0.0f, mid = 0.0f, high = 0.0f, frameHigh = 0.0f, mediumHigh = 0.0f;
        bool operator==(const ToneCurveKey&) const = default;
    } toneCurveCache;
    /// Per-bin decay of the frame's harmonic allowance, for harmonicDecayBase
    /// and harmonicDecayBins + 1 bins.
    float harmonicDecay[kBinFloats];
    float harmonicDecayBase = -1.0f;
    std::int32_t harmonicDecayBins = -1;
    struct WindowCacheKey {
        std::int32_t length = -1, crossfade = -1;
        std::int64_t subOrder = -1;
    } shortWindowCache;
    std::int32_t mediumWindowCache[2] = {-1, -1};

    // The multiband pass's split weights and what they were built for.
    float splitWeightIn[kTimeFloats];
    float splitWeightOut[kTimeFloats];
    /// The upper bass's clamp envelope: the threshold window, at least 1/16.
    float splitClampWindow[kTimeFloats];
    WindowStamp splitWeightStamp;

    // Clip laws, treble blend, distortion limit, band mix.
    alignas(16) float clipResidue[16384];
    float groupGains[288];
    float segmentEnergyA[kSegments];
    float segmentEnergyB[kSegments];
    float segmentRatio[kSegments];
    std::int32_t ratioHistogram[1025];
    float segmentFloor[kSegments];
    float trebleSegmentLimits[kSegments];
    float peakWeights[kBinFloats];
    float peakMarks[kBinFloats];
    std::int32_t markedBins[kBinFloats]; ///< the marked bins the peak picks walk
    std::int32_t peakWindowWidth = -1;
    float peakWindow[129];
    float peakInputSpectrum[kBinFloats];     ///< meter: largest unclipped magnitude per bin
    float peakReductionSpectrum[kBinFloats]; ///< meter: largest removed magnitude per bin
    alignas(16) float mergeTarget[kSpectrumFloats];

    // Work buffers.
    alignas(64) float bassWork[kTimeFloats];
    alignas(64) float lowPassWork[kTimeFloats];
    alignas(64) float lowSpectrumCopy[kTimeFloats];
    alignas(64) float trebleWork[kFrameBufferFloats];
    alignas(64) float mixWork[kFrameBufferFloats];
    alignas(64) float productWork[kFrameBufferFloats];

    // Sub-frame rows of the ceiling builder, eight at a time. They come last:
    // the offsets of the buffers above decide how the transforms' streams
    // meet in the cache, which these rows' scratch should not move.
    /// Weighted magnitudes of up to eight sub-frames kSubFrameBins apart (or
    /// of as many shorter ones, their bins rounded up to whole vectors, as fit).
    float frameMagnitudes[8 * kSubFrameBins];
    /// Neighbourhood levels and bin powers of the same sub-frames, likewise.
    float localLevel[8 * kSubFrameBins];
    float subFramePower[8 * kSubFrameBins];
    /// The sub-frame rows' lanes: two groups of four rows' values bin by bin,
    /// twice each.
    alignas(16) float spreadLanes[16 * kSubFrameBins];
    /// The distortion limit's 1 / max(w², 10⁻³⁰) of the threshold window w
    /// and what it was built for (as the split weights); last, as the rows
    /// above, so that the buffers keep their offsets.
    float windowInverseSquares[kTimeFloats];
    WindowStamp inverseSquaresStamp;

private:
    void spectralCeilingOn(float* z);
    /// spectralCeilingOn less the inverse's 1/N scale: returns where the
    /// unscaled samples are (z, or the thread's inverse scratch until its
    /// next inverse transform) and sets `scale`, for a clip that folds it in.
    /// `staged`, when given, holds z's samples where forwardInput put them;
    /// where the ceiling changes no bin, they are copied back into z and
    /// returned (scale 1) without an inverse. With `keep`, the limited
    /// spectrum also goes there before its inverse (N + 2 floats, the
    /// imaginary parts of bins 0 and N/2 zero).
    const float* spectralCeilingUnscaled(float* z, float& scale, const float* staged = nullptr,
                                         float* keep = nullptr);
    /// Clamps z at level times `envelope` (the threshold window when null);
    /// `changed` as the clamp of chosen::clampToEnvelope sets it.
    void clampAt(float* z, float level, const float* from = nullptr, float fromScale = 1.0f,
                 const float* envelope = nullptr, bool* changed = nullptr);
    /// clampAt of z, written where the forward of z takes its samples from
    /// (forwardInput); returns that array, for forwardStaged.
    float* clampForForward(float* z, float level, const float* from = nullptr,
                           float fromScale = 1.0f, const float* envelope = nullptr,
                           bool* changed = nullptr);
    /// forwardInput(z, fftOrder) for a step that reads its samples from
    /// `from` times `fromScale`, or from the array it writes when `from` is
    /// null: sets `from` to z where that array is not z.
    float* forwardInputReading(float* z, const float*& from, float& fromScale);
    /// clipStep of x, written as clampForForward writes.
    float* clipStepForForward(float* x, const float* r, int pass, bool noFold, bool sumMode,
                              float scale, float foldFloor, float softness,
                              const float* from = nullptr, float fromScale = 1.0f,
                              bool* changed = nullptr);
    /// The four-times clamp of frame z, left as its base-rate spectrum;
    /// `known`, when given, is the spectrum z's samples were made from.
    void clamp4At(float* z, float level, const float* known = nullptr);
    void buildReleaseHold(ReleaseHold& hold, const float* u);
    int releaseIndex(const ReleaseHold& hold, int i, int holdLength) const;
    void buildSubFrameRows(float* work, bool medium, int crossfade, float g, float q);
    /// The first steps of fitLimitCurve: the sample-wise limit into `out`,
    /// and the energy its threshold search aims at. `spectrum` is the
    /// in-place forward transform of `x` (N + 2 floats, the same float for
    /// float as a transform of `work` would give), or null: then `x` is
    /// transformed in `work`.
    float limitFitTarget(const float* x, const float* spectrum, float* work, float* out, float g,
                         float energy);
};

/// Owner arrays for an engine whose owner does not lend scratch buffers
/// (tests, benchmarks, a single-engine owner): one aligned allocation of the
/// twelve N + 2 arrays an engine needs, and a unity EQ gain curve. Not for
/// the audio threads (it allocates).
class Clip1ChArrays {
public:
    static constexpr int kArrayFloats = 4224;
    static constexpr int kArrays = 20;
    Clip1ChArrays();
    ~Clip1ChArrays();
    Clip1ChArrays(const Clip1ChArrays&) = delete;
    Clip1ChArrays& operator=(const Clip1ChArrays&) = delete;
    /// Points the engine's owner-array pointers into this allocation.
    void lendTo(Clip1Ch& engine) const;
    bool valid() const { return data_ != nullptr; }

private:
    float* data_ = nullptr;
};
