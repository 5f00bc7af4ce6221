/*
 * Clips a stereo block as the FM multiplex and lowers it where its simulated RF spectrum exceeds a
 * mask. Both paths go through padded FFTs: upsample4 raises the channels to 4x, Mpx builds the
 * composite, and the result is either clipped, decoded and brought back by downsample4, or
 * measured at 16x and turned into a gain. Split passes write their arguments into the job record,
 * which runJob or the owner's own thread then executes on part 2. The halves stay apart because
 * each part has its own lane of spectra, its own FFT work area and its own range of the shared 4x
 * buffers. Allocation happens in the constructor, and process checks ready() before it touches any
 * area.
 */
#include "dsp/Clip2Ch.h"

#include "dsp/Assertion.h"
#include "dsp/Clip1Ch.h"
#include "dsp/Mpx.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Rf.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Has to be defined before LaneLoops.h is included, which builds the named loops once per vector
// width; clipOversampledGroups picks among the results in base and wide.
#define LANES_LOOPS_HEADER "dsp/Clip2ChLoops.h"
#include "dsp/LaneLoops.h"

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
// The ring length is a power of two, so the mask also wraps negative positions: -512 becomes
// 65024.
constexpr int kRingMask = Clip2Ch::kRingFloats - 1;
/// Floats of a spectrum area at 16x of the largest block, with slack.
constexpr int kWideSpectrumFloats = 16 * Clip2Ch::kMaxLength + 64;
// gainStage reads length - 48 envelope values, at most 4048, so this leaves room beyond them.
constexpr int kEnvelopeFloats = 4112;

// Returns zeroed memory, or null after a message on stderr. It does not throw, so callers go on
// and ready() finds the gap later.
float* allocateFloats(std::size_t count) {
    auto* p = static_cast<float*>(platform::alignedAllocZeroed(count * sizeof(float)));
    if (!p) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                     static_cast<int>(count * sizeof(float)));
    }
    return p;
}

// Smallest order whose power of two is at least n: 2048 gives 11, 2049 gives 12, and 1 or less
// gives 0.
int orderOf(int n) {
    int order = 0;
    while ((1 << order) < n) {
        ++order;
    }
    return order;
}

/// max(x, 1)^(1/4) over `count` values: two square roots, each an
/// approximate reciprocal square root refined by one Newton step.
void fourthRootFloorOne(int count, const float* in, float* out) {
    // Multiplies x by its refined reciprocal root, so 16 gives 4 and then 2 on the second call. An
    // input of 1 comes out as exactly 1, which gainStage relies on when it skips samples that need
    // no gain.
    auto root = [](float x) {
        if (x <= 0.0f) {
            return 0.0f;
        }
        const float r = 1.0f / std::sqrt(x);
        return x * r * (3.0f - x * r * r) * 0.5f;
    };
    for (int i = 0; i < count; ++i) {
        out[i] = root(root(std::max(in[i], 1.0f)));
    }
}

} // namespace

// Counts the transform under its lane, so the two threads write different counters. The caller
// must have checked that a spec exists for the order.
void Clip2Ch::forward(int order, const float* in, float* out, float* work, int lane) {
    platform::fftForward(platform::fftSpec(order), in, out, work);
    ++transforms[lane][order];
}

void Clip2Ch::inverse(int order, const float* in, float* out, float* work, int lane) {
    platform::fftInverse(platform::fftSpec(order), in, out, work);
    ++transforms[lane][order];
}

// Zeroes the floats first to last, both inclusive, unless the same range was the last one cleared
// in this area. The shortcut holds only while nothing else writes that range between calls, so new
// code that uses these spectra must stay below it or reset the stored range.
void Clip2Ch::PaddedSpectrum::clear(int first, int last, bool wholeBlock) {
    if (first == from && last == to && wholeBlock == whole) {
        return;
    }
    from = first;
    to = last;
    whole = wholeBlock;
    if (last >= first) {
        std::memset(data + first, 0, sizeof(float) * static_cast<std::size_t>(last - first + 1));
    }
}

