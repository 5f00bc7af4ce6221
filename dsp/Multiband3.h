#pragma once
// The FFT multiband compressor: up to nine bands cut out of each channel's
// spectrum by the band curves of its layout, a compressor per band, the band
// gains tied together (band coupling, links between neighbouring bands) or,
// for the auto EQ, normalised against each other so that only the balance of
// the bands changes, and the bands summed back into the block.
//
// The bands run either first-generation compressors (Compressor, settings
// construction kinds bit 0) or second-generation ones (Compressor2, bit 1), chosen per
// block by the record's engineMode. Channel 1's band work goes to the chain
// thread's helper (job codes jobBase + 1 … + 3); everything that needs both
// channels or all bands runs on the calling thread after the helper answered,
// and then channel 1's band gains, curves and sum go to the helper again
// (+ 4).
// With band 0's mid/side switch on (second generation, two channels) the
// bands work on the mid and the side instead, and the sum is turned back into
// left and right. The side's detectors take part of the mid's between the
// analysis and the dynamics: the side goes to the helper once (base + 3), and
// its thread mixes the mid's detectors into its own as soon as the mid's
// analysis is done. Engines whose analysis writes values both channels read
// (the level-dependent release limit, a slot scale that moved) keep the
// analyses on the calling thread in the one-thread order and hand out only
// the side's dynamics (base + 2), so the helper never changes the result.
//
// Failures never stop the audio: a missing engine, a frame the block cannot
// run, an empty scratch pool or a layout not yet made for the frame's size
// pass the block through; a helper that failed or did not answer passes its
// channel through. Each case is counted.

#include "dsp/Audio.h"
#include "dsp/Compressor.h"
#include "dsp/Compressor2.h"
#include "dsp/Compressor2Display.h"
#include "dsp/DisplayValue.h"
#include "dsp/EnginePointer.h"
#include "dsp/HelperJobs.h"
#include "dsp/Multiband3Layout.h"
#include "dsp/Multiband3Settings.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;
namespace platform {
struct FftSpec;
}

namespace multiband3 {

/// Limits a gain curve so that no value exceeds 1.0075 times its neighbour
/// (first from the end backwards, then forwards) and multiplies the band's
/// samples `y` by the limited gains times `factor` as the forward pass goes;
/// `g` ends with the limited gains. On the vector paths runs of gains the
/// limit leaves alone are found four at a time (eight on the AVX2 paths);
/// the values are the same.
void limitGainSlopeAndApply(float* g, int n, float* y, float factor);

/// The coupled-band law: the release factor of a band whose curve gain is
/// `own` while the bands' mean is `mean`. With x = mean / own (at least 1)
/// moved down by the knee `threshold` - 1 (at least 1; inside the knee, with
/// `smooth`, x^u / u^u + 1 for u = threshold + 1 instead), the factor is
/// ((x - 1) x amount + 1) ^ exponent: 1 for a band at or above the mean,
/// at least 1 whenever amount and exponent are not negative. Finite.
float coupledBandFactor(float mean, float own, float threshold, float amount, float exponent,
                        bool smooth);

} // namespace multiband3

/// A simple band of a multiband in band mode 1, per channel.
struct SimpleBandDisplay {
    DisplayFloat displayA[2] = {0.0f, 0.0f};
    DisplayFloat displayB[2] = {0.0f, 0.0f};
    DisplayFloat displayMinGain[2] = {1.0f, 1.0f}; ///< set back to 1.0 by the update
    DisplayFloat displayC[2] = {0.0f, 0.0f};
    DisplayFloat displayScaledA[2] = {0.0f, 0.0f};
    DisplayByte bandScaled{0};
    GainHistogram<128> histogram[2];
};

