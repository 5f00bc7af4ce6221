#include "dsp/Declip.h"

#include "dsp/ReferenceLimit.h"
#include "dsp/VectorPaths.h"
#include "dsp/WindowMakers.h"
#include "platform/Fft.h"

#define LANES_LOOPS_HEADER "dsp/DeclipLoops.h"
#include "dsp/LaneLoops.h"

#include <algorithm>
#include <type_traits>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace {

constexpr float kPi = 3.14159265358979f;

const platform::FftSpec* spec(int order) { return platform::fftSpec(order); }

/// Writes bins first .. last of the packed spectrum `in`, rotated by −θπ,
/// into `out` (which may be `in`); the other bins are not touched.
void rotateBins(const float* in, float* out, int first, int last, float theta) {
    const float c = std::cos(theta * kPi);
    const float sn = std::sin(theta * kPi);
    // From an even bin, so that no vector straddles more cache lines of an
    // aligned spectrum than it must: an odd first bin's neighbour below is
    // turned too and then given back its floats.
    int k = first;
    float below[2] = {0.0f, 0.0f};
    const bool fromBelow = (first & 1) != 0 && first >= 1;
    if (fromBelow) {
        below[0] = out[2 * first - 2];
        below[1] = out[2 * first - 1];
        --k;
    }
    acrossWidths(last + 1 - k, wide::rotateBinLanes<Lanes8>, base::rotateBinLanes<Lanes4>,
                 base::rotateBinLanes<Lanes1>, in + 2 * k, out + 2 * k, c, sn);
    if (fromBelow) {
        out[2 * first - 2] = below[0];
        out[2 * first - 1] = below[1];
    }
}

/// A power p (re² + im²) whose magnitude sqrt(p) + 1e-10 is at most
/// `threshold`, at or just below the largest such power, or −1 when there is
/// none. The magnitude rises with p, so every power up to the one returned
/// has a magnitude at or below the threshold. The square of threshold −
/// 1e-10 lies within a few floats of the largest: from it the powers are
/// stepped down until one passes; where rounding makes that slow (a
/// threshold near 1e-10, whose sum hardly moves with p), the rest is a
/// bisection between 0 and the guess.
float largestPowerAtOrBelow(float threshold) {
    const auto magnitude = [](float p) { return std::sqrt(p) + 1e-10f; };
    if (!(magnitude(0.0f) <= threshold))
        return -1.0f;
    const float root = threshold - 1e-10f;
    float p = root > 0.0f ? std::min(root * root, std::numeric_limits<float>::max()) : 0.0f;
    for (int step = 0; step < 8; ++step, p = std::nextafter(p, 0.0f))
        if (magnitude(p) <= threshold)
            return p;
    // magnitude(lo) ≤ threshold; what lies above lo is left to the bisection.
    std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t>(p);
    while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (magnitude(std::bit_cast<float>(mid)) <= threshold)
            lo = mid;
        else
            hi = mid;
    }
    return std::bit_cast<float>(lo);
}

/// Whether the eight counts h[0 .. 7] are all 0.
bool zeroEight(const std::int32_t* h) {
    std::int32_t any = 0;
    for (int j = 0; j < 8; ++j)
        any |= h[j];
    return any == 0;
}

bool signBit(float v) { return std::signbit(v); }

/// The largest of `start` and a[0 .. count).
float largestOf(const float* a, int count, float start) {
    acrossWidths(count, wide::largestLanes<Lanes8, false>, base::largestLanes<Lanes4, false>,
                 base::largestLanes<Lanes1, false>, a, nullptr, &start);
    return start;
}

/// The largest of `start` and |a[k] × b[k]| for k < count.
float largestMagnitudeOfProduct(const float* a, const float* b, int count, float start) {
    acrossWidths(count, wide::largestLanes<Lanes8, true>, base::largestLanes<Lanes4, true>,
                 base::largestLanes<Lanes1, true>, a, b, &start);
    return start;
}

/// The largest of `start` and the powers re² + im² of bins first .. last of
/// the packed spectrum `s`.
float largestPower(const float* s, int first, int last, float start) {
    acrossWidths(last + 1 - first, wide::largestPowerLanes<Lanes8>, base::largestPowerLanes<Lanes4>,
                 base::largestPowerLanes<Lanes1>, s + 2 * first, &start);
    return start;
}

/// The end of the run of marks equal to `kind` that goes on at `e`: the
/// first index from `e` (at most n) whose mark differs.
int runEnd(const std::int32_t* marks, int e, int n, int kind) {
    if (e >= n)
        return e;
    return e + acrossWidths(n - e, wide::runLanes<Lanes8>, base::runLanes<Lanes4>,
                            base::runLanes<Lanes1>, marks + e, kind);
}

/// Whether the sixteen keep flags k[0 .. 15] are all 1.
bool keptSixteen(const std::uint8_t* k) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    std::uint64_t a, b;
    std::memcpy(&a, k, 8);
    std::memcpy(&b, k + 8, 8);
    return a == kOnes && b == kOnes;
}

/// The largest (`top`) or smallest of 0 and the samples d[from .. to), for
/// comparisons: the extreme starts at 0 and moves only to a sample beyond
/// it, so a not a number never enters.
float windowExtreme(const float* d, int from, int to, bool top) {
    float m = 0.0f;
    for (int j = from; j < to; ++j)
        m = top ? std::max(m, d[j]) : std::min(m, d[j]);
    return m;
}

/// out[j − from] = windowExtreme(d, max(0, j), min(n, j + 10), top) for j
/// from `from` to `to` − 1: the extremes of the ten-sample windows that
/// start at j, cut at the block's ends. The whole windows in lanes, each
/// lane's from 0 on, so (as in windowExtreme) a not a number never enters
/// and each lane holds its window's extreme.
void windowExtremes(const float* d, int n, int from, int to, bool top, float* out) {
    int j = from;
    for (; j < to && j < 0; ++j)
        out[j - from] = windowExtreme(d, 0, std::min(n, j + 10), top);
    const int whole = std::min(to, n - 9);
    if (j < whole) {
        if (top)
            acrossWidths(whole - j, wide::windowExtremeLanes<Lanes8, true>,
                         base::windowExtremeLanes<Lanes4, true>,
                         base::windowExtremeLanes<Lanes1, true>, d + j, out + (j - from));
        else
            acrossWidths(whole - j, wide::windowExtremeLanes<Lanes8, false>,
                         base::windowExtremeLanes<Lanes4, false>,
                         base::windowExtremeLanes<Lanes1, false>, d + j, out + (j - from));
        j = whole;
    }
    for (; j < to; ++j)
        out[j - from] = windowExtreme(d, j, std::min(n, j + 10), top);
}

} // namespace

