#include "dsp/Pnr.h"

#include "dsp/FftBuffers.h"
#include "dsp/MergeSortFloats.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#define LANES_LOOPS_HEADER "dsp/PnrLoops.h"
#include "dsp/LaneLoops.h"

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
    // Sorted rows for continuous learning, untouched until learning fills them.
    sortedHistory = static_cast<float*>(platform::alignedAlloc(
        sizeof(float) * static_cast<std::size_t>(2 * kSortedBins) * kHistoryFrames));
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
    platform::alignedFree(sortedHistory);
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
    sortedCount = -1;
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
        sortedCount = -1;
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
        sortedCount = -1;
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
        sortedCount = -1; // the rows' stride follows the capacity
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
    int collected = 0;
    if (collectNow && writeIndex < kHistoryFrames) {
        collected = collect(frame, spectrum, planes, channels, reverse, capacity);
    }
    // 8. Clamp to the capacity.
    historyCount = std::min(historyCount, capacity);
    if (writeIndex > capacity) {
        writeIndex = capacity;
    }
    // 9. Derive the profile when the history changed (not during plain training).
    const bool learningOnly = training && !learning;
    // Learning re-derives it after every collected frame, also once the
    // history is full and its count no longer changes.
    const bool changed = historyCount != lastAnalysedCount || (learning && collected > 0);
    if (changed && !learningOnly) {
        analyse(g, channels, reverse, learning);
    }
    // 10, 11. Filter with a ready profile that fits this frame.
    const bool record = recordDisplay && displayRing;
    if (s.ready.load(kRelaxed) && match && !learningOnly) {
        filter(frame, spectrum, planes, channels, reverse, record, collected);
    }
}

int Pnr::collect(const OverlapFrame& frame, float* spectrum, float* planes, int channels,
                 bool reverse, int capacity) {
    if (!history) {
        skippedFrames.fetch_add(1, kRelaxed);
        return 0;
    }
    if (writeIndex < sortedCount && !dropFromSortedRows(writeIndex, frame.length / 2, channels)) {
        sortedCount = -1; // a frame the sorted rows hold is overwritten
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
        if (i + 1 < channels) {
            std::memcpy(keptSpectrum, spectrum, sizeof(float) * (frame.length + 2));
        }
    }
    if (bad) {
        nonFiniteMagnitudes.fetch_add(bad, kRelaxed);
    }
    frameValid[writeIndex] = 1;
    newestFrame = writeIndex;
    historyCount = std::min(historyCount + 1, capacity);
    writeIndex = writeIndex + 1 >= capacity ? 0 : writeIndex + 1;
    return channels;
}

namespace {

/// A value whose place in a sorted row does not depend on the order values
/// arrived in: any other value that compares equal to it has its bits. NaN,
/// -0.0 and (with denormals taken as zero) denormals fail; the history's
/// magnitudes never are any of them.
bool placedByValue(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return v > 0.0f || bits == 0u;
}

/// Inserts `v` into the ascending row[0 .. count - 2], after the values equal
/// to it, as a stable sort places a value that comes last.
void insertSorted(float* row, int count, float v) {
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (row[mid] > v) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    std::memmove(row + lo + 1, row + lo, sizeof(float) * static_cast<std::size_t>(count - 1 - lo));
    row[lo] = v;
}

/// Removes one value with `v`'s bits from the ascending row[0 .. count - 1];
/// false when the row holds none.
bool removeSorted(float* row, int count, float v) {
    const float* at = std::lower_bound(row, row + count, v);
    if (at == row + count || std::memcmp(at, &v, sizeof v) != 0) {
        return false;
    }
    const int i = static_cast<int>(at - row);
    std::memmove(row + i, row + i + 1, sizeof(float) * static_cast<std::size_t>(count - 1 - i));
    return true;
}

} // namespace

