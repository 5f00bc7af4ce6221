#include "dsp/Multiband3.h"
#include "dsp/Multiband3BandDrive.h"

#include "dsp/Compressor2Lanes.h"
#include "dsp/Compressor2Vector.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"
#include "platform/Spin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <thread>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kMaxFrame = 4096;

/// How long the calling thread looks for the helper's answer at most before
/// it sleeps; the look also ends after platform::kHandOffPauses pause turns,
/// which is usually sooner. The two channels' work takes about as long, so
/// an answer that is there at once or within microseconds is taken without
/// a thread's wake-up; the usual wait, tens to hundreds of microseconds, is
/// slept through rather than spun through.
constexpr std::chrono::microseconds kHelperSpin{500};

/// The band split's window (see Multiband3::prepareSplitWindows): the power
/// of the overlap-add product it takes, and how far above the analysis
/// window it may rise near a frame's ends. Chosen on steady tones beside and
/// inside bands of unequal gain, alone and through the default chain: of the
/// powers tried (0.05 to 1) 0.2 with this bound left the weakest lines at
/// the frame rate; powers near 0.5 leave about 15 dB more, and the bound
/// costs under 1 dB.
constexpr double kSplitExponent = 0.2;
constexpr double kSplitLift = 16.0;

/// The job part of channel 1's band gains, curves and sum (the last a block
/// hands out).
constexpr int kSumPart = 4;

/// The tilt weight of a band frequency at one of the four tilt points:
/// a raised cosine of the band's closeness to it.
float tiltWeight(float x) {
    return 0.5f - 0.5f * std::cos(3.14159265f * x);
}

/// A band's pair of tilt factors (input gain, second gain) at frequency `f`:
/// each of the four tilt points (35 Hz, 330 Hz, 2,200 Hz, 10 kHz) pulls the
/// factors towards its own pair by the band's closeness to it.
void tiltFactors(const float (&tilt)[8], float f, float& input, float& second) {
    const float closeness[4] = {
        35.0f / std::max(f, 35.0f),
        f <= 330.0f ? f / 330.0f : 330.0f / f,
        f <= 2200.0f ? f / 2200.0f : 2200.0f / f,
        std::min(f, 10000.0f) / 10000.0f,
    };
    input = second = 1.0f;
    for (int k = 0; k < 4; ++k) {
        const float w = tiltWeight(closeness[k]);
        input *= (tilt[2 * k] - 1.0f) * w + 1.0f;
        second *= (tilt[2 * k + 1] - 1.0f) * w + 1.0f;
    }
}

/// A band's input gain from its tilt factor.
float tiltedDrive(const Multiband3Settings& s, float tilt) {
    return tilt * s.drive * s.inputGainFactor;
}

/// Copies a band's common record into an engine's own copy: every value
/// before the weighting curve, and the curve itself only when it was edited
/// (its cache stays with the copy otherwise). Allocates nothing.
void copyCommon(CompressorCommonSettings& to, const CompressorCommonSettings& from) {
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from),
                offsetof(CompressorCommonSettings, weightingCurve));
    std::copy(std::begin(from.values), std::end(from.values), std::begin(to.values));
    const EqCurve& c = from.weightingCurve;
    if (c.curveVersion != to.weightingCurve.curveVersion ||
        c.externalVersion != to.weightingCurve.externalVersion) {
        to.weightingCurve = c;
    }
}

/// Copies a band's second-generation record into an engine's own copy: every
/// value before the curve table, and the table (two thirds of the record,
/// which the band engines do not read) only when its version changed, as the
/// chain's settings copy it. Allocates nothing.
void copySecond(Compressor2Settings& to, const Compressor2Settings& from) {
    const bool curveEdited = to.curveVersion[0] != from.curveVersion[0] ||
                             to.curveVersion[1] != from.curveVersion[1];
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from),
                offsetof(Compressor2Settings, curveTable));
    if (curveEdited) {
        std::copy(std::begin(from.curveTable), std::end(from.curveTable),
                  std::begin(to.curveTable));
    }
}

/// Pulls gain x towards gain y by the link amount a (one neighbour link).
float linkGain(float x, float y, float a, bool scaled, bool gainDomain) {
    if (scaled) {
        return std::min(x, a * y);
    }
    if (a > 0.995f) {
        return std::min(x, y);
    }
    if (!gainDomain) {
        return (1.0f - a) * x + a * std::min(y, x);
    }
    return std::min(x, 1.0f + (y - 1.0f) * a);
}

/// What the band gains of one channel are combined by, sample by sample:
/// the coupling rows (a band's gain becomes the weighted harmonic mean of
/// the gains its row reaches), then the neighbour links in their order.
struct GainCombination {
    struct Link {
        int from, to;
        float amount;
        bool on;
    };
    float* curve[Multiband3::kBands] = {};
    int bands = 0;
    bool coupling = false;
    const float (*weights)[Multiband3::kBands] = nullptr;
    const int* first = nullptr;
    const int* last = nullptr;
    bool onlyPullDown = false;
    bool scaled = false;
    bool gainDomain = false; ///< the links' gain-domain form (linkMethod)
    Link links[4] = {};
    int linkCount = 0;
};

/// The combination of samples [from, to), one at a time.
void combineGainsPlain(const GainCombination& k, int from, int to) {
    const int A = k.bands;
    for (int i = from; i < to; ++i) {
        float g[Multiband3::kBands];
        float out[Multiband3::kBands];
        for (int b = 0; b < A; ++b) {
            g[b] = out[b] = k.curve[b][i];
        }
        if (k.coupling) {
            for (int b = 0; b < A; ++b) {
                float h = 0.0f;
                for (int j = k.first[b]; j <= k.last[b]; ++j) {
                    // A gain of 0 would make the sum infinite (or NaN with a
                    // weight of 0): floor it.
                    h += k.weights[b][j] / std::max(g[j], 1e-10f);
                }
                float v = h > 0.0f ? 1.0f / h : g[b];
                if (k.onlyPullDown) {
                    v = std::min(v, g[b]);
                }
                out[b] = v;
            }
        }
        for (int n = 0; n < k.linkCount; ++n) {
            const GainCombination::Link& l = k.links[n];
            out[l.from] = linkGain(out[l.from], out[l.to], l.amount, k.scaled, k.gainDomain);
        }
        for (int b = 0; b < A; ++b) {
            k.curve[b][i] = out[b];
        }
    }
}

// The same combination four samples at a time in SSE2 vectors, and eight at
// a time in AVX2 vectors.
#define MULTIBAND3_COMBINE_TARGET
#define MULTIBAND3_COMBINE_NAME combineGainsSse2
#define MULTIBAND3_COMBINE_LANES compressor2lanes::Lanes4
#include "dsp/Multiband3CombineWidth.h"
#define MULTIBAND3_COMBINE_TARGET LUMIVOX_AVX2
#define MULTIBAND3_COMBINE_NAME combineGainsAvx2
#define MULTIBAND3_COMBINE_LANES compressor2lanes::Lanes8
#include "dsp/Multiband3CombineWidth.h"

/// What the band gains of one channel are normalised by, sample by sample
/// (Multiband3::normaliseGains).
struct GainNormalisation {
    float* curve[Multiband3::kBands] = {};
    int bands = 0;
    float reference[Multiband3::kBands] = {};
    float amount[Multiband3::kBands] = {};
    float ceiling[Multiband3::kBands] = {};
    float floor[Multiband3::kBands] = {};
    float inverseTarget = 0.0f;
};

