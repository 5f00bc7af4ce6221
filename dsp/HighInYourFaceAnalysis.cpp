// The highs engine's frame analyses: the pass that reshapes the generated
// product frame by frame (whole block, 1,024-point frames, or the hole
// filler's two short-frame passes ordered across blocks), the peak-spacing
// analysis, the hole analysis with its cut-off detector, and the records of
// the shared ring.

#include "dsp/HighInYourFace.h"

#include "dsp/FrameHelpers.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#define LANES_LOOPS_HEADER "dsp/HighInYourFaceAnalysisLoops.h"
#include "dsp/LaneLoops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace {

inline float magnitude(const float* z) {
    return std::sqrt(z[0] * z[0] + z[1] * z[1]);
}

inline float magnitudeOfSum(const float* a, const float* b) {
    const float re = a[0] + b[0], im = a[1] + b[1];
    return std::sqrt(re * re + im * im);
}

/// |a_k| × scale, or |a_k + b_k| × scale when `b` is given, for bins
/// 0 .. bins - 1 into `out`.
void scaledMagnitudes(const float* a, const float* b, int bins, float scale, float* out) {
    acrossWidths(bins, wide::scaledBinMagnitudes<Lanes8>, base::scaledBinMagnitudes<Lanes4>,
                 base::scaledBinMagnitudes<Lanes1>, a, b, scale, out);
}

/// A value outside (-4e27, 4e27) becomes 1, one below -3.9e27 is raised to it.
inline float safeGain(float g) {
    if (!(g > -4e27f && g < 4e27f)) {
        return 1.0f;
    }
    return std::max(g, -3.9e27f);
}

/// Makes a gain safe in place, writing it only when that changes its bits:
/// the parts run on different threads, and a gain left as it was leaves the
/// cache line it shares with the other part's alone.
inline void makeSafe(float& g) {
    const float safe = safeGain(g);
    if (std::bit_cast<std::uint32_t>(safe) != std::bit_cast<std::uint32_t>(g)) {
        g = safe;
    }
}

/// Sorts `count` (at most kMaxSorted) magnitudes descending. Magnitudes are
/// +0 or more, and such floats order as their bit patterns do, so a radix
/// sort of the patterns gives the comparison sort's result: the same values
/// in the same places. Anything else (a sign bit, not a number) takes the
/// comparison sort.
constexpr int kMaxSorted = 1056;
void sortDescending(float* v, int count) {
    std::uint32_t keys[kMaxSorted], other[kMaxSorted];
    if (count > kMaxSorted) {
        std::sort(v, v + count, std::greater<float>());
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        if (bits > 0x7f800000u) { // sign bit set, or not a number
            std::sort(v, v + count, std::greater<float>());
            return;
        }
        keys[i] = ~bits; // ascending complements: descending values
    }
    // The four bytes' counts in one pass; a byte that every key shares
    // leaves the order as it is, and its pass is skipped.
    int start[4][257] = {};
    for (int i = 0; i < count; ++i) {
        const std::uint32_t key = keys[i];
        ++start[0][(key & 0xffu) + 1];
        ++start[1][((key >> 8) & 0xffu) + 1];
        ++start[2][((key >> 16) & 0xffu) + 1];
        ++start[3][(key >> 24) + 1];
    }
    std::uint32_t* from = keys;
    std::uint32_t* to = other;
    for (int pass = 0; pass < 4; ++pass) {
        int* first = start[pass];
        const int shift = 8 * pass;
        if (count > 0 && first[((from[0] >> shift) & 0xffu) + 1] == count)
            continue;
        for (int b = 0; b < 256; ++b)
            first[b + 1] += first[b];
        for (int i = 0; i < count; ++i)
            to[first[(from[i] >> shift) & 0xffu]++] = from[i];
        std::swap(from, to);
    }
    for (int i = 0; i < count; ++i) {
        const std::uint32_t bits = ~from[i];
        std::memcpy(v + i, &bits, sizeof bits);
    }
}

/// Writes one magnitude record: `count` + 1 magnitudes from `mag`, the last
/// bin at entry 527; sorted descending when asked. Returns the largest value.
float writeRecord(float* slot, const float* mag, int last, bool sorted) {
    std::memcpy(slot, mag, sizeof(float) * (last + 1));
    slot[HighsSharedRing::kSlotFloats - 1] = static_cast<float>(last);
    if (sorted) {
        sortDescending(slot, last + 1);
    }
    return *std::max_element(slot, slot + last + 1);
}

/// The magnitudes of bins 0 .. n - 1 of the generated spectrum `y` and of
/// the source `x`, and the magnitudes the gains weigh: the source's below
/// bin kk, the generated one's from there on.
void frameMagnitudes(const float* x, const float* y, int n, int kk, float* generated,
                     float* source, float* weighed) {
    if (vectorPaths()) {
        binMagnitudes(y, n, generated);
        binMagnitudes(x, n, source);
        std::memcpy(weighed, source, sizeof(float) * static_cast<std::size_t>(kk));
        std::memcpy(weighed + kk, generated + kk, sizeof(float) * static_cast<std::size_t>(n - kk));
        return;
    }
    for (int k = 0; k < n; ++k) {
        generated[k] = magnitude(y + 2 * k);
        source[k] = magnitude(x + 2 * k);
        weighed[k] = k < kk ? source[k] : generated[k];
    }
}

/// The largest of 1 and the source magnitudes around half of bin k, bins
/// max(k / 2 - 1, 0) .. min(k / 2 + 1, n - 1), taken in that order.
inline float halfBinReference(const float* source, int k, int n) {
    float ref = 1.0f;
    for (int j = std::max(k / 2 - 1, 0); j <= std::min(k / 2 + 1, n - 1); ++j)
        ref = std::max(ref, source[j]);
    return ref;
}

