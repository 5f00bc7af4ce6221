#include "dsp/Agc.h"

#include "dsp/FftBuffers.h"
#include "dsp/LaneOps.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <immintrin.h>

#define LANES_LOOPS_HEADER "dsp/AgcLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// Amplitude-to-level factor: a chunk's level is this times its RMS.
constexpr float kLevelFactor = 3.2998314f;

/// Weights of 1.0 for frames without a window object (the plain input path
/// then measures the block as it stands).
struct Ones {
    float v[Agc::kHistoryFrames];
    Ones() { std::fill(std::begin(v), std::end(v), 1.0f); }
};
const Ones kOnes;

template <class T, std::size_t N> void fillAll(T (&a)[N], T v) { std::fill(a, a + N, v); }
void fillPairs(Agc::Pair* p, int count, float v) {
    for (int i = 0; i < count; ++i) p[i][0] = p[i][1] = v;
}

/// Adds the squares of frames [begin, end) to `sl` and `sr` (with
/// `kMidSide` the mid and side power of each frame to `sl`): four running
/// sums per channel, one for every fourth frame, so that the additions do not
/// wait on one another. `frame(i, xl, xr)` gives frame i's two values.
template <bool kMidSide, class Frame>
void sumSquares(int begin, int end, Frame&& frame, float& sl, float& sr) {
    float a[4] = {}, b[4] = {};
    const auto add = [](float& to, float& other, float xl, float xr) {
        if constexpr (kMidSide) {
            const float m = 0.5f * std::fabs(xl + xr);
            const float s = 0.35355338f * std::fabs(xl - xr);
            to += m * m + s * s;
        } else {
            to += xl * xl;
            other += xr * xr;
        }
    };
    int i = begin;
    for (; i + 4 <= end; i += 4) {
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            float xl, xr;
            frame(i + l, xl, xr);
            add(a[l], b[l], xl, xr);
        }
    }
    for (; i < end; ++i) {
        float xl, xr;
        frame(i, xl, xr);
        add(a[0], b[0], xl, xr);
    }
    sl += (a[0] + a[1]) + (a[2] + a[3]);
    if constexpr (!kMidSide) sr += (b[0] + b[1]) + (b[2] + b[3]);
}

/// How many of `steps` release steps of `step` find the progress, starting
/// at `p`, still below 1 (the steps that ramp it up; `step` > 0).
int rampSteps(float p, float step, int steps) {
    if (!(p < 1.0f)) return 0;
    const float guess = std::min((1.0f - p) / step, static_cast<float>(steps));
    int count = std::clamp(static_cast<int>(std::ceil(guess)), 0, steps);
    while (count > 0 && !(p + static_cast<float>(count - 1) * step < 1.0f)) --count;
    while (count < steps && p + static_cast<float>(count) * step < 1.0f) ++count;
    return count;
}

/// Ramp shares up to this take the closed-form product: the series below
/// then errs by less than m x 1e-12 / 4, far under a float's rounding.
constexpr float kSeriesLimit = 1e-3f;

/// log of the product over k = 1 .. m of (1 + c x (a + b k)), for |c| (a + b
/// k) at most kSeriesLimit: log(1 + y) = y − y²/2 + y³/3 − ..., summed with
/// the closed forms of the power sums of k.
double rampLogProduct(double a, double b, double c, int m) {
    if (m <= 0) return 0.0;
    const double M = m;
    const double k1 = M * (M + 1.0) / 2.0;
    const double k2 = M * (M + 1.0) * (2.0 * M + 1.0) / 6.0;
    const double k3 = k1 * k1;
    const double s1 = c * (M * a + b * k1);
    const double s2 = c * c * (M * a * a + 2.0 * a * b * k1 + b * b * k2);
    const double s3 = c * c * c * (M * a * a * a + 3.0 * a * a * b * k1 + 3.0 * a * b * b * k2 + b * b * b * k3);
    return s1 - s2 / 2.0 + s3 / 3.0;
}

} // namespace

/// What one analysis hands to the smoothing and the gain curve, per channel.
struct Agc::Analysis {
    float R[2];        ///< block ratio after the expander
    float R2[2];       ///< start bound of the gain curve
    float W[2];        ///< wanted gain after the expander
    float e[2];        ///< expander factor of the wanted gain
    float Lnow[2];
    float h[4][2];     ///< the four previous block levels, newest first
    float speed;       ///< rise speed of this call
    float F;           ///< len x fall speed
    float H;
    float fallDecay;
    float q;
    int K;
    int chunk;
};

Agc::Agc() {
    std::memset(peakRelativeLevel, 0, sizeof peakRelativeLevel);
    std::memset(levelRing, 0, sizeof levelRing);
    levelRingPos = 0;
    std::memset(outputLevel, 0, sizeof outputLevel);
    std::memset(levelHistory, 0, sizeof levelHistory);
    cachedFrames = cachedOverlap = -1;
    windowedInput = 0;
    overlap = 0;
    shift = 0;
    windowA = windowB = windowC = windowD = nullptr;
    std::memset(levelRatio, 0, sizeof levelRatio);
    std::memset(blockRatio, 0, sizeof blockRatio);
    std::memset(subBlockRecords, 0, sizeof subBlockRecords);
    std::memset(recordIncrement, 0, sizeof recordIncrement);
    std::memset(gainStep, 0, sizeof gainStep);
    std::memset(fadeTable, 0, sizeof fadeTable);
    std::memset(chunkNormaliser, 0, sizeof chunkNormaliser);
    std::memset(gainLogCombined, 0, sizeof gainLogCombined);
    std::memset(peakLogCombined, 0, sizeof peakLogCombined);
    gainLimit[0] = gainLimit[1] = 1.0f;
    scaledLevel[0] = scaledLevel[1] = 0.0f;
    scaledSpeed[0] = scaledSpeed[1] = 0.0f;
    maxGainSquared = 1.0f;
    Agc::reset();
    fadeTableLength = -1;
    appliedToComputed[0] = appliedToComputed[1] = 1.0f;
    appliedGain[0] = appliedGain[1] = 1.0f;
}

Agc::~Agc() = default;

