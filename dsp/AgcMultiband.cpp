#include "dsp/AgcMultiband.h"

#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#define LANES_LOOPS_HEADER "dsp/AgcMultibandLoops.h"
#include "dsp/LaneLoops.h"

namespace {

OutputFilter* makeCrossover(float transitionHz, float cutoffHz) {
    OutputFilter* f = new OutputFilter(0, 0, 0, false);
    if (f) {
        f->settings->transitionHz = transitionHz;
        f->settings->cutoffHz = cutoffHz;
    }
    return f;
}

/// The high-pass of `in` into `out` (`in` unchanged): OutputFilter::process
/// with input form 0, output form 3.
void highPassInto(OutputFilter& f, const FftBuffers& work, float* filterWork, float* spectrum,
                  float* in, float* out, int n) {
    f.process(work, filterWork, spectrum, in, out, nullptr, n, 0, 3, 1);
}

/// The first pass's buffers: the engine-5 output, the two detector copies,
/// the two references, the block and the output. The references P and M
/// are planar (the right channel Audio::kPlaneFloats after the left), as
/// their inverse transforms leave them; the others are interleaved.
struct BalanceBuffers {
    const float *O, *T, *L, *P, *M, *reference;
    float* output;
};

// The balance loop's lanes are the tilt's and the shelf's two channels, each
// carried from frame to frame, not positions: it runs on four lanes only,
// written against the four-lane type (see platform/Lanes.h).

/// The balance lanes' settings, tilt in the low pair and shelf in the high
/// pair of each vector: rise factors, offsets and largest gains.
template <class L> struct BalanceLanes { typename L::V rise, offset, maximum; };

/// The balance gains over frames [begin, end), both lanes in one vector
/// (`gains`: tilt left, right, shelf left, right); the vector form of the
/// plain loop, with the same operations on every value. A quiet frame keeps
/// its gains: there the rise factor is 1 and the lower bound +inf, so the
/// gain's min(g x rise, max(bound, w)) is g itself, whatever w holds (NaN
/// included), and nothing but the gain waits on the previous frame's. An
/// unused lane is never loud.
template <class L, bool kTiltOn, bool kShelfOn, bool kOffset>
void balanceFrames(const BalanceBuffers& b, int begin, int end, const BalanceLanes<L>& s,
                   typename L::V& gains, typename L::V& peaks) {
    static_assert(L::kLanes == 4, "the lanes are two pairs of channels");
    using V = typename L::V;
    const V one = L::all(1.0f), zero = L::zero();
    const V infinity = L::all(std::numeric_limits<float>::infinity());
    const V used = L::maskFromLanes([](int j) { return j < 2 ? kTiltOn : kShelfOn; });
    const auto pair = [](const float* p) { return L::loadFirst(p, 2); };
    V g = gains, pk = peaks;
    for (int i = begin; i < end; ++i) {
        const int x = 2 * i;
        // The frame's pair in both pairs' lanes.
        const V frame = L::abs(pair(b.O + x));
        const V o = lanes::lowPairsOf(frame, frame);
        const V loud = L::both(L::greater(o, one), used);
        const V inv = L::div(one, L::laneMax(o, one));
        const V level = L::abs(
            lanes::lowPairsOf(kTiltOn ? pair(b.T + x) : zero, kShelfOn ? pair(b.L + x) : zero));
        const V rise = L::select(loud, s.rise, one);
        const V bound = L::select(loud, one, infinity);
        V w = L::add(L::mul(level, inv), L::mul(g, inv));
        if constexpr (kOffset)
            w = L::sub(w, s.offset);
        w = L::laneMin(w, s.maximum);
        g = L::laneMin(L::mul(g, rise), L::laneMax(bound, w));
        const V amounts = L::fromLanes([&](int j) {
            const float* from = j < 2 ? b.P : b.M;
            const bool on = j < 2 ? kTiltOn : kShelfOn;
            return on ? from[i + (j & 1) * Audio::kPlaneFloats] : 0.0f;
        });
        const V added = L::mul(L::sub(g, one), amounts);
        V y = pair(b.reference + x);
        if constexpr (kTiltOn)
            y = L::add(y, added);
        if constexpr (kShelfOn)
            y = L::add(y, lanes::highPairOf(added));
        L::storeFirst(b.output + x, y, 2);
        pk = L::laneMax(pk, g);
    }
    gains = g;
    peaks = pk;
}

/// The low and the high pair of a vector's lanes.
template <class L> void splitLanes(typename L::V v, float low[2], float high[2]) {
    alignas(16) float lanes[4];
    L::toLanes(v, lanes);
    low[0] = lanes[0];
    low[1] = lanes[1];
    high[0] = lanes[2];
    high[1] = lanes[3];
}

/// output[i] += sign x from[i] for `floats` values.
void addScaled(float* output, const float* from, float sign, int floats) {
    acrossWidths(floats, wide::addScaledLanes<Lanes8>, base::addScaledLanes<Lanes4>,
                 base::addScaledLanes<Lanes1>, output, from, sign);
}

/// Bins [begin, end) of the interleaved stereo spectrum `from` (four floats a
/// bin: left and right, real and imaginary), each times gain(k), into the
/// channel spectra `left` and `right` (two floats a bin); bins below `begin`
/// are copied as they are. `gain` is called once per weighted bin, in bin
/// order. Every width computes each value as the plain path.
template <class Gain>
void weighBins(const float* from, float* left, float* right, int begin, int end, Gain&& gain) {
    const int first = std::min(begin, end);
    for (int k = 0; k < first; ++k) {
        left[2 * k] = from[4 * k];
        left[2 * k + 1] = from[4 * k + 1];
        right[2 * k] = from[4 * k + 2];
        right[2 * k + 1] = from[4 * k + 3];
    }
    auto shifted = [&](int j) { return gain(first + j); };
    acrossWidths(end - first, wide::weighBinLanes<Lanes8, decltype(shifted)>,
                 base::weighBinLanes<Lanes4, decltype(shifted)>,
                 base::weighBinLanes<Lanes1, decltype(shifted)>, from + 4 * first,
                 left + 2 * first, right + 2 * first, shifted);
}

/// Releases the buffers of one pass (null entries are skipped).
template <std::size_t N> void releaseAll(ScratchPool* pool, float* (&buffers)[N]) {
    for (float*& b : buffers) {
        if (b) release_ss(pool, b);
        b = nullptr;
    }
}

/// The band levels divide the band level weight: they are kept above this.
constexpr float kSmallestBandLevel = 1e-6f;

void copyLogs(Agc::Pair (&to)[Agc::kSubBlocks], const Agc::Pair (&from)[Agc::kSubBlocks],
              float scale) {
    for (int j = 0; j < Agc::kSubBlocks; ++j) {
        to[j][0] = from[j][0] * scale;
        to[j][1] = from[j][1] * scale;
    }
}

} // namespace