/// The multiband processor: per band and channel, plus the block's values.
struct Multiband3Display {
    static constexpr int kBands = 9;
    DisplayFloat bandGain[kBands][2] = {};
    DisplayFloat bandOutputFactor[kBands][2] = {};
    DisplayByte bandTaken[kBands][2] = {};
    DisplayFloat bandMaximum[kBands] = {}; ///< set back to 0 by the update where it reads it
    DisplayFloat weightFactor{0.0f};
    DisplayByte bandScaled{0}; ///< the block's own scaled flag
    SimpleBandDisplay simpleBands[kBands];
    // Mirrored settings.
    DisplayByte noMedianMarkers{0};
    DisplayInt selectedBand{0}; ///< signed; the AGC bar shows band |selectedBand|
    DisplayFloat bandWeight{0.0f};
    /// The AGC's wideband level is in use: the low multiband runs its extra
    /// band (more than one band with a band linked above or below it).
    DisplayByte widebandLevel{0};
    /// The factor each band's band-mix level is shown with: the second gain
    /// the block applies beside it (the tilt of the output gains at the
    /// band's frequency; 1 for a band not in use). The pages read it and
    /// never write it.
    DisplayFloat bandDisplayReference[kBands];
    /// The factor each band's density drive is shown with: the tilt of the
    /// input gains at the band's frequency (1 for a band not in use). The
    /// pages read it and never write it.
    DisplayFloat bandDensityFactor[kBands];
    /// Automatic coupling values offered to the pages (row b: what band b
    /// gives to bands 0 … 8): written before `couplingOffered` is raised
    /// (release) and read after one exchange clears it (acquire), so each
    /// offer is taken once and none is lost (an offer made while one is read
    /// raises the flag again and is taken whole next time).
    DisplayFloat automaticCoupling[kBands][kBands];
    std::atomic<std::uint8_t> couplingOffered{0};
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

    /// The block's side (any thread): offers `m`.
    void offerCoupling(const float (&m)[kBands][kBands]) {
        for (int r = 0; r < kBands; ++r)
            for (int c = 0; c < kBands; ++c)
                automaticCoupling[r][c].set(m[r][c]);
        couplingOffered.store(1, std::memory_order_release);
    }
    /// The pages' side: true, with `out` filled, when an offer was pending.
    bool takeCoupling(float (&out)[kBands][kBands]) {
        if (couplingOffered.exchange(0, std::memory_order_acq_rel) == 0)
            return false;
        for (int r = 0; r < kBands; ++r)
            for (int c = 0; c < kBands; ++c)
                out[r][c] = automaticCoupling[r][c].get();
        return true;
    }

    Multiband3Display() {
        for (int b = 0; b < kBands; ++b) {
            bandDisplayReference[b].set(1.0f);
            bandDensityFactor[b].set(1.0f);
            for (int k = 0; k < 2; ++k) {
                bandGain[b][k].set(1.0f);
                bandOutputFactor[b][k].set(1.0f);
            }
        }
    }
};

/// The multiband processor. Owned by a processing chain and used by one chain
/// thread at a time (channel 1 on that thread's helper); the band display
/// reads its layout from other threads. process and the channel jobs
/// neither allocate, lock nor print.
class Multiband3 : public Audio {
public:
    static constexpr int kBands = Multiband3Settings::kBands;
    static constexpr int kChannels = 2;

    // The block's fixed forms, which no setting changes.
    /// The band engines' attack speed (first generation) and time divisor
    /// (second generation).
    static constexpr float kEngineValueA = 1.0f;
    /// The coupled-band law's knee (a band's gain this many times the bands'
    /// mean) and exponent, and its straight curve inside the knee.
    static constexpr float kCouplingThreshold = 2.5f;
    static constexpr float kCouplingExponent = 2.0f;
    static constexpr bool kCouplingCurve = false;

