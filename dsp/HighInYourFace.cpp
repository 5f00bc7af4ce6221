// The driver of the highs engine: geometry, caches, shape collection, the
// scratch buffers and the hand-off of channel 1 to the helper thread.

#include "dsp/HighInYourFace.h"

#include "dsp/FftBuffers.h"
#include "dsp/FrameHelpers.h"
#include "dsp/HelperJobs.h"
#include "dsp/OrderSlots.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/WindowMakers.h"
#include "platform/Fft.h"
#include "platform/Lanes.h"
#include "platform/Spin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

/// The processor's reciprocal square root estimate (about 12 bits).
float approximateRsqrt(float x) {
    return lanes::Lanes1::rootReciprocalEstimate(x);
}

/// How long the calling thread of a parallel call looks for the end of the
/// helper's part at most before it sleeps on the helper's answer, and then
/// for the answer that follows the part's end; each look also ends after
/// platform::kHandOffPauses pause turns.
constexpr std::chrono::microseconds kHelperSpin{500};
constexpr std::chrono::microseconds kAnswerSpin{50};
/// Turns of the look for the helper's answer (about 30 ns each) between two
/// looks at its semaphore.
constexpr int kAnswerLookEvery = 32;

/// Version of the normalisation tables: part of their cache key.
constexpr int kNormVersion = 10;

/// Largest half band width m that keeps 3L + 1 = 6m + 1 within the tables.
constexpr int kMaxHalfWidth = (HighInYourFace::kHannCapacity - 1) / 6;

void copyChannels(const float* in, float* out, int channels, int n, std::uint8_t* orderFlag) {
    Audio::forEachPlane(out, channels, orderFlag, [&](float* plane, int c) {
        if (in != out) {
            std::memmove(plane, in + c * Audio::kPlaneFloats, sizeof(float) * n);
        }
    });
}

} // namespace

HighsSettings HighsSettings::highs() {
    return HighsSettings{};
}

HighsSettings HighsSettings::holeFiller() {
    HighsSettings s;
    s.on = 1;
    s.strength = 1.41f;
    s.bandDistance = 0.25f;
    s.slopeUpTo = 800.0f;
    s.maximumWorkingAbove = 600.0f;
    s.holeFillerMode = 1;
    return s;
}

HighsSettings HighsSettings::bassExciter() {
    HighsSettings s;
    s.slopeUpTo = 0.0f;
    s.maximumWorkingAbove = 0.0f;
    s.bassExciterMode = 1;
    s.limitToRange = 1;
    return s;
}

void taperSpectrumBand(int half, float* spectrum, int lowStart, int lowEnd, int highStart,
                       int highEnd) {
    const auto scale = [&](int k, float g) {
        spectrum[2 * k] *= g;
        spectrum[2 * k + 1] *= g;
    };
    for (int k = 0; k < std::min(lowStart, half + 1); ++k) {
        scale(k, 0.0f);
    }
    if (lowEnd > lowStart) {
        const float w = 1.0f / static_cast<float>(std::max(lowEnd - lowStart, 1));
        for (int k = std::max(lowStart, 0); k < std::min(lowEnd, half + 1); ++k) {
            scale(k, static_cast<float>(k - lowStart) * w);
        }
    }
    if (highEnd > highStart) {
        const float w = 1.0f / static_cast<float>(std::max(highEnd - highStart, 1));
        for (int k = std::max(highStart, 0); k < std::min(highEnd, half + 1); ++k) {
            scale(k, 1.0f - static_cast<float>(k - highStart) * w);
        }
    }
    if (highEnd <= half) {
        for (int k = std::max(highEnd, 0); k <= half; ++k) {
            scale(k, 0.0f);
        }
    }
}