AgcMultiband::AgcMultiband(const AgcMultibandSettings* s) : AgcMultiband(s, Forms{}) {}

AgcMultiband::AgcMultiband(const AgcMultibandSettings* s, const Forms& f) : forms(f), settings(s) {
    try {
        crossoverA = makeCrossover(150.0f, 250.0f);
        crossoverB = makeCrossover(250.0f, 400.0f);
        crossoverC = makeCrossover(1000.0f, 5300.0f);
        crossoverD = makeCrossover(1000.0f, 5300.0f);
        emphasis = new Emphasis<false, false>(s ? s->emphasisSettings : nullptr);
        emphasis->setFftGeometry(11);
        for (Agc*& e : agc) e = new Agc;
    } catch (...) {
        // A part that could not be made: what was made is released, the
        // failure goes to the builder.
        releaseParts();
        throw;
    }
    std::fill(std::begin(shelfTableHalf), std::end(shelfTableHalf), 1.0f);
    std::fill(std::begin(shelfTableFull), std::end(shelfTableFull), 1.0f);
    AgcMultiband::reset();
}

AgcMultiband::~AgcMultiband() { releaseParts(); }

void AgcMultiband::releaseParts() {
    for (OutputFilter** f : {&crossoverA, &crossoverB, &crossoverC, &crossoverD}) {
        delete *f;
        *f = nullptr;
    }
    delete emphasis;
    emphasis = nullptr;
    for (Agc*& e : agc) {
        delete e;
        e = nullptr;
    }
}