void Agc::reset() {
    Audio::reset();
    levelScale[0] = levelScale[1] = 32767.0f;
    speedA = 0.00015f;
    speedB = 0.015f;
    maxGainDb = 0.0f;
    levelWeight[0] = levelWeight[1] = 2.0f;
    fillAll(currentGain, 1.0f);
    combinedGain[0] = combinedGain[1] = 1.0f;
    // The combined logs keep their values; the others restart from 0.
    for (Pair* p : {gainLogA, gainLogB, floorInA, floorInB, expanderRef, peakLogA, peakLogB,
                    ceilingInA, ceilingInB})
        fillPairs(p, kSubBlocks, 0.0f);
    raiseToStored = limitToStored = expanderOn = 0;
    expanderRatio = 100.0f;
    expanderThreshold = 0.0f;
    levelToGain[0] = levelToGain[1] = 1.0f;
    levelToGainMin[0] = levelToGainMin[1] = 1.0f;
    speedLevelRef = 0.0f;
    speedFactor = 1.0f;
    speedLevelFactor = 1.0f;
    secondGainOn = 0;
    fallKneeStart = 1.75f;
    fallKneeWidth = 0.75f;
    fillAll(previousRatio, static_cast<const Pair*>(nullptr));
    fillPairs(ratioBound, kSubBlocks, 1.0f);
    ratioDecay = 1.0f;
    linkMix = 1.0f;
    usePreviousRatio = 0;
    softLimit = 1;
    minimumMode = 0;
    trajectoryMin[0] = trajectoryMin[1] = 0.0f;
    refScaled = 0;
    releaseAccel = 0.0f;
    linkPaths = midSideA = midSideB = limitRise = releaseToDouble = 0;
    subBlockLength = 16384;
    linkedDetector = 0;
    sideWeight = 0.1f;
    sideUsesMax = 1;
    fillPairs(levelRecords, kRecords, 1.0f);
    std::memset(inputHistory, 0, sizeof inputHistory);
    fillAll(releaseProgress, 1.0f);
    blockLevel[0] = blockLevel[1] = 0.0f;
    fillAll(releaseRate, 2.0f);
    releaseCount[0] = releaseCount[1] = 0;
    secondMix[0] = secondMix[1] = 1.0f;
    fallMemory[0] = fallMemory[1] = 0.0f;
    riseLimit[0] = riseLimit[1] = 1.0f;
    fillAll(firstBlock, std::uint8_t{1});
}

int Agc::effectiveSubBlockLength(int n) const {
    int length = subBlockLength;
    if (length >= n) return length;
    // A sub-block holds whole chunks, and the 2n / length − 1 sub-blocks of a
    // block must fit the sixteen indexes of the per-sub-block arrays.
    length = std::max(length, kChunk);
    while (length < n && 2 * n / length - 1 > kSubBlocks) length *= 2;
    return length;
}

void Agc::measure(const float* input, int n, int chunk) {
    fillPairs(levelRecords, kRecords, 1.0f);
    const bool midSide = (midSideA || midSideB) && !linkedDetector;
    float* h = inputHistory;
    const int front = std::max(overlap, shift);
    for (int k = 0; k * chunk < n && k < kRecords; ++k) {
        const int begin = k * chunk;
        const int end = std::min(n, begin + chunk);
        float sl = 0.0f, sr = 0.0f, sm = 0.0f;
        const auto sums = [&](int from, int to, auto&& frame) {
            if (midSide) sumSquares<true>(from, to, frame, sm, sm);
            else sumSquares<false>(from, to, frame, sl, sr);
        };
        if (windowedInput) {
            sums(begin, end, [&](int i, float& xl, float& xr) {
                const int carried = i + shift;
                const bool carry = i < front && carried < kHistoryFrames;
                const float w = windowA[i];
                h[2 * i] = w * input[2 * i] + (carry ? h[2 * carried] : 0.0f);
                h[2 * i + 1] = w * input[2 * i + 1] + (carry ? h[2 * carried + 1] : 0.0f);
                xl = windowD[i] * h[2 * i];
                xr = windowD[i] * h[2 * i + 1];
            });
        } else {
            // The previous block's frames are cross-faded in over the overlap;
            // every frame is kept for the next block once it has been read.
            const int faded = std::clamp(overlap, begin, end);
            const int back = n - overlap;
            const auto crossfaded = [&](int i, float& xl, float& xr) {
                const int old = i + back;
                xl = windowA[i] * input[2 * i] + windowA[old] * h[2 * old];
                xr = windowA[i] * input[2 * i + 1] + windowA[old] * h[2 * old + 1];
                h[2 * i] = input[2 * i];
                h[2 * i + 1] = input[2 * i + 1];
            };
            const auto weighted = [&](int i, float& xl, float& xr) {
                xl = windowB[i] * input[2 * i];
                xr = windowB[i] * input[2 * i + 1];
                h[2 * i] = input[2 * i];
                h[2 * i + 1] = input[2 * i + 1];
            };
            if (midSide) {
                sums(begin, faded, crossfaded);
                sums(faded, end, weighted);
            } else {
                // Each frame's window weight in both of its lanes; the frames
                // left over after the last whole step of four go to the
                // first frame's sums, as in sumSquares.
                const auto squares = [&](int from, int to, bool crossfade, auto&& one) {
                    float s[8] = {};
                    const int count = to - from;
                    int i = from;
                    if (crossfade)
                        i += acrossWidths(count, wide::squareFrameLanes<Lanes8, true>,
                                          base::squareFrameLanes<Lanes4, true>,
                                          base::squareFrameLanes<Lanes1, true>, input + 2 * from,
                                          windowA + from, windowA + from + back,
                                          h + 2 * (from + back), h + 2 * from, s);
                    else
                        i += acrossWidths(count, wide::squareFrameLanes<Lanes8, false>,
                                          base::squareFrameLanes<Lanes4, false>,
                                          base::squareFrameLanes<Lanes1, false>, input + 2 * from,
                                          windowB + from, nullptr, nullptr, h + 2 * from, s);
                    for (; i < to; ++i) {
                        float xl, xr;
                        one(i, xl, xr);
                        s[0] += xl * xl;
                        s[1] += xr * xr;
                    }
                    sl += (s[0] + s[2]) + (s[4] + s[6]);
                    sr += (s[1] + s[3]) + (s[5] + s[7]);
                };
                squares(begin, faded, true, crossfaded);
                squares(faded, end, false, weighted);
            }
        }
        float* rec = levelRecords[k];
        if (midSide) {
            rec[0] = rec[1] = sm;
        } else {
            const float pl = 1.0f + sl;
            const float pr = 1.0f + sr;
            if (linkedDetector) {
                rec[0] = std::max(pl, pr);
                rec[1] = sideUsesMax ? std::max(sideWeight * pl, pr) : sideWeight * pl + pr;
            } else {
                rec[0] = pl;
                rec[1] = pr;
            }
        }
    }
}