// The normalisation one sample at a time (the plain path and the samples
// after the vectors), four at a time in SSE2 vectors and eight at a time in
// AVX2 vectors.
#define MULTIBAND3_NORMALISE_TARGET
#define MULTIBAND3_NORMALISE_NAME normaliseGainsPlain
#define MULTIBAND3_NORMALISE_LANES lanes::Lanes1
#include "dsp/Multiband3NormaliseWidth.h"
#define MULTIBAND3_NORMALISE_TARGET
#define MULTIBAND3_NORMALISE_NAME normaliseGainsSse2
#define MULTIBAND3_NORMALISE_LANES lanes::Lanes4
#include "dsp/Multiband3NormaliseWidth.h"
#define MULTIBAND3_NORMALISE_TARGET LUMIVOX_AVX2
#define MULTIBAND3_NORMALISE_NAME normaliseGainsAvx2
#define MULTIBAND3_NORMALISE_LANES lanes::Lanes8
#include "dsp/Multiband3NormaliseWidth.h"

} // namespace

namespace {

constexpr float kSlopeStep = 1.0075f;

} // namespace

#define LANES_LOOPS_HEADER "dsp/Multiband3SlopeLoops.h"
#include "dsp/LaneLoops.h"

namespace multiband3 {

void limitGainSlopeAndApply(float* g, int n, float* y, float factor) {
    if (n <= 0) {
        return;
    }
    if (avx2Paths()) {
        wide::slopePasses<Lanes8>(g, n, y, factor);
    } else if (vectorPaths()) {
        base::slopePasses<Lanes4>(g, n, y, factor);
    } else {
        base::slopePasses<Lanes1>(g, n, y, factor);
    }
}

} // namespace multiband3

#define LANES_LOOPS_HEADER "dsp/Multiband3BandLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// The first `floats` floats of the interleaved spectrum `in` times their
/// bin's gain g[k] times `f`, into `out` (which may be `in`).
void binsTimesGains(float* out, const float* in, const float* g, float f, int floats) {
    acrossWidths(floats, wide::binsTimesGains<Lanes8>, base::binsTimesGains<Lanes4>,
                 base::binsTimesGains<Lanes1>, out, in, g, f);
}

/// `in` times `s`, then times `window` (none: left so), then times `f`, into
/// `out` (`first`) or added onto it; `out` may be `in`.
void addBandSamples(float* out, const float* in, int n, float s, const float* window, float f,
                    bool first) {
    acrossWidths(n, wide::addBandSamples<Lanes8>, base::addBandSamples<Lanes4>,
                 base::addBandSamples<Lanes1>, out, in, s, window, f, first);
}

/// `in` times `window` into `out` (which may be `in`).
void windowSamples(float* out, const float* in, const float* window, int n) {
    addBandSamples(out, in, n, 1.0f, window, 1.0f, true);
}

} // namespace

Multiband3::Multiband3(int directGainFlag, Multiband3Settings* s, int jobCodeBase,
                       bool lowLatencyFlag, int variantAFlag, int variantBFlag,
                       bool enginesOnDemand)
    : settings(s), jobBase(jobCodeBase), directGain(directGainFlag), lowLatency(lowLatencyFlag),
      variantA(variantAFlag != 0), variantB(variantBFlag != 0), kinds_(s ? s->construction.kinds : 0) {
    setFftGeometry(12);
    sampleRate = 60000.0f;
    layout_ = new Multiband3Layout();
    const int mask = kinds_;
    for (int b = 0; b < kBands; ++b) {
        const bool first = (mask & 1) && s->compressorBands[b];
        const bool second = (mask & 2) && s->compressor2Bands[b];
        if (first || second) {
            // Start with the band's weighting curves (copied again only
            // when they are edited).
            own_[b] = new BandRecords();
            if (own_[b] && first && s->compressorBands[b]->params) {
                own_[b]->common1 = *s->compressorBands[b]->params;
            }
            if (own_[b] && second && s->compressor2Bands[b]->common) {
                own_[b]->common2 = *s->compressor2Bands[b]->common;
            }
            if (own_[b] && second) {
                own_[b]->second = *s->compressor2Bands[b]; // its curve table too
            }
        }
        if (!enginesOnDemand) {
            buildEngines(b, true);
        }
    }
    for (auto& band : bandSignal_) {
        std::fill(std::begin(band), std::end(band), 0.0f);
    }
    Multiband3::reset();
}

void Multiband3::buildEngines(int b, bool first) {
    // Runs on the settings side while the chain may be copying a version
    // into `settings`: it reads only the band records' addresses, which no
    // copy writes, and the kinds taken at construction.
    const Multiband3Settings* s = settings;
    const int mask = kinds_;
    if (first && (mask & 1) && s->compressorBands[b] && !firstBands[b]) {
        if (Compressor* engine = new Compressor(s->compressorBands[b], lowLatency)) {
            engine->bandIndex = b;
            firstBands[b] = engine;
        }
    }
    if ((mask & 2) && s->compressor2Bands[b] && !bands[b]) {
        // The long curve of variant A is kept at the engine's largest.
        const int points = std::min(variantA ? 4096 : 64 * (variantB ? 2 : 1),
                                    Compressor2::kMaxCurvePoints);
        Compressor2* engine = new Compressor2(s->compressor2Bands[b], lowLatency ? 1 : 0, points);
        bands[b] = engine;
        if (b == 1) {
            wideband = engine;
        }
    }
}

void Multiband3::provideEngines(const Multiband3Settings& wanted) {
    // The chain runs a multiband, and reads its engines, only while its
    // record switches it on.
    if (!wanted.enabled) {
        return;
    }
    // First-generation engines run only in engine mode 1; the second
    // generation's records are read in every mode.
    const int count = std::clamp(wanted.bandCount + 1, 2, kBands);
    for (int b = 0; b < count; ++b) {
        buildEngines(b, wanted.engineMode == 1);
    }
}

Multiband3::~Multiband3() {
    for (int b = 0; b < kBands; ++b) {
        delete firstBands[b];
        delete bands[b];
        delete own_[b];
        firstBands[b] = nullptr;
        bands[b] = nullptr;
        own_[b] = nullptr;
    }
    delete layout_;
}

void Multiband3::reset() {
    Audio::reset();
    lastBandCount_ = -1;
    couplingValid_ = false;
    std::fill(std::begin(inputGain_), std::end(inputGain_), 1.0f);
    std::fill(std::begin(secondGain_), std::end(secondGain_), 1.0f);
    std::fill(std::begin(silenceMemoryDb_), std::end(silenceMemoryDb_), 0.0f);
    statisticsResetRequest_ = true;
    for (int b = 0; b < kBands; ++b) {
        if (firstBands[b]) {
            firstBands[b]->reset();
        }
        if (bands[b]) {
            bands[b]->reset();
        }
    }
}

void Multiband3::clearDisplayHistory() {
    for (Compressor2* band : bands) {
        if (band) {
            for (GainHistogram<256>& h : band->display.histogram) {
                h.clear();
            }
        }
    }
    for (SimpleBandDisplay& band : display.simpleBands) {
        for (GainHistogram<128>& h : band.histogram) {
            h.clear();
        }
    }
}

Multiband3LayoutInputs Multiband3::layoutInputs(int fftSize, float rate) const {
    Multiband3LayoutInputs in;
    if (!settings) {
        return in;
    }
    const Multiband3Settings& s = *settings;
    in.fftSize = fftSize;
    in.bandCount = std::clamp(s.bandCount, 0, kBands);
    in.curveScale = s.curveScale;
    in.sampleRate = rate;
    in.slopeRelativeToSpacing = s.slopeRelativeToSpacing;
    in.curveSharpening = s.curveSharpening;
    in.flatResponse = s.flatResponse;
    in.flatSlopeLimit = s.flatSlopeLimit;
    for (int b = 0; b < kBands; ++b) {
        in.frequency[b] = s.crossoverFrequencies[b];
        in.steepnessLeft[b] = s.steepnessLeft[b];
        in.steepnessRight[b] = s.steepnessRight[b];
        in.flatSlopeFactor[b] = s.flatSlopeFactor[b];
        in.bandEnabled[b] = true;
    }
    return in;
}