void AgcMultiband::reset() {
    Audio::reset();
    if (emphasis) {
        emphasis->curveMode = 1;
        emphasis->curveWithEmphasis = 0;
    }
    speedLevelRefFactor = 1.0f;
    bandOutputLevel[0] = bandOutputLevel[1] = 0.0f;
    std::fill(std::begin(dynamicEqGain), std::end(dynamicEqGain), 1.0f);
}

void AgcMultiband::setBandGains(float gain) {
    requestedGain_.store(std::isnan(gain) ? 0.0f : gain, std::memory_order_relaxed);
    requestSeq_.fetch_add(1, std::memory_order_release);
}

void AgcMultiband::adoptBandGains() {
    const std::uint32_t seq = requestSeq_.load(std::memory_order_acquire);
    if (seq == adoptedSeq_) return;
    adoptedSeq_ = seq;
    const float gain = requestedGain_.load(std::memory_order_relaxed);
    for (Agc* e : agc)
        if (e) std::fill(std::begin(e->currentGain), std::end(e->currentGain), gain);
    std::fill(std::begin(dynamicEqGain), std::end(dynamicEqGain), 1.0f);
}

void AgcMultiband::followFrameOrder(int order) {
    if (order == fftOrder || order < 1 || order > 16) return;
    setFftGeometry(order);
    for (OutputFilter* f : {crossoverA, crossoverB, crossoverC, crossoverD})
        if (f) f->setFftOrder(order);
    if (emphasis) emphasis->setFftGeometry(order);
}

void AgcMultiband::configureEngine(Agc& e, int speedIndex, float level, float weight,
                                   float speedRef) const {
    const AgcMultibandSettings& S = *settings;
    const bool ms = S.midSideMode != 0;
    e.releaseToDouble = S.releaseToDouble;
    e.subBlockLength = S.subBlockLength;
    e.linkedDetector = S.midSideMode;
    e.sideWeight = std::max(0.0f, S.sideWeight);
    e.sideUsesMax = S.sideUsesMax;
    e.speedA = S.speedA[speedIndex];
    e.speedB = S.speedB[speedIndex];
    e.levelScale[0] = e.levelScale[1] = level;
    e.levelWeight[0] = e.levelWeight[1] = weight;
    e.speedLevelRef = speedRef;
    e.linkMix = ms ? 1.0f : S.linkMix;
    e.releaseAccel = S.releaseAccel;
    e.refScaled = 1;
    e.linkPaths = ms ? 0 : S.linkPaths;
    e.secondGainOn = 1;
    e.fallKneeStart = S.fallKneeStart;
    e.fallKneeWidth = S.fallKneeWidth;
    e.midSideB = kMidSideDetector;
}

float AgcMultiband::bandBarLevel(float combinedGain) {
    // The engines' unity gain is 0.01 (their reference is scaled).
    const float db = 20.0f * std::log10(std::max(combinedGain * 100.0f, 1e-6f));
    return 1.0f + std::clamp(1.0f + db / kBandBarSpanDb, 0.0f, 1.0f);
}

void AgcMultiband::publish() {
    const int bands = settings ? settings->bandCount : 1;
    const Agc* shown[3] = {agc[0], agc[2], agc[3]};
    for (int i = 0; i < 3; ++i)
        if (shown[i] && (i == 0 || bands >= i + 1)) shown[i]->publish(display.engines[i]);
    if (agc[0]) {
        display.bandDisplay[0].set(bandBarLevel(agc[0]->combinedGain[0]));
        display.bandDisplay[1].set(bandBarLevel(agc[0]->combinedGain[1]));
    }
    if (agc[2] && bands >= 2) {
        display.bandDisplay[2].set(bandBarLevel(agc[2]->combinedGain[0]));
        display.bandDisplay[3].set(bandBarLevel(agc[2]->combinedGain[1]));
    }
    if (settings && settings->levels) display.ratio.set(settings->levels->smoothingLength);
    if (settings) display.curveFlag.set(settings->interpolateGain);
}