// A failed allocation leaves a null pointer instead of ending construction, so the object always
// exists but may not be ready.
Clip2Ch::Clip2Ch(const Clip2ChSettings* settings) : fmSettings(settings) {
    const std::size_t work = platform::fftWorkSize();
    ownWork_[0] = allocateFloats(work);
    ownWork_[1] = allocateFloats(work);
    try {
        // Rf is handed both work areas, which is why they are allocated before it and freed after
        // it.
        rf = new Rf(nullptr, ownWork_[0], ownWork_[1]);
    } catch (const std::bad_alloc&) {
        rf = nullptr;
    }
    if (!rf) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                     static_cast<int>(sizeof(Rf)));
    }
    over4Left = allocateFloats(kOver4Floats);
    over4Right = allocateFloats(kOver4Floats);
    over16Composite = allocateFloats(kWideSpectrumFloats);
    clipResidual = allocateFloats(kWideSpectrumFloats);
    compositeRing = allocateFloats(kRingFloats);
    maskState = allocateFloats(kRingFloats);
    reductionEnvelope = allocateFloats(kEnvelopeFloats);
    smoothed_ = allocateFloats(kMaxLength);
    workA = allocateFloats(kWorkFloats);
    workB = allocateFloats(kWorkFloats);
    for (int lane = 0; lane < 2; ++lane) {
        for (int c = 0; c < 2; ++c) {
            upSpectrum_[lane][c].data = allocateFloats(kOver4Floats);
            downSpectrum_[lane][c].data = allocateFloats(kOver4Floats);
            compositeSpectrum_[lane][c].data = allocateFloats(kWideSpectrumFloats);
        }
    }
    maskSpectrum_.data = allocateFloats(kWideSpectrumFloats);
    for (int lane = 0; lane < 2; ++lane) {
        truncSpectrum_[lane] = allocateFloats(kWideSpectrumFloats);
        lightRf_[lane] = allocateFloats(16 * kMaxLength + 256);
        lightSegment_[lane] = allocateFloats(136);
    }
    // Holds either both channels' second halves (splitAcrossHelper) or one whole channel
    // (rightOnHelper), so a full block length is enough.
    halfKeep_ = allocateFloats(kMaxLength + 64);
    ownReference_ = allocateFloats(2 * kPlane);
    passInputCopy = allocateFloats(2 * kPlane);
    reductionEnvelopes = allocateFloats(2 * kEnvelopeSlots);
    // The step times 4096 is 2π, so the table covers one full period of the sine.
    for (int k = 0; k < 4096; ++k) {
        lightSine_[k] = std::sin(static_cast<float>(k) * 0.0015339808f);
    }
    // Starts each pair with bounds of -2 and 2, which stand until buildSlewTable writes its own.
    for (int i = 0; i < kSlewPairs; ++i) {
        slewTable[2 * i] = -2.0f;
        slewTable[2 * i + 1] = 2.0f;
    }
    std::fill(std::begin(passFactors), std::end(passFactors), 1.0f);
    if (maskState) {
        // The composite path scales the simulated deviation by 1 until a
        // mask curve is given.
        std::fill(maskState, maskState + kRingFloats, 1.0f);
    }
    // Inside a constructor this runs Clip2Ch's own reset, even when a derived class overrides it.
    reset();
}

Clip2Ch::~Clip2Ch() {
    delete rf;
    rf = nullptr;
    // This list and the loop below must name every area the constructor allocates; a new buffer
    // needs an entry here and in ready().
    for (float* p : {over4Left, over4Right, over16Composite, clipResidual, compositeRing,
                     maskState, reductionEnvelope, smoothed_, workA, workB, maskSpectrum_.data,
                     ownWork_[0], ownWork_[1], halfKeep_, ownReference_, passInputCopy,
                     reductionEnvelopes, truncSpectrum_[0],
                     truncSpectrum_[1], lightRf_[0], lightRf_[1], lightSegment_[0],
                     lightSegment_[1]}) {
        platform::alignedFree(p);
    }
    for (int lane = 0; lane < 2; ++lane) {
        for (int c = 0; c < 2; ++c) {
            platform::alignedFree(upSpectrum_[lane][c].data);
            platform::alignedFree(downSpectrum_[lane][c].data);
            platform::alignedFree(compositeSpectrum_[lane][c].data);
        }
    }
}