float* Multiband3::bandGainCurve(int b, int c) {
    return firstGeneration() ? firstBands[b]->gainCurve[c] : bands[b]->channelGain + c * kPlane;
}

void Multiband3::process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                         float* planes, int channels, float* /*linkIn*/, float* /*linkOut*/) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    display.noMedianMarkers.set(settings != nullptr && settings->hideMedian ? 1 : 0);
    channels = std::clamp(channels, 0, kChannels);
    if (!settings || !planes || channels == 0) {
        return;
    }
    const Multiband3Settings& s = *settings;
    auto passThrough = [&] {
        releaseScratch();
        passedThrough.fetch_add(1, std::memory_order_relaxed);
    };

    // The frame: a power-of-two transform of at most 4,096 points, a rate
    // and a pool.
    const int N = frame.length;
    if (frame.order < 1 || N != (1 << frame.order) || N > kMaxFrame || !frame.pool ||
        !(frame.sampleRate > 0.0f) || !std::isfinite(frame.sampleRate)) {
        passThrough();
        return;
    }
    spec_ = platform::fftSpec(frame.order);
    if (!spec_) {
        passThrough();
        return;
    }
    setFrameGeometry(frame);
    bindFftBuffers(fft);
    displayFftSize.store(N, std::memory_order_relaxed);
    displayRate.store(frame.sampleRate, std::memory_order_relaxed);
    fft_ = &fft;
    frame_ = &frame;
    planes_ = planes;
    channels_ = channels;

    // Bands and engines of this block.
    mode_ = s.engineMode;
    const int count = std::clamp(s.bandCount, 0, kBands);
    if (count == 0) {
        return;
    }
    active_ = std::min(count + (extraBand ? 1 : 0), kBands);
    summed_ = std::min(count, active_);
    for (int b = 0; b < active_; ++b) {
        if (firstGeneration() ? !firstBands[b] : !bands[b]) {
            passThrough();
            return;
        }
        enabled_[b] = true;
    }
    for (int b = active_; b < kBands; ++b) {
        enabled_[b] = false;
    }

    // The low link follows the voice value; the links and the coupling are
    // laid out over the frequency bands (the extra band is a detector only).
    lowLink_ = 1.0f + (speechAmount * s.lowLinkVoiceFactor - 1.0f) * (1.0f - s.lowLinkAmount);
    const int A = summed_;
    couplingActive_ = s.couplingDecay > 0.0f && !normalising();
    anyMonitor_ = false;
    for (int b = 0; b < A; ++b) {
        couplingActive_ = couplingActive_ || !s.couplingRowAutomatic[b];
        anyMonitor_ = anyMonitor_ || s.monitor[b];
    }
    // Link flags start clear on every block, so a link switched off stops.
    std::fill(std::begin(link_), std::end(link_), false);
    anyLink_ = false;
    if (A >= 2) {
        link_[0] = lowLink_ > 0.0f;
        link_[A - 1] = s.highLinkAmount > 0.0f;
        link_[1] = lowLink_ > 0.0f || (s.lowLink2Amount > 0.0f && A >= 4);
        if (A >= 3) {
            link_[A - 2] = link_[A - 2] || s.highLinkAmount > 0.0f ||
                           (s.highLink2Amount > 0.0f && A >= 4);
            link_[2] = link_[2] || (s.lowLink2Amount > 0.0f && A >= 4);
            link_[A - 3] = link_[A - 3] || (s.highLink2Amount > 0.0f && A >= 4);
        }
        for (int b = 0; b < A; ++b) {
            anyLink_ = anyLink_ || link_[b];
        }
    }

    // A new band count resets the long-curve engines.
    if (count != lastBandCount_) {
        lastBandCount_ = count;
        if (variantA && (mode_ & 2) != 0) {
            for (int b = 0; b < count; ++b) {
                if (bands[b]) {
                    bands[b]->reset();
                }
            }
        }
    }

    // The layout. A display that is laying out keeps the published curves;
    // curves not made for this frame's size pass the block through.
    const bool laid = layout_->update(layoutInputs(N, frame.sampleRate), true);
    curves_ = &layout_->curves();
    if (curves_->fftSize != N || curves_->bandCount != count) {
        passThrough();
        return;
    }
    prepareSplitWindows(frame);
    const float* analysis = frame.analysisWindow();
    if (laid && analysis && (s.construction.kinds & 2) != 0) {
        for (int b = 0; b < count; ++b) {
            if (bands[b]) {
                const float e = Multiband3Layout::engineWindowExponent(
                    s.steepnessLeft[b], s.steepnessRight[b], s.crossoverFrequencies[b]);
                Multiband3Layout::shapeEngineWindow(e, analysis, N, bands[b]->stepWeightsFull,
                                                    bands[b]->stepWeightsReduced);
            }
        }
    }

    prepareBandRecords();
    channelSpectrum_ = claim_ss(frame.pool);
    bandSpectrum_ = claim_ss(frame.pool);
    if (!channelSpectrum_ || !bandSpectrum_ || !prepareEngines(fft, frame)) {
        passThrough();
        return;
    }

    // Mid/side (second-generation bands, band 0's switch): the bands split
    // and compress the mid and the side, scaled by band 0's side gain over
    // its side reference; the sum is turned back after the bands.
    const Compressor2Settings* first = firstGeneration() ? nullptr : bands[0]->settings;
    midSide_ = first && channels >= 2 && first->midSide;
    if (midSide_) {
        compressor2::encodeMidSide(planes, planes + kPlane, N,
                                   first->sideGain / std::max(first->sideScaleA, 0.01f));
    }

    // The channel work: channel 0 here, channel 1 on the helper.
    dynamicsDone_[0] = dynamicsDone_[1] = false;
    bool helperOk = true;
    // `both` does what work(0) then work(1) do, when the helper cannot take
    // channel 1.
    auto runOrBoth = [&](int part, auto&& work, auto&& both) {
        const bool two = channels >= 2 && helperOk;
        const bool handed = two && jobs.handOut(jobBase + part);
        if (two && !handed) {
            both();
            return;
        }
        work(0);
        // The helper sleeps between its parts: the work both channels need
        // between two of them takes tens of microseconds, longer than a
        // helper's look is worth.
        if (handed && !jobs.awaitDone(kHelperSpin)) {
            helperOk = false;
        }
    };
    auto run = [&](int part, auto&& work) {
        runOrBoth(part, work, [&] {
            work(0);
            work(1);
        });
    };
    // Second-generation engines whose analysis writes values both channels
    // read (engine's `analysisSharesChannelState`) run the channels in
    // turn, so the result is the one a single thread gives.
    bool analysisShared = false;
    for (int b = 0; !firstGeneration() && b < active_; ++b) {
        analysisShared = analysisShared || (enabled_[b] && bands[b]->analysisSharesChannelState());
    }
    if (midSide_ && analysisShared) {
        // The side's detectors take their share of the mid's once both
        // channels are analysed, and before either runs its dynamics. An
        // engine whose analysis keeps values in one place for both channels
        // (the side's last) has both channels analysed here in turn; then the
        // dynamics run on both threads at once.
        processChannel(0, 0);
        processChannel(1, 0);
        mixSideDetectors();
        runOrBoth(
            2, [this](int c) { processCoupledBands(c); }, [this] { runBandDynamicsOfBoth(); });
    } else if (midSide_) {
        // Each channel's split, analysis and dynamics in one go, on both
        // threads at once: the side takes its share of the mid's detectors
        // between its analysis and its dynamics, once the mid's analysis is
        // done (processChannel waits for it). The mid's dynamics leave its
        // detectors as the analysis wrote them, so on one thread both
        // channels' analyses may come first and then both dynamics at once.
        midBandsAnalysed_.store(0, std::memory_order_relaxed);
        runOrBoth(
            3, [this](int c) { processChannel(c, 1); },
            [this] {
                processChannel(0, 0);
                processChannel(1, 0);
                mixSideDetectors();
                runBandDynamicsOfBoth();
            });
    } else if (firstGeneration() && !directGain) {
        run(1, [this](int c) { processChannel(c, 0); });
        if (helperOk) {
            for (int b = 0; b < active_; ++b) {
                if (enabled_[b]) {
                    firstBands[b]->linkChannels();
                }
            }
        }
        // Without the helper both channels' cores step side by side.
        runOrBoth(2, [this](int c) { processCoupledBands(c); },
                  [this] {
                      const int both[kChannels] = {0, 1};
                      processCoupledChannels(both, kChannels);
                  });
    } else if (analysisShared && channels >= 2) {
        for (int c = 0; c < 2; ++c) {
            processChannel(c, 1);
            processCoupledBands(c);
        }
    } else {
        // The channels share nothing here, so on one thread both analyses
        // may come first and then both channels' dynamics at once.
        auto work = [this](int c) {
            processChannel(c, 1);
            processCoupledBands(c);
        };
        runOrBoth(3, work, [&] {
            if (firstGeneration()) {
                work(0);
                work(1);
                return;
            }
            processChannel(0, 0);
            processChannel(1, 0);
            runBandDynamicsOfBoth();
        });
    }
    // A channel whose helper failed keeps its input.
    const int done = helperOk ? channels : 1;
    if (!helperOk) {
        helperFailures.fetch_add(1, std::memory_order_relaxed);
    }

    // Everything that needs both channels or all bands.
    if (!firstGeneration()) {
        for (int b = 0; b < active_; ++b) {
            Compressor2& e = *bands[b];
            e.linkChannelGains(e.channelGain, done, true);
            for (int c = 0; c < done; ++c) {
                e.interpolateGains(e.channelGain + c * kPlane, N);
            }
            if (Compressor2::kSecondPass) {
                e.linkChannelGains(e.secondGainBuffer, done, false);
                for (int c = 0; c < done; ++c) {
                    e.interpolateGains(e.secondGainBuffer + c * kPlane, N);
                }
            }
        }
    } else if (directGain) {
        for (int b = 0; b < active_; ++b) {
            firstBands[b]->spreadGains();
        }
    }
    if (couplingActive_) {
        updateCouplingMatrix();
        statisticsResetRequest_ = true;
    } else if (statisticsResetRequest_) {
        // Coupling went off: the pages' coupling rows show the identity.
        couplingValid_ = false;
        statisticsResetRequest_ = false;
        float identity[kBands][kBands];
        for (int r = 0; r < kBands; ++r) {
            for (int j = 0; j < kBands; ++j) {
                identity[r][j] = r == j ? 1.0f : 0.0f;
            }
        }
        display.offerCoupling(identity);
    }
    if (normalising()) {
        measureBandBalance(done);
    }
    // Channel 0's gains, then channel 1's gains, band curves and sum on the
    // helper beside channel 0's curves and sum: the band engines draw their
    // histogram dither channel after channel, and the curves and sums touch
    // only their own channel.
    if (done >= 2) {
        applyChannelGains(0);
        run(kSumPart, [this](int c) {
            if (c == 0) {
                sumChannel(0);
            } else {
                finishChannel(c);
            }
        });
        if (!helperOk) {
            helperFailures.fetch_add(1, std::memory_order_relaxed);
        }
    } else {
        finishChannel(0);
    }
    for (int c = 0; c < (helperOk ? done : 1); ++c) {
        for (int b = 0; b < summed_; ++b) {
            display.bandGain[b][c].set(firstGeneration() ? firstBands[b]->meterGain[c]
                                                         : bands[b]->gainMeter[c]);
        }
        // Each band compressor's meter: the level, output gain and gain of
        // this block, as a compressor of its own publishes them.
        for (int b = 0; !firstGeneration() && b < active_; ++b) {
            Compressor2& e = *bands[b];
            e.display.publish(c, e.levelAtHop[0][c] * (1.0f / 32768.0f), e.outputGain, e.gainMeter[c]);
        }
    }
    if (midSide_) {
        compressor2::decodeMidSide(planes, planes + kPlane, N, first->sideScaleA);
    }
    releaseScratch();
    planes_ = nullptr;
}