void AgcMultiband::process(const FftBuffers& work, float* filterWork, const OverlapFrame& block,
                           float* spectrumWork, const float* input, const float* gainSource,
                           float* output, EqCurve* emphasisResponse) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    adoptBandGains();
    bindFftBuffers(work);
    sampleRate = block.sampleRate;
    const int n = block.length;
    if (!output || !gainSource || n < 1 || n > Agc::kMaxFrames) return;
    const bool complete = settings && settings->levels && emphasis && crossoverA && crossoverB &&
                          crossoverC && crossoverD && agc[0] && agc[1] && agc[2] && agc[3];
    float* buffers[3] = {}; // E, B1, B2
    const int bands = complete ? std::clamp(settings->bandCount, 1, 3) : 1;
    if (complete) {
        buffers[0] = claim_ss(block.pool);
        if (buffers[0] && bands >= 2) {
            buffers[1] = claim_ss(block.pool);
            buffers[2] = claim_ss(block.pool);
        }
    }
    if (!buffers[0] || (bands >= 2 && (!buffers[1] || !buffers[2]))) {
        releaseAll(block.pool, buffers);
        if (output != gainSource) std::memmove(output, gainSource, sizeof(float) * 2 * n);
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    followFrameOrder(block.order);
    const AgcMultibandSettings& S = *settings;
    const AgcLevelSettings& V = *S.levels;
    float* E = buffers[0];
    float* B1 = buffers[1];
    float* B2 = buffers[2];

    bandOutputLevel[0] = bandOutputLevel[1] = 0.0f;
    const float r = S.speedLevelRef * (S.useChainSpeedFactor ? speedLevelRefFactor : 1.0f) *
                    V.inputGain;
    const float T = V.targetLevel * 1.2f;
    for (OutputFilter* f : {crossoverA, crossoverB, crossoverC, crossoverD})
        f->sampleRate = block.sampleRate;

    emphasis->trebleCurve = V.headWeighting;
    emphasis->bassCurve = V.bassWeighting;
    emphasis->peakReduction = S.emphasisDynamics;
    // Nothing reads the emphasised block's stereo spectrum (the crossovers
    // transform their own inputs), so the emphasis does not copy it out.
    emphasis->process(work, block, spectrumWork, input, E,
                      emphasisSideChain ? emphasisResponse : nullptr, false);

    const bool loop = S.interpolateGain != 0;
    const float factor = 1.0f / std::max(V.smoothingLength, 1.0f);
    Agc& e1 = *agc[0];
    Agc& e2 = *agc[1];
    Agc& e3 = *agc[2];
    Agc& e4 = *agc[3];
    for (Agc* e : {&e1, &e2}) {
        configureEngine(*e, 1, T, S.levelWeight, r);
        e->speedFactor = 1.0f;
        e->maxGainDb = V.maxGainDb;
    }
    auto keepLarger = [&](const Agc& e) {
        bandOutputLevel[0] = std::max(bandOutputLevel[0], e.outputLevel[0]);
        bandOutputLevel[1] = std::max(bandOutputLevel[1], e.outputLevel[1]);
    };

    if (bands == 1) {
        e1.expanderOn = e2.expanderOn = 0;
        e1.limitToStored = e2.limitToStored = 0;
        e1.process(work, block, E, gainSource, output, n, loop, factor);
        bandOutputLevel[0] = e1.outputLevel[0];
        bandOutputLevel[1] = e1.outputLevel[1];
        releaseAll(block.pool, buffers);
        publish();
        return;
    }

    highPassInto(*crossoverA, work, filterWork, spectrumWork, E, B1, n);
    if (bands == 3) highPassInto(*crossoverC, work, filterWork, spectrumWork, E, B2, n);
    const bool coupling = S.expansion > 0.0f;
    Agc& F = coupling ? e2 : e1;

    const float midLevel = std::max(S.midBandLevel, kSmallestBandLevel); // NaN too

    configureEngine(e3, 1, midLevel * T, S.bandLevelWeight / midLevel, e3.speedLevelRef);
    e3.speedFactor = F.speedLevelFactor;
    e3.maxGainDb = V.maxGainDb;

    if (coupling) {
        e2.process(work, block, E, nullptr, nullptr, n, loop, factor);
    } else {
        e1.expanderOn = 0;
        e1.process(work, block, E, gainSource, output, n, loop, factor);
    }
    bandOutputLevel[0] = F.outputLevel[0];
    bandOutputLevel[1] = F.outputLevel[1];
    e3.raiseToStored = 1;
    e3.limitToStored = 1;
    copyLogs(e3.floorInA, F.gainLogA, 1.0f);
    copyLogs(e3.floorInB, F.gainLogB, 1.0f);
    copyLogs(e3.expanderRef, F.gainLogCombined, 1.0f);
    copyLogs(e3.ceilingInA, F.peakLogA, S.couplingWeight);
    copyLogs(e3.ceilingInB, F.peakLogB, S.couplingWeight);
    e3.process(work, block, B1, gainSource, B1, n, loop, factor);
    keepLarger(e3);

    if (coupling) {
        e1.expanderOn = 1;
        e1.expanderThreshold = S.couplingWeight;
        copyLogs(e1.floorInA, e3.gainLogA, 1.0f);
        copyLogs(e1.floorInB, e3.gainLogB, 1.0f);
        copyLogs(e1.expanderRef, e3.gainLogCombined, 1.0f);
        copyLogs(e1.ceilingInA, e3.peakLogA, 1.0f);
        copyLogs(e1.ceilingInB, e3.peakLogB, 1.0f);
        e1.expanderRatio = S.expansion + 1.0f;
        e1.limitToStored = 1;
        e1.process(work, block, E, gainSource, output, n, loop, factor);
    }

    // The bands are recombined as differences of high-passes, each band's
    // low-pass being its signal less its high-pass: the sum then telescopes,
    // so that where all band gains agree the output is the gain source
    // itself, with no rounding of separate transforms left over. (The
    // high-passes of the upper split are zero wherever the lower split's
    // high-pass is below 1, so the middle band is the same band either way.)
    const int floats = 2 * n;
    auto addHighPass = [&](OutputFilter& f, float* in, float sign) {
        highPassInto(f, work, filterWork, spectrumWork, in, E, n);
        addScaled(output, E, sign, floats);
    };
    if (bands == 2) {
        addHighPass(*crossoverB, output, -1.0f);
        addHighPass(*crossoverB, B1, 1.0f);
    } else {
        const float highLevel = std::max(S.highBandLevel, kSmallestBandLevel);
        configureEngine(e4, 2, highLevel * T, S.bandLevelWeight / highLevel, e4.speedLevelRef);
        e4.maxGainDb = V.maxGainDb;
        e4.raiseToStored = 0;
        e4.limitToStored = 1;
        e4.usePreviousRatio = 1;
        for (int j = 0; j < Agc::kSubBlocks; ++j) {
            e4.previousRatio[j] = e3.levelRatio[j];
            e4.ratioBound[j][0] = e3.blockRatio[j][0];
            e4.ratioBound[j][1] = e3.blockRatio[j][1];
        }
        copyLogs(e4.ceilingInA, e3.peakLogA, 1.0f);
        copyLogs(e4.ceilingInB, e3.peakLogB, 1.0f);
        e4.process(work, block, B2, gainSource, B2, n, loop, factor);
        keepLarger(e4);
        addHighPass(*crossoverB, output, -1.0f); // low band: full-band gain
        addHighPass(*crossoverB, B1, 1.0f);      // mid band: mid-band gain ...
        addHighPass(*crossoverD, B1, -1.0f);     // ... without its highs
        addHighPass(*crossoverD, B2, 1.0f);      // high band: high-band gain
    }
    float* order[3] = {B2, B1, E};
    releaseAll(block.pool, order);
    publish();
}