// In one pass: each bin's magnitude, factor and product are the values of
// separate magnitude, factor and scaling loops.
//
// A bin whose magnitude is at most T gets the factor +0 when G is finite
// and positive and C positive: max(m − T, 0) is +0, so are +0 / m and
// +0 × G, and min(+0, C) is +0. A vector of such bins is multiplied by +0
// without the square root and the division; they are found by their power
// alone.
void shrinkSpectrum(int n, float* s, float threshold, float gain, float cap) {
    const bool zeroBelow = std::isfinite(gain) && gain > 0.0f && cap > 0.0f;
    const float belowPower = zeroBelow ? largestPowerAtOrBelow(threshold) : -1.0f;
    acrossWidths(n / 2 + 1, wide::shrinkBinLanes<Lanes8>, base::shrinkBinLanes<Lanes4>,
                 base::shrinkBinLanes<Lanes1>, s, belowPower, threshold, gain, cap);
}

// --- the channel engine ---------------------------------------------------

Declip1Ch<1>::Declip1Ch() {
    std::fill(std::begin(detilted), std::end(detilted), -1.0f);
    std::fill(std::begin(spectrum), std::end(spectrum), -1.0f);
    std::memset(marks, 0, sizeof(marks));
    std::memset(keep, 1, sizeof(keep));
    std::memset(runLength, 0, sizeof(runLength));
    std::memset(upperVeil, 0, sizeof(upperVeil));
    std::memset(lowerVeil, 0, sizeof(lowerVeil));
    std::memset(limitedOutput, 0, sizeof(limitedOutput));
    std::memset(positiveHistogram, 0, sizeof(positiveHistogram));
    std::memset(negativeHistogram, 0, sizeof(negativeHistogram));
    // The turn of one interval of m (the joins' cross-fades) and the join
    // weights' cosine of π / m, for every m a stretch can need.
    for (int m = 1; m < kTurnTable; ++m) {
        const double stepAngle = 3.141592653589793 / m;
        turnCos[m] = std::cos(stepAngle);
        turnSin[m] = std::sin(stepAngle);
        joinCos[m] = std::cos(kPi / static_cast<float>(m));
    }
    turnCos[0] = turnSin[0] = 0.0;
    joinCos[0] = 0.0f;
    makeRaisedCosineWindow(shortWindow, 256, 128);
    for (float& w : shortWindow)
        w = std::sqrt(w);
    resetForOrder(13);
}

void Declip1Ch<1>::resetForOrder(int order) {
    ordered = true;
    setFftGeometry(order);
    ringLength = kRingSlots / std::max(1, fftSize / 512);
    ringPos = 0;
    ringFull = 0;
    smoothedTilt = 0.0f;
    firstMeasurement = 1;
    std::memset(ring, 0, sizeof(ring));
    std::memset(longTerm, 0, sizeof(longTerm));
}

void Declip1Ch<1>::measureTilt(const float* X, float* out, float& maximum, float& minimum,
                               float theta) {
    const int n = fftSize;
    // Bins 0 and N/2 stay as they are.
    out[0] = X[0];
    out[1] = X[1];
    out[n] = X[n];
    out[n + 1] = X[n + 1];
    rotateBins(X, out, 1, n / 2 - 1, theta);
    // The samples are scaled as they are read, each the product the scaled
    // inverse stores: only their extremes are wanted.
    const platform::FftSpec* plan = spec(fftOrder);
    const float* t = platform::fftInverseUnscaled(plan, out, nullptr);
    const float scale = platform::fftInverseScale(plan);
    // Lanes at a time, each as std::max(hi, x) and std::min(lo, x), four
    // vectors a step where they fit. An extreme starts at 0 and moves only
    // to a sample strictly beyond it, so a not a number never enters and
    // the lanes may be joined in any order.
    float hi = 0.0f, lo = 0.0f;
    acrossWidths(n - 64, wide::extremeLanes<Lanes8>, base::extremeLanes<Lanes4>,
                 base::extremeLanes<Lanes1>, t + 32, scale, &hi, &lo);
    maximum = hi;
    minimum = lo;
}

void Declip1Ch<1>::addMeasurement(float theta) {
    if (measurementCount >= kMaxMeasurements)
        return;
    // The search comes back to tilts it measured before (the last probes
    // about the best one often land on the first round's): the same
    // rotation of the same spectrum has the same extremes.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(theta);
    const Measurement* before = nullptr;
    for (int i = 0; i < measurementCount && !before; ++i)
        if (std::bit_cast<std::uint32_t>(measurements[i].tilt) == bits)
            before = &measurements[i];
    Measurement& m = measurements[measurementCount++];
    m.tilt = theta;
    if (before) {
        m.maximum = before->maximum;
        m.minimum = before->minimum;
    } else {
        measureTilt(spectrum, tiltWork, m.maximum, m.minimum, theta);
    }
    m.peakToPeak = m.maximum - m.minimum;
}