    /// A multiband on `settings` (not owned; its band records built).
    /// `directGain` (the natural-dynamics instance) adds the direct-gain step
    /// of first-generation bands; `jobCodeBase` names its helper jobs;
    /// `lowLatency` goes to every engine; `variantA` gives Compressor2 the
    /// long curve (4,096 points, kept at 512 by the engine) and resets the
    /// engines on a band-count change; `variantB` the 128-point curve and the
    /// scaled form of the neighbour links. Builds the engines the construction kinds ask
    /// for, or with `enginesOnDemand` none: provideEngines builds those a
    /// record runs. One that cannot be allocated stays null (the block then
    /// passes through). Not for audio threads.
    Multiband3(int directGain, Multiband3Settings* settings, int jobCodeBase, bool lowLatency,
               int variantA, int variantB, bool enginesOnDemand = false);
    ~Multiband3() override;

    /// Clears the per-band gains and levels the block carries between blocks.
    void reset() override;

    /// Builds the engines still missing that a block on `wanted` (a record
    /// of this block's construction, about to be published to it) can run
    /// when it switches the block on: the second generation's engines (and
    /// in engine mode 1 the first generation's) for its bands, the extra
    /// band above them and at least the two the one-band wideband path
    /// uses. Engines once built stay. The settings side only, before it
    /// publishes `wanted`.
    void provideEngines(const Multiband3Settings& wanted);

    /// One block of `channels` (1 or 2) planes of `planes`, processed in
    /// place. `jobs` is the calling chain thread's helper pair. The link
    /// buffers of a coupled pair of multibands are not used yet (pass null).
    /// Virtual so that the chain's tests can stand in their own.
    virtual void process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                         float* planes, int channels, float* linkIn, float* linkOut);
    /// Band split and analysis of one channel and, with `runDynamics`, its
    /// band dynamics (helper jobs base + 1 and base + 3). Only during process.
    virtual void processChannel(int channel, int runDynamics);
    /// The band dynamics of one channel that wait for the other channel: the
    /// channel link of first-generation bands, or in mid/side the side's
    /// share of the mid's detectors (helper jobs base + 2 and base + 3).
    virtual void processCoupledBands(int channel);
    /// The band gains of `channel` (combined or normalised, and applied),
    /// once every channel before it has its own, then its band curves
    /// (when sharpened) and their sum into the channel's plane (helper job
    /// base + 4). Only during process.
    virtual void finishChannel(int channel);
    /// Empties the gain histograms of every band (its compressor's and the
    /// band display's), their countdowns and medians. Any thread.
    void clearDisplayHistory();

    /// The band layout (the band display lays out through it with no frame).
    Multiband3Layout& layout() { return *layout_; }
    /// The layout inputs the current settings give for a transform of
    /// `fftSize` points at `rate` (what process and the display lay out from).
    Multiband3LayoutInputs layoutInputs(int fftSize, float rate) const;

    /// The factor of band `band`'s engine input gain and the band's second
    /// gain that the last block derived from the band's frequency and the
    /// record's tilt gains (1 for a band the block did not run).
    float bandInputGain(int band) const { return inputGain_[band]; }
    float bandSecondGain(int band) const { return secondGain_[band]; }

    /// The factor each sample of the last block's frame was multiplied by
    /// before the band split (each band is divided by it again after the
    /// split and after its curve's second filtering); all ones for frames
    /// without windows.
    const float* splitWeight() const { return splitIn_; }

    /// Process calls so far (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

    // ---- construction values ----
    Multiband3Settings* settings;
    int jobBase;
    int directGain; ///< 1: the natural-dynamics instance
    bool lowLatency;
    bool variantA;
    bool variantB;

    // ---- written by the chain before each call ----
    bool multibandFlag = false;
    bool difference = false; ///< the hear copy (natural dynamics)
    float frequencyLimit = 0.0f;
    std::int32_t sharedDynamicsSetting = 0;
    bool startupPeriodActive = false;
    float speechAmount = 0.0f; ///< the chain's voice-detection value (0 upwards)
    bool differenceAllowed = true;
    float level = 0.0f;
    bool extraBand = false; ///< the low multiband's extra full band
    bool bandGainFlag[kBands] = {};

    // ---- engines (null until built) ----
    /// The low multiband's master compressor: bands[1].
    EnginePointer<Compressor2> wideband;
    EnginePointer<Compressor2> bands[kBands];
    EnginePointer<Compressor> firstBands[kBands];

    Multiband3Display display;

    /// The transform size and rate of the last block, for the band display's
    /// own layouts (written by process, read by the display; relaxed).
    std::atomic<std::int32_t> displayFftSize{4096};
    std::atomic<float> displayRate{60000.0f};

    // ---- counted failures (any thread reads) ----
    std::atomic<std::uint32_t> passedThrough{0};  ///< whole blocks passed through
    std::atomic<std::uint32_t> helperFailures{0}; ///< channels passed through for their helper