void AgcMultiband::buildShelfTables(int shelfBin, float step, float halfStep, int half) {
    if (shelfBin == shelfTableBin && step == shelfTableStep && halfStep == shelfTableHalfStep)
        return;
    shelfTableBin = shelfBin;
    shelfTableStep = step;
    shelfTableHalfStep = halfStep;
    float accHalf = 1.0f, accFull = 1.0f;
    for (int k = shelfBin; k >= 0; --k) {
        const float e = static_cast<float>(shelfBin) / static_cast<float>(k + 1);
        accHalf *= std::pow(halfStep, e);
        accFull *= std::pow(step, e);
        shelfTableHalf[k] = accHalf;
        shelfTableFull[k] = accFull;
    }
    for (int k = std::max(shelfBin + 1, 0); k <= half && k < kShelfBins; ++k)
        shelfTableHalf[k] = shelfTableFull[k] = 1.0f;
}

// Each gain is the previous one times the step, from step^offset at the
// first bin: the tilt's own products, kept so that a block only reads them.
void AgcMultiband::buildTiltTables(int from, int end, float step, float offset) {
    if (from == tiltTableFrom && end == tiltTableEnd && step == tiltTableStep &&
        offset == tiltTableOffset)
        return;
    tiltTableFrom = from;
    tiltTableEnd = end;
    tiltTableStep = step;
    tiltTableOffset = offset;
    const float half = std::sqrt(step);
    float gHalf = std::pow(half, offset), gFull = std::pow(step, offset);
    for (int k = from; k <= end; ++k) {
        tiltTableHalf[k] = gHalf;
        tiltTableFull[k] = gFull;
        gHalf *= half;
        gFull *= step;
    }
}