// Changes only the fields listed. The work areas, the composite ring with its position, and the
// counts of skipped blocks and lost halves carry on.
void Clip2Ch::reset() {
    Audio::reset();
    useHelperThread = false;
    partialClip = false;
    rfMaskOn = true;
    rfMaskPasses = 4;
    qualityLevel = 0;
    // No pass count equals -1, so the next run has to rebuild the factor table.
    passFactorsKey = -1;
    compositeStereoFlag = true;
    compositeDrive = 1.0f;
    replaceDc = false;
    compositeOn = true;
    lowBandOn = false;
    lowBandPassHz = 0.0f;
    lowBandStopHz = 59.0f;
    lowBandDrive = 0.1f;
    lowBandPasses = 1;
    lowBand2On = false;
    lowBand2PassHz = 100.0f;
    lowBand2StopHz = 300.0f;
    lowBand2Drive = 0.89f;
    lowBand2Passes = 1;
    bassSplitHz = 150.0f;
    bassSplitEndHz = 250.0f;
    passCountBase = 2;
    thirdIteration = false;
    finalDrive = 2.0f;
    safety16x = false;
    runChannelAnalysis = true;
    highBandStageOn = true;
    mainPasses = 4;
    highClipPasses = 3;
    midPasses = 3;
    midAdaptive = false;
    qualityIterations = 3;
    qualityStart = 2;
    qualityEnd = 2;
    prePassBassEdge = 80.0f;
    balanceScale = 4.0f;
    bassSplitMode = false;
    bassGain = 1.0f;
    bassClip = 0.0f;
    bassCutHz = 0.0f;
    midGain = 1.0f;
}

// Tells whether every allocation of the constructor succeeded. process asks on each block, which
// costs only pointer tests.
bool Clip2Ch::ready() const {
    bool ok = rf && over4Left && over4Right && over16Composite && clipResidual && compositeRing &&
              maskState && reductionEnvelope && smoothed_ && workA && workB &&
              maskSpectrum_.data && ownWork_[0] && ownWork_[1] && halfKeep_ && ownReference_ &&
              passInputCopy &&
              reductionEnvelopes && truncSpectrum_[0] && truncSpectrum_[1] && lightRf_[0] &&
              lightRf_[1] && lightSegment_[0] && lightSegment_[1];
    for (int lane = 0; lane < 2; ++lane) {
        for (int c = 0; c < 2; ++c) {
            ok = ok && upSpectrum_[lane][c].data && downSpectrum_[lane][c].data &&
                 compositeSpectrum_[lane][c].data;
        }
    }
    return ok;
}

// Maps a part to its samples, transform length, lane and work area. For a block of 4096, part 1 is
// [0, 2048) and part 2 is [2048, 4096), each with 2048-point transforms.
Clip2Ch::PartRange Clip2Ch::partRange(int part) const {
    const int n = fftSize;
    switch (part) {
    case 1:
        return {0, n / 2, n / 2, 0, fftWork};
    case 2:
        // Part 2 may run while part 1 uses fftWork, so it needs another area; jobFftWork must not
        // equal fftWork whenever a job is handed out.
        return {n / 2, n, n / 2, 1, jobFftWork ? jobFftWork : ownWork_[1]};
    case 3:
        return {0, n, n, 0, jobFftWork ? jobFftWork : ownWork_[1]};
    default:
        return {0, n, n, 0, fftWork};
    }
}

// ---------------------------------------------------------------------------
// Oversampling

void Clip2Ch::upsample4(int part, const float* left, const float* right, float* outLeft,
                        float* outRight) {
    const PartRange r = partRange(part);
    const int m = r.length;
    const int order = orderOf(m);
    // Without a spec for both sizes the outputs keep their old content.
    if (!platform::fftSpec(order) || !platform::fftSpec(order + 2)) {
        return;
    }
    const float* in[2] = {left, right};
    float* out[2] = {outLeft, outRight};
    for (int c = 0; c < 2; ++c) {
        if (!in[c] || !out[c]) {
            continue;
        }
        PaddedSpectrum& s = upSpectrum_[r.lane][c];
        forward(order, in[c] + r.first, s.data, r.work, r.lane);
        // m real samples give m + 2 spectrum floats, and the inverse at four times the length
        // reads 4m + 2. For m = 2048 the floats 2050 to 8193 are therefore zeroed, which is what
        // interpolates the signal.
        s.clear(m + 2, 4 * m + 1, part == 3);
        inverse(order + 2, s.data, out[c] + 4 * r.first, r.work, r.lane);
    }
}