void Agc::process(const FftBuffers& work, const OverlapFrame& block, const float* input,
                  const float* source, float* destination, int n, bool interpolate,
                  float factor) {
    bindFftBuffers(work);
    if (n < 1 || n > kMaxFrames || !input) return;
    overlap = std::clamp(block.overlap, 0, n);
    sampleRate = block.sampleRate;
    windowedInput = block.wideOverlap ? 1 : 0;
    const OverlapWindows* w = block.windows;
    windowC = w ? w->outputWindow() : kOnes.v;
    windowA = w ? w->crossfadeWindow() : kOnes.v;
    windowB = w ? w->inputWeightWindow() : kOnes.v;
    windowD = w ? w->tailWeightWindow() : kOnes.v;
    shift = std::clamp(static_cast<int>(block.hop), 0, n);

    for (float& g : currentGain) g = Agc::repairedGain(g);
    for (float& g : combinedGain) g = Agc::repairedGain(g);
    for (float& g : secondMix) g = Agc::repairedGain(g);

    float s = 1.0f;
    gainLimit[0] = gainLimit[1] = 1.0f;
    if (refScaled) {
        gainLimit[0] = 100.0f;
        gainLimit[1] = 0.01f;
        s = 0.01f;
    }
    const int chunk = std::min(n, kChunk);
    const float frac = 2.0f * static_cast<float>(overlap) / static_cast<float>(n);
    float g = std::pow(10.0f, maxGainDb * 0.025f);
    if (!(g >= 1.001f)) g = 1.0f;
    maxGainSquared = g * g;
    scaledLevel[0] = s * levelScale[0] / g;
    scaledLevel[1] = s * levelScale[1] / g;

    const int length = effectiveSubBlockLength(n);
    if (length < n) {
        float k = 1.0f;
        if (n >= 4096) {
            if (length == 512) k *= 1.295f;
            else if (length == 1024) k *= 1.135f;
            else if (length == 2048) k *= 1.13f;
        }
        if ((n == 1024 || n == 2048) && length == 512) k *= 1.29f;
        else if (n == 2048 && length == 1024) k *= 1.19f;
        scaledLevel[0] *= k;
        scaledLevel[1] *= k;
    }
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    scaledSpeed[0] = speedA * (2.0f - frac) * 44100.0f / rate;
    scaledSpeed[1] = speedB * (2.0f - frac) * 44100.0f / rate;

    measure(input, n, chunk);

    const Blend blend = !(factor >= kPlainLoopFactor) ? Blend::None
                        : interpolate                ? Blend::Reciprocal
                                                     : Blend::Linear;
    if (length >= n) {
        runLoop(0, source, destination, n, levelRecords, blend, factor);
        publish(display);
        return;
    }

    if (n != cachedFrames || overlap != cachedOverlap) {
        cachedFrames = n;
        cachedOverlap = overlap;
        for (int k = 0; k * chunk < n && k < kRecords; ++k) {
            double sum = 0.0;
            const int end = std::min(n, (k + 1) * chunk);
            for (int i = k * chunk; i < end; ++i) {
                const double v = i <= n - overlap ? 1.0 : double(windowC[i]) * windowB[i];
                sum += v * v;
            }
            chunkNormaliser[k] = sum > 0.0 ? static_cast<float>(chunk / sum) : 1.0f;
        }
    }
    for (int k = 0; k < n / chunk && k < kRecords; ++k) {
        levelRecords[k][0] *= chunkNormaliser[k];
        levelRecords[k][1] *= chunkNormaliser[k];
    }

    struct Snapshot {
        float currentGain[4], combinedGain[2], releaseProgress[4], releaseRate[4];
        std::int32_t releaseCount[2];
        Pair levelHistory[5];
        float fallMemory[2], riseLimit[2];
    } snap;
    bool snapped = false;
    const int records = length / chunk;
    for (int p = 0; p <= n - length; p += length / 2) {
        const int first = p / kChunk;
        float S[2] = {1.0f, 1.0f}, T[2] = {1.0f, 1.0f};
        for (int r = 0; r < records; ++r) {
            for (int c = 0; c < 2; ++c) {
                subBlockRecords[r][c] = levelRecords[first + r][c];
                S[c] += subBlockRecords[r][c];
            }
        }
        if (records >= 2) {
            for (int c = 0; c < 2; ++c) {
                float& last = subBlockRecords[records - 1][c];
                last = std::min(std::max(0.707f * last, subBlockRecords[records - 2][c]), last);
            }
        }
        for (int r = 0; r < records; ++r)
            for (int c = 0; c < 2; ++c) T[c] += subBlockRecords[r][c];
        for (int r = 0; r < records; ++r)
            for (int c = 0; c < 2; ++c) subBlockRecords[r][c] *= S[c] / T[c];
        if (!snapped && p > n - 128 - overlap) {
            snapped = true;
            std::memcpy(snap.currentGain, currentGain, sizeof currentGain);
            std::memcpy(snap.combinedGain, combinedGain, sizeof combinedGain);
            std::memcpy(snap.releaseProgress, releaseProgress, sizeof releaseProgress);
            std::memcpy(snap.releaseRate, releaseRate, sizeof releaseRate);
            std::memcpy(snap.releaseCount, releaseCount, sizeof releaseCount);
            std::memcpy(snap.levelHistory, levelHistory, sizeof levelHistory);
            std::memcpy(snap.fallMemory, fallMemory, sizeof fallMemory);
            std::memcpy(snap.riseLimit, riseLimit, sizeof riseLimit);
        }
        runLoop(p / (length / 2), source ? source + 2 * p : nullptr,
                destination ? destination + 2 * p : nullptr, length, subBlockRecords, blend,
                factor);
    }
    if (snapped) {
        std::memcpy(currentGain, snap.currentGain, sizeof currentGain);
        std::memcpy(combinedGain, snap.combinedGain, sizeof combinedGain);
        std::memcpy(releaseProgress, snap.releaseProgress, sizeof releaseProgress);
        std::memcpy(releaseRate, snap.releaseRate, sizeof releaseRate);
        std::memcpy(releaseCount, snap.releaseCount, sizeof releaseCount);
        std::memcpy(levelHistory, snap.levelHistory, sizeof levelHistory);
        std::memcpy(fallMemory, snap.fallMemory, sizeof fallMemory);
        std::memcpy(riseLimit, snap.riseLimit, sizeof riseLimit);
    }
    publish(display);
}