bool Pnr::dropFromSortedRows(int index, int half, int channels) {
    // Only a full ring whose rows hold every frame of this geometry: the
    // frame about to be overwritten then leaves the rows and the analysis
    // inserts its successor, so learning keeps following the input at the
    // cost of two moves a bin instead of a sort.
    if (!sortedHistory || sortedCount != historyCount || historyCount != historyLength ||
        half != sortedHalf || channels != sortedChannels || !frameValid[index]) {
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        const float* old = historyFrame(index, c);
        for (int k = 0; k <= half; ++k) {
            float* row = sortedHistory + (static_cast<std::size_t>(c) * kSortedBins + k) * sortedStride;
            if (!placedByValue(old[k]) || !removeSorted(row, sortedCount, old[k])) {
                return false;
            }
        }
    }
    sortedCount -= 1;
    return true;
}

void Pnr::sortBin(float* row, int c, int k, int count) {
    for (int j = 0; j < count; ++j) {
        row[j] = historyFrame(j, c)[k];
    }
    sortFloats(row, sortScratch, count);
}

void Pnr::analyse(const Geometry& g, int channels, bool reverse, bool learning) {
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
    // Learning analyses after every collected frame: each bin's sorted
    // history is kept, and one frame more than the rows hold is inserted
    // into them, which leaves the rows as sorting them again would. Anything
    // else (the first analysis, a frame overwritten, a new capacity) sorts
    // the rows afresh.
    const bool keepRows = learning && sortedHistory && valid == count;
    const bool insert = keepRows && sortedCount >= 0 && count == sortedCount + 1 &&
                        half == sortedHalf && channels == sortedChannels && count <= sortedStride;
    if (keepRows && !insert) {
        sortedStride = historyLength;
    }
    bool rowsOrderly = true;
    for (int i = 0; i < channels; ++i) {
        const int c = reverse ? channels - 1 - i : i;
        for (int k = 0; k <= half; ++k) {
            const float* sorted = sortValues;
            if (keepRows) {
                float* row = sortedHistory +
                             (static_cast<std::size_t>(c) * kSortedBins + k) * sortedStride;
                const float newest = historyFrame(newestFrame, c)[k];
                if (insert && placedByValue(newest)) {
                    insertSorted(row, count, newest);
                } else {
                    sortBin(row, c, k, count);
                    for (int j = 0; j < count; ++j) {
                        rowsOrderly = rowsOrderly && placedByValue(row[j]);
                    }
                }
                sorted = row;
            } else {
                int m = 0;
                for (int j = 0; j < count; ++j) {
                    if (frameValid[j]) {
                        sortValues[m++] = historyFrame(j, c)[k];
                    }
                }
                sortFloats(sortValues, sortScratch, m);
            }
            float sum = 0.0f;
            for (int j = lo; j < hi; ++j) {
                sum += sorted[j];
            }
            const float average = scale * sum;
            float spread = 0.0f;
            for (int j = lo; j < hi; ++j) {
                const float d = average - sorted[j];
                spread += d * d;
            }
            p.minimum[c][k] = sorted[median];
            p.average[c][k] = average;
            p.sigma[c][k] = std::sqrt(scale * spread);
        }
    }
    // Rows holding a value whose place depends on arrival order are sorted
    // again next time rather than inserted into.
    sortedCount = keepRows && rowsOrderly ? count : -1;
    sortedHalf = half;
    sortedChannels = channels;
    p.length = g.length;
    p.overlap = g.overlap;
    p.channels = g.channels;
    p.sampleRate = g.sampleRate;
    s.ready.store(1, kRelaxed);
}