void Clip2Ch::upsampleComposite(int part, const float* in, float* out, int factor, int slot) {
    const PartRange r = partRange(part);
    const int m = r.length;
    const int from = orderOf(4 * m), to = orderOf(m * factor);
    if (!platform::fftSpec(from) || !platform::fftSpec(to) || (factor != 8 && factor != 16)) {
        return;
    }
    // Each slot remembers its own cleared range, so callers that alternate between two factors can
    // keep the shortcut by giving each its own slot.
    PaddedSpectrum& s = compositeSpectrum_[r.lane][slot & 1];
    forward(from, in + 4 * r.first, s.data, r.work, r.lane);
    // The input is already at 4x, so its spectrum fills 4m + 2 floats and the zeros begin there:
    // for m = 2048 and factor 8, floats 8194 to 16385.
    s.clear(4 * m + 2, m * factor + 1, part == 3);
    inverse(to, s.data, out + factor * r.first, r.work, r.lane);
}

void Clip2Ch::downsample4(int part, const ChannelPair& pair, float* outLeft, float* outRight,
                          bool spectrumOut) {
    const PartRange r = partRange(part);
    const int m = r.length;
    const int order = orderOf(m);
    if (!platform::fftSpec(order) || !platform::fftSpec(order + 2)) {
        return;
    }
    const float rate = std::max(sampleRate, 1.0f);
    // Rounding down to an even bin lets the half-length parts halve the edges exactly, so all
    // parts filter at the same frequencies. With 4096 points at 48 kHz the edges are bins 1492 and
    // 1594, or 746 and 797 for a half.
    int k1 = static_cast<int>(std::floor(17500.0f * fftSize / rate)) & ~1;
    int k2 = static_cast<int>(std::floor(18700.0f * fftSize / rate)) & ~1;
    if (part == 1 || part == 2) {
        k1 /= 2;
        k2 /= 2;
    }
    // At low sample rates the edges can lie above the last bin, and the clamp then turns the ramp
    // into a shorter one or none.
    k1 = std::clamp(k1, 0, m / 2);
    k2 = std::clamp(k2, k1, m / 2);
    // Setting the lowest bit keeps the divisor above zero when both edges coincide. For bins 1492
    // and 1594 it is 205, so the weights fall from 204/205 to 1/205.
    const float ramp = 1.0f / static_cast<float>((2 * (k2 - k1)) | 1);
    const float* in[2] = {pair.left, pair.right};
    float* out[2] = {outLeft, outRight};
    for (int c = 0; c < 2; ++c) {
        if (!in[c] || !out[c]) {
            continue;
        }
        float* s = downSpectrum_[r.lane][c].data;
        forward(order + 2, in[c] + 4 * r.first, s, r.work, r.lane);
        for (int i = 2 * k1; i < 2 * k2; ++i) {
            s[i] *= static_cast<float>(2 * k2 - i) * ramp;
        }
        // Stops at float m + 1, the last one an inverse of length m reads; the rest of the 4x
        // spectrum can stay as it is.
        for (int i = 2 * k2; i <= m + 1; ++i) {
            s[i] = 0.0f;
        }
        if (spectrumOut) {
            // Laid out for the whole block: the count comes from fftSize and the copy goes to the
            // start of the output. The float left out is the imaginary part of the last bin, which
            // is zero for a real signal.
            std::memcpy(out[c], s, sizeof(float) * static_cast<std::size_t>(fftSize + 1));
        } else {
            inverse(order, s, out[c] + r.first, r.work, r.lane);
        }
    }
}