void Agc::analyse(int j, int len, Pair* rec, Analysis& a) {
    const int K = std::max(1, std::min(len / kChunk, kRecords));
    const int chunk = std::min(len, kChunk);
    a.K = K;
    a.chunk = chunk;
    float P[2] = {1.0f, 1.0f}, Q[2] = {1.0f, 1.0f}, maxAmp[2] = {1.0f, 1.0f};
    for (int k = 0; k < K; ++k) {
        for (int c = 0; c < 2; ++c) {
            P[c] += rec[k][c];
            const float amp = rec[k][c] > 0.0f ? std::sqrt(rec[k][c]) : 0.0f;
            rec[k][c] = amp;
            Q[c] += amp;
            maxAmp[c] = std::max(maxAmp[c], amp);
        }
    }
    const float cScale = kLevelFactor / std::sqrt(static_cast<float>(chunk));
    for (int c = 0; c < 2; ++c) {
        const float target = scaledLevel[c] * levelWeight[c];
        float peak = firstBlock[3] ? 0.0f : peakRelativeLevel[c];
        for (int k = 0; k < K; ++k) {
            float& ratio = levelRatio[j][k][c];
            ratio = target / (rec[k][c] * cScale);
            if (usePreviousRatio && previousRatio[j])
                ratio = std::min(previousRatio[j][k][c] * ratioDecay, ratio);
            peak = std::max(peak, 1.0f / (target / (rec[k][c] * cScale) + 1e-7f));
        }
        peakRelativeLevel[c] = peak;
    }
    firstBlock[3] = 0;

    for (int c = 0; c < 2; ++c) {
        float run = 0.0f;
        for (int k = 0; k < K; ++k) {
            const float amp = rec[k][c];
            const float d = std::max(amp - run, 0.0f);
            run += d;
            recordIncrement[k][c] = d / maxAmp[c] / static_cast<float>(chunk);
            rec[k][c] = amp / Q[c] / static_cast<float>(chunk);
        }
    }

    float Lavg[2];
    const float flen = static_cast<float>(len);
    if (len >= 4096) {
        for (int c = 0; c < 2; ++c) a.Lnow[c] = Lavg[c] = kLevelFactor * std::sqrt(P[c] / flen);
    } else {
        const int m = std::min(4096 / len, 8);
        const float e = std::pow(static_cast<float>(m), 1.0f / 16.0f);
        for (int c = 0; c < 2; ++c) {
            a.Lnow[c] = e * kLevelFactor * std::sqrt(P[c] / flen);
            levelRing[levelRingPos][c] = a.Lnow[c];
        }
        levelRingPos = (levelRingPos + 1) & (m - 1);
        for (int c = 0; c < 2; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < m; ++i) sum += levelRing[i][c] * levelRing[i][c];
            Lavg[c] = std::sqrt(sum / static_cast<float>(m));
        }
    }

    const float E = expanderThreshold, N = expanderRatio;
    auto expansion = [&](float ref) {
        const float u = E > 1.0001f ? (std::max(ref, 1.0f) - 1.0f) / (E - 1.0f) : 1.0f;
        return 1.0f + u * (N - 1.0f);
    };
    a.q = (len >= 513 || minimumMode) ? 1.0f : 0.0f;
    for (int c = 0; c < 2; ++c) {
        float R = std::min(scaledLevel[c] * levelWeight[c] / Lavg[c], 1.0f);
        if (usePreviousRatio) R = std::min(R, ratioDecay * ratioBound[j][c]);
        if (expanderOn) R *= expansion(levelWeight[c] * expanderRef[j][c] / R);
        blockRatio[j][c] = R;
        a.R[c] = R;
        const float first = levelRatio[j][0][c];
        a.R2[c] = minimumMode ? std::min(R, first) : (a.q > 0.0f ? std::max(R, first) : R);
    }

    const float Lrms =
        std::sqrt((a.Lnow[0] * a.Lnow[0] + a.Lnow[1] * a.Lnow[1]) * 0.5f);
    for (int c = 0; c < 2; ++c) {
        const float D = std::max(a.Lnow[c] / (0.5f * levelWeight[c] + 0.5f),
                                 (1.0f - linkMix) * Lrms + linkMix * a.Lnow[c]);
        const float x = scaledLevel[c] / D;
        float W;
        if (softLimit) {
            const float y = std::min(0.5f * x, 1.0f);
            W = y * (2.0f - y);
        } else {
            W = std::min(x, 1.0f);
        }
        a.W[c] = W;
        blockLevel[c] = a.Lnow[c];
    }

    // The level-dependent factor is taken per call: sub-blocks of one block do
    // not compound it.
    float speed = scaledSpeed[0];
    if (speedLevelRef != 0.0f) {
        const float r = std::min(std::max(a.Lnow[0], a.Lnow[1]) / speedLevelRef, 1.0f);
        speed *= r;
        speedLevelFactor = r;
    } else {
        speedLevelFactor = 1.0f;
    }
    a.speed = speed * speedFactor;

    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 2; ++c) a.h[i][c] = levelHistory[i][c];
    for (int i = 4; i > 0; --i)
        for (int c = 0; c < 2; ++c) levelHistory[i][c] = levelHistory[i - 1][c];
    levelHistory[0][0] = a.Lnow[0];
    levelHistory[0][1] = a.Lnow[1];

    const float sRatio = std::clamp(5.001e-6f / speedA, 0.5f, 2.0f);
    const float M = 16.0f * (std::isnan(sRatio) ? 0.5f : sRatio);
    for (int c = 0; c < 2; ++c) {
        if (releaseCount[c] <= 0) continue;
        const float trend = std::max({a.Lnow[c], a.h[0][c], a.h[1][c]}) /
                            std::max({a.Lnow[c], a.h[2][c], a.h[3][c]});
        --releaseCount[c];
        const float t = std::max(trend - 1.5f, 0.0f) * M + 2.0f;
        releaseRate[c] = std::max(releaseRate[c], std::min(M, t));
        releaseRate[c + 2] = std::max(releaseRate[c + 2], std::min(M, t));
    }

    for (int c = 0; c < 2; ++c) {
        a.e[c] = expanderOn ? expansion(expanderRef[j][c] / a.W[c]) : 1.0f;
        a.W[c] *= a.e[c];
    }

    const float v = scaledSpeed[1];
    a.F = flen * v;
    a.H = std::max(1.0f, std::min(1.0f + 0.03f * a.F, 1.5f) - 10.0f * v);
    a.fallDecay = std::pow(0.95f, 21.533203f * static_cast<float>(shift) / std::max(1.0f, sampleRate));
}