void AgcMultiband::processFirstPass(const FftBuffers& work, const OverlapFrame& block,
                                    float* spectrumWork, const float* input,
                                    const float* reference, float* output) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    adoptBandGains();
    bindFftBuffers(work);
    const int n = block.length;
    if (!output || !reference || !input || n < 1 || n > Agc::kMaxFrames) return;
    const int order = block.order;
    const bool complete = settings && settings->levels && agc[4] && agc[5] && agc[6] &&
                          spectrumWork && order >= 1 && order <= 12 && (1 << order) >= n;
    const bool shelfOn = complete && forms.shelfDetection;
    const bool tiltOn = complete && forms.tiltDetection;
    // O, L, T, M, P: the engine-5 output, the half-depth shelved and tilted
    // detector copies and the full-depth shelved and tilted references.
    float* buffers[5] = {};
    bool claimed = complete;
    if (complete) {
        buffers[0] = claim_ss(block.pool);
        claimed = buffers[0] != nullptr;
        if (shelfOn) {
            buffers[1] = claim_ss(block.pool);
            buffers[3] = claim_ss(block.pool);
            claimed = claimed && buffers[1] && buffers[3];
        }
        if (tiltOn) {
            buffers[2] = claim_ss(block.pool);
            buffers[4] = claim_ss(block.pool);
            claimed = claimed && buffers[2] && buffers[4];
        }
    }
    if (!claimed) {
        releaseAll(block.pool, buffers);
        if (output != reference) std::memmove(output, reference, sizeof(float) * 2 * n);
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    followFrameOrder(order);
    sampleRate = block.sampleRate;
    const AgcMultibandSettings& S = *settings;
    const AgcLevelSettings& V = *S.levels;
    float* O = buffers[0];
    float* L = buffers[1];
    float* T = buffers[2];
    float* M = buffers[3];
    float* P = buffers[4];
    const int q = block.normOverlap;
    const float rate = std::max(block.sampleRate, 1.0f);
    const int N = 1 << order;
    const int H = N / 2;

    const float tiltBin = kTiltFrequency * static_cast<float>(N) / rate;
    const float a = 1.0f / std::max(std::pow(10.0f, forms.tiltDepth * 0.05f), 1.0f);
    const float t = std::pow(a, 1.0f / std::max(0.1f, tiltBin));
    const int i0 = static_cast<int>(tiltBin);
    const float frac = tiltBin - static_cast<float>(i0);

    // The tables hold one gain per bin of the largest frame.
    const int shelfBin = std::min(static_cast<int>(static_cast<float>(N) * kShelfFrequency / rate + 0.5f),
                                  kShelfBins - 1);
    const float b = 1.0f / std::max(std::pow(10.0f, forms.shelfDepth * 0.05f), 1.0f);
    const float s = std::pow(b, 1.0f / static_cast<float>(std::max(1, shelfBin)));
    const float h = s == 0.0f ? 0.0f : std::sqrt(s);
    buildShelfTables(shelfBin, s, h, H);
    const int limit = std::clamp((shelfBin + 7) / 8 * 8, 0, H);

    // The shaped copies are weighted on their way into the inverse
    // transforms' channel arrays: the spectrum itself stays as the forward
    // transform left it.
    // The references P and M, which only the balance loop reads, are
    // transformed in place in their own buffers and stay planar; the
    // detector copies go to the engines interleaved.
    const bool transforms = channelTransformsReady(order);
    const platform::FftSpec* spec = platform::fftSpec(order);
    auto inverse = [&](float* to, bool planar) {
        if (planar) {
            platform::fftInverseInPlace(spec, to, fftWork);
            platform::fftInverseInPlace(spec, to + kPlaneFloats, fftWork);
        } else {
            fftInverseChannels(order, to);
        }
    };
    auto shelve = [&](float* to, const float* table, bool planar) {
        if (!transforms) return;
        weighBins(spectrumWork, planar ? to : fftChannel[0], planar ? to + kPlaneFloats : fftChannel[1],
                  0, H + 1, [&](int k) { return k < limit ? table[k] : 1.0f; });
        inverse(to, planar);
    };
    // The tilt's gain rises by a step a bin from the tilt frequency up.
    const int tiltFrom = std::max(i0 + 1, 0);
    if (T || P) buildTiltTables(tiltFrom, H, t, frac);
    auto tilt = [&](float* to, const float* table, bool planar) {
        if (!transforms) return;
        weighBins(spectrumWork, planar ? to : fftChannel[0], planar ? to + kPlaneFloats : fftChannel[1],
                  tiltFrom, H + 1, [&](int k) { return table[k]; });
        inverse(to, planar);
    };

    if (L || T) fftForwardStereo(spectrumWork, order, input);
    if (L) shelve(L, shelfTableHalf, false);
    if (T) tilt(T, tiltTableHalf, false);

    const float r = S.speedLevelRef * (S.useChainSpeedFactor ? speedLevelRefFactor : 1.0f) *
                    V.inputGain;
    for (int i = 4; i < 7; ++i) {
        configureEngine(*agc[i], 1, V.targetLevel, S.levelWeight, r);
        agc[i]->speedFactor = 1.0f;
    }
    for (int i = 5; i < 7; ++i) {
        agc[i]->ratioDecay = 1.0f;
        agc[i]->usePreviousRatio = 0;
        agc[i]->limitToStored = 0;
    }
    agc[4]->process(work, block, input, input, O, n, false, 0.0f);
    if (T) agc[5]->process(work, block, T, input, T, n, false, 0.0f);
    if (L) agc[6]->process(work, block, L, input, L, n, false, 0.0f);

    // The engines only read the input, so when the reference is the input
    // (as the chain hands it) its spectrum is still in the work area.
    if ((M || P) && reference != input) fftForwardStereo(spectrumWork, order, reference);
    if (M) shelve(M, shelfTableFull, true);
    if (P) tilt(P, tiltTableFull, true);

    for (float& g : dynamicEqGain) g = Agc::repairedGain(g);
    float gTilt[2] = {dynamicEqGain[0], dynamicEqGain[1]};
    float gShelf[2] = {dynamicEqGain[2], dynamicEqGain[3]};
    const float speedRatio = 44100.0f / rate * S.speedA[1];
    const float kTilt = 1.0f + speedRatio * forms.balanceRise[0];
    const float kShelf = 1.0f + speedRatio * forms.balanceRise[1];
    float peakTilt[2] = {0.0f, 0.0f}, peakShelf[2] = {0.0f, 0.0f};
    // The gains carry from frame n − q; without an overlap that is the end of
    // the block, where the loop would never reach it.
    const int commit = q > 0 && q <= n ? n - q : n;
    auto store = [&] {
        if (T) {
            dynamicEqGain[0] = gTilt[0];
            dynamicEqGain[1] = gTilt[1];
        }
        if (L) {
            dynamicEqGain[2] = gShelf[0];
            dynamicEqGain[3] = gShelf[1];
        }
    };
    if (vectorPaths()) {
        // Both lanes in one vector: tilt left, right, shelf left, right.
        using Four = lanes::Lanes4;
        const auto lanePairs = [](float low, float high) {
            return Four::fromLanes([&](int j) { return j < 2 ? low : high; });
        };
        const BalanceLanes<Four> balance{lanePairs(kTilt, kShelf),
                                         lanePairs(forms.balanceOffset[0], forms.balanceOffset[1]),
                                         lanePairs(forms.balanceMax[0], forms.balanceMax[1])};
        Four::V gains = Four::fromLanes([&](int j) { return j < 2 ? gTilt[j] : gShelf[j - 2]; });
        Four::V peaks = Four::zero();
        const bool offset = forms.balanceOffset[0] != 0.0f || forms.balanceOffset[1] != 0.0f;
        const auto frames = [&](int begin, int end) {
            const BalanceBuffers b{O, T, L, P, M, reference, output};
            if (T && L) {
                if (offset)
                    balanceFrames<Four, true, true, true>(b, begin, end, balance, gains, peaks);
                else
                    balanceFrames<Four, true, true, false>(b, begin, end, balance, gains, peaks);
            } else if (T) {
                if (offset)
                    balanceFrames<Four, true, false, true>(b, begin, end, balance, gains, peaks);
                else
                    balanceFrames<Four, true, false, false>(b, begin, end, balance, gains, peaks);
            } else if (L) {
                if (offset)
                    balanceFrames<Four, false, true, true>(b, begin, end, balance, gains, peaks);
                else
                    balanceFrames<Four, false, true, false>(b, begin, end, balance, gains, peaks);
            } else {
                balanceFrames<Four, false, false, false>(b, begin, end, balance, gains, peaks);
            }
            splitLanes<Four>(gains, gTilt, gShelf);
        };
        frames(0, std::min(commit, n));
        if (commit < n) {
            store();
            frames(commit, n);
        }
        splitLanes<Four>(peaks, peakTilt, peakShelf);
    } else
    for (int i = 0; i < n; ++i) {
        if (i == commit) store();
        for (int c = 0; c < 2; ++c) {
            const int x = 2 * i + c;
            const float o = std::fabs(O[x]);
            if (o > 1.0f) {
                // One reciprocal per sample: the gain's own term no longer
                // waits on a division.
                const float inv = 1.0f / o;
                if (T) {
                    const float w =
                        std::min(std::fabs(T[x]) * inv + gTilt[c] * inv - forms.balanceOffset[0],
                                 forms.balanceMax[0]);
                    gTilt[c] = std::min(gTilt[c] * kTilt, std::max(1.0f, w));
                }
                if (L) {
                    const float w =
                        std::min(std::fabs(L[x]) * inv + gShelf[c] * inv - forms.balanceOffset[1],
                                 forms.balanceMax[1]);
                    gShelf[c] = std::min(gShelf[c] * kShelf, std::max(1.0f, w));
                }
            }
            float y = reference[x];
            if (P) y += (gTilt[c] - 1.0f) * P[c * kPlaneFloats + i];
            if (M) y += (gShelf[c] - 1.0f) * M[c * kPlaneFloats + i];
            output[x] = y;
            peakTilt[c] = std::max(peakTilt[c], gTilt[c]);
            peakShelf[c] = std::max(peakShelf[c], gShelf[c]);
        }
    }
    if (commit >= n) store();
    for (int c = 0; c < 2; ++c) {
        tiltGainPeak[c] = tiltGainPeak[c + 2] = T ? peakTilt[c] : 0.0f;
        shelfGainPeak[c] = shelfGainPeak[c + 2] = L ? peakShelf[c] : 0.0f;
    }
    float* order5[5] = {P, M, L, T, O};
    releaseAll(block.pool, order5);
}