HighInYourFace::HighInYourFace(const HighsSettings* s, std::int32_t code, HighsSharedRing* r)
    : settings(s), jobCode(code), ring(r), random_(0x48694646u + static_cast<unsigned>(code)) {
    setFftGeometry(kMaxOrder);
    reset();
    ringStart = 0;
    framesWritten = 0;
    makeCrossfadeWindow(crossfadeWindow_, kShortFrame, 512, false);
    if (!s || !s->holeFillerMode) {
        // Applied once before and once after the transform, the root
        // multiplies back to the crossfade window itself.
        for (float& v : crossfadeWindow_) {
            v = v > 0.0f ? std::sqrt(v) : 0.0f;
        }
    }
    std::fill(std::begin(overlapCorrection_), std::end(overlapCorrection_), 1.0f);
    std::fill(std::begin(shapeOut_), std::end(shapeOut_), 1.0f);
    std::fill(std::begin(shapeAux_), std::end(shapeAux_), 1.0f);
    std::fill(std::begin(frameNorm_), std::end(frameNorm_), 1.0f);
    for (PartArea& a : parts_) {
        std::memset(a.records, 0, sizeof(a.records));
        std::fill(std::begin(a.recordCount), std::end(a.recordCount), 0);
        std::fill(std::begin(a.cutoffLevel), std::end(a.cutoffLevel), 0.0f);
        // Only the peak analysis makes shape gains; a hole filler that applies
        // them before (or without) one applies gains of 1, not whatever the
        // memory held.
        std::fill(std::begin(a.gainsB), std::end(a.gainsB), 1.0f);
    }
}

void HighInYourFace::reset() {
    Audio::reset();
    parallel = true;
    upperFrequency = 1e6f;
    for (std::atomic<float>& estimate : cutoffEstimate)
        estimate = -1.0f;
    detectedCutoff = -1.0f;
    delossifierCutoff = -1.0f;
    speechLevel = 0.0f;
    for (int p = 0; p < kParts; ++p) {
        holeGain[p] = 1.0f;
        smoothedMovement[p] = 0.0f;
        smoothedPosition[p] = 512.0f;
        lastPosition[p] = 0;
    }
}

void HighInYourFace::forward(int order, float* data) const {
    platform::fftForwardInPlace(platform::fftSpec(order), data, nullptr);
}

void HighInYourFace::inverse(int order, float* data) const {
    platform::fftInverseInPlace(platform::fftSpec(order), data, nullptr);
}

const float* HighInYourFace::inverseUnscaled(int order, float* data, float& scale) const {
    const platform::FftSpec* spec = platform::fftSpec(order);
    scale = platform::fftInverseScale(spec);
    return platform::fftInverseUnscaled(spec, data, nullptr);
}

void HighInYourFace::updateNormalisation(const OverlapFrame& frame) {
    const std::int32_t key[3] = {fftOrder, kNormVersion, overlap_};
    if (std::equal(key, key + 3, normKey_)) {
        return;
    }
    std::copy(key, key + 3, normKey_);
    if (fftOrder < 11) {
        return;
    }
    const int n = n_;
    float x[kShortFrame];
    if (!settings->holeFillerMode) {
        const int last = (n - kShortFrame) / 512;
        for (int j = 0; j <= last; ++j) {
            float sum = 0.0f;
            for (int i = 0; i < kShortFrame; ++i) {
                float v = analysisWindow_[512 * j + i];
                if ((i < 512 && j > 0) || (i >= 512 && j < last)) {
                    v *= crossfadeWindow_[i];
                }
                sum += v * v;
            }
            frameNorm_[j] = approximateRsqrt(sum);
        }
        return;
    }
    const int last = (n - kShortFrame) / 256;
    for (int j = 0; j <= last; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < kShortFrame; ++i) {
            x[i] = secondWindow_[256 * j + i] * crossfadeWindow_[i];
            const float w = x[i] * analysisWindow_[256 * j + i];
            sum += w * w;
        }
        frameNorm_[j] = approximateRsqrt(sum);
        overlapAddDoubleWindowed(x, overlapCorrection_ + 256 * j, kShortFrame, j == 0,
                                 crossfadeWindow_, analysisWindow_ + 256 * j);
    }
    for (int i = 0; i < n; ++i) {
        const float c = overlapCorrection_[i];
        overlapCorrection_[i] = c > 0.0f ? std::min(analysisWindow_[i] / c, 1.0f) : 1.0f;
    }
}