private:
    /// The record's construction kinds (it never changes after init;
    /// the record's own field is written again by every copy into it).
    const int kinds_;
    /// Builds band `band`'s engines of the kinds the construction gives that are
    /// still missing (the first-generation one only with `first`).
    void buildEngines(int band, bool first);
    void prepareBandRecords();
    void runBandDynamics(int channel);
    /// Second-generation bands in engine mode 2 with the record's
    /// bandCoupling on (not in mid/side): their dynamics run under the
    /// coupled-band law (runCoupledDynamics) from processCoupledBands.
    bool coupledLaw() const {
        return mode_ == 2 && settings->bandCoupling && !midSide_;
    }
    /// The coupled-band law's dynamics of one channel's enabled bands.
    void runCoupledDynamics(int channel);
    /// runBandDynamics of channel 0, then of channel 1, on this thread.
    void runBandDynamicsOfBoth();
    /// runBandDynamics of each channel of `channelList` in turn (count at
    /// most kChannels), with the results of those calls: second-generation
    /// engines run all the bands' and channels' slots in one call.
    void runBandDynamicsOf(const int* channelList, int count);
    /// Mid/side: the side's detectors take their share of the mid's.
    void mixSideDetectors();
    /// Mid/side: band `band`'s side detector takes its share of the mid's.
    void mixSideDetector(int band);
    /// Mid/side, the side's thread: waits (timed) until the mid's analysis
    /// of its first `bands` bands is done; false when it timed out.
    bool awaitMidAnalysis(int bands) const;
    /// processCoupledBands of each channel of `channelList` (count at most
    /// kChannels), their first-generation cores stepping side by side.
    void processCoupledChannels(const int* channelList, int count);
    /// The first-generation cores of the enabled bands, for each channel of
    /// `channelList` (count at most kChannels), in channel then band order.
    void runFirstGenerationCores(const int* channelList, int count);
    /// What the side channel's band `band` is divided by after the split and
    /// multiplied by after its gains in mid/side (1 otherwise).
    float sideBandGain(int channel, int band) const;
    bool prepareEngines(FftBuffers& fft, const OverlapFrame& frame);
    void releaseScratch();
    /// Recomputes the coupling rows when their inputs changed, and then
    /// offers them to the pages (offerAutomaticCoupling).
    void updateCouplingMatrix();
    void offerAutomaticCoupling();
    void combineGains(int channel);
    bool normalising() const { return !firstGeneration() && settings->secondDetector; }
    void measureBandBalance(int channels);
    void normaliseGains(int channel);
    void applyGains(int channel);
    /// combineGains or normaliseGains of the channel, then applyGains.
    void applyChannelGains(int channel);
    /// Whether band `band` is filtered again by its gain curve before the
    /// sum (the curves are sharpened).
    bool filtersBandAgain(int band) const;
    /// The spectrum of band `band` of `channel` under the split's window,
    /// times its gain curve and `f`, in the band's own plane (N + 2 floats).
    float* bandCurveSpectrum(int channel, int band, float f);
    /// The channel's bands, each filtered by its curve, summed into the
    /// channel's plane.
    void sumChannel(int channel);
    /// Flat mode: filters a channel's band sum `y` (in place) by the
    /// layout's correction curve.
    void applyFlatCorrection(float* y);
    float* bandGainCurve(int band, int channel);
    bool firstGeneration() const { return mode_ == 1; }

    std::atomic<std::uint32_t> calls_{0};
    Multiband3Layout* layout_ = nullptr;

    // Per block.
    FftBuffers* fft_ = nullptr;
    const OverlapFrame* frame_ = nullptr;
    const platform::FftSpec* spec_ = nullptr;
    const Multiband3Curves* curves_ = nullptr;
    float* planes_ = nullptr;
    int channels_ = 0;
    int mode_ = 0;
    int active_ = 0;  ///< active bands
    int summed_ = 0;  ///< active bands without the extra band
    bool couplingActive_ = false;
    bool anyLink_ = false;
    bool anyMonitor_ = false;
    bool midSide_ = false; ///< the block turned its channels into mid and side
    bool enabled_[kBands] = {};
    bool link_[kBands] = {};
    bool dynamicsDone_[kChannels] = {};
    /// Mid/side: the mid's bands of this block whose analysis is done, in
    /// band order (the side's thread mixes a band's mid detector into its
    /// own only then, so the bands the mid finished while the side still
    /// waits for the rest are mixed meanwhile).
    std::atomic<int> midBandsAnalysed_{0};
    float lowLink_ = 0.0f;
    float* channelSpectrum_ = nullptr; ///< scratch: one packed spectrum per channel
    float* bandSpectrum_ = nullptr;    ///< scratch: one packed spectrum per channel
    float* sharedSlots_[Compressor2::kSlots] = {};

    // Carried between blocks.
    int lastBandCount_ = -1;
    float coupling_[kBands][kBands] = {};
    int couplingFirst_[kBands] = {};
    int couplingLast_[kBands] = {};
    bool couplingValid_ = false;
    static constexpr int kCouplingInputs = 4 + 2 * kBands + kBands * kBands;
    float couplingInputs_[kCouplingInputs] = {};
    bool statisticsResetRequest_ = true;
    /// The gain normalisation: per band its reference level, its ceiling
    /// and floor for this block, and its silence memory (dB, carried).
    float reference_[kBands] = {};
    float ceiling_[kBands] = {};
    float floor_[kBands] = {};
    float silenceMemoryDb_[kBands] = {};

    /// The band engines' own records: per block a copy of the band's records
    /// with the gain settings the block derives (input gain, time factors,
    /// second gain) written over them, so that the settings are only read.
    /// The engines of the two kinds each have their own common record.
    struct BandRecords {
        CompressorCommonSettings common1;
        CompressorCommonSettings common2;
        CompressorSettings first;
        Compressor2Settings second;
    };
    BandRecords* own_[kBands] = {};
    float inputGain_[kBands] = {};
    float secondGain_[kBands] = {};

    /// Brings `splitIn_` and `splitOut_` up to the frame's windows.
    void prepareSplitWindows(const OverlapFrame& frame);

    alignas(64) float bandSignal_[kBands][kChannels * kPlaneFloats];
    alignas(64) float work_[kChannels][kPlaneFloats];
    /// The band split works on frames under a window of its own: the
    /// frame's samples are multiplied by splitIn_ before the split and each
    /// band by splitOut_ (its reciprocal) after it, so the bands come out
    /// under the frame's analysis window again (both 1 while the frame has
    /// no windows).
    alignas(64) float splitIn_[kPlaneFloats];
    alignas(64) float splitOut_[kPlaneFloats];
    const float* splitAnalysis_ = nullptr; ///< the windows splitIn_ was made for
    const float* splitSynthesis_ = nullptr;
    int splitLength_ = -1;
    int splitOverlap_ = -1;
    bool splitWindowed_ = false;
};