float multibandBandDrive(const Multiband3Settings& s, int band) {
    float input = 1.0f, second = 1.0f;
    tiltFactors(s.tiltGains, s.crossoverFrequencies[band], input, second);
    return tiltedDrive(s, input);
}

void Multiband3::prepareBandRecords() {
    const Multiband3Settings& s = *settings;
    // The time factors: the record's multipliers in the units of the
    // engines' own time terms. With variantA the attack follows the release
    // (the adjustment time) divided by its relative kick time (a kick time
    // of 0 would make the attack endless: it is floored).
    const float release = s.releaseMultiplier * s.totalMultiplier;
    const float attack = variantA ? release / std::max(s.attackMultiplier, 1e-3f)
                                  : s.attackMultiplier * s.totalMultiplier;
    for (int b = 0; b < active_; ++b) {
        tiltFactors(s.tiltGains, s.crossoverFrequencies[b], inputGain_[b], secondGain_[b]);
        // The band's density and band mix are shown with the tilt that
        // acts on them beside the band's own setting.
        display.bandDensityFactor[b].set(inputGain_[b]);
        display.bandDisplayReference[b].set(secondGain_[b]);
        const float inputGain = tiltedDrive(s, inputGain_[b]);
        BandRecords& own = *own_[b];
        if (firstGeneration()) {
            const CompressorSettings& from = *s.compressorBands[b];
            own.first = from;
            own.first.params = from.params ? &own.common1 : nullptr;
            if (from.params) {
                copyCommon(own.common1, *from.params);
            }
            own.first.attackSpeed = kEngineValueA;
            own.first.holdTimeScale = s.releaseHoldMultiplier;
            // The direct-gain mode's depth: lowered on speech by the voice
            // weight, scaled by the total strength.
            own.first.bandDepth =
                (1.0f - s.voiceWeightAllBands * speechAmount) * s.engineVoiceScale;
            CompressorCommonSettings& k = own.common1;
            k.controlLevel = inputGain;
            k.attackTime = s.attackMultiplier * s.totalMultiplier;
            k.releaseTime = release;
            k.timeDivisor = s.totalMultiplier;
            k.outputTrimB = secondGain_[b];
            firstBands[b]->settings = &own.first;
            continue;
        }
        const Compressor2Settings& from = *s.compressor2Bands[b];
        copySecond(own.second, from);
        own.second.common = from.common ? &own.common2 : nullptr;
        if (from.common) {
            copyCommon(own.common2, *from.common);
        }
        // The block's own settings of its band compressors: "Low CPU", and in
        // the auto and bass equalisers (construction flag e) the detection
        // ("Legacy mode": RMS, else symmetrical RMS), the RMS size, the
        // sudden-jump protection and the start-of-attack speed-up
        // ("Immediate attack": full, else none).
        own.second.allowReducedRate = s.lowCpu;
        CompressorCommonSettings& k = own.common2;
        if (s.construction.e) {
            own.second.lookaheadSetting = s.rmsSize;
            own.second.extraBandOn = s.suddenJumpProtection;
            own.second.overshootLimitSetting = s.immediateAttack ? 1.0f : 0.0f;
            k.mode = s.legacyMode ? 5 : 9;
        }
        k.controlLevel = inputGain;
        k.timeDivisor = kEngineValueA;
        k.attackTime = attack;
        k.releaseTime = release;
        k.outputTrimB = secondGain_[b];
        Compressor2& e = *bands[b];
        e.settings = &own.second;
        e.cpuSavingLevel = sharedDynamicsSetting;
        e.chainBypassGate = startupPeriodActive;
    }
    for (int b = active_; b < kBands; ++b) {
        inputGain_[b] = secondGain_[b] = 1.0f;
        display.bandDensityFactor[b].set(1.0f);
        display.bandDisplayReference[b].set(1.0f);
    }
}