bool HighInYourFace::updateLayout(const OverlapFrame& frame, int overlapSamples) {
    const HighsSettings& s = *settings;
    const bool bass = s.bassExciterMode != 0;
    const float rate = sampleRate;
    int width;
    float distance;
    if (bass) {
        const float r = static_cast<float>(frame.length) /
                        static_cast<float>(std::max<std::uint32_t>(frame.hop, 1)) * 0.25f;
        const float a = s.shapeWeightA, b = s.shapeWeightB;
        const float k = a > 0.0f || b > 0.0f ? (2.0f * b + 1.5f * a) / (b + a) : 1.5f;
        widthBase_ = static_cast<std::int32_t>((1.0f - r) * (1.0f - r) * 8.0f * k + 0.5f);
        width = widthBase_ + s.extremeQuality;
        distance = 0.5f;
    } else {
        width = s.shapeWidth;
        distance = s.bandDistance;
    }
    bool changed = false;
    if (width != bandKey_[0] || fftOrder != bandKey_[1]) {
        bandKey_[0] = width;
        bandKey_[1] = fftOrder;
        const int clear = half_ + 1;
        std::fill(hannL_, hannL_ + clear, 0.0f);
        std::fill(hann2L_, hann2L_ + clear, 0.0f);
        std::fill(hann3L_, hann3L_ + clear, 0.0f);
        int m = std::min(n_ / 4, static_cast<int>(static_cast<float>(n_) * (1.0f / 4096.0f) *
                                                      static_cast<float>(width) +
                                                  0.5f));
        // Wider bands would overrun the tables: they are held at the widest.
        m = std::clamp(m, 0, kMaxHalfWidth);
        bandWidth = 2 * m;
        threeHalvesWidth_ = 3 * m;
        float* tables[3] = {hannL_, hann2L_, hann3L_};
        for (int t = 0; t < 3; ++t) {
            const int p = (t + 1) * bandWidth + 2;
            const float step = 1.0f / static_cast<float>(p);
            for (int k = 0; k <= p - 2; ++k) {
                tables[t][k] =
                    std::cos(static_cast<float>(k + 1) * step * 6.2831855f - 3.1415927f) * 0.5f +
                    0.5f;
            }
        }
        changed = true;
    }
    const int l = bandWidth;
    const float up = upperFrequency.load(std::memory_order_relaxed);
    float f = up, fHigh = up;
    if (bass && s.limitToRange) {
        f = std::min(s.rangeLow, up);
        fHigh = std::min(up, s.rangeHigh);
    }
    const float invRate = 1.0f / std::max(rate, 1.0f);
    const int n = n_;
    int start = std::min(static_cast<int>((0.5f * f + 0.5f) * static_cast<float>(n) * invRate),
                         half_ / 2 - l);
    const int top = static_cast<int>(0.5f * s.maximumWorkingAbove * invRate * static_cast<float>(n));
    int floor = 0;
    if (bass && s.shapeWeightB != 0.0f) {
        floor = std::min(static_cast<int>(invRate * static_cast<float>(n) *
                                          (fHigh * 0.33333334f + 0.6666667f)),
                         half_ / 3 - l);
    }
    start = std::max(start, floor);
    if (changed || overlapSamples != layoutOverlap_ || fftOrder != layoutOrder_ ||
        distance != distance_ || top != topBin || start != startBin || floor != floorBin) {
        layoutOverlap_ = overlapSamples;
        layoutOrder_ = fftOrder;
        distance_ = distance;
        topBin = top;
        startBin = start;
        floorBin = floor;
        shapeCounter = 0;
        return true;
    }
    return false;
}