void Clip2Ch::bandpassPair(const float* const source[2], float* const dest[2], float f1,
                           float f2, float f3, float f4) {
    const int n = fftSize;
    const float rate = std::max(sampleRate, 1.0f);
    auto bin = [&](float f) {
        if (f < 0.0f) {
            return n / 2;
        }
        return std::min(static_cast<int>(std::floor(n * f / rate)), n / 2);
    };
    // Each edge is raised to at least the one before it, so the five loops below cover every bin
    // once even when the frequencies are given out of order.
    const int b1 = bin(f1), b2 = std::max(bin(f2), b1), b3 = std::max(bin(f3), b2),
              b4 = std::max(bin(f4), b3);
    const bool transform = platform::fftSpec(fftOrder) != nullptr;
    for (int c = 0; c < 2; ++c) {
        const float* s = source[c];
        float* d = dest[c];
        if (!s || !d) {
            continue;
        }
        for (int k = 0; k < b1; ++k) {
            d[2 * k] = d[2 * k + 1] = 0.0f;
        }
        // The extra 1 avoids a division by zero for an empty ramp. With b1 = 10 and b2 = 14 the
        // weights are 0, 0.2, 0.4 and 0.6, and bin 14 has full weight.
        const float up = 1.0f / static_cast<float>(b2 - b1 + 1);
        float g = 0.0f;
        for (int k = b1; k < b2; ++k, g += up) {
            d[2 * k] = s[2 * k] * g;
            d[2 * k + 1] = s[2 * k + 1] * g;
        }
        for (int k = b2; k < b3; ++k) {
            d[2 * k] = s[2 * k];
            d[2 * k + 1] = s[2 * k + 1];
        }
        const float down = 1.0f / static_cast<float>(b4 - b3 + 1);
        g = 1.0f;
        for (int k = b3; k < b4; ++k, g -= down) {
            d[2 * k] = s[2 * k] * g;
            d[2 * k + 1] = s[2 * k + 1] * g;
        }
        // Includes bin n/2, so the highest bin is always zeroed, even when a negative f4 asks for
        // half the rate.
        for (int k = b4; k <= n / 2; ++k) {
            d[2 * k] = d[2 * k + 1] = 0.0f;
        }
        if (transform) {
            platform::fftInverseInPlace(platform::fftSpec(fftOrder), d, fftWork);
            // Counted on lane 0 and run in fftWork, so this belongs to the owner's thread.
            ++transforms[0][fftOrder];
        }
    }
}

// ---------------------------------------------------------------------------
// Clip laws

void Clip2Ch::clipOversampled(int factor, int part, float* signal, const float* thresholds,
                              int mode, float drive, float ratio, float partialRatio) {
    const PartRange r = partRange(part);
    if (!signal || !thresholds) {
        return;
    }
    // The residual is written at the same positions as the signal, so two parts running together
    // do not overlap there either.
    clipOversampledGroups(signal, clipResidual, thresholds, r.first, r.end, factor, partialClip,
                          mode, drive, ratio, partialRatio);
}

// The lane count must divide the factor, since a group shares one threshold. A factor of 4 takes
// the four-lane form even where the AVX2 paths run, while 8 and 16 take eight lanes there.
void clipOversampledGroups(float* signal, float* clipResidual, const float* thresholds, int first,
                           int end, int factor, bool partialClip, int mode, float drive,
                           float ratio, float partialRatio) {
    // One width for the whole range: a group is 4, 8 or 16 samples (the
    // plain path takes any).
    const auto run = avx2Paths() && factor % 8 == 0     ? wide::clipGroupsLanes<Lanes8>
                     : vectorPaths() && factor % 4 == 0 ? base::clipGroupsLanes<Lanes4>
                                                        : base::clipGroupsLanes<Lanes1>;
    run(signal, clipResidual, thresholds, first, end, factor, partialClip, mode, drive, ratio,
        partialRatio);
}

// Takes its arguments from the job record, so it does the same work on either thread. It reads and
// writes only its own half of the channels and of the 4x buffers, which lets both parts work in
// place at once.
void Clip2Ch::clip4xPart(int part) {
    const PartRange r = partRange(part);
    float* l = jobChannels.left;
    float* rt = jobChannels.right;
    if (!l || !rt || !mpx) {
        return;
    }
    upsample4(part, l, rt, over4Left, over4Right);
    mpx->generate(part, over4Left, over4Right, fftSize, 4, jobKeepQuadrature);
    clipOversampled(4, part, over4Left, jobThresholds, static_cast<int>(jobMode), jobDrive * 0.5f,
                    jobRatio, jobRatio2);
    const float limit = fmSettings ? fmSettings->quadratureLimit : 0.1f;
    mpx->decode(part, over4Left, over4Right, fftSize, 4, jobKeepQuadrature, false, limit);
    downsample4(part, ChannelPair{over4Left, over4Right}, l, rt, false);
    (void)r;
}