bool Multiband3::prepareEngines(FftBuffers& fft, const OverlapFrame& frame) {
    for (int b = 0; b < active_; ++b) {
        if (firstGeneration()) {
            if (!firstBands[b]->prepareBlock(fft, frame, bandSignal_[b], channels_)) {
                return false;
            }
            continue;
        }
        Compressor2& e = *bands[b];
        if (!e.prepareBlock(&fft, frame)) {
            return false;
        }
        // The slot buffers are work space of one band at a time: every
        // band's engine shares the first band's.
        if (b == 0) {
            for (int k = 2; k < Compressor2::kSlots; ++k) {
                sharedSlots_[k] = claim_ss(frame.pool);
                if (!sharedSlots_[k]) {
                    return false;
                }
            }
        }
        for (int k = 2; k < Compressor2::kSlots; ++k) {
            e.bandGainBuffer[k] = sharedSlots_[k];
        }
    }
    return true;
}

void Multiband3::releaseScratch() {
    ScratchPool* pool = frame_ ? frame_->pool : nullptr;
    // Outside the block the engines read the band records themselves (the
    // chain runs the wideband engine of a one-band multiband on its own).
    for (int b = 0; b < kBands && settings; ++b) {
        if (firstBands[b]) {
            firstBands[b]->settings = settings->compressorBands[b];
        }
        if (bands[b]) {
            bands[b]->settings = settings->compressor2Bands[b];
        }
    }
    for (int b = 0; b < kBands; ++b) {
        if (firstBands[b]) {
            firstBands[b]->releaseBuffers();
        }
        if (bands[b]) {
            for (int k = 2; k < Compressor2::kSlots; ++k) {
                if (bands[b]->bandGainBuffer[k] == sharedSlots_[k]) {
                    bands[b]->bandGainBuffer[k] = nullptr;
                }
            }
            bands[b]->releaseScratch();
        }
    }
    for (float*& p : sharedSlots_) {
        if (p) {
            release_ss(pool, p);
            p = nullptr;
        }
    }
    for (float** p : {&channelSpectrum_, &bandSpectrum_}) {
        if (*p) {
            release_ss(pool, *p);
            *p = nullptr;
        }
    }
}

void Multiband3::prepareSplitWindows(const OverlapFrame& frame) {
    const float* a = frame.analysisWindow();
    const float* v = frame.synthesisWindow();
    const int N = frame.length;
    if (a == splitAnalysis_ && v == splitSynthesis_ && N == splitLength_ &&
        frame.overlap == splitOverlap_) {
        return;
    }
    splitAnalysis_ = a;
    splitSynthesis_ = v;
    splitLength_ = N;
    splitOverlap_ = frame.overlap;
    splitWindowed_ = a && v && N > 0 && N <= kMaxFrame;
    if (!splitWindowed_) {
        std::fill(std::begin(splitIn_), std::end(splitIn_), 1.0f);
        std::fill(std::begin(splitOut_), std::end(splitOut_), 1.0f);
        return;
    }
    // The split's window is a low power of the frames' overlap-add product
    // a·v (which sums to 1 at the hop): flatter than the analysis window, so
    // a band response that varies along a tone's spectrum weighs the frame's
    // samples nearly alike and two overlapping frames' bands agree where
    // they overlap. Near the frame's ends it is held to at most
    // kSplitLift times the analysis window, so what a block before this one
    // left at a frame's ends is never lifted much.
    for (int i = 0; i < N; ++i) {
        const double ai = a[i];
        const double u = ai * double(v[i]);
        const double w = u > 0.0 ? std::min(std::pow(u, kSplitExponent), ai * kSplitLift) : 0.0;
        const bool usable = ai > 0.0 && w > 0.0;
        splitIn_[i] = usable ? static_cast<float>(w / ai) : 1.0f;
        splitOut_[i] = usable ? static_cast<float>(ai / w) : 1.0f;
    }
}

void Multiband3::processChannel(int c, int runDynamics) {
    if (!planes_ || c < 0 || c >= channels_ || !channelSpectrum_ || !bandSpectrum_) {
        return;
    }
    const int N = fftSize;
    float* spectrum = channelSpectrum_ + c * kPlane;
    float* band = bandSpectrum_ + c * kPlane;
    const float* in = planes_ + c * kPlane;
    if (splitWindowed_) {
        float* w = work_[c];
        windowSamples(w, in, splitIn_, N);
        in = w;
    }
    platform::fftForward(spec_, in, spectrum, nullptr);
    // From 512 points up the transform that may overwrite its input serves
    // both the out-of-place inverse and the unscaled one (platform/Fft.cpp),
    // so the band may come straight from the transform's scratch: the
    // samples are the out-of-place inverse's bit for bit, without its copy
    // of the spectrum and its scaling pass. Smaller transforms keep the
    // out-of-place inverse.
    const bool directInverse = N >= 512;
    const float scale = platform::fftInverseScale(spec_);
    for (int b = 0; b < active_; ++b) {
        float* y = bandSignal_[b] + c * kPlane;
        if (b >= summed_) {
            // The extra band takes the whole spectrum.
            std::memcpy(band, spectrum, sizeof(float) * static_cast<std::size_t>(N + 2));
        } else {
            binsTimesGains(band, spectrum, curves_->response[b], 1.0f, N + 2);
        }
        if (directInverse) {
            // The band's own spectrum is work space: the inverse may
            // overwrite it, and its samples are scaled on their way into
            // the band.
            const float* t = platform::fftInverseUnscaled(spec_, band, nullptr);
            addBandSamples(y, t, N, scale, splitOut_, 1.0f, true);
        } else {
            platform::fftInverse(spec_, band, y, nullptr);
            windowSamples(y, y, splitOut_, N);
        }
        if (enabled_[b]) {
            if (const float g = sideBandGain(c, b); g != 1.0f) {
                for (int i = 0; i < N; ++i) {
                    y[i] /= g;
                }
            }
            if (firstGeneration()) {
                firstBands[b]->analyzeChannel(c);
            } else {
                bands[b]->analyzeChannel(bandSignal_[b], bands[b]->detectorBuffer, c);
            }
        }
        if (midSide_ && c == 0) {
            midBandsAnalysed_.store(b + 1, std::memory_order_release);
        }
    }
    if (!runDynamics || coupledLaw()) {
        return; // under the coupled law the dynamics wait for processCoupledBands
    }
    if (midSide_ && c == 1) {
        // Band by band as the mid's analysis gets there.
        for (int b = 0; b < active_; ++b) {
            if (!awaitMidAnalysis(b + 1)) {
                return; // the mid's thread failed: this channel passes through
            }
            mixSideDetector(b);
        }
    }
    runBandDynamics(c);
}