void Declip1Ch<1>::findClipLevels(const std::int32_t* H, int width, float& edgeOut,
                                  float& levelOut) {
    // F[b], the largest count of bins b − 16 .. b (and at least 0), by
    // doubling spans: the largest of 2, 4, 8 and 16 bins ending at b, then
    // the 17th bin. Before bin 0 the counts read as 0, as F starts at 0.
    // Each round keeps its own spans, so that the bins are made as far as
    // the floor needs them: up to kFirst, the rest only while the floor has
    // not reached 0 there.
    constexpr int kPad = 16, kFirst = 192;
    std::int32_t span[5][kPad + 640];
    for (auto& round : span)
        std::fill(round, round + kPad, 0);
    std::copy(H, H + 640, span[0] + kPad);
    int made = 0;
    const auto makeSpans = [&](int to) {
        for (int round = 0, reach = 1; round < 4; ++round, reach *= 2) {
            const std::int32_t* from = span[round];
            std::int32_t* out = span[round + 1];
            for (int i = kPad + made; i < kPad + to; ++i)
                out[i] = std::max(from[i], from[i - reach]);
        }
        made = to;
    };
    makeSpans(kFirst);
    const std::int32_t* last16 = span[4] + kPad; // after four rounds
    std::int32_t E[640];
    std::int32_t floorValue = 0;
    int b = 0;
    for (; b < 640; ++b) {
        if (b == made)
            makeSpans(640);
        const std::int32_t F = std::max(std::max(last16[b], b >= 16 ? H[b - 16] : 0), 0);
        if (b < 16) {
            floorValue = F;
        } else {
            floorValue = std::min(floorValue, F);
        }
        E[b] = std::max(0, H[b] - floorValue);
        if (b >= 16 && floorValue == 0) {
            ++b;
            break;
        }
    }
    // The largest excess so far, then from bin 16 on (the floor never rises
    // again: once at 0 the excess is the count).
    std::int32_t largest = 0;
    for (int j = 0; j < b; ++j)
        largest = std::max(largest, E[j]);
    for (; b < 640; ++b) {
        E[b] = std::max(0, H[b]);
        largest = std::max(largest, E[b]);
    }
    // The first bin of the largest excess.
    int p = 0;
    while (E[p] != largest)
        ++p;
    const int pp = std::min(p, 637);
    if (E[pp] + E[pp + 1] + E[pp + 2] == 0 || p < 1) {
        edgeOut = levelOut = 639.0f * static_cast<float>(width);
        return;
    }
    int e = 639;
    for (int j = pp - 1; j >= 0; --j) {
        if (E[j] + E[j + 1] + E[j + 2] == 0) {
            e = j + 3;
            break;
        }
    }
    edgeOut = static_cast<float>(e * width);
    // The last bin with an excess (0 if none).
    int top = 639;
    while (top > 0 && E[top] <= 0)
        --top;
    // The running sums of the excess from any start (the edge or above) are
    // differences of its sums from the edge, and never fall: the last bin
    // whose running sum is still below half the total lies just before the
    // first that reaches it.
    std::int64_t upTo[641]; // upTo[b], b ≥ e: the excess of bins e .. b − 1
    upTo[e] = 0;
    std::int64_t sum = 0;
    for (int b = e; b < 640; ++b) {
        sum += E[b];
        upTo[b + 1] = sum;
    }
    int s = e;
    for (int round = 0; round < 4; ++round) {
        if (s >= 640) { // nothing from s on: no bin below half
            s = std::max(e, -top);
            continue;
        }
        const std::int64_t before = upTo[s];
        const std::int64_t half = (upTo[640] - before) / 2;
        const int reaching =
            static_cast<int>(std::lower_bound(upTo + s + 1, upTo + 641, before + half) - upTo) - 1;
        const int m = reaching > s ? reaching - 1 : 0;
        s = std::max(e, 2 * m - top);
    }
    levelOut = static_cast<float>(s * width);
}

int Declip1Ch<1>::levelFromBottom(const std::int32_t* h, std::int64_t ignore) {
    std::int64_t sum = 0;
    for (int j = 0; j < 640;) {
        if (j + 8 <= 640 && sum <= ignore && zeroEight(h + j)) {
            j += 8;
            continue;
        }
        sum += h[j];
        if (sum > ignore)
            return 40960 - 64 * j;
        ++j;
    }
    return 0;
}

int Declip1Ch<1>::levelFromTop(const std::int32_t* h, std::int64_t ignore) {
    std::int64_t sum = 0;
    for (int j = 1279; j >= 640;) {
        if (j - 7 >= 640 && sum <= ignore && zeroEight(h + j - 7)) {
            j -= 8;
            continue;
        }
        sum += h[j];
        if (sum > ignore)
            return 40896 - 64 * (1279 - j);
        --j;
    }
    return 0;
}

float Declip1Ch<1>::peakLevels(float& bottom) {
    const int n = fftSize;
    const std::int64_t nL = static_cast<std::int64_t>(cfg.ignoreLoudestLong * 0.01f *
                                                      static_cast<float>(n - 64) *
                                                      static_cast<float>(ringLength));
    const std::int64_t nS = static_cast<std::int64_t>(cfg.ignoreLoudestShort * 40.96f);
    const int longBottom = levelFromBottom(longTerm, nL);
    const int longTop = levelFromTop(longTerm, nL);
    const int shortBottom = levelFromBottom(ring[ringPos], nS);
    const int shortTop = levelFromTop(ring[ringPos], nS);
    if (++ringPos >= ringLength) {
        ringPos = 0;
        ringFull = 1;
    }
    bottom = static_cast<float>(std::max(longBottom, shortBottom) - 2);
    return static_cast<float>(std::max(longTop, shortTop) - 2);
}