void HighInYourFace::process(FftBuffers& fft, float* work, chain::HelperJobs& jobs,
                             const OverlapFrame& frame, const float* input, float* output,
                             float* aux, bool difference, int channels, std::uint8_t* orderFlag,
                             int nested, int shareFrames, OrderSlots* sequencer, int threadIndex,
                             int stageCode) {
    calls.fetch_add(1, std::memory_order_relaxed);
    if (!nested) {
        sequencer_ = sequencer;
        threadIndex_ = threadIndex;
        stageCode_ = stageCode;
        orderPassed_.store(false, std::memory_order_relaxed);
    }
    const int order = frame.order;
    const bool fits = settings && input && output && work && channels > 0 && order >= 1 &&
                      order <= kMaxOrder && frame.length == (1 << order) &&
                      frame.sampleRate > 0.0f && platform::fftSpec(order + 2) && frame.pool;
    if (!fits) {
        if (input && output && frame.length > 0 && frame.length <= kMaxN) {
            copyChannels(input, output, channels, frame.length, orderFlag);
        }
        passedThrough.fetch_add(1, std::memory_order_relaxed);
        if (!nested) {
            passOrderPoint(-1);
        }
        return;
    }
    const HighsSettings& s = *settings;
    sampleRate = frame.sampleRate;
    if (order != fftOrder) {
        setFftGeometry(order);
    }
    n_ = fftSize;
    half_ = halfSize;
    frameLength_ = frame.length;
    const bool bass = s.bassExciterMode != 0;

    if (!bass && ring) {
        const std::int32_t start = ring->writeIndex.load(std::memory_order_relaxed);
        ringStart = start;
        ring->previousWriteIndex.store(start, std::memory_order_relaxed);
        ring->writeIndex.store((start + framesWritten) & (HighsSharedRing::kSlots - 1),
                               std::memory_order_relaxed);
    }
    shareFrames_ = shareFrames != 0;
    overlap_ = frame.overlap;
    analysisWindow_ = frame.analysisWindow() ? frame.analysisWindow() : unitWindow();
    secondWindow_ = frame.synthesisWindow() ? frame.synthesisWindow() : unitWindow();
    updateNormalisation(frame);
    updateLayout(frame, frame.overlap);

    const int parts = std::min(channels, kParts);
    if (!nested) {
        if (s.blockDuringShapeCollection) {
            while (shapeCounter >= 0) {
                collectShape(fft, work, jobs, frame, parts, orderFlag);
            }
        } else if (shapeCounter >= 0) {
            collectShape(fft, work, jobs, frame, parts, orderFlag);
            copyChannels(input, output, channels, n_, orderFlag);
            passOrderPoint(-1);
            return;
        }
    }

    ScratchPool* pool = frame.pool;
    bool claimed = true;
    for (float*& b : scratch_) {
        b = claim_ss(pool);
        claimed = claimed && b;
    }
    if (!claimed) {
        for (int i = 4; i >= 0; --i) {
            if (scratch_[i]) {
                release_ss(pool, scratch_[i]);
            }
        }
        copyChannels(input, output, channels, n_, orderFlag);
        passedThrough.fetch_add(1, std::memory_order_relaxed);
        if (!nested) {
            passOrderPoint(-1);
        }
        return;
    }
    workingAbove = s.maximumWorkingAbove;
    slopeTop = s.holeFillerMode && !bass ? 1.25f * s.maximumWorkingAbove : s.slopeUpTo;
    const float cut = delossifierCutoff.load(std::memory_order_relaxed);
    if (cut > 0.0f && s.followDelossifier) {
        workingAbove = std::max(s.maximumWorkingAbove, cut);
        slopeTop = std::max(slopeTop, 0.9f * cut);
    }
    // Set again: a shape collection's nested calls above replaced them.
    shareFrames_ = shareFrames != 0;
    nested_ = nested != 0;
    input_ = input;
    output_ = output;
    aux_ = aux;
    work_ = work;
    difference_ = difference;
    channels_ = parts;
    framesWritten = 0;
    partsOrdered_.store(0, std::memory_order_relaxed);

    runParts(jobs, parts, orderFlag);

    // Channels beyond the two the block has areas for pass unchanged.
    for (int c = parts; c < channels; ++c) {
        if (input != output) {
            std::memmove(output + c * kPlaneFloats, input + c * kPlaneFloats, sizeof(float) * n_);
        }
    }
    for (float* b : scratch_) {
        release_ss(pool, b);
    }
    if (!nested) {
        passOrderPoint(-1);
    }
}