bool Multiband3::awaitMidAnalysis(int bands) const {
    // The mid's analysis began before the side's (its thread handed the side
    // out first), so it has usually ended by now; a thread that failed on it
    // never ends it.
    using Clock = std::chrono::steady_clock;
    const auto ready = [this, bands] {
        return midBandsAnalysed_.load(std::memory_order_acquire) >= bands;
    };
    if (ready()) {
        return true;
    }
    const auto start = Clock::now();
    if (platform::spinUntil(ready, start, kHelperSpin, platform::kHandOffPauses)) {
        return true;
    }
    while (!ready()) {
        if (Clock::now() - start > chain::HelperJobs::kDoneTimeout) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void Multiband3::mixSideDetectors() {
    for (int b = 0; b < active_; ++b) {
        mixSideDetector(b);
    }
}

void Multiband3::mixSideDetector(int b) {
    Compressor2& e = *bands[b];
    const Compressor2Settings& r = *e.settings;
    if (enabled_[b] && r.sideDetectorMix > 0.0f) {
        compressor2::mixSideDetector(e.detectorBuffer + kPlane, e.detectorBuffer,
                                     e.frames >> e.rateShift, r.sideDetectorMix,
                                     r.sideGain / std::max(r.sideScaleB * r.sideScaleA, 0.01f));
    }
}

float Multiband3::sideBandGain(int c, int b) const {
    if (!midSide_ || c != 1) {
        return 1.0f;
    }
    const float g = bands[b]->settings->sideScaleB;
    return g > 0.0f && std::isfinite(g) ? g : 1.0f;
}

void Multiband3::runBandDynamics(int c) {
    runBandDynamicsOf(&c, 1);
}

void Multiband3::runBandDynamicsOfBoth() {
    const int both[kChannels] = {0, 1};
    if (coupledLaw()) {
        processCoupledChannels(both, kChannels);
        return;
    }
    runBandDynamicsOf(both, kChannels);
}

void Multiband3::runBandDynamicsOf(const int* channelList, int count) {
    if (firstGeneration()) {
        for (int k = 0; k < count; ++k) {
            runFirstGenerationCores(&channelList[k], 1);
            dynamicsDone_[channelList[k]] = true;
        }
        return;
    }
    // Every band and channel in one call: the engines share nothing, so
    // their slots run side by side (their groups of four as eight lanes).
    Compressor2::ChannelJob jobs[kChannels * kBands] = {};
    int n = 0;
    for (int k = 0; k < count; ++k) {
        for (int b = 0; b < active_; ++b) {
            if (enabled_[b]) {
                Compressor2& e = *bands[b];
                jobs[n++] = {&e, e.detectorBuffer, e.detectorBufferAlt,
                             static_cast<std::uint32_t>(channelList[k])};
            }
        }
    }
    Compressor2::processChannels(jobs, n, nullptr, 0, fftSize, 1.0f);
    Compressor2::smoothChannelGainsOf(jobs, n);
    for (int k = 0; k < count; ++k) {
        dynamicsDone_[channelList[k]] = true;
    }
}

void Multiband3::processCoupledBands(int c) {
    processCoupledChannels(&c, 1);
}

void Multiband3::processCoupledChannels(const int* channelList, int count) {
    // Dynamics that had to wait for the other channel: the channel link of
    // first-generation bands, or in mid/side the side's share of the mid's
    // detectors. A channel whose per-channel pass ran them already is not
    // run twice.
    int waiting[kChannels] = {};
    int n = 0;
    for (int k = 0; k < count && n < kChannels; ++k) {
        const int c = channelList[k];
        if (planes_ && c >= 0 && c < channels_ && !dynamicsDone_[c]) {
            waiting[n++] = c;
        }
    }
    if (coupledLaw()) {
        for (int k = 0; k < n; ++k) {
            runCoupledDynamics(waiting[k]);
            dynamicsDone_[waiting[k]] = true;
        }
        return;
    }
    if (!firstGeneration()) {
        for (int k = 0; k < n && midSide_; ++k) {
            runBandDynamics(waiting[k]);
        }
        return;
    }
    runFirstGenerationCores(waiting, n);
    for (int k = 0; k < n; ++k) {
        dynamicsDone_[waiting[k]] = true;
    }
}

float multiband3::coupledBandFactor(float mean, float own, float threshold, float amount,
                                    float exponent, bool smooth) {
    const float u = threshold + 1.0f;
    float x = std::max(mean / std::max(own, 1e-7f), 1.0f);
    if (x > u || (x > 1.0f && !smooth)) {
        x = std::max(x - (threshold - 1.0f), 1.0f);
    } else if (x > 1.0f) {
        x = std::pow(x, u) / std::pow(u, u) + 1.0f;
    }
    const float f = std::pow((x - 1.0f) * amount + 1.0f, exponent);
    // The engines take a finite factor only (a NaN or an infinite one would
    // run as 1.0 and be counted there).
    return std::isfinite(f) ? f : 1.0f;
}

void Multiband3::runCoupledDynamics(int c) {
    // The bands' dynamics in segments of 64 samples: before each segment
    // every band's release is scaled by its coupling factor, from its curve
    // gain against the bands' mean (the gains where the last segment left
    // them, for the first segment where the last block's hop left them).
    const Multiband3Settings& s = *settings;
    constexpr int kSegment = 64;
    const int N = fftSize;
    for (int from = 0; from < N; from += kSegment) {
        const int to = std::min(from + kSegment, N);
        const bool first = from == 0;
        auto levelOf = [&](const Compressor2& e) {
            return first ? e.hopState[0][c].curveGain : e.resumeState[0][c].curveGain;
        };
        float sum = 0.0f;
        for (int b = 0; b < active_; ++b) {
            if (enabled_[b]) {
                sum += levelOf(*bands[b]);
            }
        }
        float mean = sum / static_cast<float>(std::max(active_, 1));
        mean = std::fabs(mean) < 4e27f ? std::max(mean, -3.9e27f) : 1.0f;
        for (int b = 0; b < active_; ++b) {
            if (!enabled_[b]) {
                continue;
            }
            Compressor2& e = *bands[b];
            const float factor =
                multiband3::coupledBandFactor(mean, levelOf(e), kCouplingThreshold,
                                              s.couplingAmount[b], kCouplingExponent,
                                              kCouplingCurve);
            e.processChannel(e.detectorBuffer, e.detectorBufferAlt,
                             static_cast<std::uint32_t>(c), nullptr, from, to, factor);
        }
    }
    Compressor2::ChannelJob jobs[kBands] = {};
    int n = 0;
    for (int b = 0; b < active_; ++b) {
        if (enabled_[b]) {
            Compressor2& e = *bands[b];
            jobs[n++] = {&e, e.detectorBuffer, e.detectorBufferAlt, static_cast<std::uint32_t>(c)};
        }
    }
    Compressor2::smoothChannelGainsOf(jobs, n);
}

void Multiband3::runFirstGenerationCores(const int* channelList, int count) {
    constexpr int kMost = kChannels * kBands;
    Compressor* engines[kMost];
    int channelOf[kMost];
    bool general[kMost];
    int n = 0;
    for (int k = 0; k < count && k < kChannels; ++k) {
        for (int b = 0; b < active_; ++b) {
            if (enabled_[b]) {
                engines[n] = firstBands[b];
                channelOf[n] = channelList[k];
                general[n] = couplingActive_ || link_[b];
                ++n;
            }
        }
    }
    // Each core touches only its own engine's channel, so they may step side
    // by side (the vector paths) or run one after the other (the plain path):
    // the results are the same.
    if (vectorPaths()) {
        Compressor::processChannels(engines, channelOf, general, n);
        return;
    }
    for (int k = 0; k < n; ++k) {
        engines[k]->processChannel(channelOf[k], general[k]);
    }
}

void Multiband3::updateCouplingMatrix() {
    const Multiband3Settings& s = *settings;
    const int A = summed_;
    // What the matrix depends on; it is recomputed only when that changed.
    float in[kCouplingInputs] = {};
    int n = 0;
    in[n++] = s.couplingDecay;
    in[n++] = static_cast<float>(A);
    in[n++] = s.loosenLowest;
    in[n++] = s.loosenHighest;
    for (int b = 0; b < kBands; ++b) {
        in[n++] = s.couplingRowAutomatic[b] ? 1.0f : 0.0f;
        in[n++] = s.couplingRowNormalise[b] ? 1.0f : 0.0f;
    }
    for (int b = 0; b < kBands; ++b) {
        for (int j = 0; j < kBands; ++j) {
            in[n++] = s.couplingRowAutomatic[b] ? s.crossoverFrequencies[j] : s.couplingMatrix[b][j];
        }
    }
    if (couplingValid_ && std::memcmp(in, couplingInputs_, sizeof(in)) == 0) {
        return;
    }
    std::memcpy(couplingInputs_, in, sizeof(in));
    couplingValid_ = true;

    const float decay = std::max(s.couplingDecay, 0.0001f);
    const int top = A - 1;
    for (int b = 0; b < A; ++b) {
        float* row = coupling_[b];
        std::fill(row, row + kBands, 0.0f);
        if (!s.couplingRowAutomatic[b]) {
            std::copy_n(s.couplingMatrix[b], A, row);
        } else {
            for (int j = 0; j < A; ++j) {
                float x = std::max(s.crossoverFrequencies[b], 1.0f) /
                          std::max(s.crossoverFrequencies[j], 1.0f);
                if (x < 1.0f) {
                    x = 1.0f / x;
                }
                row[j] = x >= 1.01f ? std::pow(decay, std::log2(x)) : 1.0f;
            }
            if (s.loosenHighest > 0.0f) {
                const float w = row[top];
                row[top] = w + w * (1.0f - w) * s.loosenHighest;
                if (b == top && A > 1) {
                    for (int j = 0; j < top; ++j) {
                        row[j] *= 1.0f - s.loosenHighest;
                    }
                }
            }
            if (s.loosenLowest > 0.0f) {
                const float w = row[0];
                row[0] = w + w * (1.0f - w) * s.loosenLowest;
                if (b == 0 && A > 1) {
                    for (int j = 1; j < A; ++j) {
                        row[j] *= 1.0f - s.loosenLowest;
                    }
                }
            }
        }
        float sum = 0.0f;
        for (int j = 0; j < A; ++j) {
            sum += row[j];
        }
        if (sum == 0.0f) {
            std::fill(row, row + A, 0.0001f);
            sum = 0.0001f * static_cast<float>(A);
        } else if (s.couplingRowNormalise[b] && sum > 0.0f) {
            for (int j = 0; j < A; ++j) {
                row[j] /= sum;
            }
            sum = 1.0f;
        }
        couplingFirst_[b] = couplingLast_[b] = 0;
        bool found = false;
        for (int j = 0; j < A; ++j) {
            if (row[j] >= 0.005f * sum) {
                if (!found) {
                    couplingFirst_[b] = j;
                    found = true;
                }
                couplingLast_[b] = j;
            }
        }
    }
    offerAutomaticCoupling();
}

void Multiband3::offerAutomaticCoupling() {
    // The pages take the automatic rows as the block weighs them (the
    // bands it does not run: 0, their own 1); the other rows as set.
    const Multiband3Settings& s = *settings;
    const int A = summed_;
    float m[kBands][kBands];
    for (int b = 0; b < kBands; ++b) {
        const bool computed = b < A && s.couplingRowAutomatic[b];
        for (int j = 0; j < kBands; ++j) {
            m[b][j] = !computed ? s.couplingMatrix[b][j]
                      : j < A   ? coupling_[b][j]
                                : (b == j ? 1.0f : 0.0f);
        }
    }
    display.offerCoupling(m);
}

void Multiband3::combineGains(int c) {
    if (!couplingActive_ && !anyLink_) {
        return;
    }
    const Multiband3Settings& s = *settings;
    const int A = summed_;
    const int N = fftSize;
    GainCombination k;
    k.bands = A;
    for (int b = 0; b < A; ++b) {
        k.curve[b] = bandGainCurve(b, c);
    }
    k.coupling = couplingActive_;
    k.weights = coupling_;
    k.first = couplingFirst_;
    k.last = couplingLast_;
    k.onlyPullDown = s.onlyPullDown;
    k.scaled = variantB;
    k.gainDomain = s.linkMethod;
    const int top = A - 1;
    const GainCombination::Link links[4] = {
        {1, 2, s.lowLink2Amount, A >= 4 && link_[1]},
        {0, 1, lowLink_, A >= 2 && link_[0]},
        {top - 1, top - 2, s.highLink2Amount, A >= 4 && link_[std::max(top - 1, 0)]},
        {top, top - 1, s.highLinkAmount, A >= 2 && link_[std::max(top, 0)]},
    };
    for (const GainCombination::Link& l : links) {
        if (l.on && l.amount > 0.0f) {
            k.links[k.linkCount++] = l;
        }
    }
    const int eights = avx2Paths() ? N & ~7 : 0;
    const int fours = vectorPaths() ? N & ~3 : 0;
    combineGainsAvx2(k, 0, eights);
    combineGainsSse2(k, eights, std::max(fours, eights));
    combineGainsPlain(k, std::max(fours, eights), N);
}

void Multiband3::measureBandBalance(int channels) {
    const Multiband3Settings& s = *settings;
    const int A = summed_;
    const int N = fftSize;
    // Each band's level against its reference, the processed channels
    // together, as a share of all bands' levels.
    double level[kBands] = {};
    double total = 0.0;
    for (int b = 0; b < A; ++b) {
        const float t = bands[b]->threshold;
        reference_[b] = std::isfinite(t) ? std::max(t, 1e-3f) : 1e-3f;
        for (int c = 0; c < channels; ++c) {
            const float* y = bandSignal_[b] + c * kPlane;
            double e = 0.0;
            for (int i = 0; i < N; ++i) {
                e += static_cast<double>(y[i]) * y[i];
            }
            level[b] += e / (static_cast<double>(reference_[b]) * reference_[b]);
        }
        total += level[b];
    }
    const float seconds = static_cast<float>(frame_->hop) / std::max(sampleRate, 1.0f);
    for (int b = 0; b < A; ++b) {
        const double share = total > 0.0 ? std::sqrt(level[b] / total) : 0.0;
        const float relative =
            std::isfinite(share) ? std::max(static_cast<float>(share), 0.001f) : 1.0f;
        // A band that stays below its silence threshold moves its ceiling
        // towards unity gain at the silence speed, and recovers above it.
        const float threshold = s.gateThreshold[b];
        float& memory = silenceMemoryDb_[b];
        if (!(threshold > 0.016f)) {
            memory = 0.0f;
        } else if (relative < threshold) {
            const float x = std::max(4.0f * bands[b]->appliedGain, 1.0f);
            const float db = 8.685889f * std::log(x);
            const float shortfall = (threshold - relative) / threshold;
            memory += seconds * s.gateRiseRate[b] * shortfall * db / 6.0f;
            memory = std::min(std::max(memory, s.maxBoostDb[b] - db), s.maxBoostDb[b]);
        } else {
            memory = std::max(memory - s.gateRecoveryRate[b] * seconds, 0.0f);
        }
        if (!std::isfinite(memory)) {
            memory = 0.0f;
        }
        // Gains here are a quarter of the band's own (the band curves carry
        // four times the sum's amplification): 0.25 is unity.
        const float weight = std::max(s.voiceWeightAllBands, s.gateVoiceWeight[b]);
        const float voice = 1.0f - std::max(weight, 0.0f) * speechAmount;
        ceiling_[b] =
            0.25f * std::pow(10.0f, 0.05f * std::max(s.maxBoostDb[b] - memory, 0.0f) * voice);
        floor_[b] = 0.25f * std::pow(10.0f, 0.05f * s.gainFloorDb[b]);
    }
}

void Multiband3::normaliseGains(int c) {
    const Multiband3Settings& s = *settings;
    const int A = summed_;
    const int N = fftSize;
    GainNormalisation k;
    k.bands = A;
    float target = 0.0f;
    for (int b = 0; b < A; ++b) {
        k.curve[b] = bands[b]->channelGain + c * kPlane;
        k.reference[b] = reference_[b];
        k.amount[b] = s.normaliseAmount[b];
        k.ceiling[b] = ceiling_[b];
        k.floor[b] = floor_[b];
        target += 16.0f * reference_[b] * reference_[b];
    }
    k.inverseTarget = target > 0.0f ? 1.0f / target : 0.0f;
    float overshoot[kBands] = {}; ///< per band: wanted / held gain at the last sample
    // The vectors stop short of the last sample, whose overshoot the plain
    // step keeps.
    const int before = std::max(N - 1, 0);
    const int eights = avx2Paths() ? before & ~7 : 0;
    const int fours = vectorPaths() ? std::max(before & ~3, eights) : eights;
    normaliseGainsAvx2(k, 0, eights, nullptr);
    normaliseGainsSse2(k, eights, fours, nullptr);
    normaliseGainsPlain(k, fours, N, overshoot);
    if (s.noGainFeedback) {
        return;
    }
    // A band held below the gain its engine wants: the engine's level goes up
    // by the overshoot (weighted by the band's strength), so that its gain
    // does not wind on beyond the ceiling while it is held there.
    for (int b = 0; b < A; ++b) {
        const float q =
            0.85f * std::pow(overshoot[b], 1.0f / std::max(s.normaliseAmount[b], 0.01f));
        if (q > 1.0f && std::isfinite(q)) {
            Compressor2& e = *bands[b];
            for (int k = 0; k < Compressor2::kSlots; ++k) {
                e.levelAtHop[k][c] *= q;
                e.bandLevel[k][c] *= q;
            }
        }
    }
}

void Multiband3::applyGains(int c) {
    const int N = fftSize;
    for (int b = 0; b < active_; ++b) {
        if (!enabled_[b]) {
            continue;
        }
        float* y = bandSignal_[b] + c * kPlane;
        if (!firstGeneration()) {
            // The extra band only measures: its gains are not applied.
            bands[b]->applyChannelGains(bandSignal_[b], c, channels_ == 1, b >= summed_);
            if (const float g = sideBandGain(c, b); g != 1.0f && b < summed_) {
                for (int i = 0; i < N; ++i) {
                    y[i] *= g;
                }
            }
            continue;
        }
        Compressor& e = *firstBands[b];
        float* g = e.gainCurve[c];
        if (directGain) {
            for (int i = 0; i < N; ++i) {
                y[i] *= g[i];
            }
        } else if (couplingActive_ || link_[b]) {
            multiband3::limitGainSlopeAndApply(g, N, y, e.outputFactor());
        }
    }
}

bool Multiband3::filtersBandAgain(int b) const {
    const Multiband3Settings& s = *settings;
    return s.curveSharpening > 0.0f && !s.flatResponse && curves_ && b < summed_ && enabled_[b];
}

float* Multiband3::bandCurveSpectrum(int c, int b, float f) {
    float* y = bandSignal_[b] + c * kPlane;
    if (splitWindowed_ && bandSpectrum_ && platform::fftForwardInPlaceCopies(spec_)) {
        // The in-place forward would copy the windowed band and run its
        // out-of-place plan from the copy: the window writes that copy here
        // (into the channel's split scratch, free since the split), and the
        // transform runs from it, the same plan on the same floats.
        float* windowed = bandSpectrum_ + c * kPlane;
        windowSamples(windowed, y, splitIn_, fftSize);
        platform::fftForward(spec_, windowed, y, nullptr);
    } else {
        if (splitWindowed_) {
            windowSamples(y, y, splitIn_, fftSize);
        }
        platform::fftForwardInPlace(spec_, y, nullptr);
    }
    binsTimesGains(y, y, curves_->gain[b], f, fftSize + 2);
    return y;
}

void Multiband3::finishChannel(int c) {
    if (!planes_ || c < 0 || c >= channels_) {
        return;
    }
    applyChannelGains(c);
    sumChannel(c);
}

void Multiband3::applyChannelGains(int c) {
    if (normalising()) {
        normaliseGains(c);
    } else {
        combineGains(c);
    }
    applyGains(c);
}

void Multiband3::sumChannel(int c) {
    const Multiband3Settings& s = *settings;
    const int N = fftSize;
    float* out = planes_ + c * kPlane;
    bool first = true;
    // The bands filtered again join the sum as spectra: the inverse
    // transform is linear, so their sum takes one inverse where each band
    // took its own. The filtered bands are not needed after the sum, so
    // their planes serve as the spectra's work space.
    float* filteredSum = nullptr;
    for (int b = 0; b < summed_; ++b) {
        float f = s.amplification;
        if (!enabled_[b] && variantA) {
            f *= 0.25f;
        }
        if (anyMonitor_ && !s.monitor[b]) {
            // Monitored bands are heard alone, or with the others unscaled
            // while the difference is heard.
            if (!difference) {
                continue;
            }
            f = 1.0f;
        }
        if (!filtersBandAgain(b)) {
            addBandSamples(out, bandSignal_[b] + c * kPlane, N, 1.0f, nullptr, f, first);
            first = false;
        } else if (filteredSum == nullptr) {
            filteredSum = bandCurveSpectrum(c, b, f);
        } else {
            addBandSamples(filteredSum, bandCurveSpectrum(c, b, f), N + 2, 1.0f, nullptr, 1.0f,
                           false);
        }
    }
    if (filteredSum != nullptr) {
        addBandSamples(out, platform::fftInverseUnscaled(spec_, filteredSum, nullptr), N,
                       platform::fftInverseScale(spec_), splitOut_, 1.0f, first);
        first = false;
    }
    if (s.flatResponse && !first && curves_) {
        applyFlatCorrection(out);
    }
}

void Multiband3::applyFlatCorrection(float* y) {
    // The sum of the flat-mode bands, filtered by the layout's correction
    // curve under the split's window (as a band's second filtering is).
    const int N = fftSize;
    if (splitWindowed_) {
        windowSamples(y, y, splitIn_, N);
    }
    platform::fftForwardInPlace(spec_, y, nullptr);
    binsTimesGains(y, y, curves_->correction, 1.0f, N + 2);
    addBandSamples(y, platform::fftInverseUnscaled(spec_, y, nullptr), N,
                   platform::fftInverseScale(spec_), splitOut_, 1.0f, true);
}
