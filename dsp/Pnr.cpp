#include "dsp/Pnr.h"

#include "dsp/FftBuffers.h"
#include "dsp/MergeSortFloats.h"
#include "dsp/OverlapFrame.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

enum StageState : std::uint8_t { kFree = 0, kWriting = 1, kStaged = 2, kAdopting = 3 };

void copyGeometry(const PnrProfileSlot& from, PnrProfileSlot& to) {
    to.length = from.length;
    to.overlap = from.overlap;
    to.channels = from.channels;
    to.sampleRate = from.sampleRate;
}

void copyCurves(const PnrProfileSlot& from, PnrProfileSlot& to) {
    std::memcpy(to.minimum, from.minimum, sizeof(to.minimum));
    std::memcpy(to.average, from.average, sizeof(to.average));
    std::memcpy(to.sigma, from.sigma, sizeof(to.sigma));
}

} // namespace

// --- PnrSharedState -------------------------------------------------------

void PnrSharedState::clearTraining() {
    restart[0].store(1, kRelaxed);
    restart[1].store(1, kRelaxed);
    ready.store(0, kRelaxed);
}

bool PnrSharedState::filterUsable(int s) const {
    if (s < 0 || s > 1) {
        return false;
    }
    const bool learningOnly = training.load(kRelaxed) && !continuousLearning;
    return ready.load(kRelaxed) && slots[s].valid.load(kRelaxed) && !learningOnly;
}