namespace {

/// The profile's factors and curves of one channel, as the gains read them.
struct GainCurves {
    const float* minimum;
    const float* average;
    const float* sigma;
    float minMul, avgMul, sigMul, steepness;
};

/// Bins 0 .. half of the packed spectrum `from`, each scaled by its gain,
/// into `to` (which may be `from`); with `before` and `after`, the bins'
/// magnitudes before and after too.
void applyGains(const GainCurves& g, const float* from, float* to, int half, float* before,
                float* after) {
    // Bins 0 .. half - 1 as the lane loop gives them at every width, the
    // last bin by the plain rules it has always taken (std::clamp, std::max
    // and std::min, which differ from the loop's bounds on a NaN).
    int k = acrossWidths(half, wide::gainBins<Lanes8>, base::gainBins<Lanes4>,
                         base::gainBins<Lanes1>, from, to, g.minimum, g.average, g.sigma,
                         g.minMul, g.avgMul, g.sigMul, g.steepness, before, after);
    for (; k <= half; ++k) {
        const float re = from[2 * k];
        const float im = from[2 * k + 1];
        const float m = std::sqrt(re * re + im * im);
        const float x = m + 1e-7f;
        const float minV = g.minimum[k] * g.minMul;
        const float avgV = g.average[k] * g.avgMul;
        const float sigV = g.sigma[k] * g.sigMul;
        const float d = x - avgV;
        const float t = std::clamp(d / std::max(1.0f, sigV), -1.0f, 1.0f);
        const float a = std::max(d + (sigV - t * sigV) * g.steepness, 0.0f);
        const float b = std::max(x - minV, 0.0f);
        const float gain = std::min(a, b) / x;
        to[2 * k] = re * gain;
        to[2 * k + 1] = im * gain;
        if (before) {
            before[k] = m;
            after[k] = m * gain;
        }
    }
}

/// magnitudesGrouped(magnitudes, record, n), by the lane loop where the
/// groups are of four bins (n = 2,048).
float groupMagnitudes(const float* magnitudes, SpectrumHistoryRecord& record, int n) {
    constexpr int kGroups = 512;
    if (n != 4 * kGroups) {
        return magnitudesGrouped(magnitudes, record, n);
    }
    float largest = 0.0f;
    acrossWidths(kGroups, wide::groupSums<Lanes8>, base::groupSums<Lanes4>,
                 base::groupSums<Lanes1>, magnitudes, record.values, &largest);
    record.values[kGroups] = 0.0f;
    record.values[SpectrumHistoryRecord::kCountIndex] = static_cast<float>(kGroups);
    return largest;
}

} // namespace

void Pnr::filter(const OverlapFrame& frame, float* spectrum, float* planes, int channels,
                 bool reverse, bool record, int collected) {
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
    // The channels' spectra that collect left are filtered as they are,
    // the last collected (still in `spectrum`) first: the same transforms of
    // the same planes into the same buffer.
    const bool held = collected == channels;
    const float minMul = s.minMultiplier;
    const float avgMul = s.avgMultiplier;
    const float sigMul = s.sigmaMultiplier;
    const float steepness = s.sigmaSteepness;
    for (int i = 0; i < channels; ++i) {
        const int visit = held ? channels - 1 - i : i;
        const int c = reverse ? channels - 1 - visit : visit;
        float* plane = planes + c * kPlaneFloats;
        const float* from = spectrum;
        if (!held) {
            platform::fftForward(spec, plane, spectrum, fftWork);
        } else if (i > 0) {
            from = keptSpectrum;
        }
        const GainCurves curves{p.minimum[c], p.average[c], p.sigma[c],
                                minMul,       avgMul,       sigMul,     steepness};
        // The display's spectra before and after come from the magnitudes the
        // gains are computed from: no second pass of square roots.
        applyGains(curves, from, spectrum, half, record ? shownBefore : nullptr,
                   record ? shownAfter : nullptr);
        if (record) {
            const float peak = groupMagnitudes(shownBefore, displayRing->before[c][column], half);
            const float late = groupMagnitudes(shownAfter, displayRing->after[c][column], half);
            displayRing->peak[c][column] = std::max(peak, late);
        }
        platform::fftInverse(spec, spectrum, plane, fftWork);
    }
}