void Declip1Ch<1>::analyse(const float* u, float P) {
    const int n = fftSize;
    const int w = P < 8192.0f ? 16 : (P < 16384.0f ? 32 : 64);
    std::memset(positiveHistogram, 0, sizeof(positiveHistogram));
    std::memset(negativeHistogram, 0, sizeof(negativeHistogram));
    std::memcpy(spectrum, u, sizeof(float) * static_cast<unsigned>(n));
    platform::fftForwardInPlace(spec(fftOrder), spectrum, nullptr);

    // Tilt: the rotation that makes the peaks flattest.
    float theta = cfg.defaultTilt;
    bool allowed = true;
    measurementCount = 0;
    if (!cfg.tiltDetection) {
        smoothedTilt = cfg.defaultTilt;
    } else {
        const float centre = (cfg.tiltMin + cfg.tiltMax) * 0.5f;
        float h = (cfg.tiltMax - cfg.tiltMin) * 0.5f;
        const int K = std::min(28, static_cast<int>(std::log2(std::max(720.0f * h, 1.0f))));
        addMeasurement(centre);
        float best = centre;
        bool found = true;
        float B = 0.0f;
        for (int round = 0; round < K; ++round) {
            addMeasurement(best - h);
            addMeasurement(best + h);
            float runMin = 131072.0f;
            for (int i = 0; i < measurementCount; ++i) {
                const Measurement& m = measurements[i];
                if (m.peakToPeak < runMin) {
                    best = m.tilt;
                    runMin = m.peakToPeak;
                    if (m.maximum < cfg.notClippedBelow && m.minimum > -cfg.notClippedBelow)
                        found = false;
                }
            }
            B = runMin;
            h *= 0.5f;
        }
        addMeasurement(best - 0.25f);
        addMeasurement(best + 0.25f);
        float contrast = 0.0f;
        bool probesWorse = true;
        for (int i = measurementCount - 2; i < measurementCount; ++i) {
            const float pp = measurements[i].peakToPeak;
            if (pp > 1.1f * B) {
                contrast += (pp + 1.0f) / (B + 1.0f) - 1.0f;
            } else {
                found = false;
            }
            probesWorse = probesWorse && pp > B;
        }
        const float confidence = std::min(contrast * 0.5f, 1.0f);
        allowed = probesWorse || !cfg.onlyIfTiltFound;

        std::sort(measurements, measurements + measurementCount,
                  [](const Measurement& a, const Measurement& b) { return a.tilt < b.tilt; });
        float valley = measurements[0].tilt, peak = measurements[0].tilt;
        bool risen = false, singleValley = true, fallen = false, singlePeak = true;
        for (int i = 1; i < measurementCount; ++i) {
            const Measurement& m = measurements[i];
            const Measurement& prev = measurements[i - 1];
            if (m.maximum < prev.maximum) {
                valley = m.tilt;
                if (risen)
                    singleValley = false;
            } else if (m.maximum > prev.maximum) {
                risen = true;
            }
            if (m.minimum > prev.minimum) {
                peak = m.tilt;
                if (fallen)
                    singlePeak = false;
            } else if (m.minimum < prev.minimum) {
                fallen = true;
            }
        }
        if (risen && singleValley && std::fabs(best - valley) > 0.03f)
            found = false;
        if (fallen && singlePeak && std::fabs(best - peak) > 0.03f)
            found = false;
        if (best >= cfg.tiltMax || best <= cfg.tiltMin)
            found = false;

        const float a = cfg.tiltMaxMotion * 2.4414062e-6f * static_cast<float>(n - 1024);
        const float previous = std::fabs(smoothedTilt) > 4e27f ? 0.0f : smoothedTilt;
        const float drift = a * cfg.defaultTilt + (1.0f - a) * previous;
        smoothedTilt = drift;
        if (!found) {
            theta = drift;
        } else if (firstMeasurement) {
            theta = best;
            smoothedTilt = best;
            firstMeasurement = 0;
        } else {
            theta = std::clamp(best, drift - cfg.tiltMaxMotion, drift + cfg.tiltMaxMotion) *
                        confidence +
                    (1.0f - confidence) * drift;
            smoothedTilt = theta;
        }
    }
    lastTilt = theta;
    declipAllowed = allowed ? 1 : 0;

    // Detilt (the Nyquist bin turns too).
    float* d = detilted;
    d[0] = spectrum[0];
    d[1] = spectrum[1];
    rotateBins(spectrum, d, 1, n / 2, theta);
    platform::fftInverseInPlace(spec(fftOrder), d, nullptr);

    // Histograms of this block and of the ring of recent blocks.
    if (n >= 65) {
        // w is a power of two: x × (1 / w) is x / w exactly.
        const float perBin = 1.0f / static_cast<float>(w);
        // Each sample's bin of the block's histograms by its signed value
        // (t + 639) and its bin of the ring, samples [from, to) of d into
        // bins and ringBins (a not a number counted at 0).
        const auto binsOf = [&](int from, int to, std::int32_t* bins, std::int32_t* ringBins) {
            acrossWidths(to - from, wide::histogramBinLanes<Lanes8>,
                         base::histogramBinLanes<Lanes4>, base::histogramBinLanes<Lanes1>,
                         d + from, perBin, static_cast<float>(kRingBins - 1), bins, ringBins);
        };
        std::int32_t* slot = ring[ringPos];
        const int counted = n - 64;
        if (counted <= kListedSamples) {
            // Few samples: each counted where it falls, and the ring slot
            // and the long-term histogram changed only at the bins of the
            // samples that leave and enter them; the slot's samples are
            // listed for the block that takes its place.
            std::int32_t bins[kListedSamples + 4], ringBins[kListedSamples + 4];
            binsOf(32, n - 32, bins, ringBins);
            for (int i = 0; i < counted; ++i) {
                const int t = bins[i] - 639;
                ++positiveHistogram[std::max(t, 0)];
                ++negativeHistogram[std::max(-t, 0)];
            }
            std::int16_t* listed = ringSampleBins[ringPos];
            if (ringFull)
                for (int i = 0; i < counted; ++i) {
                    --slot[listed[i]];
                    --longTerm[listed[i]];
                }
            for (int i = 0; i < counted; ++i) {
                ++slot[ringBins[i]];
                ++longTerm[ringBins[i]];
                listed[i] = static_cast<std::int16_t>(ringBins[i]);
            }
        } else {
            // Counted in one pass: the block's by signed bin (bin 0 of each
            // sign's histogram takes every sample of the other sign and the
            // zeros), even and odd samples apart, so that a run of equal
            // samples (a clipped top) does not wait on its own counts; then
            // added into the histograms.
            constexpr int kSigned = 2 * 639 + 1;
            std::int32_t blockCounts[2][kSigned] = {};
            std::int32_t ringCounts[2][kRingBins] = {};
            // The bins of a chunk of samples at a time (32 and the chunk
            // are even: entry i of a chunk is even where i is).
            constexpr int kChunk = 256;
            std::int32_t bins[kChunk], ringBins[kChunk];
            for (int k = 32; k < n - 32; k += kChunk) {
                const int to = std::min(k + kChunk, n - 32);
                binsOf(k, to, bins, ringBins);
                for (int i = 0; i + 1 < to - k; i += 2) {
                    ++blockCounts[0][bins[i]];
                    ++blockCounts[1][bins[i + 1]];
                    ++ringCounts[0][ringBins[i]];
                    ++ringCounts[1][ringBins[i + 1]];
                }
                if ((to - k) & 1) {
                    ++blockCounts[0][bins[to - k - 1]];
                    ++ringCounts[0][ringBins[to - k - 1]];
                }
            }
            std::int32_t notPositive = 0, notNegative = 0;
            for (int i = 0; i < kSigned; ++i) {
                const std::int32_t c = blockCounts[0][i] + blockCounts[1][i];
                if (i <= 639)
                    notPositive += c;
                if (i >= 639)
                    notNegative += c;
            }
            positiveHistogram[0] = notPositive;
            negativeHistogram[0] = notNegative;
            for (int b = 1; b < 640; ++b) {
                positiveHistogram[b] = blockCounts[0][639 + b] + blockCounts[1][639 + b];
                negativeHistogram[b] = blockCounts[0][639 - b] + blockCounts[1][639 - b];
            }
            if (ringFull) {
                for (int b = 0; b < kRingBins; ++b) {
                    const std::int32_t c = ringCounts[0][b] + ringCounts[1][b];
                    longTerm[b] += c - slot[b];
                    slot[b] = c;
                }
            } else {
                for (int b = 0; b < kRingBins; ++b) {
                    const std::int32_t c = ringCounts[0][b] + ringCounts[1][b];
                    slot[b] += c;
                    longTerm[b] += c;
                }
            }
        }
    }

    std::memset(marks, 0, sizeof(std::int32_t) * static_cast<unsigned>(n));
    float Pb = 0.0f;
    const float Pt = peakLevels(Pb);

    // Clip levels from this block's histograms and from the long-term one.
    const bool dynamic = cfg.dynamicLikely || cfg.dynamicMaybe;
    float Ep = 0, Lp = 0, En = 0, Ln = 0, ELp = 0, LLp = 0, ELn = 0, LLn = 0;
    if (!(cfg.declipIf == 2 && !dynamic)) {
        findClipLevels(positiveHistogram, w, Ep, Lp);
        findClipLevels(negativeHistogram, w, En, Ln);
    }
    if (!(cfg.declipIf == 1 && !dynamic)) {
        for (int i = 0; i < 640; ++i) {
            positiveHistogram[i] = longTerm[640 + i];
            negativeHistogram[i] = longTerm[640 - i];
        }
        findClipLevels(positiveHistogram, 64, ELp, LLp);
        findClipLevels(negativeHistogram, 64, ELn, LLn);
    }
    const float sp = cfg.symmetricHistogram ? Lp : Ep;
    const float sn = cfg.symmetricHistogram ? Ln : En;
    const float lp = cfg.symmetricHistogram ? LLp : ELp;
    const float ln = cfg.symmetricHistogram ? LLn : ELn;
    const float floorLevel = cfg.notClippedBelow - 1.0f;
    float likelyP = std::max(cfg.marginLikely * Pt, floorLevel);
    float likelyN = std::max(cfg.marginLikely * Pb, floorLevel);
    if (cfg.dynamicLikely) {
        likelyP = std::max(likelyP, std::max(Lp, LLp));
        likelyN = std::max(likelyN, std::max(Ln, LLn));
    }
    const float maybeP = std::max(cfg.marginMaybe * Pt, floorLevel);
    const float maybeN = std::max(cfg.marginMaybe * Pb, floorLevel);
    const float dynMaybeP = cfg.dynamicMaybe ? std::max(std::min(ELp, Ep), maybeP) : maybeP;
    const float dynMaybeN = cfg.dynamicMaybe ? std::max(std::min(ELn, En), maybeN) : maybeN;
    const float definiteP = std::max(cfg.marginDefinitely * Pt, floorLevel);
    const float definiteN = std::max(cfg.marginDefinitely * Pb, floorLevel);
    float refP = 0.0f, refN = 0.0f;
    switch (cfg.declipIf) {
    case 1: refP = sp; refN = sn; break;
    case 2: refP = lp; refN = ln; break;
    case 3: refP = std::min(sp, lp); refN = std::min(sn, ln); break;
    case 4:
        refP = std::max(sp, std::trunc(lp * cfg.declipIfMargin));
        refN = std::max(sn, std::trunc(ln * cfg.declipIfMargin));
        break;
    default: break;
    }

    if (allowed) {
        // Candidates: samples at or beyond the reference levels, and the gaps
        // between two of them that never left the "maybe" zone.
        // Samples inside the zone (below maybe+, above −maybe−) only set v
        // to 0: from one inside it they are passed over lanes at a time.
        int lastMarked = 0;
        float v = 0.0f, runMin = 32767.0f, runMax = -32768.0f;
        for (int k = 0; k < n; ++k) {
            if (!(d[k] >= maybeP) && d[k] > -maybeN) {
                v = 0.0f;
                k += acrossWidths(n - k, wide::zoneLanes<Lanes8>, base::zoneLanes<Lanes4>,
                                  base::zoneLanes<Lanes1>, d + k, maybeP, -maybeN);
            }
            if (k >= n)
                break;
            const float x = d[k];
            if (x >= maybeP) {
                if (x < refP) {
                    runMin = std::min(runMin, x);
                    runMax = std::max(runMax, x);
                } else {
                    marks[k] = 1;
                    if (v >= maybeP && runMin >= maybeP)
                        for (int j = lastMarked + 1; j < k; ++j)
                            marks[j] = 1;
                    lastMarked = k;
                    runMin = runMax = v = x;
                }
            } else if (x > -maybeN) {
                v = 0.0f;
            } else {
                if (x > -refN) {
                    runMin = std::min(runMin, x);
                    runMax = std::max(runMax, x);
                } else {
                    marks[k] = 2;
                    if (v <= -maybeN && runMax <= -maybeN)
                        for (int j = lastMarked + 1; j < k; ++j)
                            marks[j] = 2;
                    lastMarked = k;
                    runMin = runMax = v = x;
                }
            }
        }

        // Shape rules on every run of two or more marks.
        for (int s = 0; s < n;) {
            const int kind = marks[s];
            const int e = runEnd(marks, s + 1, n, kind);
            const int len = e - s;
            if (kind != 0 && len >= 2) {
                const bool top = kind == 1;
                const int h1 = len / 2;
                int i1 = 0, i2 = 0;
                float m1 = d[s], m2 = d[s + h1];
                for (int i = 1; i < h1; ++i)
                    if (top ? d[s + i] > m1 : d[s + i] < m1) {
                        m1 = d[s + i];
                        i1 = i;
                    }
                for (int i = 1; i < len - h1; ++i)
                    if (top ? d[s + h1 + i] > m2 : d[s + h1 + i] < m2) {
                        m2 = d[s + h1 + i];
                        i2 = i;
                    }
                const float dist = static_cast<float>(h1 - i1 + i2);
                const float slope = (m2 - m1) / dist;
                const float fn = static_cast<float>(len);
                const float spread = std::min(dist / (fn * 0.125f), 1.0f);
                const float sl = top ? slope * std::min(fn * 0.083333336f, 1.0f) * spread
                                     : slope * spread;
                const float a1 = m2 - static_cast<float>(i2) * slope;
                const float a2 = static_cast<float>(h1 - i1) * slope + m1;
                const float centre =
                    top ? std::max(a1, a2) - std::fabs(std::max(m1, m2)) * cfg.straightLineMargin
                        : std::min(a1, a2) + std::fabs(std::min(m1, m2)) * cfg.straightLineMargin;
                for (int i = 0; i < len; ++i) {
                    const float line = static_cast<float>(i - h1) * sl + centre;
                    const float x = d[s + i];
                    if (top ? (x < line && x < likelyP) : (x > line && x > -likelyN))
                        marks[s + i] = 0;
                }
                if (cfg.shortTermMarginOn) {
                    // The window before sample k is the one that starts at
                    // k − 10: the run's windows start at s − 10 .. e − 1.
                    float* windows = windowTops;
                    windowExtremes(d, n, s - 10, e, top, windows);
                    for (int k = s; k < e; ++k) {
                        const float t = d[k] * (1.0f + cfg.shortTermMargin);
                        const float left = windows[k - s];
                        const float right = windows[k - s + 10];
                        if (top ? (left > t && right > t) : (left < t && right < t))
                            marks[k] = 0;
                    }
                }
            }
            s = e;
        }

        // The fixed levels have the last word, each rule laid over the marks
        // in the plain loop's order.
        acrossWidths(n, wide::fixedLevelLanes<Lanes8>, base::fixedLevelLanes<Lanes4>,
                     base::fixedLevelLanes<Lanes1>, d, marks, definiteP, definiteN, dynMaybeP,
                     dynMaybeN, cfg.dynamicMaybe);
    }

    // Veils: envelopes that fall fast near spikes and slowly elsewhere; a
    // sample well inside them is no clipped peak.
    const float rate = sampleRate > 0.0f ? sampleRate : 48000.0f;
    const float D1 = std::pow(std::exp2(-cfg.veilDownSpeed / 6.0f), 1000.0f / rate);
    const float D2 = std::pow(std::exp2(-cfg.veilSpikeDownSpeed / 6.0f), 1000.0f / rate);
    const float W = std::max(cfg.veilSpikeWidth * 0.001f, 1e-10f) * rate;
    const float r = (D1 - D2) / W;
    // Each veil is a recurrence from sample to sample, forwards and then
    // backwards; the upper and the lower veil do not depend on each other,
    // so each pass steps both, one beside the other. A veil's factor depends
    // only on how many samples ago its last spike was (or its pass began):
    // the two sequences g, min(g + r, D1), ... from D1 and from the spike's
    // min(D2 + r, D1) are made once, up to the value each settles at, and a
    // veil steps through one of them. What a veil carries to its next sample
    // is its value times the next factor; a spike, a falling veil and a
    // sample on the veil are branches, so that a falling veil waits only on
    // its own product.
    {
        float* up = upperVeil;
        float* down = lowerVeil;
        const float gSpike = std::min(D2 + r, D1);
        // Each sequence up to the value it settles at, which then fills it
        // to n values: a pass steps at most n times from its last reset.
        const auto sequence = [&](float* g, float first) {
            g[0] = first;
            int last = 0;
            while (last < n) {
                const float next = std::min(g[last] + r, D1);
                if (std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(g[last]))
                    break;
                g[++last] = next;
            }
            std::fill(g + last + 1, g + n + 1, g[last]);
        };
        sequence(veilFactors[0], D1);
        sequence(veilFactors[1], gSpike);
        const float* fromStart = veilFactors[0];
        const float* afterSpike = veilFactors[1];
        struct Factor {
            const float* g;
            float next() { return *++g; }
        };
        const Factor start{fromStart}, spike{afterSpike};

        // One step of a veil at sample x: v is the value it holds there
        // (x forwards, the forward veil backwards, which a spike's sample
        // never exceeds), p the carried product; `beyond` is > for the
        // upper veil and < for the lower one.
        const auto step = [&](float x, float v, float& p, Factor& f, float& out, auto beyond) {
            if (beyond(x, p)) {
                out = v;
                f = spike;
                p = v * afterSpike[0];
            } else {
                const float g = f.next();
                if (beyond(p, v)) {
                    out = p;
                    p = p * g;
                } else {
                    out = v;
                    p = v * g;
                }
            }
        };
        const std::greater<float> above;
        const std::less<float> below;
        Factor fUp = start, fDown = start;
        float pUp = 0.0f * fromStart[0], pDown = 0.0f * fromStart[0];
        for (int k = 0; k < n; ++k) {
            const float x = d[k];
            step(x, x, pUp, fUp, up[k], above);
            step(x, x, pDown, fDown, down[k], below);
        }
        fUp = fDown = start;
        pUp = n >= 1 ? up[n - 1] * fromStart[0] : 0.0f;
        pDown = n >= 1 ? down[n - 1] * fromStart[0] : 0.0f;
        for (int k = n - 2; k >= 0; --k) {
            const float x = d[k];
            step(x, up[k], pUp, fUp, up[k], above);
            step(x, down[k], pDown, fDown, down[k], below);
        }
        // The marks inside the finished veils are cleared.
        acrossWidths(n, wide::veilClearLanes<Lanes8>, base::veilClearLanes<Lanes4>,
                     base::veilClearLanes<Lanes1>, d, down, up, cfg.veilMargin, marks);
    }

    // Keep marks, widened around every stretch where a lossy codec smears.
    // keep[k] = (marks[k] == 0); the first and the last sample are always
    // kept.
    {
        for (int k = 0; k < n; ++k)
            keep[k] = marks[k] == 0 ? 1 : 0;
        if (n >= 1) {
            keep[0] = 1;
            keep[n - 1] = 1;
        }
    }
    const float f = lossyFactor;
    const int count = lossyCount;
    if (count > 0) {
        for (int k = 1; k <= n - 2; ++k) {
            // The unmarked samples are passed over.
            k = runEnd(marks, k, n - 1, 0);
            if (k > n - 2)
                break;
            const bool up = u[k] > 0.0f;
            auto beyond = [&](int j) { return up ? u[j] >= f * u[k] : u[j] <= f * u[k]; };
            if (marks[k - 1] == 0)
                for (int j = std::max(4, k - count); j < k; ++j)
                    if (beyond(j))
                        keep[j] = 0;
            if (marks[k + 1] == 0)
                for (int j = k + 1; j < std::min(k + count, n - 4); ++j)
                    if (beyond(j))
                        keep[j] = 0;
        }
    }
}