void Clip2Ch::clipComposite4xPass(const ChannelPair& channels, const float* thresholds, int mode,
                                  float drive, float ratio, float ratio2, bool keepQuadrature) {
    // The whole record must be written before postJob, because the helper may start at once. The
    // serial paths below read the same record.
    jobCode = kJobClip4x;
    jobChannels = channels;
    jobThresholds = thresholds;
    jobMode = static_cast<std::uint32_t>(mode);
    jobDrive = drive;
    jobRatio = ratio;
    jobRatio2 = ratio2;
    jobKeepQuadrature = keepQuadrature;
    if (!fftWork) {
        fftWork = ownWork_[0];
    }
    const int half = fftSize / 2;
    if (!useHelperThread || !helperSlot) {
        clip4xPart(1);
        clip4xPart(2);
        return;
    }
    // The second half's input, kept (before the helper can start on it) in
    // case the helper does not answer.
    std::memcpy(workB, channels.left + half, sizeof(float) * static_cast<std::size_t>(half));
    std::memcpy(workB + kPlane, channels.right + half,
                sizeof(float) * static_cast<std::size_t>(half));
    // False means nothing was handed out, so both halves can run here without clashing with the
    // helper.
    if (!postJob()) {
        clip4xPart(1);
        clip4xPart(2);
        return;
    }
    clip4xPart(1);
    // The helper may have left its half partly written, so the kept input goes back. The first
    // half stays clipped, the second passes unclipped, and the loss is counted.
    if (!awaitJob()) {
        lostHalves_.fetch_add(1, std::memory_order_relaxed);
        std::memcpy(channels.left + half, workB, sizeof(float) * static_cast<std::size_t>(half));
        std::memcpy(channels.right + half, workB + kPlane,
                    sizeof(float) * static_cast<std::size_t>(half));
    }
}

// The exchange clears the flag as it reads it, so one opening of the relay is served once and
// later calls go by the job code.
void Clip2Ch::runJob() {
    // The relay's job is told by its flag: by the time the helper starts on
    // it, the record may already hold the relay's first job.
    if (relay_.starting.exchange(false))
        serveRelay();
    else
        runJobCode(jobCode);
}