void Agc::smoothGains(int j, int len, Pair* rec, Analysis& a) {
    const int K = a.K;
    auto reshape = [&](int c, float ratio) {
        const float z = std::min(std::max(ratio - a.H, 0.0f) * 15.0f, 1.0f);
        for (int k = 0; k < K; ++k) rec[k][c] = z * recordIncrement[k][c] + (1.0f - z) * rec[k][c];
    };
    auto fallFactor = [&](float g, float W) {
        return std::min(0.048828125f * a.F * g / W, 0.975f);
    };
    auto rise = [&](int k, float g, float W, float G) {
        float x = std::min(gainLimit[0] * g, 1.0f);
        float y = g;
        if (len >= 2) {
            float p = releaseProgress[k];
            const float step = releaseRate[k] * a.speed;
            const float T = releaseToDouble ? 100.0f * std::min(2.0f * G, W) : 1.0f;
            const int steps = len / 2;
            int i = 0;
            if (step > 0.0f) {
                // Each step moves x a share u of the way to T, so T − x is
                // multiplied by (1 − u) and y by (1 + accel × u): the steps'
                // factors are independent: for small shares their product in
                // closed form, else four running products.
                i = rampSteps(p, step, steps);
                const float p0 = p;
                const float u0 = a.speed;
                const bool accel = releaseAccel != 0.0f;
                float keep[4] = {1.0f, 1.0f, 1.0f, 1.0f}, grow[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                const auto ramp = [&](int k, int l) {
                    const float u = std::min(p0 + static_cast<float>(k + 1) * step, 1.0f) * u0;
                    keep[l] *= 1.0f - u;
                    if (accel) grow[l] *= 1.0f + releaseAccel * u;
                };
                const bool series = p0 >= 0.0f && std::fabs(u0) <= kSeriesLimit &&
                                    (!accel || std::fabs(releaseAccel * u0) <= kSeriesLimit);
                if (i > 0 && series) {
                    // Every factor but the last sees a progress below 1: their
                    // products in closed form, the last one as it stands.
                    const double a0 = double(u0) * p0, b0 = double(u0) * step;
                    const float last = std::min(p0 + static_cast<float>(i) * step, 1.0f) * u0;
                    keep[0] = static_cast<float>(
                        std::exp(rampLogProduct(a0, b0, -1.0, i - 1) + std::log1p(-double(last))));
                    if (accel)
                        grow[0] = static_cast<float>(
                            std::exp(rampLogProduct(a0, b0, releaseAccel, i - 1) +
                                     std::log1p(double(releaseAccel) * last)));
                } else {
                    int k = 0;
                    for (; k + 4 <= i; k += 4)
                        for (int l = 0; l < 4; ++l) ramp(k + l, l);
                    for (int l = 0; k < i; ++k, ++l) ramp(k, l);
                }
                if (i > 0) {
                    p = std::min(p0 + static_cast<float>(i) * step, 1.0f);
                    x = T - (T - x) * ((keep[0] * keep[1]) * (keep[2] * keep[3]));
                    if (accel) y *= (grow[0] * grow[1]) * (grow[2] * grow[3]);
                }
            } else {
                for (; i < steps && p < 1.0f; ++i) {
                    p = std::min(p + step, 1.0f);
                    const float u = p * a.speed;
                    y *= 1.0f + releaseAccel * u;
                    x += u * (T - x);
                }
            }
            if (i < steps) {
                // With the progress complete every further step is the same:
                // m steps of it in closed form.
                const float m = static_cast<float>(steps - i);
                const float u = a.speed;
                if (releaseAccel != 0.0f) y *= std::pow(1.0f + releaseAccel * u, m);
                x = T - (T - x) * std::pow(1.0f - u, m);
            }
            releaseProgress[k] = p;
        }
        return std::min({std::max(x * gainLimit[1], y), W, gainLimit[1]});
    };
    auto afterFall = [&](int k, int c) {
        releaseProgress[k] = 0.0f;
        releaseRate[k] = 2.0f;
        releaseCount[c] = 1;
    };

    for (int c = 0; c < 2; ++c) {
        const float W = a.W[c];
        fallMemory[c] *= a.fallDecay;
        float& g1 = currentGain[c];
        if (W >= g1) {
            g1 = rise(c, g1, W, g1);
        } else {
            const float s = fallFactor(g1, W);
            const float next = std::min(g1, W) * s + (1.0f - s) * g1;
            afterFall(c, c);
            reshape(c, g1 / next);
            g1 = next;
        }
        if (!secondGainOn) continue;
        float& g2 = currentGain[c + 2];
        if (W >= g2) {
            g2 = rise(c + 2, g2, W, g1);
        } else {
            float kf = (g2 / W - fallKneeStart) / fallKneeWidth;
            if (kf > 0.0f) {
                kf = std::min(kf, 1.0f);
                const float lowest = std::min({a.h[0][c], a.h[1][c], a.h[2][c], a.h[3][c]});
                const float v = std::clamp(
                    2.0f * fallKneeStart * (lowest + 1.0f) / (a.Lnow[c] + 1.0f) - 0.5f, 0.0f, 1.0f);
                const float m = fallMemory[c];
                secondMix[c] = (1.0f - m) * v + m * secondMix[c];
                fallMemory[c] = 1.0f;
            } else {
                kf = 0.0f;
            }
            const float s = fallFactor(g2, W);
            const float fallen = std::min(g2, W) * s + (1.0f - s) * g2;
            const float next = kf * W + (1.0f - kf) * fallen;
            afterFall(c + 2, c);
            reshape(c, g2 / next);
            g2 = next;
        }
    }

    for (int c = 0; c < 2; ++c) {
        if (raiseToStored) {
            currentGain[c] = std::max(currentGain[c], floorInA[j][c]);
            currentGain[c + 2] = std::max(currentGain[c + 2], floorInB[j][c]);
        }
        if (limitToStored) {
            currentGain[c] = std::min(currentGain[c], ceilingInA[j][c]);
            currentGain[c + 2] = std::min(currentGain[c + 2], ceilingInB[j][c]);
        }
    }

    const float old[2] = {combinedGain[0], combinedGain[1]};
    const float riseStep = std::pow(1.00035f, static_cast<float>(shift) / 2048.0f);
    for (int c = 0; c < 2; ++c) {
        const float g1 = currentGain[c], g2 = currentGain[c + 2];
        float combined = secondGainOn ? secondMix[c] * g1 +
                                            (1.0f - secondMix[c]) * std::max(std::min(a.W[c], g1), g2)
                                      : g1;
        if (limitRise) {
            const float l = std::min(riseLimit[c] * riseStep, combined);
            combined = std::min(1.05f * l, combined);
            riseLimit[c] = std::max(l, 0.0025f);
        }
        combinedGain[c] = combined;
        gainLogA[j][c] = g1;
        gainLogB[j][c] = g2;
        gainLogCombined[j][c] = combined;
        peakLogA[j][c] = std::max(g1, old[c]);
        peakLogB[j][c] = std::max(g2, old[c]);
        peakLogCombined[j][c] = std::max(combined, old[c]);
    }
}

namespace {

using laneops::laneMax;

/// The gain ramps of one level record: frame k (1-based) of the record sees
/// `s0` + k x `ds` and `t0` + k x `dt`, both channels.
struct RecordRamp {
    float s0[2], ds[2], t0[2], dt[2];
    int begin;
};

/// A ramp's value `start` moved by `step`: their sum, and where both are NaN
/// the step's NaN (a sum's NaN operand order is otherwise the compiler's).
inline float rampEnd(float start, float step) {
    return step != step ? step : start + step;
}

/// What the application loop carries from frame to frame. The gain sums and
/// the peaks are kept per frame index modulo 4, so that the vector loop can
/// take four frames at once in the same order as the plain one.
struct LoopSums {
    float applied[2];
    float peak[4][2];
    float sumG[4][2];
    float sumA[4][2];
};

/// The application loop's settings for one call.
struct LoopFactors {
    float mult, hold, cap, f;
};

/// The wanted gain of one channel from its two ramps (and the other channel's
/// with linked paths), after the cap and the blend towards unity.
template <Agc::Blend kBlend, bool kLinked>
inline float frameGain(const float ss[2], const float tt[2], int c, const LoopFactors& x) {
    float g;
    if constexpr (kLinked) {
        const int o = 1 - c;
        float m = std::min(ss[c], tt[c]);
        if (ss[o] > 0.0f) m = std::min(m, 1.125f * tt[o] * ss[c] / ss[o]);
        g = std::min(m * x.mult, x.cap);
    } else {
        g = std::min(std::min(std::min(tt[c], 1.0f), ss[c]) * x.mult, x.cap);
    }
    if constexpr (kBlend == Agc::Blend::Reciprocal) g = 1.0f / ((1.0f - x.f) / g + x.f);
    if constexpr (kBlend == Agc::Blend::Linear) g = (1.0f - x.f) * g + x.f;
    return g;
}

/// Frames [from, to) of the application loop in record `r`, one by one, both
/// channels. Within the first `fadeEnd` frames the output fades in over what
/// the destination holds.
template <Agc::Blend kBlend, bool kLinked>
void applyFrames(LoopSums& v, const RecordRamp& r, int from, int to, const float* source,
                 float* destination, int fadeEnd, const float* fadeTable, const LoopFactors& x) {
    for (int i = from; i < to; ++i) {
        const float k = static_cast<float>(i - r.begin + 1);
        const float ss[2] = {r.s0[0] + k * r.ds[0], r.s0[1] + k * r.ds[1]};
        const float tt[2] = {r.t0[0] + k * r.dt[0], r.t0[1] + k * r.dt[1]};
        for (int c = 0; c < 2; ++c) {
            const float g = frameGain<kBlend, kLinked>(ss, tt, c, x);
            const float a = std::max(std::min(g * x.hold, v.applied[c]), g);
            v.applied[c] = a;
            const float in = source[2 * i + c];
            if (i < fadeEnd) {
                const float fade = fadeTable[i];
                destination[2 * i + c] = in * fade * a + destination[2 * i + c] * (1.0f - fade);
            } else {
                destination[2 * i + c] = in * a;
                v.sumG[i & 3][c] += g;
                v.sumA[i & 3][c] += a;
            }
            v.peak[i & 3][c] = std::max(v.peak[i & 3][c], a);
        }
    }
}

/// The vector loop's running values: two frames (left, right, left, right)
/// per register, frames 4m, 4m + 1 in the A registers and 4m + 2, 4m + 3 in
/// the B registers.
struct LoopLanes {
    __m128 applied;  ///< the last applied gain in both halves
    __m128 sumGA, sumGB, sumAA, sumAB, peakA, peakB;
};

inline __m128 lowHalves(__m128 v) { return _mm_movelh_ps(v, v); }
inline __m128 highHalves(__m128 v) { return _mm_movehl_ps(v, v); }

void toSums(const LoopLanes& l, LoopSums& v) {
    alignas(16) float a[4], gA[4], gB[4], sA[4], sB[4], pA[4], pB[4];
    _mm_store_ps(a, l.applied);
    _mm_store_ps(gA, l.sumGA);
    _mm_store_ps(gB, l.sumGB);
    _mm_store_ps(sA, l.sumAA);
    _mm_store_ps(sB, l.sumAB);
    _mm_store_ps(pA, l.peakA);
    _mm_store_ps(pB, l.peakB);
    for (int c = 0; c < 2; ++c) {
        v.applied[c] = a[c];
        v.sumG[0][c] = gA[c];
        v.sumG[1][c] = gA[c + 2];
        v.sumG[2][c] = gB[c];
        v.sumG[3][c] = gB[c + 2];
        v.sumA[0][c] = sA[c];
        v.sumA[1][c] = sA[c + 2];
        v.sumA[2][c] = sB[c];
        v.sumA[3][c] = sB[c + 2];
        v.peak[0][c] = pA[c];
        v.peak[1][c] = pA[c + 2];
        v.peak[2][c] = pB[c];
        v.peak[3][c] = pB[c + 2];
    }
}

LoopLanes toLanes(const LoopSums& v) {
    const auto both = [](const float p[2]) { return _mm_setr_ps(p[0], p[1], p[0], p[1]); };
    const auto two = [](const float p[2], const float q[2]) { return _mm_setr_ps(p[0], p[1], q[0], q[1]); };
    return {both(v.applied),           two(v.sumG[0], v.sumG[1]), two(v.sumG[2], v.sumG[3]),
            two(v.sumA[0], v.sumA[1]), two(v.sumA[2], v.sumA[3]), two(v.peak[0], v.peak[1]),
            two(v.peak[2], v.peak[3])};
}

template <Agc::Blend kBlend, bool kLinked>
inline __m128 laneGain(__m128 ss, __m128 tt, __m128 one, __m128 mult, __m128 cap, __m128 keep,
                       __m128 blend) {
    return base::frameGain<Lanes4, kBlend, kLinked>(ss, tt, one, mult, cap, keep, blend);
}

/// Frames [begin, end) of record `r`, `begin` a multiple of 4, in groups of
/// four, with a hold other than 1 (gainLanes takes a hold of 1); returns
/// where the groups stopped. The applied gain a = max(min(g x hold, a'), g)
/// clamps the previous one between g and g x hold. Four clamps in a row are
/// one clamp: with
/// f(x) = max(min(x, H), L), f2(f1(x)) = max(min(x, min(H1, H2)),
/// max(min(L1, H2), L2)); the composed bounds do not depend on a', so only
/// one clamp per group waits on the previous group. The bounds are exact
/// selections, so the result equals the frame-by-frame one wherever every
/// value is a positive number; a group with another gain takes them one by
/// one. Hand-written: a lane-template form of it ran 8 % slower on four
/// lanes, and on eight lanes a product of a NaN sample and a NaN gain took
/// the gain's NaN where this loop and the frame loop give the sample's.
template <Agc::Blend kBlend, bool kLinked, bool kFade>
int applyGroups(LoopLanes& l, const RecordRamp& r, int begin, int end, const float* source,
                float* destination, const float* fadeTable, const LoopFactors& x) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 mult = _mm_set1_ps(x.mult), hold = _mm_set1_ps(x.hold), cap = _mm_set1_ps(x.cap);
    const __m128 keep = _mm_set1_ps(1.0f - x.f), blend = _mm_set1_ps(x.f);
    const __m128 s0 = _mm_setr_ps(r.s0[0], r.s0[1], r.s0[0], r.s0[1]);
    const __m128 ds = _mm_setr_ps(r.ds[0], r.ds[1], r.ds[0], r.ds[1]);
    const __m128 t0 = _mm_setr_ps(r.t0[0], r.t0[1], r.t0[0], r.t0[1]);
    const __m128 dt = _mm_setr_ps(r.dt[0], r.dt[1], r.dt[0], r.dt[1]);
    const float k0 = static_cast<float>(begin - r.begin + 1);
    // Frame counts within a record stay far below 2^24: exact in floats.
    __m128 kA = _mm_setr_ps(k0, k0, k0 + 1.0f, k0 + 1.0f);
    const __m128 two = _mm_set1_ps(2.0f), four = _mm_set1_ps(4.0f);
    int i = begin;
    for (; i + 4 <= end; i += 4, kA = _mm_add_ps(kA, four)) {
        const __m128 kB = _mm_add_ps(kA, two);
        const __m128 gA = laneGain<kBlend, kLinked>(_mm_add_ps(s0, _mm_mul_ps(kA, ds)),
                                                    _mm_add_ps(t0, _mm_mul_ps(kA, dt)), one, mult,
                                                    cap, keep, blend);
        const __m128 gB = laneGain<kBlend, kLinked>(_mm_add_ps(s0, _mm_mul_ps(kB, ds)),
                                                    _mm_add_ps(t0, _mm_mul_ps(kB, dt)), one, mult,
                                                    cap, keep, blend);
        __m128 aA = gA, aB = gB;
        const __m128 positive = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(gA, zero), _mm_cmpgt_ps(gB, zero)),
                                           _mm_cmpgt_ps(l.applied, zero));
        if (_mm_movemask_ps(positive) == 0xF) {
            const __m128 hA = _mm_mul_ps(gA, hold), hB = _mm_mul_ps(gB, hold);
            const __m128 upA = _mm_min_ps(hA, lowHalves(hA));
            const __m128 downA = _mm_max_ps(_mm_min_ps(lowHalves(gA), hA), gA);
            const __m128 upB0 = _mm_min_ps(hB, lowHalves(hB));
            const __m128 downB0 = _mm_max_ps(_mm_min_ps(lowHalves(gB), hB), gB);
            const __m128 upB = _mm_min_ps(highHalves(upA), upB0);
            const __m128 downB = _mm_max_ps(_mm_min_ps(highHalves(downA), upB0), downB0);
            aA = _mm_max_ps(_mm_min_ps(l.applied, upA), downA);
            aB = _mm_max_ps(_mm_min_ps(l.applied, upB), downB);
        } else {
            alignas(16) float g[8], a[8], prev[4];
            _mm_store_ps(g, gA);
            _mm_store_ps(g + 4, gB);
            _mm_store_ps(prev, l.applied);
            for (int c = 0; c < 2; ++c) {
                float p = prev[c];
                for (int m = 0; m < 4; ++m) {
                    const float gm = g[2 * m + c];
                    p = std::max(std::min(gm * x.hold, p), gm);
                    a[2 * m + c] = p;
                }
            }
            aA = _mm_load_ps(a);
            aB = _mm_load_ps(a + 4);
        }
        l.applied = highHalves(aB);
        const __m128 inA = _mm_loadu_ps(source + 2 * i), inB = _mm_loadu_ps(source + 2 * i + 4);
        if constexpr (kFade) {
            const __m128 fades = _mm_loadu_ps(fadeTable + i);
            const __m128 fA = _mm_unpacklo_ps(fades, fades), fB = _mm_unpackhi_ps(fades, fades);
            const __m128 oldA = _mm_loadu_ps(destination + 2 * i);
            const __m128 oldB = _mm_loadu_ps(destination + 2 * i + 4);
            _mm_storeu_ps(destination + 2 * i, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(inA, fA), aA),
                                                          _mm_mul_ps(oldA, _mm_sub_ps(one, fA))));
            _mm_storeu_ps(destination + 2 * i + 4, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(inB, fB), aB),
                                                              _mm_mul_ps(oldB, _mm_sub_ps(one, fB))));
        } else {
            _mm_storeu_ps(destination + 2 * i, _mm_mul_ps(inA, aA));
            _mm_storeu_ps(destination + 2 * i + 4, _mm_mul_ps(inB, aB));
            l.sumGA = _mm_add_ps(l.sumGA, gA);
            l.sumGB = _mm_add_ps(l.sumGB, gB);
            l.sumAA = _mm_add_ps(l.sumAA, aA);
            l.sumAB = _mm_add_ps(l.sumAB, aB);
        }
        l.peakA = laneMax(l.peakA, aA);
        l.peakB = laneMax(l.peakB, aB);
    }
    return i;
}

} // namespace