bool Declip1Ch<1>::reconstruct(float* plane, const float* x, float* y, int steps, float& resultGain,
                               const float* inputCopy, float* scratchA, float* scratchB,
                               int overlap, int normOverlap) {
    const int n = fftSize;
    const platform::FftSpec* full = spec(fftOrder);
    int kept = 1;
    for (int k = 32; k <= n - 33; ++k)
        kept += keep[k];
    if (cfg.analogInput) {
        for (int k = 0; k <= n - 2; ++k)
            keep[k] = keep[k] && keep[k + 1];
        for (int k = n - 1; k >= 1; --k)
            keep[k] = keep[k] && keep[k - 1];
    }
    const int edge = std::min(16, n);
    std::memset(keep, 1, static_cast<unsigned>(edge));
    std::memset(keep + n - edge, 1, static_cast<unsigned>(edge));
    stretchCount = 0;
    for (int k = 0; k < n;) {
        // Sixteen kept samples at a time are passed over.
        if (k + 16 <= n && keptSixteen(keep + k)) {
            k += 16;
            continue;
        }
        if (keep[k]) {
            ++k;
            continue;
        }
        int e = k;
        while (e < n && !keep[e])
            ++e;
        runLength[k] = static_cast<std::int16_t>(e - k);
        stretchStart[stretchCount++] = static_cast<std::int16_t>(k);
        k = e;
    }
    // The joins' cross-fades depend only on a stretch's length and on how
    // many of its ends are pinned: made once here for all iterations. The
    // weight at step t is cos(tπ / intervals), by rotation, one cosine and
    // sine per interval count instead of one per sample; each is kept as
    // its two weights 0.5 − 0.5·cos (of the right error) and 0.5 + 0.5·cos
    // (of the left one). The three interval counts' rotations are stepped
    // side by side.
    int fades = 0;
    for (int r = 0; r < stretchCount; ++r) {
        const int len = runLength[stretchStart[r]];
        fadeStart[r] = fades;
        double stepCos[3], stepSin[3], cp[3], sp[3];
        float* out[3];
        float* outLeft[3];
        for (int q = 0; q < 3; ++q) {
            const int intervals = std::max(len - 1 + q, 1);
            stepCos[q] = turnCos[intervals];
            stepSin[q] = turnSin[intervals];
            cp[q] = 1.0;
            sp[q] = 0.0;
            out[q] = stretchFades + fades + q * (len + 1);
            outLeft[q] = stretchFadesLeft + fades + q * (len + 1);
        }
        for (int t = 0; t <= len; ++t) {
            for (int q = 0; q < 3; ++q) {
                const float half = 0.5f * static_cast<float>(cp[q]);
                out[q][t] = 0.5f - half;
                outLeft[q][t] = 0.5f + half;
                const double nextCos = cp[q] * stepCos[q] - sp[q] * stepSin[q];
                sp[q] = sp[q] * stepCos[q] + cp[q] * stepSin[q];
                cp[q] = nextCos;
            }
        }
        fades += 3 * (len + 1);
    }
    // Kept samples stay the input in every iteration; only the stretches change.
    std::memcpy(y, x, sizeof(float) * static_cast<unsigned>(n));

    // The spectrum of the clipped block sets the thresholds.
    const float P = largestMagnitudeOfProduct(x, inverseWindow, n, 1.0f);
    std::memcpy(spectrum, x, sizeof(float) * static_cast<unsigned>(n));
    platform::fftForwardInPlace(full, spectrum, nullptr);
    const float rate = sampleRate > 0.0f ? sampleRate : 48000.0f;
    const int b100 = std::min(n, static_cast<int>(static_cast<float>(n) * 100.0f / rate));
    const int b5000 = std::min(n, static_cast<int>(static_cast<float>(n) * 5000.0f / rate));
    auto power = [&](int b) {
        return spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1];
    };
    double eLow = 1.0, eMid = 1.0, eHigh = 1.0;
    for (int b = 0; b <= std::min(b100, n / 2); ++b)
        eLow += power(b);
    for (int b = b100; b <= std::min(b5000, n / 2); ++b)
        eMid += power(b);
    for (int b = b5000; b <= n / 2 - 1; ++b)
        eHigh += power(b);
    const float peakPower = largestPower(spectrum, 1, n / 2 - 1, 1.0f);
    const float M = std::sqrt(peakPower);
    const float q = static_cast<float>(n - 64) / static_cast<float>(kept);

    // Sparse reconstruction: shrink, transform back, put the known samples
    // back and join every rebuilt stretch to its neighbours.
    float v = 1.0f;
    float delta = firstThreshold;
    float r = 1.0f;
    const float limit = cfg.maxRestoredPeak * P;
    // The peak limit of every sample, the same in every iteration.
    for (int k = 0; k < n; ++k)
        peakBound[k] = window[k] * limit;
    // Without a stretch to rebuild every iteration keeps y the input and
    // finds no change (v stays 1), so each sets the same gain: it is set
    // once and the transforms are left out.
    if (stretchCount == 0 && steps >= 0) {
        r = std::max(1.0f + v / P, q);
        resultGain = r;
        steps = -1;
    }
    for (int i = 0; i <= steps; ++i) {
        if (i >= 1) {
            std::memcpy(spectrum, y, sizeof(float) * static_cast<unsigned>(n));
            platform::fftForwardInPlace(full, spectrum, nullptr);
        }
        r = std::max(1.0f + v / P, q);
        resultGain = r;
        const float T = delta * M;
        delta *= stepFactor;
        shrinkSpectrum(n, spectrum, T, M / (M - T), r);
        // The estimate is read only at the stretches and their neighbours:
        // each sample is scaled there, the product the scaled inverse stores.
        const float* z = platform::fftInverseUnscaled(full, spectrum, nullptr);
        const float zScale = platform::fftInverseScale(full);
        v = 1.0f;
        for (int r = 0; r < stretchCount; ++r) {
            const int s = stretchStart[r];
            const int len = runLength[s];
            const int e = s + len;
            const float eL = x[s - 1] - z[s - 1] * zScale;
            const float eR = x[e] - z[e] * zScale;
            const float e0 = x[s] - z[s] * zScale;
            const float e1 = x[e - 1] - z[e - 1] * zScale;
            const float c = joinCos[len + 1];
            const float a = 0.5f - 0.5f * c;
            const float b = 0.5f + 0.5f * c;
            const float D0 = e0 - (b * eL + a * eR);
            const bool pinFirst = signBit(D0) == signBit(x[s]) && D0 != x[s];
            const float D1 = e1 - (b * eR + a * eL);
            const bool pinLast = signBit(D1) == signBit(x[e - 1]) && D1 != x[e - 1];
            const float left = pinFirst ? e0 : eL;
            const float right = pinLast ? e1 : eR;
            // Intervals len + 1 − (pinned ends); a pinned first sample takes
            // the weight of step 0, a free one starts at step 1.
            const int q = 2 - (pinFirst ? 1 : 0) - (pinLast ? 1 : 0);
            const int fadeAt = fadeStart[r] + q * (len + 1) + (pinFirst ? 0 : 1);
            const float* fadeRight = stretchFades + fadeAt;
            const float* fadeLeft = stretchFadesLeft + fadeAt;
            // Lanes at a time: std::clamp(v, lo, hi) is
            // std::min(std::max(v, lo), hi), whose lane forms are
            // lowerOf(hi, higherOf(lo, v)). The largest weighted change is a
            // maximum from 1, the same in any order.
            // A stretch shorter than four lanes (most of them in short
            // blocks) goes straight to the plain loop, whose floats every
            // width gives.
            const auto join = [&]<bool Higher>(std::bool_constant<Higher>) {
                if (len < 4)
                    base::joinLanes<Lanes1, Higher>(0, len, z + s, zScale, fadeRight, fadeLeft,
                                                    right, left, peakBound + s, x + s,
                                                    errorWeight + s, y + s, &v);
                else
                    acrossWidths(len, wide::joinLanes<Lanes8, Higher>,
                                 base::joinLanes<Lanes4, Higher>, base::joinLanes<Lanes1, Higher>,
                                 z + s, zScale, fadeRight, fadeLeft, right, left, peakBound + s,
                                 x + s, errorWeight + s, y + s, &v);
            };
            if (cfg.forceHigher)
                join(std::true_type{});
            else
                join(std::false_type{});
        }
    }

    // Is the rebuilt block worth taking?
    bool accepted = true;
    if (cfg.minPeakIncrease > 0.0f) {
        const double share =
            std::max(eLow / (eLow + eMid + eHigh) - 0.4, 0.0) * 3.3333333;
        const float S = static_cast<float>(
            std::min(share + cfg.minPeakIncrease, (share + 1.0) * cfg.minPeakIncrease));
        // Over the rebuilt samples 1 .. N − 2 in order, stretch by stretch:
        // the sample before a stretch is kept, every other one's is not.
        int count = 0;
        double rel = 0.0, dy = 0.0, dx = 0.0;
        for (int r = 0; r < stretchCount; ++r) {
            const int s = stretchStart[r];
            const int e = std::min(s + runLength[s], n - 1);
            for (int k = std::max(s, 1); k < e; ++k) {
                if (y[k] == x[k])
                    continue;
                ++count;
                rel += std::fabs((y[k] - x[k]) / x[k]);
                if (k > s) {
                    dy += std::fabs(y[k] - y[k - 1]);
                    dx += std::fabs(x[k] - x[k - 1]);
                }
            }
        }
        const double texture = (dy + 0.0001) / (dx + 0.0001);
        const double share2 = static_cast<double>(count) / n;
        const double t1 = std::min(S * 0.1 + 0.115, share2 * S * 0.25);
        const double t2 = std::min(S * 0.125 + 1.25, share2 * S * 0.5 + 1.0);
        accepted = texture > cfg.minTextureIncrease &&
                   (texture > t2 || rel / std::max(count, 1) > t1);
    }

    // The count of a 256-sample window rises only while it takes in rebuilt
    // samples, so it peaks at the end of a stretch: the windows ending at
    // the stretches' last samples hold the most.
    mostRebuilt = 0;
    if (n > 256) {
        int first = 0;
        for (int r = 0; r < stretchCount; ++r) {
            const int end = stretchStart[r] + runLength[stretchStart[r]];
            while (stretchStart[first] + runLength[stretchStart[first]] <= end - 256)
                ++first;
            int inWindow = 0;
            for (int j = first; j <= r; ++j)
                inWindow += stretchStart[j] + runLength[stretchStart[j]] -
                            std::max<int>(stretchStart[j], end - 256);
            mostRebuilt = std::max(mostRebuilt, inWindow);
        }
    }

    // Hold the result to the input's spectrum, per block and in short frames.
    std::memcpy(scratchA, y, sizeof(float) * static_cast<unsigned>(n));
    platform::fftForwardInPlace(full, y, nullptr);
    platform::fftForward(full, inputCopy, scratchB, nullptr);
    limitSpectrumToReference(n / 2 + 1, y, scratchB, r);
    platform::fftInverseInPlace(full, y, nullptr);
    const float* limited = y;
    if (n > 256) {
        spectralLimitToReference(limitWork, n, y, scratchA, limitedOutput, shortWindow, 1.0f);
        limited = limitedOutput;
    }

    const int meterFrom = overlap / 2, meterCount = n - normOverlap / 2 - meterFrom;
    const float inPeak = largestOf(inputCopy + meterFrom, meterCount, 0.0f);
    const float outPeak = largestOf(limited + meterFrom, meterCount, 0.0f);
    inputPeak = inPeak;
    outputPeak = outPeak;

    if (n > 256) {
        const bool skipToneLimit = cfg.allowDynamicsStatic >= 1.0f &&
                                   cfg.allowDynamicsDynamic == 1.0f && qualityLevel >= 4;
        if (!skipToneLimit) {
            const float p = std::max((outPeak + 1.0f) / (inPeak + 1.0f) - 1.0f, 0.0f);
            platform::fftForwardInPlace(full, limitedOutput, nullptr);
            // scratchB still holds the input copy's spectrum. Without the
            // alternate windows the plane is that copy: the same floats at
            // the same alignment give the same transform.
            const bool planeIsCopy =
                reinterpret_cast<std::uintptr_t>(plane) % 64 ==
                    reinterpret_cast<std::uintptr_t>(inputCopy) % 64 &&
                std::memcmp(plane, inputCopy, sizeof(float) * static_cast<unsigned>(n)) == 0;
            if (!planeIsCopy)
                platform::fftForward(full, plane, scratchB, nullptr);
            limitSpectrumToReference(n / 2 + 1, limitedOutput, scratchB,
                                     cfg.allowDynamicsStatic + p * cfg.allowDynamicsDynamic);
            platform::fftInverseInPlace(full, limitedOutput, nullptr);
        }
        const float f = std::max(256.0f / static_cast<float>(std::max(1, 256 - mostRebuilt)),
                                 1.0f);
        if (f >= 6.0f) {
            std::memcpy(y, limitedOutput, sizeof(float) * static_cast<unsigned>(n));
        } else {
            spectralLimitToReference(limitWork, n, limitedOutput, plane, y, shortWindow,
                                     (outPeak + 1.0f) / (inPeak + 1.0f) * f);
        }
    }
    return accepted;
}