// Runs the second share of a split job: part 2 or the right channel. The owner's thread also calls
// it when the helper cannot take the job, so no case may assume which thread it is on. Codes
// without a case, such as the threshold curve's, do nothing.
void Clip2Ch::runJobCode(std::uint32_t code) {
    const ChannelPair& c = jobChannels;
    switch (code) {
    case kJobComposite4x:
        clipComposite4x(2, c.left, c.right, jobThresholds, jobKeepQuadrature, jobDrive);
        return;
    case kJobComposite16x:
        // This job takes its thresholds from the engine's settings and not from jobThresholds,
        // preferring the curve made for split halves.
        clipComposite16x(2, c.left, c.right, compositeThresholds ? compositeThresholds
                                                                 : channelThresholds,
                         jobKeepQuadrature, jobDrive);
        return;
    case kJobClip4x:
        clip4xPart(2);
        return;
    case kJobComposite8x:
        compositePass8x(2, false, c.left, c.right, jobThresholds, static_cast<int>(jobMode),
                        jobKeepQuadrature, jobStopAfterDecode, jobDrive, jobRatio, jobRatio2);
        return;
    case kJobMaskPass:
        rfMaskPass(2, false, c, jobThresholds, static_cast<int>(jobMode), jobPass, jobInts[2],
                   jobMeasureA, jobMeasureB, jobKeepQuadrature, jobStopAfterDecode, jobDrive,
                   jobRatio, jobRatio2);
        return;
    case kJobSpectralLimit:
        spectralLimitRight();
        return;
    case kJobAnalysis:
        runAnalysisJob();
        return;
    case kJobSpectralStep:
        runSpectralStepJob();
        return;
    case kJobBassStep:
        if (engineRight && jobBassArgs.signal)
            bassStep(workB, 1, jobBassArgs.signal, jobBassArgs.lowPart, jobBassArgs.iterations,
                     jobBassArgs.highA, jobBassArgs.highB);
        return;
    case kJobIterationStep:
        // The weight is passed by reference into the job record, so what the energy check sets
        // there can be read by the poster after the answer.
        iterationStep(jobIterationArgs.step, 1, jobIterationArgs.iteration,
                      jobIterationArgs.weight, 1);
        return;
    case kJobPrePassRestore:
        restoreChannel(1, jobRestoreArgs, 1);
        return;
    case kJobHighBand:
        if (engineRight)
            shapeHighBand(arrays.highPart.right, engineRight->mixWork, *engineRight, jobByte);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// The RF-mask gain stage

void Clip2Ch::process(const OverlapFrame& frame, FftBuffers& fft, chain::HelperJobs& jobs,
                      float* planes, ::Mpx* generator, bool keepQuadrature, int channels) {
    mpx = generator;
    helperSlot = &jobs;
    const int order = frame.order;
    const int length = frame.length;
    // The limits protect later arithmetic. At 128 samples the 4x frame has 512, just enough for
    // the fade in gainStage, and the envelope keeps 80 values. Order 12 makes the 16x block 65536
    // floats, which still fits the wide areas.
    if (!planes || !mpx || !ready() || order < 7 || order > kMaxOrder || length < 128 ||
        length > (1 << order) || channels < 1 || channels > 2 || frame.overlap < 0 ||
        frame.overlap > length) {
        // Reported once; every such block passes unchanged and is counted.
        if (skipped_.fetch_add(1, std::memory_order_relaxed) == 0) {
            reportAssertion("Clip2Ch::process: frame of order 7..12, 128 samples or more");
        }
        return;
    }
    bindFftBuffers(fft);
    // Sets fftSize, which the Rf fields below are computed from, so it must come first.
    setFftGeometry(order);
    sampleRate = frame.sampleRate;
    rf->sampleRate = 4.0f * sampleRate;
    // The geometry is set again only when the order changes. For 4096 points the hop becomes 3072
    // and the modulated length 16384.
    if (rf->fftOrder != order) {
        rf->setFftGeometry(order);
        rf->analysisHop = 3 * fftSize / 4;
        rf->modulatedLength = 4 * fftSize;
    }
    // Done once, on the first block or after the flag is raised again; the composite ring itself
    // is not cleared.
    if (compositeRingReset) {
        compositeRingReset = false;
        std::fill(maskState, maskState + kRingFloats, 1.0f);
    }
    if (!fftWork) {
        fftWork = ownWork_[0];
    }
    // Part 3 takes its work area from jobFftWork, so the whole-block calls share fftWork. This is
    // possible only because no helper job is posted here, and the field is cleared afterwards so
    // that part 2 gets its own area again.
    jobFftWork = fftWork;
    gainStage(frame, planes, keepQuadrature, channels);
    jobFftWork = nullptr;
}

void Clip2Ch::gainStage(const OverlapFrame& frame, float* planes, bool keepQuadrature,
                        int channels) {
    const int n = fftSize;
    const int length = frame.length;
    const float* v = frame.windowSetEntry(0);
    const float* w = frame.windowSetEntry(1);
    if (!v || !w) {
        v = w = unitWindow();
    }
    // In mono both pointers name the same samples, and the multiplex is built from two equal
    // channels.
    float* left = planes;
    float* right = channels > 1 ? planes + kPlane : planes;

    // The block's multiplex at 4x.
    upsample4(3, left, right, over4Left, over4Right);
    mpx->generate(3, over4Left, over4Right, n, 4, keepQuadrature);

    // Overlap-add the windowed multiplex into the ring.
    const int f = 4 * length;
    // The first a samples are added to the tail of earlier blocks. A wide overlap extends that
    // zone: with 16384 samples at 4x and an overlap of 4096, a becomes 12288.
    int a = 4 * frame.overlap;
    if (frame.wideOverlap) {
        a = std::max(a, f - a);
    }
    const int start = compositeRingPos;
    for (int i = 0; i < f; ++i) {
        const float x = over4Left[i] * w[i / 4];
        float& slot = compositeRing[(start + i) & kRingMask];
        // Beyond the overlap the slot still holds data from the ring's previous lap, so it is
        // overwritten and not added to.
        slot = i < a ? slot + x : x;
    }
    compositeRingPos = (start + 4 * static_cast<int>(frame.hop)) & kRingMask;

    // The frame: its last 512 samples fade into the ring samples before its
    // start, so that it wraps without a jump.
    float* composite = clipResidual;
    // The frame is copied out so that the fade below leaves the ring's overlap-add untouched for
    // the next block. clipResidual is free as scratch, since this stage does not clip.
    for (int i = 0; i < f; ++i) {
        composite[i] = compositeRing[(start + i) & kRingMask];
    }
    for (int i = 0; i < 512; ++i) {
        // t runs from -1 to -1/512, so the frame's own sample has full weight at first and 1/512
        // at the end. The last sample thus nearly equals the one just before the frame's start.
        const float t = static_cast<float>(i - 512) / 512.0f;
        float& x = composite[f - 512 + i];
        x = (1.0f + t) * compositeRing[(start - 512 + i) & kRingMask] - t * x;
    }
    // A frame shorter than the transform is padded with silence up to 4n.
    std::fill(composite + f, composite + 4 * n, 0.0f);

    // 16x, measured against the mask.
    if (!platform::fftSpec(fftOrder + 2) || !platform::fftSpec(fftOrder + 4)) {
        // The channels stay unchanged, but the ring has already taken this block and moved on, so
        // the next one still overlaps in the right place.
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    forward(fftOrder + 2, composite, maskSpectrum_.data, fftWork, 0);
    maskSpectrum_.clear(4 * n + 2, 16 * n + 1, true);
    inverse(fftOrder + 4, maskSpectrum_.data, over16Composite, fftWork, 0);

    const Clip2ChSettings defaults;
    const Clip2ChSettings& s = fmSettings ? *fmSettings : defaults;
    rf->maskLevel = s.maskFarLimit;
    // The byte is read as signed: a stored 254 counts as -2 and raises the offset by 2.
    rf->maskOffset = s.maskLevel - static_cast<float>(static_cast<std::int8_t>(s.maskLightMode));
    rf->measureMaskExcess(3, maskState, over16Composite, reductionEnvelope, -100, true, 0, 1.0f,
                          1.0f);

    // Excess to a smooth gain: fourth root, linear release both ways.
    const int m = length - 48;
    float* r = smoothed_;
    fourthRootFloorOne(m, reductionEnvelope, r);
    // The two sweeps give an envelope that never lies below the measured one and changes by at
    // most about 0.00005 per sample when it falls away from a peak on either side. A lone peak of
    // 1.01 fades to 1 over 200 samples before and after it.
    float g = 1.0f;
    for (int i = 0; i < m; ++i) {
        g = std::max(g - 0.00005f, r[i]);
        r[i] = g;
    }
    for (int i = m - 1; i >= 0; --i) {
        g = std::max(g - 0.00005f, r[i]);
        r[i] = g;
    }
    for (int i = 0; i < n; ++i) {
        // Samples past the end of the envelope, at least the last 48 of the frame, hold its last
        // value.
        const float ri = r[std::min(i, m - 1)];
        // An exact 1 means no excess, so the sample stays bit for bit as it was and the power is
        // saved.
        if (ri == 1.0f) {
            continue;
        }
        const float wv = w[i] * v[i];
        // Where the windows weigh a sample less, its exponent grows to make up for it, up to 50,
        // which also avoids a division by zero. For an envelope of 1.01 the gain is 0.990 at
        // weight 1, 0.980 at 0.5 and about 0.61 at 0.02 or below.
        const float e = wv > 0.02f ? std::min(1.0f / wv, 50.0f) : 50.0f;
        const float gain = std::pow(ri, -e);
        left[i] *= gain;
        // In mono right is the same array as left, so without this test the gain would be applied
        // twice.
        if (channels > 1) {
            right[i] *= gain;
        }
    }
}