void Agc::applyPlain(int j, const float* source, float* destination, int len, Pair* records) {
    runLoop(j, source, destination, len, records, Blend::None, 0.0f);
}

void Agc::applyReciprocalBlend(int j, const float* source, float* destination, int len,
                               Pair* records, float f) {
    runLoop(j, source, destination, len, records, Blend::Reciprocal, f);
}

void Agc::applyLinearBlend(int j, const float* source, float* destination, int len,
                           Pair* records, float f) {
    runLoop(j, source, destination, len, records, Blend::Linear, f);
}

void Agc::runLoop(int j, const float* source, float* destination, int len, Pair* rec,
                  Blend blend, float f) {
    j = std::clamp(j, 0, kSubBlocks - 1);
    Analysis a;
    const float oldCombined[2] = {combinedGain[0], combinedGain[1]};
    analyse(j, len, rec, a);
    smoothGains(j, len, rec, a);
    const int K = a.K;
    const float chunk = static_cast<float>(a.chunk);

    float G[2];
    for (int c = 0; c < 2; ++c) G[c] = std::max(currentGain[c], oldCombined[c]);
    if (linkPaths) G[0] = G[1] = std::max(G[0], G[1]);
    // The smallest ratio of the records after k + 1: std::min from 1 over
    // them in order keeps the first of the smallest (NaNs never replace it),
    // which the suffixes give as the first of the smallest from record i on
    // (starting from infinity, which no smaller ratio loses to) and then
    // std::min(1, that).
    Pair later[kRecords + 1];
    later[K][0] = later[K][1] = std::numeric_limits<float>::infinity();
    for (int i = K - 1; i >= 0; --i)
        for (int c = 0; c < 2; ++c)
            later[i][c] = levelRatio[j][i][c] <= later[i + 1][c] ? levelRatio[j][i][c] : later[i + 1][c];
    // A power-of-two chunk divides exactly as its reciprocal multiplies.
    const bool powerOfTwo = (a.chunk & (a.chunk - 1)) == 0;
    const float perFrame = 1.0f / chunk;
    float start[2], b[2];
    for (int c = 0; c < 2; ++c) start[c] = b[c] = std::min(a.R2[c], G[c]);
    // The channels side by side, each in its own order.
    for (int k = 0; k < K; ++k) {
        const int nk = std::min(k + 1, K - 1);
        for (int c = 0; c < 2; ++c) {
            const float R = a.R[c];
            const float mk =
                a.q > 0.0f ? a.q * std::min(levelRatio[j][k][c], levelRatio[j][nk][c]) : 0.0f;
            const float tk =
                minimumMode ? std::min({G[c], R, mk}) : std::min(G[c], std::max(R, mk));
            const float future = k + 2 < K ? std::min(1.0f, later[k + 2][c]) : 1.0f;
            float target = std::min(tk, std::max(b[c] * (1.0f + 0.0005f * chunk), future));
            if (len == 1024) target = (target + std::min(G[c], R)) * 0.5f;
            const float rise = std::min(target, G[c]) - std::min(b[c], G[c]);
            gainStep[k][c] = powerOfTwo ? rise * perFrame : rise / chunk;
            b[c] += gainStep[k][c] * chunk;
            const int flag = 1 + c;
            if (firstBlock[flag]) {
                trajectoryMin[c] = b[c];
                firstBlock[flag] = 0;
            } else {
                trajectoryMin[c] = std::min(trajectoryMin[c], b[c]);
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        start[c] *= a.e[c];
        for (int k = 0; k < K; ++k) gainStep[k][c] *= a.e[c];
    }
    if (!destination || !source) return;

    float s[2], d[2];
    for (int c = 0; c < 2; ++c) {
        s[c] = std::max(combinedGain[c], oldCombined[c]);
        d[c] = std::min(combinedGain[c] - oldCombined[c], 0.0f);
    }
    if (len >= 768) {
        for (int c = 0; c < 2; ++c) {
            s[c] += d[c] * chunk * rec[0][c];
            for (int k = 0; k + 1 < K; ++k) rec[k][c] = rec[k + 1][c];
            rec[K - 1][c] = 0.0f;
        }
    }

    outputLevel[0] = outputLevel[1] = 0.0f;
    if (len != fadeTableLength) {
        fadeTableLength = len;
        const int half = std::min(len / 2, kFadeEntries);
        for (int i = 0; i < half; ++i)
            fadeTable[i] = 0.5f - 0.5f * std::cos(3.14159265f * static_cast<float>(i) /
                                                  static_cast<float>(len / 2));
    }
    const float cap = midSideA ? 0.5f : 1.0f;
    const int X = j != 0 ? std::min(len / 2, kFadeEntries) : 0;
    // Locals, so that the stores into the destination cannot alias them.
    const LoopFactors factors{gainLimit[0], maxGainSquared, cap, f};
    LoopSums sums{{appliedGain[0], appliedGain[1]}, {}, {}, {}};
    sums.sumG[0][0] = sums.sumG[0][1] = sums.sumA[0][0] = sums.sumA[0][1] = 0.001f;
    // Each record's ramps start where the previous record's ended.
    RecordRamp ramp{{s[0], s[1]}, {}, {start[0], start[1]}, {}, 0};
    const auto run = [&](auto blendTag, auto linkTag) {
        constexpr Blend kBlend = decltype(blendTag)::value;
        constexpr bool kLinked = decltype(linkTag)::value;
        const auto frames = [&](int from, int to) {
            applyFrames<kBlend, kLinked>(sums, ramp, from, to, source, destination, X, fadeTable,
                                         factors);
        };
        const bool vector = vectorPaths();
        // With a hold of 1 the applied gain is the computed one.
        const bool held = factors.hold == 1.0f;
        const float loopFactors[4] = {factors.mult, factors.hold, factors.cap, factors.f};
        const auto groups = [&](int from, int to, auto fadeTag) {
            constexpr bool kFade = decltype(fadeTag)::value;
            int i = from;
            if (from % 4 == 0) {
                const float count = static_cast<float>(from - ramp.begin + 1);
                if (held) {
                    i += acrossWidths(to - from, wide::gainLanes<Lanes8, kBlend, kLinked, kFade>,
                                      base::gainLanes<Lanes4, kBlend, kLinked, kFade>,
                                      base::gainLanes<Lanes1, kBlend, kLinked, kFade>,
                                      source + 2 * from, destination + 2 * from, fadeTable + from,
                                      ramp.s0, ramp.ds, ramp.t0, ramp.dt, count, loopFactors,
                                      sums.applied, &sums.peak[0][0], &sums.sumG[0][0]);
                } else {
                    LoopLanes lanes = toLanes(sums);
                    i = applyGroups<kBlend, kLinked, kFade>(lanes, ramp, from, to, source,
                                                            destination, fadeTable, factors);
                    toSums(lanes, sums);
                }
            }
            if (i < to) frames(i, to);
        };
        for (int r = 0; r < K; ++r) {
            const int begin = std::min(r * kChunk, len);
            const int end = r == K - 1 ? len : std::min((r + 1) * kChunk, len);
            ramp.begin = begin;
            for (int c = 0; c < 2; ++c) {
                ramp.ds[c] = d[c] * rec[r][c];
                ramp.dt[c] = gainStep[r][c];
            }
            // The plain path keeps the frame loop: where a gain and a sample
            // are both NaN, which NaN their scalar product gives depends on
            // the operand order the compiler picks for it.
            if (vector) {
                const int fadeEnd = std::clamp(X, begin, end);
                groups(begin, fadeEnd, std::true_type{});
                groups(fadeEnd, end, std::false_type{});
            } else {
                frames(begin, end);
            }
            const float k = static_cast<float>(end - begin);
            for (int c = 0; c < 2; ++c) {
                ramp.s0[c] = rampEnd(ramp.s0[c], k * ramp.ds[c]);
                ramp.t0[c] = rampEnd(ramp.t0[c], k * ramp.dt[c]);
            }
        }
        // Held, the applied gains are the computed ones, and so are their
        // sums (the frame loop's additions to them included).
        if (vector && held) std::copy(&sums.sumG[0][0], &sums.sumG[0][0] + 8, &sums.sumA[0][0]);
    };
    using None = std::integral_constant<Blend, Blend::None>;
    using Reciprocal = std::integral_constant<Blend, Blend::Reciprocal>;
    using Linear = std::integral_constant<Blend, Blend::Linear>;
    const auto withBlend = [&](auto linkTag) {
        if (blend == Blend::Reciprocal) run(Reciprocal{}, linkTag);
        else if (blend == Blend::Linear) run(Linear{}, linkTag);
        else run(None{}, linkTag);
    };
    if (linkPaths) withBlend(std::true_type{});
    else withBlend(std::false_type{});
    for (int c = 0; c < 2; ++c) {
        appliedGain[c] = sums.applied[c];
        // No peak holds a NaN or a negative zero (they start at zero and
        // std::max keeps them), so the order of these maxima does not matter.
        outputLevel[c] = std::max({sums.peak[0][c], sums.peak[1][c], sums.peak[2][c], sums.peak[3][c]});
        const float Sg = (sums.sumG[0][c] + sums.sumG[1][c]) + (sums.sumG[2][c] + sums.sumG[3][c]);
        const float Sa = (sums.sumA[0][c] + sums.sumA[1][c]) + (sums.sumA[2][c] + sums.sumA[3][c]);
        appliedToComputed[c] = Sa / Sg;
        const float v = a.R[c] / ramp.s0[c];
        levelToGain[c] = firstBlock[0] ? v : std::min(levelToGain[c], v);
        levelToGainMin[c] = std::min(levelToGainMin[c], v);
    }
    firstBlock[0] = 0;
}

void Agc::publish(AgcDisplay& d) const {
    const float unity = refScaled ? 100.0f : 1.0f;
    const bool taken = d.displayTaken.get() != 0;
    for (int c = 0; c < 2; ++c) {
        d.displayScale[c].set(refScaled ? 1.0f : 0.01f);
        d.displayLevel[c].set(combinedGain[c]);
        const float held = taken ? 0.0f : d.displayPeakLevel[c].get();
        d.displayPeakLevel[c].set(std::max(held, outputLevel[c] / unity));
        d.displayGain[c].set(combinedGain[c] * unity);
    }
    d.displayOutputGain.set(std::min(combinedGain[0], combinedGain[1]) * unity);
    if (taken) d.displayTaken.set(0);
}