// --- the working object ---------------------------------------------------

Declip<1>::Declip(const DeclipSettings* s, bool enginesOnDemand) : settings(s) {
    if (!enginesOnDemand) {
        engine[0].build();
        engine[1].build();
    }
    reset();
    std::memset(unwindowed, 0, sizeof(unwindowed));
    std::memset(output, 0, sizeof(output));
    std::memset(rawInput, 0, sizeof(rawInput));
    std::memset(displayMarks, 1, sizeof(displayMarks));
}

Declip<1>::~Declip() {
    delete static_cast<Declip1Ch<1>*>(engine[0]);
    delete static_cast<Declip1Ch<1>*>(engine[1]);
}

void Declip<1>::provideEngines(const DeclipSettings& wanted) {
    if (wanted.enabled != 0) {
        engine[0].build();
        engine[1].build();
    }
}

void Declip<1>::orderNewEngines() {
    for (Declip1Ch<1>* e : engine)
        if (e && !e->ordered)
            e->resetForOrder(fftOrder);
}

void Declip<1>::reset() {
    Audio::reset();
    setOrder(fftOrder);
}

void Declip<1>::setOrder(int order) {
    setFftGeometry(order);
    for (Declip1Ch<1>* e : engine)
        if (e)
            e->resetForOrder(fftOrder);
}

void Declip<1>::processChannel(int channel) {
    const int c = channel & 1;
    Declip1Ch<1>* e = engine[c];
    if (!e || !planes || !inputCopy || !scratchA || !scratchB)
        return;
    e->analyse(unwindowed[c], blockPeak[c]);
    accepted[c] = e->reconstruct(planes + c * kPlaneFloats, rawInput[c], output[c], steps,
                                 resultGain[c], inputCopy + c * kPlaneFloats,
                                 scratchA + c * kPlaneFloats, scratchB + c * kPlaneFloats,
                                 frameOverlap, frameNormOverlap)
                      ? 1
                      : 0;
}