// The loops of dsp/HighInYourFaceAnalysisLoops.h serve the plain path and
// every width. The gain windows' steps keep four-lane instructions of their
// own: a step waits on the gains the steps before it made, so they go four
// bins a group at every width (the window pair of two such groups runs at
// each width, windowPairRun); a group of gains made ahead of their windows
// shifts products from lane to lane, moves the lane types do not have.

/// The gain windows' source terms (sourceWindowGroups) over bins k .. n - 1,
/// every window whole, sixteen or eight bins a step on the AVX2 path, then
/// eight or four; returns the first bin left.
int sourceWindowRuns(const float* sourceB, const float* weighed, int d, int k, int n,
                     float* sumB, float* peakB, float* peakA) {
    if (avx2Paths()) {
        k = wide::sourceWindowRun<Lanes8>(k, n, sourceB, weighed, d, sumB, peakB, peakA);
    }
    return base::sourceWindowRun<Lanes4>(k, n, sourceB, weighed, d, sumB, peakB, peakA);
}

} // namespace

float* HighInYourFace::frameAnalysis(int part, float* p2, float* x, const float* in,
                                    float* scratch) {
    const HighsSettings& s = *settings;
    PartArea& area = parts_[part];
    const int n = n_, half = half_;
    const bool record = shareFrames_ && part < 2 && ring;
    const bool sorted = s.sortRingSpectra != 0;
    std::atomic<float>& estimate = cutoffEstimate[part];
    estimate.store(-1.0f, std::memory_order_relaxed);
    makeSafe(holeGain[part]);
    float* mag = area.sorted;
    float* result = p2;

    if (fftOrder < 11) {
        // The whole block is one frame.
        forward(fftOrder, p2);
        std::memcpy(x, in, sizeof(float) * n);
        forward(fftOrder, x);
        const int slot = ringStart & (HighsSharedRing::kSlots - 1);
        float peak = 0.0f;
        if (record) {
            for (int k = 0; k <= half; ++k)
                mag[k] = magnitude(x + 2 * k);
            peak = writeRecord(ring->input[part][slot], mag, half, sorted);
            ring->peak[part][slot] = peak;
        }
        if (!s.holeFillerMode) {
            analyseFramePeaks(x, p2, half, area.gainsA, area.gainsB, part);
        } else {
            std::int32_t count = 0;
            analyseFrameHoles(x, p2, half, area.gainsA, area.gainsB, area.records[0], part, count,
                              -1.0f, holeGain[part]);
            area.recordCount[0] = count;
        }
        if (shareFrames_) {
            if (part == 0) {
                framesWritten = 1;
            }
            if (record) {
                for (int k = 0; k <= half; ++k)
                    mag[k] = magnitudeOfSum(x + 2 * k, p2 + 2 * k);
                const float top = writeRecord(ring->combined[part][slot], mag, half, sorted);
                ring->peak[part][slot] = std::max(peak, top);
            }
        }
        inverse(fftOrder, p2);
    } else if (!s.holeFillerMode) {
        // Frames of 1,024 samples, hop 512, cross-faded.
        float* a = scratch;
        float* b = scratch + 2112;
        // The frames cover the block: the first one's head and every tail
        // are written, each later head added to the tail before it.
        int recorded = 0;
        const int last = n - kShortFrame;
        for (int q = 0, j = 0; q <= last; q += 512, ++j) {
            // The frame's halves fade where another frame overlaps them.
            copyWithEdgeWindows(a, in + q, kShortFrame, 512, q > 0, q < last, crossfadeWindow_);
            copyWithEdgeWindows(b, p2 + q, kShortFrame, 512, q > 0, q < last, crossfadeWindow_);
            forward(10, a);
            forward(10, b);
            const int h = overlap_ / 2;
            const bool rec = record && q >= h && q <= std::min(n - 1280, n - 512 - h);
            const int slot = (ringStart + recorded) & (HighsSharedRing::kSlots - 1);
            const float norm = frameNorm_[std::min(j, 15)];
            float peak = 0.0f;
            if (rec) {
                scaledMagnitudes(a, nullptr, 513, norm, mag);
                peak = writeRecord(ring->input[part][slot], mag, 512, sorted);
                ring->peak[part][slot] = peak;
            }
            makeSafe(holeGain[part]);
            analyseFramePeaks(a, b, 512, area.gainsA, area.gainsB, part);
            if (rec) {
                scaledMagnitudes(a, b, 513, norm, mag);
                const float top = writeRecord(ring->combined[part][slot], mag, 512, sorted);
                ring->peak[part][slot] = std::max(peak, top);
                ++recorded;
            }
            inverse(10, b);
            overlapAddWithEdgeWindows(b, x + q, kShortFrame, 512, q > 0, q < last,
                                      crossfadeWindow_);
        }
        if (part == 0) {
            framesWritten = recorded;
        }
        result = x;
    } else {
        shortFramePass(part, scratch, in, p2, x, 0);
        passOrderPoint(part);
        const int frames = area.framesDone;
        if (frames > 0) {
            for (int i = 0; i < frames; ++i)
                area.records[i][512] = 0.0f;
        }
        if (frames > 1) {
            // Each record's value spreads to its neighbours, halving per record.
            float y[kMaxShortFrames];
            for (int bin = 0; bin <= 512; ++bin) {
                float prev = 0.0f;
                for (int i = 0; i < frames - 1; ++i) {
                    y[i] = std::max({area.records[i][bin], area.records[i + 1][bin], prev * 0.5f});
                    prev = y[i];
                }
                y[frames - 1] = area.records[frames - 1][bin];
                float z = std::max(y[frames - 1], y[frames - 2]);
                area.records[frames - 1][bin] = z;
                for (int i = frames - 2; i >= 1; --i) {
                    z = std::max({y[i], y[i - 1], z * 0.5f});
                    area.records[i][bin] = z;
                }
                area.records[0][bin] = y[0];
            }
        }
        shortFramePass(part, scratch, in, x, p2, 1);
    }
    if (!partsSideBySide_ || part == kParts - 1) {
        detectedCutoff.store(estimate.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return result;
}

void HighInYourFace::shortFramePass(int part, float* frameBuffer, const float* signalA,
                                    const float* signalB, float* dest, int pass) {
    const HighsSettings& s = *settings;
    PartArea& area = parts_[part];
    const int n = n_;
    if (n < kShortFrame) {
        if (part == 0 && pass == 1) {
            framesWritten = 0;
        }
        return;
    }
    const bool holes = s.holeFillerMode != 0;
    const bool sorted = s.sortRingSpectra != 0;
    const int h = overlap_ / 2;
    const int lateAfter = std::min(n - 512 - h, n - 1280);
    const float* overlapWeights = holes ? overlapCorrection_ : crossfadeWindow_;
    float* a = frameBuffer;
    float* b = frameBuffer + 2112;
    float* mag = area.sorted;
    int written = 0;
    const int frames = (n - kShortFrame) / 256 + 1;
    for (int j = 0; j < frames && j < kMaxShortFrames; ++j) {
        const int st = 256 * j;
        // Both frames under the product of the two windows.
        acrossWidths(kShortFrame, wide::windowedFrames<Lanes8>, base::windowedFrames<Lanes4>,
                     base::windowedFrames<Lanes1>, secondWindow_ + st, crossfadeWindow_,
                     signalA + st, signalB + st, a, b);
        forward(10, a);
        forward(10, b);
        const bool skip = st < h || part > 1 || !shareFrames_ || !ring;
        const bool late = st > lateAfter;
        const int slot = (ringStart + written) & (HighsSharedRing::kSlots - 1);
        const float norm = frameNorm_[std::min(j, 15)];
        float* weights = area.records[j];
        if (pass == 1) {
            if (holes) {
                const int count = std::clamp(area.recordCount[j], 0, 512);
                float sum = 0.0f;
                for (int k = 0; k < count; ++k)
                    sum += weights[k];
                const float t = std::max(512.0f * s.holeBudget, 1.0f);
                const float g = std::min(std::max(1.0f + (t - sum) / (0.5f * t), 0.0f), 1.0f);
                acrossWidths(512, wide::weighBins<Lanes8>, base::weighBins<Lanes4>,
                             base::weighBins<Lanes1>, b, weights, g);
            }
            if (!skip && !late) {
                scaledMagnitudes(a, b, 513, norm, mag);
                const float top = writeRecord(ring->combined[part][slot], mag, 512, sorted);
                ring->peak[part][slot] = std::max(ring->peak[part][slot], top);
                ++written;
            }
        } else {
            float level = 0.0f;
            int position = 0;
            if (holes) {
                // Cut-off detector: where the sorted spectrum drops the most.
                scaledMagnitudes(a, nullptr, 513, 1.0f, mag);
                sortDescending(mag, 513);
                // The drops first, the search for the largest after them.
                float drops[464];
                acrossWidths(464, wide::sortedDrops<Lanes8>, base::sortedDrops<Lanes4>,
                             base::sortedDrops<Lanes1>, mag, drops);
                float best = 0.0f;
                int r = 0;
                for (int t = 0; t <= 463; ++t) {
                    if (drops[t] > best) {
                        best = drops[t];
                        r = t + 28;
                    }
                }
                if (r > 488) {
                    r = 0;
                }
                const int q = std::min(r + 32, 512);
                const float v = (s.holeThreshold - mag[q] / std::max(mag[0], 1.0f)) /
                                (0.5f * s.holeThreshold);
                float& lvl = ring ? ring->smoothedLevel[part] : localLevel_[part];
                lvl = 0.99f * lvl + 0.01f * std::clamp(v, 0.0f, 1.0f);
                const float c = std::clamp(2.0f * lvl - 0.5f, 0.0f, 1.0f);
                int movement = 0;
                if (r >= 170) {
                    position = r;
                    movement = lastPosition[part] == 510 ? 0 : std::abs(r - lastPosition[part]);
                } else {
                    position = 510;
                }
                lastPosition[part] = position;
                smoothedMovement[part] =
                    0.999f * smoothedMovement[part] + 0.001f * static_cast<float>(movement);
                smoothedPosition[part] =
                    0.999f * smoothedPosition[part] + 0.001f * static_cast<float>(position);
                const float ratio2 =
                    std::min(std::max(mag[position], 0.0001f) /
                                 std::max(mag[std::min(position + 16, 510)], 0.0001f),
                             50.0f);
                float& peakRatio = ring ? ring->smoothedPeakRatio[part] : localPeakRatio_[part];
                peakRatio = 0.99f * peakRatio + 0.01f * ratio2;
                if (!s.holeDetector) {
                    holeGain[part] = 1.0f;
                } else {
                    const float ga = std::clamp(
                        smoothedMovement[part] * 512.0f / (smoothedPosition[part] + 1.0f) - 1.5f,
                        0.0f, 1.0f);
                    const float gb = std::clamp(peakRatio * 0.5555556f - 1.0f, 0.0f, 1.0f);
                    holeGain[part] = ga * c * gb;
                }
                level = r >= 170 ? mag[r] : 0.0f;
                area.cutoffLevel[j] = level;
            }
            if (!skip && !late) {
                scaledMagnitudes(a, nullptr, 513, norm, mag);
                float* rec = ring->input[part][slot];
                ring->peak[part][slot] = writeRecord(rec, mag, 512, sorted);
                if (sorted) {
                    const int p = holes ? position : 0;
                    rec[p] = rec[p + 1] = 10000.0f;
                }
                ++written;
            }
            makeSafe(holeGain[part]);
            if (holes) {
                std::int32_t count = 0;
                analyseFrameHoles(a, b, 512, area.gainsA, area.gainsB, weights, part, count, level,
                                  holeGain[part]);
                area.recordCount[j] = count;
            } else {
                analyseFramePeaks(a, b, 512, area.gainsA, area.gainsB, part);
            }
            area.framesDone = j + 1;
        }
        inverse(10, b);
        overlapAddDoubleWindowed(b, dest + st, kShortFrame, j == 0, crossfadeWindow_,
                                 overlapWeights + st);
    }
    if (part == 0 && pass == 1) {
        framesWritten = written;
    }
}

void HighInYourFace::computeGainsA(PartArea& a, int n, int d, float limit, bool withGainsB,
                                   float* gainsA, float* gainsB) {
    const int h = d / 2;
    float run = 1.0f;
    for (int k = 0; k < n; ++k) {
        const int lo = std::max(0, k - d);
        float maxB = 1.0f, maxGA = 1.0f, sumB = 1.0f, sumGA = 1.0f;
        // The half-spacing sum covers bins lo / 2 .. k / 2 - 1, never more
        // bins than the window: it runs beside the window's first bins, each
        // sum still taken in bin order.
        float sumHalf = 1.0f;
        const int halves = withGainsB ? k / 2 - lo / 2 : 0;
        const int halfShift = lo / 2 - lo;
        int j = lo;
        for (; j < lo + halves; ++j) {
            const float ga = gainsA[j] * a.sourceMagA[j];
            maxB = std::max(maxB, a.sourceMagB[j]);
            maxGA = std::max(maxGA, ga);
            sumB += a.sourceMagB[j];
            sumGA += ga;
            sumHalf += a.sourceMagA[j + halfShift];
        }
        for (; j < k; ++j) {
            const float ga = gainsA[j] * a.sourceMagA[j];
            maxB = std::max(maxB, a.sourceMagB[j]);
            maxGA = std::max(maxGA, ga);
            sumB += a.sourceMagB[j];
            sumGA += ga;
        }
        if (withGainsB) {
            gainsB[k] = 2.0f - std::min(4.0f - 4.0f * std::min(2.0f * sumGA / sumHalf, 1.0f), 1.0f);
        }
        const float t = std::min(std::max({2.0f * a.sourceMagB[k], maxGA, maxB}), limit);
        gainsA[k] = std::min((t + 1.0f) / (a.generatedMag[k] + 1.0f), 1.0f);
        run = std::max(std::min(run, sumGA), sumB);
        if (k >= h) {
            gainsA[k - h] *= std::min(run / sumGA, 1.0f);
        }
    }
    const float tail = gainsA[n - h - 1];
    for (int k = n - h; k <= n; ++k) {
        gainsA[k] = tail;
    }
}

void HighInYourFace::computeGainsAVector(PartArea& a, int n, int d, float limit,
                                         bool withGainsB, float* gainsA, float* gainsB) {
    const int h = d / 2;
    const float* source = a.sourceMagA;
    const float* sourceB = a.sourceMagB;
    float* sumB = a.windowSumB;
    float* peakB = a.windowPeakB;
    float* sumHalf = a.windowSumHalf;
    float* weighted = a.weighted;
    // What the windows take from the source magnitudes alone: the sum of
    // sourceMagB in bin order and its peak, joined with 2 × sourceMagB[k] as
    // the gain's maximum takes them (a maximum of values that are not NaN,
    // the same in any order; a NaN 2 × sourceMagB[k] stays NaN). Where every
    // window of four neighbouring bins is whole, the four run side by side,
    // each lane summing its own window in bin order.
    const auto sourceWindows = [&](int k) {
        float maxB = 1.0f, total = 1.0f;
        for (int j = std::max(0, k - d); j < k; ++j) {
            maxB = std::max(maxB, sourceB[j]);
            total += sourceB[j];
        }
        sumB[k] = total;
        peakB[k] = std::max(2.0f * sourceB[k], maxB);
    };
    // Beside them, where four whole windows run side by side, the largest
    // weighed magnitude of each window (NaN where none is taken): a bound
    // of its gain-weighted magnitudes.
    float* peakA = a.windowPeakA;
    int k = 0;
    for (; k < std::min(d, n); ++k)
        sourceWindows(k);
    std::fill(peakA, peakA + k, std::numeric_limits<float>::quiet_NaN());
    k = sourceWindowRuns(sourceB, source, d, k, n, sumB, peakB, peakA);
    std::fill(peakA + k, peakA + n, std::numeric_limits<float>::quiet_NaN());
    for (; k < n; ++k)
        sourceWindows(k);
    if (withGainsB) {
        // The half-spacing sums: bins lo / 2 .. k / 2 - 1 in bin order. From
        // k = d on, the even and the odd k each take windows of one length
        // that move one bin per step of two in k: four such windows side by
        // side, each lane in its own order.
        const auto halfWindow = [&](int k) {
            float total = 1.0f;
            for (int j = std::max(0, k - d) / 2; j < k / 2; ++j)
                total += source[j];
            sumHalf[k] = total;
        };
        for (k = 0; k < std::min(d, n); ++k)
            halfWindow(k);
        for (int parity = 0; parity < 2; ++parity) {
            const int length = (d + 1 - parity) / 2;
            int m = (std::max(d, 0) - parity + 1) / 2; // first k = 2m + parity at or past d
            if (avx2Paths()) {
                m = wide::halfWindowRun<Lanes8>(m, n, source, length, parity, sumHalf);
            }
            m = base::halfWindowRun<Lanes4>(m, n, source, length, parity, sumHalf);
            for (; 2 * m + parity < n; ++m)
                halfWindow(2 * m + parity);
        }
    }

    // The windows of the gain-weighted magnitudes: step k makes gain k and
    // may finish gain k - h, so step k + 1 waits on those two.
    float run = 1.0f;
    // A step from its window's sum (in bin order) and its gain; returns
    // whether it changed gain k - h.
    const auto settleStep = [&](int k, float sumGA, float gain) {
        if (withGainsB)
            gainsB[k] = sumGA; // its gain once the windows are done
        gainsA[k] = gain;
        weighted[k] = gain * source[k];
        run = std::max(std::min(run, sumGA), sumB[k]);
        // min(run / sumGA, 1) is 1 while run >= sumGA >= 1 with sumGA finite
        // (gains below 0 can take the sum below 1): the gain then stays as
        // it is.
        if (k >= h && !(run >= sumGA && sumGA >= 1.0f &&
                        sumGA <= std::numeric_limits<float>::max())) {
            gainsA[k - h] *= std::min(run / sumGA, 1.0f);
            weighted[k - h] = gainsA[k - h] * source[k - h];
            return true;
        }
        return false;
    };
    const auto gainOf = [&](int k, float maxGA) {
        const float t = std::min(std::max(peakB[k], maxGA), limit);
        return std::min((t + 1.0f) / (a.generatedMag[k] + 1.0f), 1.0f);
    };
    const auto finishStep = [&](int k, float sumGA, float maxGA) {
        return settleStep(k, sumGA, gainOf(k, maxGA));
    };
    // A product is its gain times a magnitude (at least 0). With the limit
    // at -1 or more every gain lies in 0 .. 1, so the product is at most its
    // magnitude, known beforehand; below -1 the limit alone sets the gains
    // and the peak does not count. Where the latest product's magnitude does
    // not pass the peak so far, the peak need not wait for the product.
    const auto withLatest = [&](int k, float maxGA) {
        return !(source[k - 1] <= maxGA) ? std::max(maxGA, weighted[k - 1]) : maxGA;
    };
    // A gain-weighted magnitude is at most its weighed magnitude then, so a
    // window whose bound does not pass the source's peak of step k (at least
    // 1) leaves that peak as the larger one: the gain does not wait for the
    // window's products, and four such gains are made at once.
    const auto presetGains = [&](int k, float* gains) {
        using L = Lanes4;
        const L::V one = L::all(1.0f);
        const L::V peak = L::load(peakB + k);
        // lowerOf(limit, t) is std::min(t, limit), lowerOf(1, g) std::min(g, 1).
        const L::V t = L::lowerOf(L::all(limit), peak);
        const L::V gain =
            L::lowerOf(one, L::div(L::add(t, one), L::add(L::load(a.generatedMag + k), one)));
        L::store(gains, gain);
        return L::laneBits(L::atLeast(peak, L::load(peakA + k)));
    };
    // One window alone: its sum in bin order, its peak over the bins made
    // before the last step first and the two that step made last.
    const auto wholeWindow = [&](int k, bool preset, float gain) {
        const int lo = std::max(0, k - d);
        float sumGA = 1.0f;
        for (int j = lo; j < k; ++j)
            sumGA += weighted[j];
        if (preset)
            return settleStep(k, sumGA, gain);
        const int changed = k - 1 - h;
        float maxGA = 1.0f;
        for (int j = lo; j < std::min(changed, k - 1); ++j)
            maxGA = std::max(maxGA, weighted[j]);
        for (int j = std::max(changed + 1, lo); j < k - 1; ++j)
            maxGA = std::max(maxGA, weighted[j]);
        if (changed >= lo && changed < k - 1)
            maxGA = std::max(maxGA, weighted[changed]);
        if (k - 1 >= lo)
            maxGA = withLatest(k, maxGA);
        return finishStep(k, sumGA, maxGA);
    };
    k = 0;
    for (; k < std::min(d, n); ++k)
        wholeWindow(k, false, 0.0f);
    if (d >= 4) {
        // A group whose four gains are all known beforehand and whose steps
        // change no earlier gain: the four products and window sums at once,
        // each sum adding its last three products in bin order as a step
        // does, and only the running bound from step to step. True when the
        // group is done; false (nothing written) when a step would change an
        // earlier gain, which the steps one at a time then take.
        using L = Lanes4;
        const auto knownGroup = [&](int k, L::V total, const float* gains) {
            const L::V gain = L::load(gains);
            const L::V made = L::mul(gain, L::load(source + k));
            const L::V before = L::load(weighted + k - 4);
            // Products k + l - 3, k + l - 2 and k + l - 1 in lane l.
            const L::V third = lanes::following<1>(before, made);
            const L::V second = lanes::following<2>(before, made);
            const L::V last = lanes::following<3>(before, made);
            const L::V sums = L::add(L::add(L::add(total, third), second), last);
            alignas(16) float sum[4];
            L::toLanes(sums, sum);
            float bound = run;
            for (int l = 0; l < 4; ++l) {
                bound = std::max(std::min(bound, sum[l]), sumB[k + l]);
                if (k + l >= h && !(bound >= sum[l] && sum[l] >= 1.0f &&
                                    sum[l] <= std::numeric_limits<float>::max()))
                    return false;
            }
            if (withGainsB)
                L::store(gainsB + k, sums);
            L::store(gainsA + k, gain);
            L::store(weighted + k, made);
            run = bound;
            return true;
        };
        // Four whole windows side by side: each lane sums the first d - 3
        // products of its window in bin order, all made before these four
        // steps; each step then adds its last three. Should a step change an
        // earlier gain, the steps after it in the group take their whole
        // windows again.
        const auto runGroup = [&](int k, L::V total, L::V peak) {
            alignas(16) float totals[4], peaks[4], gains[4];
            const int preset = presetGains(k, gains);
            if (preset == 0xF && knownGroup(k, total, gains))
                return false;
            L::toLanes(total, totals);
            L::toLanes(peak, peaks);
            bool changed = false;
            for (int l = 0; l < 4; ++l) {
                const int kl = k + l;
                const bool known = (preset >> l) & 1;
                if (changed) {
                    wholeWindow(kl, known, gains[l]);
                    continue;
                }
                float sumGA = totals[l];
                for (int j = kl - 3; j < kl; ++j)
                    sumGA += weighted[j];
                if (known) {
                    changed = settleStep(kl, sumGA, gains[l]);
                    continue;
                }
                float maxGA = peaks[l];
                maxGA = std::max(maxGA, weighted[kl - 3]);
                maxGA = std::max(maxGA, weighted[kl - 2]);
                changed = finishStep(kl, sumGA, withLatest(kl, maxGA));
            }
            return changed;
        };
        // The next group's windows take the same products but for their
        // last four, so its sums run beside this group's up to those; they
        // hold unless this group changes an earlier gain, and the next group
        // then starts again.
        const auto take = [&](L::V& total, L::V& peak, const float* from, int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const L::V v = L::load(from + i);
                total = L::add(total, v);
                peak = L::higherOf(v, peak); // std::max(peak, v)
            }
        };
        const bool avx2 = avx2Paths();
        while (k + 4 <= n) {
            const float* from = weighted + k - d;
            L::V total = L::all(1.0f), peak = total;
            L::V nextTotal = total, nextPeak = total;
            const bool pair = d >= 8 && k + 8 <= n;
            int i = 0;
            if (pair) {
                alignas(32) float totals[8], peaks[8];
                if (avx2)
                    wide::windowPairRun<Lanes8>(from, d - 7, totals, peaks);
                else
                    base::windowPairRun<Lanes4>(from, d - 7, totals, peaks);
                total = L::load(totals);
                nextTotal = L::load(totals + 4);
                peak = L::load(peaks);
                nextPeak = L::load(peaks + 4);
                i = d - 7;
            }
            take(total, peak, from, i, d - 3);
            const bool changed = runGroup(k, total, peak);
            if (pair && !changed) {
                take(nextTotal, nextPeak, from + 4, d - 7, d - 3);
                runGroup(k + 4, nextTotal, nextPeak);
                k += 8;
            } else {
                k += 4;
            }
        }
    }
    for (; k < n; ++k)
        wholeWindow(k, false, 0.0f);
    if (withGainsB) {
        acrossWidths(n, wide::gainShares<Lanes8>, base::gainShares<Lanes4>,
                     base::gainShares<Lanes1>, gainsB, sumHalf);
    }
    const float tail = gainsA[n - h - 1];
    for (k = n - h; k <= n; ++k) {
        gainsA[k] = tail;
    }
}

void HighInYourFace::lagScores(float* power, float* runMax, float* scores, int n, int kk) {
    // The peak envelope of lag w at bin j (1 <= j <= min(kk, n - w)) is the
    // largest log power over bins j .. j + w - 1 below kk, and 0 elsewhere;
    // its variation is summed over j = w + 1 .. kk - 1 in bin order. A
    // vector's lags run side by side, one per lane, and several such groups in one
    // walk over the bins: each lane's envelope grows from the previous lag's
    // by one more bin (a maximum, exact in any order) and each lane sums its
    // own terms in bin order, so every score is the one of a lag taken
    // alone. The log powers are at least 0, so the zeros beyond kk leave a
    // maximum unchanged, and a lane adds exact zeros for the bins before its
    // first term.
    std::fill(power + kk, power + kk + kLagPadding, 0.0f);
    alignas(32) float tops[kAnalysisFloats + kLagPadding];
    if (avx2Paths())
        wide::lagScoreWalks<Lanes8>(power, tops, runMax, scores, n, kk);
    else if (vectorPaths())
        base::lagScoreWalks<Lanes4>(power, tops, runMax, scores, n, kk);
    else
        base::lagScoreWalks<Lanes1>(power, tops, runMax, scores, n, kk);
}

void HighInYourFace::analyseFramePeaks(float* x, float* y, int n, float* gainsA, float* gainsB,
                                       int part) {
    const HighsSettings& s = *settings;
    PartArea& a = parts_[std::clamp(part, 0, kParts - 1)];
    n = std::clamp(n, 1, kAnalysisFloats - 2);
    const float rate = sampleRate;
    const float strength =
        (1.0f - speechLevel.load(std::memory_order_relaxed) * s.reduceOnSpeech) * s.strength;
    const int k2 = static_cast<int>(workingAbove * 2.0f * static_cast<float>(n) /
                                    std::max(rate, 1.0f));
    const int kk = std::clamp(k2, 0, n);
    for (int k = 0; k < kk; ++k) {
        a.power[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    }
    // Harmonic spacing: how fast the log peak envelope's variation falls as
    // the peak-hold lag grows. The log of a running maximum is the running
    // maximum of the logs, so each bin's log is taken once.
    for (int k = 0; k < kk; ++k) {
        a.power[k] = 0.5f * std::log(std::max(1.0f, a.power[k]));
    }
    lagScores(a.power, a.runMax, a.lagScore, n, kk);
    float s1 = 0.0f, s2 = 0.0f;
    for (int w = 2; w <= 39; ++w) {
        const float drop =
            std::max(std::max(a.lagScore[w - 1], 1e-6f) / std::max(a.lagScore[w], 1e-6f) - 1.0f,
                     0.0f);
        s1 += drop * drop;
        s2 += static_cast<float>(w) * drop * drop;
    }
    const float r1 = std::max(rate, 1.0f);
    const int cap = static_cast<int>(std::min(s.peakDistanceMaximum, rate) / r1 *
                                         2.0f * static_cast<float>(n) +
                                     0.5f);
    int d = std::min(static_cast<int>(s2 / std::max(s1, 0.0001f) *
                                          std::max(s.peakDistanceMultiplier, 0.0f) +
                                      0.5f) +
                         1,
                     cap);
    // The spacing is held below the frame's bin count, so that the tail
    // copy reads a bin of the frame.
    d = std::clamp(d, 0, 2 * n - 1);
    const int d1 = d > 1 ? d : 1;
    frameMagnitudes(x, y, n, kk, a.generatedMag, a.sourceMagB, a.sourceMagA);
    if (vectorPaths())
        computeGainsAVector(a, n, d, 1e12f * std::sqrt(static_cast<float>(d1)), true, gainsA,
                            gainsB);
    else
        computeGainsA(a, n, d, 1e12f * std::sqrt(static_cast<float>(d1)), true, gainsA, gainsB);
    acrossWidths(n, wide::holeGains<Lanes8>, base::holeGains<Lanes4>, base::holeGains<Lanes1>,
                 gainsA, gainsB, true, strength, a.generatedMag, y);
    // Bins 0 and 1 read the source bins the reference's range keeps inside
    // the frame; from bin 2 on the loop takes them all.
    for (int k = 0; k < 2; ++k) {
        const float am = a.generatedMag[k] + 1.0f;
        const float ref = halfBinReference(a.sourceMagB, k, n);
        const float g = std::min(std::max(am - a.sourceMagB[k], 0.0f) / am, ref / am);
        y[2 * k] *= g;
        y[2 * k + 1] *= g;
    }
    acrossWidths(n, wide::roomLimits<Lanes8>, base::roomLimits<Lanes4>, base::roomLimits<Lanes1>,
                 a.sourceMagB, a.generatedMag, y);
}

void HighInYourFace::analyseFrameHoles(float* x, float* y, int n, float* gainsA, float* gainsB,
                                       float* weights, int part, std::int32_t& count,
                                       float level, float gain) {
    const HighsSettings& s = *settings;
    const int p = std::clamp(part, 0, kParts - 1);
    PartArea& a = parts_[p];
    n = std::clamp(n, 16, kAnalysisFloats - 2);
    const float rate = sampleRate;
    const float inv = 1.0f / std::max(rate, 1.0f);
    const float strength =
        (1.0f - speechLevel.load(std::memory_order_relaxed) * s.reduceOnSpeech) * s.strength;
    const int kk = std::clamp(
        static_cast<int>(workingAbove * 2.0f * static_cast<float>(n) * inv), 0, n);
    const float capScale = s.holeCapFactor * level;
    int d = static_cast<int>(inv * 1000.0f * 2.0f * static_cast<float>(n) + 0.5f);
    d = std::clamp(d, 0, 2 * n - 1);
    const int d1 = std::max(d, 1);
    frameMagnitudes(x, y, n, kk, a.generatedMag, a.sourceMagB, a.sourceMagA);
    if (vectorPaths())
        computeGainsAVector(a, n, d, capScale * std::sqrt(static_cast<float>(d1)), false, gainsA,
                            gainsB);
    else
        computeGainsA(a, n, d, capScale * std::sqrt(static_cast<float>(d1)), false, gainsA,
                      gainsB);
    {
        const bool shaped = forms.useShapeGains;
        acrossWidths(n, wide::holeGains<Lanes8>, base::holeGains<Lanes4>, base::holeGains<Lanes1>,
                     gainsA, gainsB, shaped, strength, a.generatedMag, y);
    }
    // Fill ratio: source over generated magnitude in sliding windows of the
    // bins where the source stands above the cut-off level.
    float* const fillRatio = a.fillRatioRun + kFillReach;
    const int w = n / 16;
    const auto weightOf = [&](int j) { return std::clamp(a.sourceMagB[j] - level, 0.0f, 1.0f); };
    float sb = 0.0f, sy = 0.0f, sw = 0.0f;
    for (int j = 0; j < w; ++j) {
        const float b = weightOf(j);
        sb += b * a.sourceMagB[j];
        sy += b * a.generatedMag[j];
        sw += b;
    }
    fillRatio[0] = 1.0f;
    float lastR = 1.0f;
    int prevValid = -1;
    for (int k = 1; k <= n - w; ++k) {
        const float bo = weightOf(k - 1);
        sb -= bo * a.sourceMagB[k - 1];
        sy -= bo * a.generatedMag[k - 1];
        sw -= bo;
        if (k - 1 + w < n) {
            const float bi = weightOf(k - 1 + w);
            sb += bi * a.sourceMagB[k - 1 + w];
            sy += bi * a.generatedMag[k - 1 + w];
            sw += bi;
        }
        if (sw > static_cast<float>(n) / 32.0f) {
            const float r = std::min(std::max(sb, 1.0f) / std::max(sy, 1.0f), 1.0f);
            fillRatio[k] = r;
            if (prevValid >= 0 && prevValid <= k - 2) {
                const float from = fillRatio[prevValid];
                for (int i = prevValid + 1; i < k; ++i) {
                    const float t = static_cast<float>(i - prevValid) /
                                    static_cast<float>(k - prevValid);
                    fillRatio[i] = from + (r - from) * t;
                }
            }
            prevValid = k;
            lastR = r;
        } else {
            fillRatio[k] = lastR;
        }
    }
    for (int k = n - w + 1; k <= n; ++k) {
        fillRatio[k] = lastR;
    }
    // The fill curve: each bin's largest neighbour ratio within 16 bins,
    // weighted down linearly with the distance. Taken in the same order of
    // distances for every bin, several bins' maxima side by side, every bin
    // all 33 neighbours: the ratios have zeros beyond both ends, whose
    // weighted values (0) leave a maximum of positive ratios (or 0) as it is.
    std::fill(fillRatio - kFillReach, fillRatio, 0.0f);
    std::fill(fillRatio + n + 1, fillRatio + n + 1 + kFillReach, 0.0f);
    float taper[2 * kFillReach + 1];
    for (int o = -kFillReach; o <= kFillReach; ++o)
        taper[o + kFillReach] = 1.0f - static_cast<float>(std::abs(o)) / 17.0f;
    acrossWidths(n + 1, wide::fillCurve<Lanes8, kFillReach>, base::fillCurve<Lanes4, kFillReach>,
                 base::fillCurve<Lanes1, kFillReach>, fillRatio, taper, a.fillCurve);
    // The fill's gains: the bins whose fill curve position k - n / 32 lies
    // inside 0 .. n - w, below n, together, then the rest one at a time.
    int k = 0;
    const int first = n / 32, end = std::min(n, n - w + n / 32 + 1);
    if (end > first) {
        acrossWidths(end - first, wide::curveGains<Lanes8>, base::curveGains<Lanes4>,
                     base::curveGains<Lanes1>, a.fillCurve, gain, a.generatedMag + first,
                     y + 2 * first);
        for (int j = 0; j < first; ++j) {
            const float g = a.fillCurve[std::clamp(j - n / 32, 0, n - w)] * gain;
            a.generatedMag[j] *= g;
            y[2 * j] *= g;
            y[2 * j + 1] *= g;
        }
        k = end;
    }
    for (; k <= n; ++k) {
        const float g = a.fillCurve[std::clamp(k - n / 32, 0, n - w)] * gain;
        if (k < n)
            a.generatedMag[k] *= g;
        y[2 * k] *= g;
        y[2 * k + 1] *= g;
    }
    // Hole limit: the fill only where the source lies below the cap, spread
    // to the neighbouring bins, halving per bin.
    // With no cut-off (level 0) a silent bin gives 0/0: it gets no fill.
    acrossWidths(n, wide::holeLimits<Lanes8>, base::holeLimits<Lanes4>, base::holeLimits<Lanes1>,
                 a.sourceMagB, a.generatedMag, capScale, a.holeLimit);
    float prev = 0.0f;
    for (int k = 0; k <= n - 2; ++k) {
        const float v = std::max({a.holeLimit[k], a.holeLimit[k + 1], 0.5f * prev});
        a.holeLimit[k] = v;
        prev = v;
    }
    float next = 0.0f;
    for (int k = n - 1; k >= 1; --k) {
        const float v = std::max({a.holeLimit[k], a.holeLimit[k - 1], 0.5f * next});
        a.holeLimit[k] = v;
        next = v;
    }
    // Bins 0 and 1 as in the peak analysis's limit, the loop from bin 2 on.
    for (int k = 0; k < 2; ++k) {
        const float am = a.generatedMag[k] + 1.0f;
        const float ref = halfBinReference(a.sourceMagB, k, n);
        const float g = std::min(a.holeLimit[k], ref / am);
        a.generatedMag[k] *= g;
        y[2 * k] *= g;
        y[2 * k + 1] *= g;
    }
    acrossWidths(n, wide::holeReachLimits<Lanes8>, base::holeReachLimits<Lanes4>,
                 base::holeReachLimits<Lanes1>, a.sourceMagB, a.holeLimit, a.generatedMag, y);
    if (forms.holeWeightsFlat) {
        std::fill(weights, weights + n, 1.0f);
    } else {
        const float floorLevel = std::max(level, 1.0f);
        acrossWidths(n, wide::holeWeights<Lanes8>, base::holeWeights<Lanes4>,
                     base::holeWeights<Lanes1>, a.sourceMagB, floorLevel, weights);
    }
    if (s.holeTopMode == 1) {
        int top = 0;
        if (level > 0.0f) {
            for (int k = n - 1; k >= 0; --k) {
                if (a.sourceMagB[k] > level) {
                    top = k;
                    break;
                }
            }
        }
        float& t = ring ? ring->trackedTop[p] : localTop_[p];
        if (top > 0) {
            const float ft = static_cast<float>(top);
            if (s.holeTopStep) {
                t = t < ft ? t + 1.0f : (t > ft ? t - 0.5f : t);
            } else {
                t = std::max(t - 0.4f, ft);
            }
            // The tracked bin belongs to a frame of 2n points.
            const float f = t * (1.0f / (2.0f * static_cast<float>(n))) * rate;
            std::atomic<float>& estimate = cutoffEstimate[p];
            const float est = estimate.load(std::memory_order_relaxed);
            if (est < 0.0f || f < est) {
                estimate.store(f, std::memory_order_relaxed);
            }
        }
        const int tracked = static_cast<int>(t);
        if (s.holeCountMinTop) {
            count = std::min(top, tracked);
        } else if (!s.holeCountTrackOnly) {
            count = std::max(top, tracked);
        } else {
            count = tracked;
        }
        count = std::clamp(count, 0, n);
        for (int k = count; k < n; ++k) {
            y[2 * k] = y[2 * k + 1] = 0.0f;
        }
    } else if (s.holeTopMode == 0) {
        float m = 0.0f;
        for (int k = n - 1; k >= 0; --k) {
            m = std::max(m, a.sourceMagB[k]);
            const float g = std::min(m / std::max(a.generatedMag[k], 1.0f), 1.0f);
            y[2 * k] *= g;
            y[2 * k + 1] *= g;
        }
    }
}