void HighInYourFace::runParts(chain::HelperJobs& jobs, int channels, std::uint8_t* orderFlag) {
    for (int c = 0; c < channels; ++c) {
        parts_[c].in = input_ + c * kPlaneFloats;
        parts_[c].scratch = work_ + c * kPlaneFloats;
    }
    partsSideBySide_ = false;
    if (!parallel.load(std::memory_order_relaxed) || channels == 1) {
        const bool reverse = channels > 1 && orderFlag && *orderFlag;
        if (channels > 1 && orderFlag) {
            *orderFlag = reverse ? 0 : 1;
        }
        for (int i = 0; i < channels; ++i) {
            processPart(reverse ? channels - 1 - i : i);
        }
        return;
    }
    // The helper record carries the job code; the hand-over also gives the
    // helper this thread's priority, so it works at the priority of the
    // thread that waits for it.
    const std::uint32_t finished = helperParts_.load(std::memory_order_relaxed) + 1;
    partsSideBySide_ = true;
    const bool handed = jobs.handOut(jobCode);
    processPart(0);
    if (!handed) {
        processPart(1);
        return;
    }
    if (!awaitHelperPart(jobs, finished)) {
        // The helper failed or did not answer in time: its channel passes
        // through as it came in (the part writes its output only at its end).
        helperFailures.fetch_add(1, std::memory_order_relaxed);
        // Its channel's cut-off is not known either: the block shows this
        // thread's.
        detectedCutoff.store(cutoffEstimate[0].load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
        // A helper that never reached the order point between its passes
        // leaves it to the end of the call.
        if (input_ != output_) {
            std::memmove(output_ + kPlaneFloats, input_ + kPlaneFloats, sizeof(float) * n_);
        }
    }
}

bool HighInYourFace::awaitHelperPart(chain::HelperJobs& jobs, std::uint32_t finished) {
    // The two parts take about as long, so the helper's usually ends soon
    // after this thread's: a sleep on the slot would add a thread's wake-up
    // (about a tenth of a millisecond on a loaded machine) to every block.
    // So this thread first looks for the part's end for a short while, and
    // then for the helper's answer, which follows it at once; a helper that
    // takes longer, or fails, is waited for on the slot. A helper that has
    // not begun by now has no processor: the wait runs its part here.
    if (jobs.wouldTakeBack()) {
        return jobs.awaitDone();
    }
    using Clock = std::chrono::steady_clock;
    chain::HelperSlot& slot = jobs.slot[1];
    const auto start = Clock::now();
    const bool partDone = platform::spinUntil(
        [&] {
            return helperParts_.load(std::memory_order_acquire) == finished ||
                   slot.failed.load(std::memory_order_acquire);
        },
        start, kHelperSpin, platform::kHandOffPauses);
    // The answer's semaphore takes a lock: looked at on every turn, this
    // thread would hold it about half the time, and a helper that finds it
    // held sleeps until this thread lets go and then waits for a processor
    // to answer. So it is looked at once every kAnswerLookEvery turns.
    int turn = 0;
    if (partDone && !slot.failed.load(std::memory_order_acquire) &&
        platform::spinUntil(
            [&] { return ++turn % kAnswerLookEvery == 0 && jobs.tryTakeAnswer(); }, start,
            kHelperSpin + kAnswerSpin, platform::kHandOffPauses)) {
        return !slot.failed.load(std::memory_order_acquire);
    }
    return jobs.awaitDone();
}

void HighInYourFace::passOrderPoint(int part) {
    if (!sequencer_ || stageCode_ < 0 || threadIndex_ < 0) {
        return;
    }
    if (part < 0) {
        // End of the call: the stage's order point, unless the parts passed it.
        if (!orderPassed_.exchange(true, std::memory_order_acq_rel)) {
            if (!sequencer_->passOrderPoint(threadIndex_, stageCode_)) {
                orderTimeouts.fetch_add(1, std::memory_order_relaxed);
            }
        }
        return;
    }
    // Between the two short-frame passes: each part waits for the previous
    // block to have left the stage; the last part to arrive lets the next
    // block in.
    if (!sequencer_->waitForPrevious(threadIndex_, stageCode_ + 1)) {
        orderTimeouts.fetch_add(1, std::memory_order_relaxed);
    }
    if (partsOrdered_.fetch_add(1, std::memory_order_acq_rel) + 1 >= channels_) {
        if (!orderPassed_.exchange(true, std::memory_order_acq_rel)) {
            sequencer_->announce(threadIndex_, stageCode_);
        }
    }
}

void HighInYourFace::collectShape(FftBuffers& fft, float* work, chain::HelperJobs& jobs,
                                  const OverlapFrame& frame, int channels,
                                  std::uint8_t* orderFlag) {
    ScratchPool* pool = frame.pool;
    float* noise = claim_ss(pool);
    float* out = claim_ss(pool);
    float* aux = claim_ss(pool);
    const int n = n_, half = half_;
    if (!noise || !out || !aux || channels > 2) {
        // Without its buffers the collection cannot go on: the previous
        // curves stay in force and the shape counts as ready.
        for (float* b : {aux, out, noise}) {
            if (b) {
                release_ss(pool, b);
            }
        }
        passedThrough.fetch_add(1, std::memory_order_relaxed);
        shapeCounter = -1;
        return;
    }
    if (shapeCounter == 0) {
        std::fill(accInput_, accInput_ + half + 1, 0.0f);
        std::fill(accOutput_, accOutput_ + half + 1, 0.0f);
        std::fill(accAux_, accAux_ + half + 1, 0.0f);
    }
    if (pinkKey_ != n) {
        pinkKey_ = n;
        for (int k = 0; k <= n; ++k) {
            pinkWeights_[k] = static_cast<float>(10.0 / std::sqrt(std::max(1.0, std::floor(k / 2.0))));
        }
    }
    const auto magnitude = [](const float* z) { return std::sqrt(z[0] * z[0] + z[1] * z[1]); };
    Audio::forEachPlane(noise, channels, orderFlag, [&](float* x, int) {
        for (int i = 0; i < n; ++i) {
            const int r = static_cast<int>(random_() & 32767u);
            x[i] = static_cast<float>(r - 16384) * analysisWindow_[i];
        }
        forward(fftOrder, x);
        for (int k = 0; k <= n; ++k) {
            x[k] *= pinkWeights_[k];
        }
        x[n + 1] = 0.0f;
        for (int b = 0; b <= half; ++b) {
            accInput_[b] += magnitude(x + 2 * b);
        }
        inverse(fftOrder, x);
    });
    process(fft, work, jobs, frame, noise, out, aux, true, channels, orderFlag, 1, 0, sequencer_,
            threadIndex_, stageCode_);
    Audio::forEachPlane(out, channels, orderFlag, [&](float* o, int c) {
        float* a = aux + c * kPlaneFloats;
        o[n] = o[n + 1] = a[n] = a[n + 1] = 0.0f;
        forward(fftOrder, o);
        forward(fftOrder, a);
        for (int b = 0; b <= half; ++b) {
            accOutput_[b] += magnitude(o + 2 * b);
            accAux_[b] += magnitude(a + 2 * b);
        }
    });
    release_ss(pool, noise);
    release_ss(pool, out);
    release_ss(pool, aux);
    shapeCounter += channels;
    if (shapeCounter <= 128) {
        return;
    }
    shapeCounter = -1;
    for (int b = 0; b <= half; ++b) {
        accOutput_[b] = accOutput_[b] > 0.0f ? accInput_[b] / accOutput_[b] : 1.0f;
        accAux_[b] = accAux_[b] > 0.0f ? accInput_[b] / accAux_[b] : 1.0f;
    }
    const float l = static_cast<float>(bandWidth);
    const float r = settings->bassExciterMode
                        ? (1.0f - distance_) * (l * 0.33333334f) + 0.5f
                        : (l * 0.0625f) / std::max(0.5f / std::max(0.01f, distance_), 1.0f);
    const int radius = std::max(0, static_cast<int>(r));
    float minOut = 10.0f, minAux = 10.0f;
    const float step = 1.0f / static_cast<float>(radius + 1);
    for (int b = 0; b <= half; ++b) {
        float wSum = 0.0f, oSum = 0.0f, aSum = 0.0f;
        for (int j = std::max(0, b - radius); j <= std::min(b + radius, half); ++j) {
            const float w = 0.5f + 0.5f * std::cos(static_cast<float>(j - b) * step * 3.1415927f);
            wSum += w;
            oSum += w * accOutput_[j];
            aSum += w * accAux_[j];
        }
        const float cOut = std::min(2.0f * accOutput_[b], oSum / wSum);
        const float cAux = std::min(2.0f * accAux_[b], aSum / wSum);
        minOut = std::min(minOut, cOut);
        minAux = std::min(minAux, cAux);
        const float vOut = settings->oneBand ? 1.0f : 0.5f * cOut;
        const float vAux = settings->oneBand ? 1.0f : 0.5f * cAux;
        shapeOut_[2 * b] = shapeOut_[2 * b + 1] = vOut;
        shapeAux_[2 * b] = shapeAux_[2 * b + 1] = vAux;
    }
    for (int i = 0; i < 2 * (half + 1); ++i) {
        shapeOut_[i] = std::min(shapeOut_[i], 8.0f * minOut);
        shapeAux_[i] = std::min(shapeAux_[i], 8.0f * minAux);
    }
}