bool PnrSharedState::stageProfile(int s, std::int32_t length, std::int32_t overlap,
                                  std::int32_t channelCount, std::int32_t sampleRate,
                                  const float* const minimum[2], const float* const average[2],
                                  const float* const sigma[2], int bins) {
    if (s < 0 || s > 1) {
        return false;
    }
    // Take the staging area unless the block is copying out of it right now.
    bool taken = false;
    for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
        std::uint8_t state = stageState[s].load(std::memory_order_acquire);
        if (state != kAdopting && state != kWriting) {
            taken = stageState[s].compare_exchange_strong(state, kWriting,
                                                          std::memory_order_acquire);
        }
        if (!taken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (!taken) {
        return false;
    }
    PnrProfileSlot& p = staged[s];
    p.length = length;
    p.overlap = overlap;
    p.channels = channelCount;
    p.sampleRate = sampleRate;
    bins = std::clamp(bins, 0, PnrProfileSlot::kBins);
    for (int c = 0; c < 2; ++c) {
        const bool present = c < std::max(1, std::min(channelCount, 2));
        for (int k = 0; k < PnrProfileSlot::kBins; ++k) {
            const bool here = present && k < bins;
            p.minimum[c][k] = here && minimum[c] ? minimum[c][k] : 0.0f;
            p.average[c][k] = here && average[c] ? average[c][k] : 0.0f;
            p.sigma[c][k] = here && sigma[c] ? sigma[c][k] : 0.0f;
        }
    }
    stageState[s].store(kStaged, std::memory_order_release);
    resetRequest[s].store(1, std::memory_order_release);
    return true;
}

void PnrSharedState::copyProfile(int s, PnrProfileSlot& out) const {
    if (s < 0 || s > 1) {
        return;
    }
    const PnrProfileSlot& from =
        stageState[s].load(std::memory_order_acquire) == kStaged ? staged[s] : slots[s];
    copyGeometry(from, out);
    copyCurves(from, out);
}

// --- Pnr ------------------------------------------------------------------

Pnr::Pnr(PnrSharedState* state, bool secondInstance, bool isPassive)
    : slot(secondInstance ? 1 : 0), passive(isPassive ? 1 : 0), shared(state) {
    // The whole history at once: 2,048 frames of both channels. The memory is
    // not touched here, so the pages only become real once training or
    // learning writes them, and the chain thread never allocates.
    history = static_cast<float*>(platform::alignedAlloc(
        sizeof(float) * static_cast<std::size_t>(kHistoryFrames) * 2 * kFrameFloats));
    if (slot == 0) {
        void* ring = platform::alignedAllocZeroed(sizeof(SpectrumHistoryRing));
        displayRing = ring ? new (ring) SpectrumHistoryRing : nullptr;
    }
    if (shared) {
        shared->ready.store(0, kRelaxed);
        shared->restart[slot].store(0, kRelaxed);
    }
}

Pnr::~Pnr() {
    platform::alignedFree(history);
    if (displayRing) {
        displayRing->~SpectrumHistoryRing();
        platform::alignedFree(displayRing);
    }
}

void Pnr::reset() {
    Audio::reset();
    historyCount = 0;
    writeIndex = 0;
    lastAnalysedCount = -1;
    if (shared) {
        shared->ready.store(0, kRelaxed);
        shared->restart[slot].store(0, kRelaxed);
    }
}

void Pnr::adoptStagedProfile() {
    PnrSharedState& s = *shared;
    std::uint8_t expected = kStaged;
    if (s.stageState[slot].compare_exchange_strong(expected, kAdopting,
                                                   std::memory_order_acquire)) {
        copyGeometry(s.staged[slot], s.slots[slot]);
        copyCurves(s.staged[slot], s.slots[slot]);
        s.stageState[slot].store(kFree, std::memory_order_release);
        if (s.slots[slot].length > 0) {
            s.ready.store(1, kRelaxed);
        }
    }
}

void Pnr::process(const FftBuffers& fft, const OverlapFrame& frame, float* spectrum,
                  float* planes, int channels, bool reverseChannels, int recordDisplay) {
    calls_.fetch_add(1, kRelaxed);
    if (!shared || !planes || !spectrum || channels < 1) {
        return;
    }
    const int n = frame.length;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    if (n < 2 || n > 4096 || !spec || platform::fftLength(spec) != n) {
        return;
    }
    bindFftBuffers(fft);
    setFrameGeometry(frame);
    channels = std::min(channels, 2);
    PnrSharedState& s = *shared;
    PnrProfileSlot& p = s.slots[slot];
    const Geometry g{n, frame.overlap, channels, static_cast<std::int32_t>(frame.sampleRate + 0.5f)};

    // 1. A staged profile is adopted as it stands: no analysis until new
    // frames arrive.
    if (s.resetRequest[slot].exchange(0, std::memory_order_acquire)) {
        adoptStagedProfile();
        historyCount = 0;
        writeIndex = 0;
        lastAnalysedCount = 0;
        signature = Geometry{p.length, p.overlap, p.channels, p.sampleRate};
    }
    // 2. Training or learning follows the frame geometry; a change restarts.
    bool training = s.training.load(kRelaxed) != 0;
    const bool learning = s.continuousLearning;
    if (training || learning) {
        if (!(g == signature)) {
            s.restart[slot].store(1, kRelaxed);
        }
        signature = g;
        p.length = g.length;
        p.overlap = g.overlap;
        p.channels = g.channels;
        p.sampleRate = g.sampleRate;
    }
    // 3. A restart drops the history.
    if (s.restart[slot].exchange(0, kRelaxed)) {
        historyCount = 0;
        writeIndex = 0;
        lastAnalysedCount = -1;
    }
    // 4. Does the slot's profile fit this frame?
    const bool match = p.length == g.length && p.overlap == g.overlap &&
                       p.channels == g.channels && (p.sampleRate == 0 || p.sampleRate == g.sampleRate);
    p.valid.store(match ? 1 : 0, kRelaxed);

    // 5. History capacity.
    int capacity = kHistoryFrames;
    if (learning) {
        const double frames = static_cast<double>(frame.sampleRate) * s.learningTime /
                              std::max<std::uint32_t>(1u, frame.hop);
        capacity = frames > kHistoryFrames ? kHistoryFrames : std::max(1, static_cast<int>(frames));
    }
    if (capacity != historyLength) {
        if (capacity > historyLength) {
            std::memset(frameValid + std::max(0, historyLength), 0,
                        static_cast<std::size_t>(capacity - std::max(0, historyLength)));
        }
        historyLength = capacity;
    }

    // 6. Collect this frame?
    bool collectNow;
    if (training) {
        if (slot == 0 && writeIndex >= kHistoryFrames - 1) {
            s.training.store(0, kRelaxed);
            training = false;
            collectNow = learning;
        } else if (passive) {
            return;
        } else {
            collectNow = true;
        }
    } else {
        collectNow = learning;
    }
    const bool reverse = reverseChannels;
    if (collectNow && writeIndex < kHistoryFrames) {
        collect(frame, spectrum, planes, channels, reverse, capacity);
    }
    // 8. Clamp to the capacity.
    historyCount = std::min(historyCount, capacity);
    if (writeIndex > capacity) {
        writeIndex = capacity;
    }
    // 9. Derive the profile when the history changed (not during plain training).
    const bool learningOnly = training && !learning;
    if (historyCount != lastAnalysedCount && !learningOnly) {
        analyse(g, channels, reverse);
    }
    // 10, 11. Filter with a ready profile that fits this frame.
    const bool record = recordDisplay && displayRing;
    if (s.ready.load(kRelaxed) && match && !learningOnly) {
        filter(frame, spectrum, planes, channels, reverse, record);
    }
}

void Pnr::collect(const OverlapFrame& frame, float* spectrum, float* planes, int channels,
                  bool reverse, int capacity) {
    if (!history) {
        skippedFrames.fetch_add(1, kRelaxed);
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const int half = frame.length / 2;
    std::uint32_t bad = 0;
    for (int i = 0; i < channels; ++i) {
        const int c = reverse ? channels - 1 - i : i;
        float* magnitudes = historyFrame(writeIndex, c);
        platform::fftForward(spec, planes + c * kPlaneFloats, spectrum, fftWork);
        for (int k = 0; k <= half; ++k) {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            const float m = std::sqrt(re * re + im * im);
            // One bad sample must not poison the profile for good: the bin
            // reads silence in this frame instead.
            if (std::isfinite(m)) {
                magnitudes[k] = m;
            } else {
                magnitudes[k] = 0.0f;
                ++bad;
            }
        }
    }
    if (bad) {
        nonFiniteMagnitudes.fetch_add(bad, kRelaxed);
    }
    frameValid[writeIndex] = 1;
    historyCount = std::min(historyCount + 1, capacity);
    writeIndex = writeIndex + 1 >= capacity ? 0 : writeIndex + 1;
}

void Pnr::analyse(const Geometry& g, int channels, bool reverse) {
    PnrSharedState& s = *shared;
    PnrProfileSlot& p = s.slots[slot];
    lastAnalysedCount = historyCount;
    const int count = historyCount;
    const int half = g.length / 2;
    const float position = std::clamp(s.minMedianPosition, 0.0f, 1.0f);
    const int lo = static_cast<int>(s.ignoreLowest * count + 0.5f);
    int hi = static_cast<int>((1.0f - s.ignoreHighest) * count + 0.5f);
    int valid = 0;
    if (history) {
        for (int j = 0; j < count; ++j) {
            valid += frameValid[j] ? 1 : 0;
        }
    }
    hi = std::min(hi, valid);
    if (hi <= lo) {
        // Nothing to derive from: the slot's profile is cleared and matches
        // no frame any more.
        for (int c = 0; c < 2; ++c) {
            std::fill(p.minimum[c], p.minimum[c] + half + 1, 0.0f);
            std::fill(p.average[c], p.average[c] + half + 1, 0.0f);
            std::fill(p.sigma[c], p.sigma[c] + half + 1, 0.0f);
        }
        p.length = 0;
        return;
    }
    const int median = static_cast<int>(position * std::max(valid - 1, 0) + 0.5f);
    const float scale = 1.0f / static_cast<float>(hi - lo);
    for (int i = 0; i < channels; ++i) {
        const int c = reverse ? channels - 1 - i : i;
        for (int k = 0; k <= half; ++k) {
            int m = 0;
            for (int j = 0; j < count; ++j) {
                if (frameValid[j]) {
                    sortValues[m++] = historyFrame(j, c)[k];
                }
            }
            sortFloats(sortValues, sortScratch, m);
            float sum = 0.0f;
            for (int j = lo; j < hi; ++j) {
                sum += sortValues[j];
            }
            const float average = scale * sum;
            float spread = 0.0f;
            for (int j = lo; j < hi; ++j) {
                const float d = average - sortValues[j];
                spread += d * d;
            }
            p.minimum[c][k] = sortValues[median];
            p.average[c][k] = average;
            p.sigma[c][k] = std::sqrt(scale * spread);
        }
    }
    p.length = g.length;
    p.overlap = g.overlap;
    p.channels = g.channels;
    p.sampleRate = g.sampleRate;
    s.ready.store(1, kRelaxed);
}

void Pnr::filter(const OverlapFrame& frame, float* spectrum, float* planes, int channels,
                 bool reverse, bool record) {
    const PnrSharedState& s = *shared;
    const PnrProfileSlot& p = s.slots[slot];
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const int half = frame.length / 2;
    int column = 0;
    if (record) {
        column = displayRing->column.load(kRelaxed);
        displayRing->published.store(column, std::memory_order_release);
        column = (column + 1) % SpectrumHistoryRing::kColumns;
        displayRing->column.store(column, kRelaxed);
    }
    const float minMul = s.minMultiplier;
    const float avgMul = s.avgMultiplier;
    const float sigMul = s.sigmaMultiplier;
    const float steepness = s.sigmaSteepness;
    for (int i = 0; i < channels; ++i) {
        const int c = reverse ? channels - 1 - i : i;
        float* plane = planes + c * kPlaneFloats;
        platform::fftForward(spec, plane, spectrum, fftWork);
        const float* minimum = p.minimum[c];
        const float* average = p.average[c];
        const float* sigma = p.sigma[c];
        // The display's spectra before and after come from the magnitudes the
        // gains are computed from: no second pass of square roots.
        float* before = record ? shownBefore : nullptr;
        float* after = record ? shownAfter : nullptr;
        int k = 0;
#if defined(__SSE2__)
        // Four bins at a time: the same arithmetic as the scalar loop below.
        const __m128 vMin = _mm_set1_ps(minMul), vAvg = _mm_set1_ps(avgMul);
        const __m128 vSig = _mm_set1_ps(sigMul), vSteep = _mm_set1_ps(steepness);
        const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
        const __m128 zero = _mm_setzero_ps(), tiny = _mm_set1_ps(1e-7f);
        for (; k + 4 <= half; k += 4) {
            float* bins = spectrum + 2 * k;
            const __m128 lo = _mm_loadu_ps(bins);     // re0 im0 re1 im1
            const __m128 hi = _mm_loadu_ps(bins + 4); // re2 im2 re3 im3
            const __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
            const __m128 x = _mm_add_ps(m, tiny);
            const __m128 minV = _mm_mul_ps(_mm_loadu_ps(minimum + k), vMin);
            const __m128 avgV = _mm_mul_ps(_mm_loadu_ps(average + k), vAvg);
            const __m128 sigV = _mm_mul_ps(_mm_loadu_ps(sigma + k), vSig);
            const __m128 d = _mm_sub_ps(x, avgV);
            const __m128 t =
                _mm_min_ps(_mm_max_ps(_mm_div_ps(d, _mm_max_ps(one, sigV)), minusOne), one);
            const __m128 band = _mm_mul_ps(_mm_sub_ps(sigV, _mm_mul_ps(t, sigV)), vSteep);
            const __m128 a = _mm_max_ps(_mm_add_ps(d, band), zero);
            const __m128 b = _mm_max_ps(_mm_sub_ps(x, minV), zero);
            const __m128 gain = _mm_div_ps(_mm_min_ps(a, b), x);
            _mm_storeu_ps(bins, _mm_mul_ps(lo, _mm_unpacklo_ps(gain, gain)));
            _mm_storeu_ps(bins + 4, _mm_mul_ps(hi, _mm_unpackhi_ps(gain, gain)));
            if (record) {
                _mm_storeu_ps(before + k, m);
                _mm_storeu_ps(after + k, _mm_mul_ps(m, gain));
            }
        }
#endif
        for (; k <= half; ++k) {
            float& re = spectrum[2 * k];
            float& im = spectrum[2 * k + 1];
            const float m = std::sqrt(re * re + im * im);
            const float x = m + 1e-7f;
            const float minV = minimum[k] * minMul;
            const float avgV = average[k] * avgMul;
            const float sigV = sigma[k] * sigMul;
            const float d = x - avgV;
            const float t = std::clamp(d / std::max(1.0f, sigV), -1.0f, 1.0f);
            const float a = std::max(d + (sigV - t * sigV) * steepness, 0.0f);
            const float b = std::max(x - minV, 0.0f);
            const float gain = std::min(a, b) / x;
            re *= gain;
            im *= gain;
            if (record) {
                before[k] = m;
                after[k] = m * gain;
            }
        }
        if (record) {
            const float peak = magnitudesGrouped(before, displayRing->before[c][column], half);
            const float late = magnitudesGrouped(after, displayRing->after[c][column], half);
            displayRing->peak[c][column] = std::max(peak, late);
        }
        platform::fftInverse(spec, spectrum, plane, fftWork);
    }
}
