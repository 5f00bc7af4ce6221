#include "dsp/Multiband2.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/LaneOps.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

/// What the limiter law's lane loop (limiterLawLanes() of the loops header)
/// reads and writes of one frame. Lane i is band i / 2 + 1's channel i % 2:
/// the band rows (frame, synth, out) start at band 1's and lie `stride`
/// apart, each holding a sample's pair at 2t; the lane arrays start at lane 0
/// and hold whole vectors of the widest lanes; clipCount starts at band 1's.
struct LimiterLaneFrame {
    const float* frame;
    const float* synth;
    float* out;
    std::ptrdiff_t stride;
    const float *threshold, *keep, *attack, *holdStep, *release, *clipLevel;
    float *gain, *hold;
    const float* factor;
    float *clipMax, *clipRecent;
    int* clipCount;
    const float *w4, *w5;
    int n, overlap;
    float knee;
    bool clipOn;
};

/// One run's limiter passes of the ten-band lane forms: `count` samples,
/// their detector samples (d, after the stereo law) and raw detector samples
/// (raw, before it) rows of `rowFloats` floats, each lane i band i / 2 + 1's
/// channel i % 2 (as LimiterLaneFrame). The gains before each sample go to
/// `before` (rows of `beforeFloats`, from float 4 on), the gains after it to
/// `after` (rows of `rowFloats`); the gains and hold counters (gain, hold)
/// run on from the previous run and, at the sample `hop` (if the run holds
/// it), are kept in hopGain and hopHold. A run holds at most kRun samples.
struct TenBandLimiterRun {
    const float *d, *raw;
    float *before, *after;
    int rowFloats, beforeFloats;
    const float *threshold, *neighbour, *keep, *attack, *holdStep, *release;
    float *gain, *hold, *hopGain, *hopHold;
    const float* w4;
    int t0, count, overlap, hop;
    float knee, edge;
};

/// One run's effective gains of the ten-band lane forms (lanes as
/// TenBandLimiterRun, `count` samples from t0): the limiter gains before
/// each sample (before, rows of beforeFloats from float 4 on, band 0's in
/// the two floats below, room for two bands' reads above) and after it
/// (after, rows of rowFloats; with linkLow bands 1 and 2's are replaced by
/// the low link), the band samples (x, rows of rowFloats), the output
/// factors and their increments, the effective gains kept (kept), the lanes
/// the notch caps lift (capped, all ones there) and the clip's lane arrays
/// as LimiterLaneFrame's. The outputs go to `out` (rows of rowFloats) with
/// `summing`, else to the band rows (bands, band 1's, `stride` apart). With
/// `levels` (rows of 32 floats: a sample's eight level vectors of four) the
/// four level sums (levelSums) take each sample's vectors in levelOrder;
/// `hop` is the sample of the hop point, `coupling` whether the coupling
/// steps ahead of each sample.
struct EffectiveGainsRun {
    const float* before;
    float* after;
    const float* x;
    float* out;
    int rowFloats, beforeFloats;
    float* factor;
    const float* increment;
    float* kept;
    const float* capped;
    const float* clipLevel;
    float *clipMax, *clipRecent;
    int* clipCount;
    float* bands;
    std::ptrdiff_t stride;
    const float *w4, *w5;
    const float* levels;
    const int* levelOrder;
    float* levelSums;
    int t0, count, hop;
    float linkShare, spreadLimit;
    bool linkLow, lifting, clipOn, summing, coupling;
};

} // namespace

#define LANES_LOOPS_HEADER "dsp/Multiband2Loops.h"
#include "dsp/LaneLoops.h"

namespace {

constexpr float kPi = 3.1415927f;

/// Crossover flank at x (0 … 1 rising): raised cosine, or its fourth root.
inline float flank(float x, bool powerShape) {
    const float c = 0.5f - 0.5f * std::cos(kPi * x);
    return powerShape ? std::pow(std::max(c, 0.0f), 0.25f) : c;
}

/// The power-shaped recombination's refilter at x: the analysis weight
/// (fourth root) times this one is the raised cosine, so neighbouring bands
/// add up to the flat gain.
inline float refilter(float x) {
    return std::pow(std::max(0.5f - 0.5f * std::cos(kPi * x), 0.0f), 0.75f);
}

/// Edge frequencies of the fixed layouts in Hz (rise start, rise end, fall
/// start, fall end); -1 stands for the top bin N/2 + 1.
constexpr double kFiveBandEdges[5][4] = {
    {0.0, 0.0, 64.599609375, 215.33203125},
    {64.599609375, 215.33203125, 258.3984375, 861.328125},
    {258.3984375, 861.328125, 1033.59375, 3445.3125},
    {1033.59375, 3445.3125, 4134.375, 13781.25},
    {4134.375, 13781.25, -1.0, -1.0},
};
constexpr double kSevenBandEdges[7][4] = {
    {0.0, 0.0, 378.98437500000006, 620.15625},
    {378.98437500000006, 620.15625, 757.9687500000001, 1240.3125},
    {757.9687500000001, 1240.3125, 1515.9375000000002, 2480.625},
    {1515.9375000000002, 2480.625, 3031.8750000000005, 4961.25},
    {3031.8750000000005, 4961.25, 6063.750000000001, 9922.5},
    {6063.750000000001, 9922.5, 12127.500000000002, 19845.0},
    {12127.500000000002, 19845.0, -1.0, -1.0},
};

/// Neighbour weights of the ten-band limiter's level (band 1 … 10).
constexpr float kNeighbourWeight[11] = {0.0f,
                                        0.2185792475938797f,
                                        0.2185792475938797f,
                                        0.2185792475938797f,
                                        0.2185792475938797f,
                                        0.2384500950574875f,
                                        0.2583209276199341f,
                                        0.27819177508354187f,
                                        0.31793347001075745f,
                                        0.35767513513565063f,
                                        0.3974168300628662f};

/// A neighbour's detector share at the ends of the ten bands.
constexpr float kEdgeNeighbour = 0.7625f;

// Most of the ten-band kernel below keeps its own instructions: it holds a
// band's left and right, or two bands' pairs, side by side in one vector and
// moves values between neighbouring lanes and vectors (the stereo law's mid
// and side, the band pairs' sum), a layout the lane types, one position a
// lane, do not express; its limiter is a loop body of the loops header.

/// Per lane: `yes` where the mask is set, `no` elsewhere.
inline __m128 select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Hand-written: each pair vector's two bands add across its halves, an order
// of additions (band by band on one left and right pair) that no lane-type
// operation, one position a lane, gives.
/// The total cap and the sum of one sample's ten band outputs, given as
/// five lane vectors of two bands each (band 2j + 1 left and right, then
/// band 2j + 2): the operations of capTotals() and sumBands() on that
/// sample, in their order, so the sum is theirs bit for bit. Writes the
/// left and right sum to `sum`.
inline void sumBandPairs(const __m128* y, bool capping, float limitLevel, float* sum) {
    __m128 band[10];
    for (int j = 0; j < 5; ++j) {
        band[2 * j] = y[j];
        band[2 * j + 1] = _mm_movehl_ps(y[j], y[j]);
    }
    const __m128 zero = _mm_setzero_ps();
    __m128 total = zero;
    for (const __m128 b : band) {
        total = _mm_add_ps(total, b);
    }
    if (capping) {
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 limit = _mm_set1_ps(limitLevel);
        const __m128 magnitude = _mm_and_ps(total, absMask);
        const __m128 over = _mm_cmpgt_ps(magnitude, limit);
        if ((_mm_movemask_ps(over) & 3) != 0) {
            const __m128 positive = _mm_cmpgt_ps(total, zero);
            auto sameSide = [&](__m128 b) {
                const __m128 differ = _mm_xor_ps(_mm_cmpgt_ps(b, zero), positive);
                return _mm_andnot_ps(differ, _mm_cmpneq_ps(b, zero));
            };
            __m128 same = zero;
            for (const __m128 b : band) {
                same = _mm_add_ps(same, _mm_and_ps(sameSide(b), b));
            }
            const __m128 active = _mm_andnot_ps(_mm_cmpeq_ps(same, zero), over);
            const __m128 factor = _mm_add_ps(
                _mm_set1_ps(1.0f),
                _mm_div_ps(_mm_sub_ps(limit, magnitude), _mm_and_ps(same, absMask)));
            total = zero;
            for (__m128 b : band) {
                b = select(_mm_and_ps(active, sameSide(b)), _mm_mul_ps(b, factor), b);
                total = _mm_add_ps(total, b);
            }
        }
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(sum), total);
}

// Hand-written as sumBandPairs(): two samples' pair vectors side by side in
// the halves of one eight-lane vector.
/// sumBandPairs() on two samples' band outputs a and b at once, their sums
/// into sumA and sumB: the same additions in the same order, one sample in
/// each half of the vectors. A pair of which either sum exceeds the cap
/// goes through sumBandPairs() sample by sample.
LUMIVOX_AVX2 inline void sumBandPairsTwice(const __m128 (&a)[5], const __m128 (&b)[5], bool capping,
                                           float limitLevel, float* sumA, float* sumB) {
    __m256 total = _mm256_setzero_ps();
    for (int j = 0; j < 5; ++j) {
        const __m256 y = _mm256_set_m128(b[j], a[j]);
        total = _mm256_add_ps(total, y);
        total = _mm256_add_ps(total, _mm256_shuffle_ps(y, y, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    if (capping) {
        const __m256 magnitude =
            _mm256_and_ps(total, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        const __m256 over = _mm256_cmp_ps(magnitude, _mm256_set1_ps(limitLevel), _CMP_GT_OQ);
        if ((_mm256_movemask_ps(over) & 0x33) != 0) {
            sumBandPairs(a, true, limitLevel, sumA);
            sumBandPairs(b, true, limitLevel, sumB);
            return;
        }
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(sumA), _mm256_castps256_ps128(total));
    _mm_storel_pi(reinterpret_cast<__m64*>(sumB), _mm256_extractf128_ps(total, 1));
}

/// Lanes i … i + 7 of the twenty (band, channel) lanes at p; of the last
/// vector (i = 16) only the four lanes it holds (the upper four unused).
LUMIVOX_AVX2 inline __m256 loadLanes(const float* p, int i) {
    return i < 16 ? _mm256_loadu_ps(p + i) : _mm256_castps128_ps256(_mm_loadu_ps(p + i));
}
/// Stores what loadLanes() reads.
LUMIVOX_AVX2 inline void storeLanes(float* p, int i, __m256 v) {
    if (i < 16) {
        _mm256_storeu_ps(p + i, v);
    } else {
        _mm_storeu_ps(p + i, _mm256_castps256_ps128(v));
    }
}

} // namespace

#define MB2_TEMPLATE template <int N, bool kStereoLaw, bool kLimiterLaw, bool kTenBand>
#define MB2 Multiband2<N, kStereoLaw, kLimiterLaw, kTenBand>

/// The stereo law's three level sums side by side in one vector (mid, side,
/// output side; the fourth lane unused) and their count, as the lane forms
/// carry them from sample to sample: one chain of additions for the three
/// sums, each lane adding its own levels in band order.
MB2_TEMPLATE
struct MB2::LevelSums {
    Lanes4::V sums;
    std::int32_t count;
    bool first;

    explicit LevelSums(const Meter& m)
        : sums(Lanes4::fromLanes([&](int j) {
              const float start[4] = {m.midSum, m.sideSum, m.outSideSum, 0.0f};
              return start[j];
          })),
          count(m.count), first(m.first) {}

    void store(Meter& m) const {
        alignas(16) float lane[4];
        Lanes4::toLanes(sums, lane);
        m.midSum = lane[0];
        m.sideSum = lane[1];
        m.outSideSum = lane[2];
        m.count = count;
        m.first = first;
    }

    /// Where band b (0 … 7: bands 3 … 10) keeps its levels in a sample's
    /// eight slots: bands 0 … 3 in the even slots, 4 … 7 in the odd ones, so
    /// that the eight-lane stereo law stores bands b and b + 4 as one vector.
    static constexpr int slot(int b) { return b < 4 ? 2 * b : 2 * b - 7; }

    /// One sample's levels of bands 3 … 10 (each slot: a band's mid, side
    /// and output side level, and a fourth value that no sum reads), added
    /// in band order. The first sample after a reset starts from zero: its
    /// first levels are never −0, so 0 + level is the level itself, as the
    /// plain form takes it.
    void add(const float (&levels)[8][4]) {
        if (first) {
            sums = Lanes4::zero();
            count = 0;
            first = false;
        }
        for (int b = 0; b < 8; ++b) {
            sums = Lanes4::add(sums, Lanes4::load(levels[slot(b)]));
        }
        count += 8;
    }
};

MB2_TEMPLATE
MB2::Multiband2(const Settings* s) : settings(s) {
    setFftGeometry(11);
    live_ = LawState{};
    for (int k = 0; k < N; ++k) {
        flatGain_[k] = -1.0f;
        seenFrequency_[k] = -1.0f;
        live_.peak[k] = 1.0f;
        for (int c = 0; c < 2; ++c) {
            live_.gain[k][c] = 10000.0f;
            live_.stereoGain[k][c] = 10000.0f;
        }
    }
    std::fill(&bandSpectrum_[0][0], &bandSpectrum_[0][0] + 2 * 9216, -1.0f);
    // The band buffers, the weights and the spectra are zero as the storage
    // came from new: a block that never runs takes no memory for them.
    reset();
}

MB2_TEMPLATE
MB2::~Multiband2() = default;

MB2_TEMPLATE
void MB2::reset() {
    Audio::reset();
    if (framesSinceReset_) {
        std::memset(frame_, 0, sizeof frame_);
        std::memset(synth_, 0, sizeof synth_);
        framesSinceReset_ = false;
    }
    frameOverlap_ = 0;
    for (int k = 0; k < N; ++k) {
        seenFrequency_[k] = -1.0f;
        for (int c = 0; c < 2; ++c) {
            live_.gain[k][c] = std::min(live_.gain[k][c], 1.0f);
            live_.stereoGain[k][c] = std::min(live_.stereoGain[k][c], 1.0f);
            live_.hold[k][c] = live_.stereoHold[k][c] = 1.0f;
            live_.factor[k][c] = live_.kept[k][c] = 1.0f;
            live_.increment[k][c] = 0.0f;
            live_.lowMin[k][c] = live_.lowMax[k][c] = 1.0f;
            live_.highMin[k][c] = live_.highMax[k][c] = 1.0f;
            live_.clipMax[k][c] = live_.clipRecent[k][c] = 0.0f;
            live_.clearRecent[k][c] = true;
        }
    }
    live_.couplingCounter = -1;
    live_.meter = Meter{};
    committed_ = live_;
    for (auto& band : display.histogram) {
        for (GainHistogram<128>& h : band) {
            h.clear();
        }
    }
    marker_[0] = marker_[1] = -1;
}

MB2_TEMPLATE
void MB2::process(const FftBuffers& fft, float* output, const OverlapFrame& frame, float* planes,
                  bool mode) {
    bindFftBuffers(fft);
    sampleRate = frame.sampleRate;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const OverlapWindows* windows = frame.windows;
    if (!planes || !settings || !spec || !fftWork || !windows || !windows->outputWindow() ||
        frame.length != (1 << frame.order) || frame.length > kMaxFrame || frame.overlap < 0 ||
        frame.overlap >= frame.length) {
        ++skippedFrames;
        done = 1;
        return;
    }
    w4_ = windows->outputWindow();
    w5_ = windows->crossfadeWindow();
    w6_ = windows->inverseAnalysisWindow();
    framesSinceReset_ = true;
    frameOverlap_ = frame.overlap;
    longOverlap_ = frame.wideOverlap;
    if (frame.order != fftOrder) {
        setFftGeometry(frame.order);
        layoutRate_ = -1.0f;
    }
    layoutIfChanged();

    const Settings& s = *settings;
    thresholdSum_ = 0.0f;
    for (int k = 1; k < N; ++k) {
        float t = s.threshold[k - 1];
        if (s.bandGainsOn && s.thresholdsScaled) {
            t *= s.bandGain[k - 1];
        }
        thresholds_[k] = t;
        thresholdSum_ += t;
    }
    if constexpr (kTenBand) {
        // The 512-point layout with the factory band frequencies balances the
        // two lowest bands against the coarse bins.
        const float* f = s.bandFrequency;
        if (fftOrder == 9 && f[0] < 60.0f && f[1] == 86.1328125f && f[2] == 172.265625f &&
            f[3] == 344.53125f && f[4] == 689.0625f) {
            const float second = thresholds_[2];
            thresholds_[1] = 0.10928962f * second;
            thresholds_[2] = second * 0.5f;
            thresholds_[3] *= 1.15f;
            thresholds_[4] *= 1.175f;
        }
    }

    for (int c = 0; c < 2; ++c) {
        platform::fftForward(spec, planes + c * kPlaneFloats, spectrum_[c], fftWork);
    }
    if (s.lowpassOn) {
        lowpass();
    } else {
        lowpassCut_ = -1;
    }
    splitBands();
    runLaws(mode);
    recombine(planes, mode, output);
    publish();
    done = 1;
}

MB2_TEMPLATE
void MB2::layoutIfChanged() {
    const Settings& s = *settings;
    bool changed = false;
    for (int k = 1; k < N; ++k) {
        float g = s.bandGainsOn ? s.bandGain[k - 1] : 1.0f;
        if (!std::isfinite(g)) {
            g = 1.0f;
        }
        if (g != flatGain_[k]) {
            flatGain_[k] = g;
            changed = true;
        }
    }
    for (int i = 0; i < N - 1; ++i) {
        if (s.bandFrequency[i] != seenFrequency_[i]) {
            seenFrequency_[i] = s.bandFrequency[i];
            changed = true;
        }
    }
    if (sampleRate != layoutRate_ || s.powerShape != seenShape_) {
        changed = true;
    }
    if (changed) {
        layout();
    }
}

MB2_TEMPLATE
void MB2::layout() {
    const Settings& s = *settings;
    layoutRate_ = sampleRate;
    seenShape_ = s.powerShape;
    const int half = fftSize / 2;
    for (int k = 0; k < N; ++k) {
        normalisation_[k] = 0.0f;
        riseStart_[k] = riseEnd_[k] = fallStart_[k] = fallEnd_[k] = 0;
        std::fill(weights_[k], weights_[k] + half + 8, 0.0f);
    }
    if (!(sampleRate > 0.0f)) {
        return; // no band table: every band is silent
    }
    setBandEdges();
    for (int k = 1; k < N; ++k) {
        const int rise = riseEnd_[k] - riseStart_[k];
        const int fall = fallEnd_[k] - fallStart_[k];
        riseStep_[k] = rise != 0 ? 1.0f / static_cast<float>(rise) : 1.0f;
        fallStep_[k] = fall != 0 ? -1.0f / static_cast<float>(fall) : -1.0f;
    }
    if constexpr (kLimiterLaw) {
        const float sizeFactor = std::pow(static_cast<float>(fftSize) * 0.001953125f, 0.25f);
        for (int k = 1; k < N; ++k) {
            const float width = static_cast<float>(fallEnd_[k] - fallStart_[k] + 1);
            const float f = std::pow(std::max(width, 0.0f), 0.70710677f);
            normalisation_[k] = k == 1 ? f : sizeFactor * f;
        }
        normalisation_[N - 1] = 2.0f * normalisation_[N - 2];
    }
    for (int k = 1; k < N; ++k) {
        const float g = flatGain_[k];
        float* w = weights_[k];
        for (int i = 0; i <= half; ++i) {
            // From the fall end up the band is empty, also where an inverted
            // fall (band frequencies not ascending) ends before it starts.
            if (i < riseStart_[k] || i >= fallEnd_[k]) {
                w[i] = 0.0f;
            } else if (i < riseEnd_[k]) {
                w[i] =
                    flank(static_cast<float>(i - riseStart_[k]) * riseStep_[k], s.powerShape) * g;
            } else if (i < fallStart_[k]) {
                w[i] = g;
            } else {
                w[i] = flank(1.0f + static_cast<float>(i - fallStart_[k]) * fallStep_[k],
                             s.powerShape) *
                       g;
            }
        }
    }
    if constexpr (kLimiterLaw) {
        // The bins recombine() weighs by the refilter: the same for every
        // block until the next layout.
        if (s.powerShape) {
            for (int k = 1; k < N; ++k) {
                const int riseEnd = std::min(riseEnd_[k], half + 1);
                const int fallEnd = std::min(fallEnd_[k], half + 1);
                for (int i = std::max(riseStart_[k], 0); i < riseEnd; ++i) {
                    refilter_[k][0][i] =
                        refilter(static_cast<float>(i - riseStart_[k]) * riseStep_[k]);
                }
                for (int i = std::max(std::min(fallStart_[k], half + 1), 0); i < fallEnd; ++i) {
                    refilter_[k][1][i] =
                        refilter(1.0f + static_cast<float>(i - fallStart_[k]) * fallStep_[k]);
                }
            }
        }
    }
}

MB2_TEMPLATE
void MB2::setBandEdges() {
    const int top = fftSize / 2 + 1;
    const double n = fftSize;
    const double perHz = 1.0 / static_cast<double>(sampleRate);
    auto bin = [&](double f) {
        if (f < 0.0) {
            return top; // the fixed tables' "top"
        }
        const double x = f * perHz * n;
        if (!(x > 0.0)) {
            return 0;
        }
        return x >= top ? top : static_cast<int>(x);
    };
    if constexpr (!kTenBand) {
        const auto& table = N == 6 ? kFiveBandEdges : kSevenBandEdges;
        for (int k = 1; k < N; ++k) {
            riseStart_[k] = bin(table[k - 1][0]);
            riseEnd_[k] = bin(table[k - 1][1]);
            fallStart_[k] = bin(table[k - 1][2]);
            fallEnd_[k] = bin(table[k - 1][3]);
        }
        riseStart_[0] = riseEnd_[0] = fallStart_[0] = 0;
        fallEnd_[0] = bin(N == 6 ? 53.8330078125 : 310.078125);
    } else {
        // Each band frequency lies in its band's flat part; neighbours cross
        // over between 10 % above one frequency and 20 % below the next.
        double f[N + 1];
        f[0] = 0.0;
        for (int k = 1; k < N; ++k) {
            f[k] = settings->bandFrequency[k - 1];
            if (!std::isfinite(f[k])) {
                f[k] = 0.0;
            }
        }
        f[N] = static_cast<double>(sampleRate) / 2.0;
        if (fftOrder == 9 && f[3] == 172.265625 && f[4] == 344.53125 && f[5] == 689.0625 &&
            f[6] == 1378.125) {
            f[4] = 250.0;
            f[5] = 600.0;
        }
        auto edge = [&](double x) { return x <= 0.0 ? 0 : bin(x); };
        int lower[N + 1] = {}, upper[N + 1] = {};
        for (int k = 1; k < N; ++k) {
            lower[k] = edge(f[k] + 0.2 * (f[k - 1] - f[k]));
            upper[k] = edge(f[k] + 0.1 * (f[k + 1] - f[k]));
        }
        for (int k = 1; k < N; ++k) {
            riseStart_[k] = k == 1 ? 0 : upper[k - 1];
            riseEnd_[k] = k == 1 ? 0 : lower[k];
            fallStart_[k] = k == N - 1 ? top : upper[k];
            fallEnd_[k] = k == N - 1 ? top : lower[k + 1];
        }
        riseStart_[0] = riseEnd_[0] = fallStart_[0] = 0;
        fallEnd_[0] = edge(0.8 * f[1]);
    }
}

MB2_TEMPLATE
void MB2::lowpass() {
    const Settings& s = *settings;
    const int n = fftSize;
    const int half = n / 2;
    const float fs = sampleRate;
    lowpassCut_ = -1;
    if (!(fs > 0.0f) || !std::isfinite(s.lowpassFrequency)) {
        return;
    }
    const float position = s.lowpassFrequency * static_cast<float>(n) / fs;
    if (position >= static_cast<float>(half)) {
        return; // at or above half the rate: nothing to cut
    }
    const int width = 10 * n < 4096 ? 2 : (10 * n) / 2048;
    const int cut = static_cast<int>(position);
    const int start = static_cast<int>(position - static_cast<float>(width) * 44100.0f / fs);
    const double step = 1.0 / (cut - start + 0.00001);
    lowpassCut_ = std::max(cut, 0);
    const int end = std::min(cut, half);
    for (int i = std::max(start, 0); i < end; ++i) {
        const float ramp = static_cast<float>(1.0 - (i - start) * step);
        for (int c = 0; c < 2; ++c) {
            spectrum_[c][2 * i] *= ramp;
            spectrum_[c][2 * i + 1] *= ramp;
        }
    }
    for (int i = std::max(end, 0); i < half; ++i) {
        for (int c = 0; c < 2; ++c) {
            spectrum_[c][2 * i] = spectrum_[c][2 * i + 1] = 0.0f;
        }
    }
    if (start <= 0) {
        const float atZero = static_cast<float>(1.0 + start * step);
        pendingDc[0] *= atZero;
        pendingDc[1] *= atZero;
    }
}

MB2_TEMPLATE
void MB2::splitBands() {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    const int n = fftSize;
    const int half = n / 2;
    const int ov = frameOverlap_;
    const int hop = n - ov;
    const int carried = longOverlap_ ? std::max(hop, ov) : ov;
    const float scale = platform::fftInverseScale(spec);
    // The frame's head over [0, carried) takes the previous frame's tail.
    const int m = std::clamp(std::min(carried, n - hop), 0, n);
    for (int k = 1; k < N; ++k) {
        clipCount_[k] = 0;
        acrossWidths(half + 1, wide::weighBins<Lanes8>, base::weighBins<Lanes4>,
                     base::weighBins<Lanes1>, spectrum_[0], spectrum_[1], weights_[k],
                     bandSpectrum_[0], bandSpectrum_[1]);
        // Both inverses are scaled as they are interleaved (the same floats
        // as the in-place inverse gives); the left one's samples are moved
        // out of the inverses' scratch before the right one reuses it.
        const float* left = platform::fftInverseUnscaled(spec, bandSpectrum_[0], fftWork);
        if (left != bandSpectrum_[0]) {
            std::memcpy(bandSpectrum_[0], left, sizeof(float) * static_cast<std::size_t>(n));
        }
        const float* right = platform::fftInverseUnscaled(spec, bandSpectrum_[1], fftWork);
        // The detector signal: this frame's head crossfaded onto the previous
        // frame's tail.
        float* f = frame_[k];
        float* sy = synth_[k];
        acrossWidths(m, wide::interleaveFrame<Lanes8, true>, base::interleaveFrame<Lanes4, true>,
                     base::interleaveFrame<Lanes1, true>, bandSpectrum_[0], scale, right, scale,
                     w5_, f, sy, hop);
        acrossWidths(n - m, wide::interleaveFrame<Lanes8, false>,
                     base::interleaveFrame<Lanes4, false>, base::interleaveFrame<Lanes1, false>,
                     bandSpectrum_[0] + m, scale, right + m, scale, w5_ + m, f + 2 * m, sy + 2 * m,
                     hop);
    }
}

MB2_TEMPLATE
[[gnu::always_inline]] inline float MB2::limit(int k, int c, float level, float tEff) {
    const Settings& s = *settings;
    float& g = live_.gain[k][c];
    float& h = live_.hold[k][c];
    const float a = s.attack[k - 1];
    const float r = s.release[k - 1];
    const float u = (level + tEff * s.knee) * g;
    if (u > tEff) {
        g = g * (1.0f - a + a * tEff / u);
        h = 0.0f;
    }
    h = std::min(h + 4.0f * r, 1.0f);
    g = (1.0f - h * r) * g + h * r;
    return g;
}

MB2_TEMPLATE
[[gnu::always_inline]] inline void MB2::clip(int k, int c, int t, float& y) {
    const Settings& s = *settings;
    if (live_.clearRecent[k][c]) {
        live_.clipRecent[k][c] = 0.0f;
        live_.clearRecent[k][c] = false;
    }
    if (!s.clipOn || !(s.clipLevel[k - 1] < 20.0f)) {
        return;
    }
    const float limitLevel = thresholds_[k] * s.clipLevel[k - 1] * (0.8f * w4_[t] + 0.2f);
    const float magnitude = std::fabs(y);
    if (magnitude > limitLevel) {
        const float d = (1.0f - limitLevel / magnitude) * w4_[t] * w5_[t];
        y = std::copysign(limitLevel, y);
        live_.clipMax[k][c] = std::max(live_.clipMax[k][c], d);
        live_.clipRecent[k][c] = std::max(live_.clipRecent[k][c], d);
        ++clipCount_[k];
    }
}

// The stereo width law on one band sample (left, right): the mid and side
// gains follow the band's normalised mid and side levels; the side is scaled
// by their ratio. The detector pair (dl, dr), already weighted, gets the same
// side scaling. Returns the ratio applied.
MB2_TEMPLATE
[[gnu::always_inline]] inline float MB2::stereoLaw(int k, int /*t*/, float& left, float& right,
                                                   float& dl, float& dr, float v) {
    const Settings& s = *settings;
    const float T = thresholds_[k];
    const float a = s.attack[k - 1];
    const float r = s.release[k - 1];
    const float lw = dl * v;
    const float rw = dr * v;
    const float m = (std::fabs(lw) + std::fabs(rw)) * 0.5f;
    const float side = (left - right) * 0.5f;
    const float mid = (left + right) * 0.5f;
    Meter& meter = live_.meter;
    if (meter.first) {
        meter.midSum = m;
        meter.sideSum = std::fabs(side);
        meter.outSideSum = 0.0f;
        meter.count = 1;
        meter.first = false;
    } else {
        meter.midSum += m;
        meter.sideSum += std::fabs(side);
        ++meter.count;
    }
    float& peak = live_.peak[k];
    peak = std::max(std::max(m, 0.0000001f), (1.0f - r) * peak);
    const float normaliser = 32768.0f * std::max(s.levelReference, 0.001f) / peak;
    auto follow = [&](float level, float& g, float& h) {
        const float u = (std::fabs(level) + T) * g;
        if (u > T) {
            g = g * (1.0f - a + a * T / u);
            h = 0.0f;
        }
        h = std::min(h + 4.0f * r, 1.0f);
        g = (1.0f - h * r) * g + h * r;
    };
    float& gM = live_.stereoGain[k][0];
    float& gS = live_.stereoGain[k][1];
    follow(m * normaliser, gM, live_.stereoHold[k][0]);
    follow(normaliser * (lw - rw) * 0.5f, gS, live_.stereoHold[k][1]);
    const float q = gM != 0.0f ? gS / gM : 1.0f;
    float ratio = (s.maxRatio < 0.0f ? q : std::min(q, s.maxRatio)) * s.widthFactor;
    float scaled = side * ratio;
    if (s.widenOnly && std::fabs(scaled) < std::fabs(side)) {
        scaled = side;
        ratio = 1.0f;
    }
    left = mid + scaled;
    right = mid - scaled;
    meter.outSideSum += std::fabs(scaled);
    const float dMid = (lw + rw) * 0.5f;
    const float dSide = (lw - rw) * 0.5f * ratio;
    dl = dMid + dSide;
    dr = dMid - dSide;
    return ratio;
}

MB2_TEMPLATE
void MB2::couplingStep() {
    const Settings& s = *settings;
    for (int c = 0; c < 2; ++c) {
        float G[N];
        for (int k = 1; k < N; ++k) {
            G[k] = live_.kept[k][c] * (s.bandGainsOn ? s.bandGain[k - 1] : 1.0f);
        }
        auto spread = [&](int k) { return 1.0f + normalisation_[k] * s.couplingStrength; };
        live_.lowMin[1][c] = live_.lowMax[1][c] = G[1];
        for (int k = 2; k < N; ++k) {
            const float m = spread(k);
            live_.lowMin[k][c] = std::min(live_.lowMin[k - 1][c] * m, G[k]);
            live_.lowMax[k][c] = std::max(live_.lowMax[k - 1][c] / m, G[k]);
        }
        // The high side reads band k + 1 as the previous step left it.
        for (int k = 1; k < N; ++k) {
            if (k == N - 1) {
                live_.highMin[k][c] = live_.highMax[k][c] = G[k];
            } else {
                const float m = spread(k);
                live_.highMin[k][c] = std::min(live_.highMin[k + 1][c] * m, G[k]);
                live_.highMax[k][c] = std::max(live_.highMax[k + 1][c] / m, G[k]);
            }
        }
        for (int k = 1; k < N; ++k) {
            const float lo = std::min(live_.lowMin[k][c], live_.highMin[k][c]);
            const float hi = std::max(live_.lowMax[k][c], live_.highMax[k][c]);
            float& f = live_.factor[k][c];
            if (lo > 1e-30f && hi > 1e-30f && G[k] > 1e-30f) {
                const float target = 2.0f / ((1.0f / lo + 1.0f / hi) * G[k]);
                live_.increment[k][c] = std::isfinite(target) ? (target - f) * 0.0625f : 0.0f;
            } else {
                live_.increment[k][c] = 0.0f;
            }
        }
    }
}

// couplingStep() with the (band, channel) pairs as lanes: the low side's
// chain runs upwards on both channels at once; the high side reads only the
// previous step's values, so its bands and the targets run as lane loops
// (see the loops header). The same operations on the same values.
MB2_TEMPLATE
void MB2::couplingStepLanes() {
    if constexpr (kTenBand && kLanes == 20) {
        alignas(16) float G[kLaneFloats];
        acrossWidths(kLanes, wide::multiplyInto<Lanes8>, base::multiplyInto<Lanes4>,
                     base::multiplyInto<Lanes1>, &live_.kept[1][0], laneBandGain_, G);
        base::couplingLowSide<Lanes4>(N - 1, G, laneSpread_, &live_.lowMin[1][0],
                                      &live_.lowMax[1][0]);
        // The high side from band k + 1 as the previous step left it; the
        // top band takes its own gain.
        float* highMin = &live_.highMin[1][0];
        float* highMax = &live_.highMax[1][0];
        acrossWidths(kLanes - 2, wide::couplingHighSide<Lanes8>, base::couplingHighSide<Lanes4>,
                     base::couplingHighSide<Lanes1>, G, laneSpread_, highMin, highMax);
        for (int i = kLanes - 2; i < kLanes; ++i) {
            highMin[i] = highMax[i] = G[i];
        }
        acrossWidths(kLanes, wide::couplingIncrements<Lanes8>, base::couplingIncrements<Lanes4>,
                     base::couplingIncrements<Lanes1>, G, highMin, highMax, &live_.lowMin[1][0],
                     &live_.lowMax[1][0], &live_.factor[1][0], &live_.increment[1][0]);
    }
}

MB2_TEMPLATE
bool MB2::notchRange(int& first, int& last) const {
    const Settings& s = *settings;
    if (!(s.spreadLimit > 1.05f)) {
        return false;
    }
    // Bands two away must exist: the range is held to 2 … N − 3.
    first = std::clamp<int>(s.spreadFirstBand, 2, N - 3);
    last = std::clamp<int>(s.spreadLastBand, 2, N - 3);
    return true;
}

MB2_TEMPLATE
void MB2::advanceCoupling(bool lanes) {
    if (live_.couplingCounter == 15) {
        live_.couplingCounter = 0;
        if (lanes) {
            couplingStepLanes();
        } else {
            couplingStep();
        }
    } else {
        ++live_.couplingCounter;
    }
}

MB2_TEMPLATE
bool MB2::startTenBandSample(float (&linked)[3][2], float (&cap)[N][2], bool (&capped)[N]) {
    const Settings& s = *settings;
    if (s.couplingOn) {
        advanceCoupling(false);
    }
    for (int k = 1; k < N; ++k) {
        live_.factor[k][0] += live_.increment[k][0];
        live_.factor[k][1] += live_.increment[k][1];
    }
    const bool linkLow = s.lowLink > 0.0f;
    if (linkLow) {
        const float w = s.lowLink * 0.5f;
        for (int c = 0; c < 2; ++c) {
            const float g1 = live_.gain[1][c], g2 = live_.gain[2][c];
            linked[1][c] = 1.0f / ((1.0f - w) / g1 + w / g2);
            linked[2][c] = 1.0f / (w / g1 + (1.0f - w) / g2);
        }
    }
    int first = 0, last = -1;
    if (notchRange(first, last)) {
        for (int k = first; k <= last; ++k) {
            capped[k] = true;
            for (int c = 0; c < 2; ++c) {
                const float g[5] = {live_.gain[k - 2][c], live_.gain[k - 1][c], live_.gain[k][c],
                                    live_.gain[k + 1][c], live_.gain[k + 2][c]};
                cap[k][c] = notchCap(g);
            }
        }
    }
    return linkLow;
}

MB2_TEMPLATE
void MB2::tenBandSample(int t, float vStereo) {
    const Settings& s = *settings;
    const int ov = frameOverlap_;
    const float vLimiter = t < ov ? 1.0f : w4_[t];
    float linked[3][2] = {};
    float cap[N][2];
    bool capped[N] = {};
    const bool linkLow = startTenBandSample(linked, cap, capped);
    const bool detectorFromSynth = t < ov;
    for (int k = 1; k < N; ++k) {
        const float* f = frame_[k];
        const float* src = detectorFromSynth ? synth_[k] : frame_[k];
        float x[2] = {f[2 * t], f[2 * t + 1]};
        float d[2] = {src[2 * t], src[2 * t + 1]};
        if (s.stereoOn && k >= 3) {
            stereoLaw(k, t, x[0], x[1], d[0], d[1], vStereo);
            d[0] *= vLimiter;
            d[1] *= vLimiter;
        }
        for (int c = 0; c < 2; ++c) {
            const float lower =
                k == 1 ? kEdgeNeighbour * d[c]
                       : (detectorFromSynth ? synth_[k - 1] : frame_[k - 1])[2 * t + c];
            const float upper =
                k == N - 1 ? kEdgeNeighbour * d[c]
                           : (detectorFromSynth ? synth_[k + 1] : frame_[k + 1])[2 * t + c];
            const float level =
                std::max(std::fabs(d[c]), std::fabs((lower + upper + d[c]) * kNeighbourWeight[k]));
            limit(k, c, level, thresholds_[k] * vLimiter);
            auto gainOf = [&](int j) {
                return linkLow && j <= 2 ? linked[j][c] : live_.gain[j][c];
            };
            const int lo = std::max(k - 1, 1);
            const int hi = std::min(k + 1, N - 1);
            const float own = gainOf(k);
            float e = std::min(own, (gainOf(lo) + own + gainOf(hi)) / 3.0f);
            if (capped[k]) {
                e = liftNotch(e, cap[k][c], s.spreadLimit);
            }
            live_.kept[k][c] = e;
            float y = x[c] * e * live_.factor[k][c];
            clip(k, c, t, y);
            bandOut_[k][2 * t + c] = y;
        }
    }
    if (s.totalLevel < 0.991f) {
        totalCap(t);
    }
}

MB2_TEMPLATE
void MB2::prepareLanes() {
    const Settings& s = *settings;
    int first = 0, last = -1;
    notchRange(first, last);
    for (int i = 0; i < kLanes; ++i) {
        const int k = i / 2 + 1;
        laneCapped_[i] = kTenBand && k >= first && k <= last ? 0xFFFFFFFFu : 0u;
    }
    for (int i = kLanes; i < kWideFloats; ++i) {
        laneClipLevel_[i] = INFINITY;
    }
    for (int k = 1; k < N; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int i = 2 * (k - 1) + c;
            const float a = s.attack[k - 1];
            const float r = s.release[k - 1];
            laneAttack_[i] = a;
            laneKeep_[i] = 1.0f - a;
            laneRelease_[i] = r;
            laneHoldStep_[i] = 4.0f * r;
            laneThreshold_[i] = thresholds_[k];
            laneNeighbour_[i] = kNeighbourWeight[std::min(k, 10)];
            // A band that never clips has no level: no sample exceeds infinity.
            laneClipLevel_[i] =
                s.clipLevel[k - 1] < 20.0f ? thresholds_[k] * s.clipLevel[k - 1] : INFINITY;
            laneBandGain_[i] = s.bandGainsOn ? s.bandGain[k - 1] : 1.0f;
            laneSpread_[i] = 1.0f + normalisation_[k] * s.couplingStrength;
        }
        const int b = k - 1;
        bandThreshold_[b] = thresholds_[k];
        bandAttack_[b] = s.attack[k - 1];
        bandKeep_[b] = 1.0f - s.attack[k - 1];
        bandRelease_[b] = s.release[k - 1];
        bandHoldStep_[b] = 4.0f * s.release[k - 1];
        bandPeakKeep_[b] = 1.0f - s.release[k - 1];
    }
}

MB2_TEMPLATE
struct MB2::LaneRun {
    static constexpr int kRun = 32;
    static constexpr int V = kLanes / 4;
    // Per run: the band samples and detector samples after the stereo law
    // (a spare vector each, which the eight-lane passes read past the last
    // lane), the stereo law's mid, side and output side levels, and the
    // limiter gains before and after each sample (the gains from band 0 on,
    // two lanes of room below, for the notch caps' bands two away; and
    // room above for the eight-lane reads).
    __m128 x[kRun][V + 1];
    __m128 d[kRun][V + 1];
    __m128 raw[kRun][V + 1]; ///< the detector samples before the stereo law
    alignas(32) float levels[kRun][8][4]; ///< per band: mid, side, output side (LevelSums)
    alignas(32) float before[kRun][kLaneFloats + 12];
    __m128 after[kRun][V + 1];
    // The stereo law's state of bands 3 … 10 as two vectors of four bands
    // (q = 0: bands 3 … 6, q = 1: bands 7 … 10), mid and side apart, and as
    // it was at the hop point.
    __m128 peak[2], gM[2], gS[2], hM[2], hS[2];
    __m128 hopPeak[2], hopGM[2], hopGS[2], hopHM[2], hopHS[2];
    // The limiter's gains and hold counters of every lane, at the hop point
    // too.
    alignas(16) float G[kLaneFloats], H[kLaneFloats], hopG[kLaneFloats], hopH[kLaneFloats];
    // The frame's settings as the passes read them, and what the first
    // passes kept at the hop point.
    bool stereoOn, couplingOn, linkLow, lifting, clipOn, summing, capping, noRatioLimit, widenOnly;
    float linkShare, spreadLimit, totalLimit, norm, maxRatio, widthFactor, knee;
    const LawState* atHop;
    const bool* stereoAtHop;
    Meter meter; ///< the stereo law's level sums, from run to run
};

MB2_TEMPLATE
void MB2::commitLanesAtHop(const LawState& passes, bool stereo, const Meter& meter) {
    // This pass's state is the live one; the first two passes' was kept as
    // they passed the hop.
    LawState atHop = live_;
    for (int k = 1; k < N; ++k) {
        for (int c = 0; c < 2; ++c) {
            atHop.gain[k][c] = passes.gain[k][c];
            atHop.hold[k][c] = passes.hold[k][c];
        }
    }
    if (stereo) {
        for (int k = 3; k < N; ++k) {
            atHop.peak[k] = passes.peak[k];
            for (int c = 0; c < 2; ++c) {
                atHop.stereoGain[k][c] = passes.stereoGain[k][c];
                atHop.stereoHold[k][c] = passes.stereoHold[k][c];
            }
        }
        atHop.meter = meter;
    }
    const LawState running = live_;
    live_ = atHop;
    commitAtHop();
    live_ = running;
}

// The output of lane vector j (bands 2j + 1 and 2j + 2) at sample t in
// the ten-band lane forms: clipped with `clipOn`, then kept in Y for the
// band sum (`summing`) or stored into the band outputs.
MB2_TEMPLATE
[[gnu::always_inline]] inline void MB2::bandPairOut(int j, ClipSample at, __m128 y, bool clipOn,
                                                    bool summing, __m128 (&Y)[5]) {
    if (summing) {
        Y[j] = clipOn ? clipLanes(j, at, y, true) : y;
    } else {
        clipAndStoreLanes(j, at, y, clipOn);
    }
}

// The end of sample t (run sample r) in the eight-lane effective gains'
// pass: the stereo law's level sums and, at the hop point, the commit.
MB2_TEMPLATE
[[gnu::always_inline]] inline void MB2::endLaneSample(LaneRun& run, int r, int t,
                                                      LevelSums& sums) {
    if (run.stereoOn) {
        sums.add(run.levels[r]);
    }
    if (t == fftSize - frameOverlap_) {
        Meter meter;
        sums.store(meter);
        commitLanesAtHop(*run.atHop, *run.stereoAtHop, meter);
    }
}

// The ten-band laws over the whole frame with the (band, channel) pairs as
// lanes, four at a time: lane vector j holds bands 2j + 1 and 2j + 2, left
// first, as the band frames hold a sample's pair. The frame runs in runs of
// kRun samples, each in passes over the run: the band and detector samples;
// the stereo law (reading only its own state) as its levels and peak holds,
// its two gains, and its ratios; the limiter (reading the stereo law's
// detector samples and its own state) as its levels, then its gains; and
// the effective gains with the coupling, the low link, the notch caps, the
// clip and, where the bands are summed in the time domain alone, the total
// cap and the band sum (reading the limiter gains before and after each
// sample), the stereo law's level sums beside them. No pass reads what a
// later pass of the same run writes, and each recurrence runs in a short
// loop of its own instead of waiting on the others inside a sample. Every
// operation is tenBandSample's in its order, on the same values, so every
// value is the same bit for bit; std::min(x, y) is _mm_min_ps(y, x) and
// std::max(x, y) is _mm_max_ps(y, x), NaN operands included. Each pass
// keeps what the commit at the hop point needs of its own state as it
// passes that sample. With `wide` the stereo law, the limiter and the
// effective gains run eight lanes at a time (stereoRunWide(),
// tenBandLimiterRun(), effectiveRunWide()). About 40 KiB of stack.
MB2_TEMPLATE
void MB2::tenBandLanes(bool wide) {
    if constexpr (kTenBand && kLanes == 20) {
        using Run = LaneRun;
        constexpr int V = Run::V;
        constexpr int kRun = Run::kRun;
        const Settings& s = *settings;
        const int n = fftSize;
        const int ov = frameOverlap_;
        const int hop = n - ov;
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f);

        // The stereo law's state of bands 3 … 10 as two vectors of four
        // bands (q = 0: bands 3 … 6, q = 1: bands 7 … 10), mid and side apart:
        // band 3 + b in lane b % 4 of vector b / 4, moved there and back
        // float by float once a frame.
        __m128 peak[2], gM[2], gS[2], hM[2], hS[2];
        auto bandsOf = [](__m128 (&v)[2]) { return reinterpret_cast<float*>(v); };
        auto bandsIn = [](const __m128 (&v)[2]) { return reinterpret_cast<const float*>(v); };
        for (int b = 0; b < 8; ++b) {
            bandsOf(peak)[b] = live_.peak[3 + b];
            bandsOf(gM)[b] = live_.stereoGain[3 + b][0];
            bandsOf(gS)[b] = live_.stereoGain[3 + b][1];
            bandsOf(hM)[b] = live_.stereoHold[3 + b][0];
            bandsOf(hS)[b] = live_.stereoHold[3 + b][1];
        }
        auto storeStereo = [&](LawState& into, const __m128 (&peak)[2], const __m128 (&gM)[2],
                               const __m128 (&gS)[2], const __m128 (&hM)[2],
                               const __m128 (&hS)[2]) {
            for (int b = 0; b < 8; ++b) {
                into.peak[3 + b] = bandsIn(peak)[b];
                into.stereoGain[3 + b][0] = bandsIn(gM)[b];
                into.stereoGain[3 + b][1] = bandsIn(gS)[b];
                into.stereoHold[3 + b][0] = bandsIn(hM)[b];
                into.stereoHold[3 + b][1] = bandsIn(hS)[b];
            }
        };
        // What the first two passes hold at the hop point, until the third
        // reaches it and commits.
        LawState atHop = live_;
        bool stereoAtHop = false;

        Run run;
        std::memset(static_cast<void*>(&run), 0, sizeof run);
        // The limiter's gains and hold counters of every lane.
        std::memcpy(run.G, &live_.gain[1][0], sizeof(float) * kLanes);
        std::memcpy(run.H, &live_.hold[1][0], sizeof(float) * kLanes);
        auto storeLimiter = [&](LawState& into, const float* gains, const float* holds) {
            std::memcpy(&into.gain[1][0], gains, sizeof(float) * kLanes);
            std::memcpy(&into.hold[1][0], holds, sizeof(float) * kLanes);
        };
        const TenBandLimiterRun limiterRun{reinterpret_cast<const float*>(run.d),
                                           reinterpret_cast<const float*>(run.raw),
                                           &run.before[0][0],
                                           reinterpret_cast<float*>(run.after),
                                           4 * (V + 1),
                                           kLaneFloats + 12,
                                           laneThreshold_,
                                           laneNeighbour_,
                                           laneKeep_,
                                           laneAttack_,
                                           laneHoldStep_,
                                           laneRelease_,
                                           run.G,
                                           run.H,
                                           run.hopG,
                                           run.hopH,
                                           w4_,
                                           0,
                                           0,
                                           ov,
                                           hop,
                                           s.knee,
                                           kEdgeNeighbour};
        // Below each sample's gains before it, band 0's (as the notch caps
        // read them); above them zeros: the same for the whole frame.
        for (auto& was : run.before) {
            was[2] = live_.gain[0][0];
            was[3] = live_.gain[0][1];
        }
        auto& runX = run.x;
        auto& runD = run.d;
        auto& runRaw = run.raw;
        // The stereo law's terms of a run, per sample and vector of four bands.
        struct StereoRun {
            __m128 lw, rw, m, side, mid, levelM, levelS, gM, gS;
        };
        StereoRun stereoRun[kRun][2];
        auto& runLevels = run.levels;
        auto& hopPeak = run.hopPeak;
        auto& hopGM = run.hopGM;
        auto& hopGS = run.hopGS;
        auto& hopHM = run.hopHM;
        auto& hopHS = run.hopHS;

        const bool stereoOn = s.stereoOn;
        Meter meter = live_.meter; // the level sums, kept in registers
        const __m128 norm = _mm_set1_ps(32768.0f * std::max(s.levelReference, 0.001f));
        const __m128 smallest = _mm_set1_ps(0.0000001f);
        const __m128 maxRatio = _mm_set1_ps(s.maxRatio);
        const __m128 width = _mm_set1_ps(s.widthFactor);
        const bool noRatioLimit = s.maxRatio < 0.0f;
        const bool widenOnly = s.widenOnly;
        const bool couplingOn = s.couplingOn;
        const bool linkLow = s.lowLink > 0.0f;
        const float linkShare = s.lowLink * 0.5f;
        int first = 0, last = -1;
        const bool lifting = notchRange(first, last);
        const bool clipOn = s.clipOn;
        // Where the bands are summed in the time domain alone, each sample's
        // band outputs are capped and summed here (into band 0's buffer,
        // which carries no band) instead of being kept for recombine().
        const bool summing = !clipOn && !s.refilterOn && !s.powerShape;
        bandsSummed_ = summing;
        const bool capping = s.totalLevel < 0.991f;
        const float totalLimit = s.totalLevel * thresholdSum_;
        run.stereoOn = stereoOn;
        run.knee = s.knee;
        run.couplingOn = couplingOn;
        run.linkLow = linkLow;
        run.linkShare = linkShare;
        run.lifting = lifting;
        run.spreadLimit = s.spreadLimit;
        run.clipOn = clipOn;
        run.summing = summing;
        run.capping = capping;
        run.totalLimit = totalLimit;
        run.norm = 32768.0f * std::max(s.levelReference, 0.001f);
        run.maxRatio = s.maxRatio;
        run.widthFactor = s.widthFactor;
        run.noRatioLimit = noRatioLimit;
        run.widenOnly = widenOnly;
        run.atHop = &atHop;
        run.stereoAtHop = &stereoAtHop;
        float* factor = &live_.factor[1][0];
        const float* increment = &live_.increment[1][0];
        float* kept = &live_.kept[1][0];
        // The band outputs of a run's samples for the band sums of the
        // four-lane pass.
        __m128 outputs[kRun][V + 1];
        // The order in which a sample's level vectors add (LevelSums::add()).
        static constexpr int kLevelOrder[8] = {LevelSums::slot(0), LevelSums::slot(1),
                                               LevelSums::slot(2), LevelSums::slot(3),
                                               LevelSums::slot(4), LevelSums::slot(5),
                                               LevelSums::slot(6), LevelSums::slot(7)};
        const EffectiveGainsRun effectiveRun{&run.before[0][0],
                                             reinterpret_cast<float*>(run.after),
                                             reinterpret_cast<const float*>(run.x),
                                             reinterpret_cast<float*>(outputs),
                                             4 * (V + 1),
                                             kLaneFloats + 12,
                                             factor,
                                             increment,
                                             kept,
                                             reinterpret_cast<const float*>(laneCapped_),
                                             laneClipLevel_,
                                             &live_.clipMax[1][0],
                                             &live_.clipRecent[1][0],
                                             clipCount_ + 1,
                                             bandOut_[1],
                                             kBandStride,
                                             w4_,
                                             w5_,
                                             nullptr,
                                             kLevelOrder,
                                             nullptr,
                                             0,
                                             0,
                                             hop,
                                             linkShare,
                                             s.spreadLimit,
                                             linkLow,
                                             lifting,
                                             clipOn,
                                             summing,
                                             couplingOn};

        for (int t0 = 0; t0 < n; t0 += kRun) {
            const int count = std::min(kRun, n - t0);

            // The band samples and the detector samples.
            for (int r = 0; r < count; ++r) {
                const int t = t0 + r;
                const bool head = t < ov;
                for (int j = 0; j < V; ++j) {
                    const int k = 2 * j + 1;
                    // Bands k and k + 1's pairs, one band row apart.
                    const float* lo = head ? synth_[k] : frame_[k];
                    runX[r][j] = Lanes4::rowPairs(frame_[k] + 2 * t, kBandStride, 2);
                    runD[r][j] = runRaw[r][j] = Lanes4::rowPairs(lo + 2 * t, kBandStride, 2);
                }
            }

            // The stereo law of bands 3 … 10, left and right apart, in three
            // passes: the levels and the peak holds, the two gains, and the
            // ratio with the level sums. Hand-written: the template form (one
            // band a lane at both widths) ran 2.9 % slower on AVX2, its pair
            // and level transpositions crossing the vector halves.
            if (stereoOn && wide) {
                for (int q = 0; q < 2; ++q) {
                    run.peak[q] = peak[q];
                    run.gM[q] = gM[q];
                    run.gS[q] = gS[q];
                    run.hM[q] = hM[q];
                    run.hS[q] = hS[q];
                }
                stereoRunWide(run, t0, count);
                for (int q = 0; q < 2; ++q) {
                    peak[q] = run.peak[q];
                    gM[q] = run.gM[q];
                    gS[q] = run.gS[q];
                    hM[q] = run.hM[q];
                    hS[q] = run.hS[q];
                }
                if (hop >= t0 && hop < t0 + count) {
                    storeStereo(atHop, hopPeak, hopGM, hopGS, hopHM, hopHS);
                    stereoAtHop = true;
                }
            }
            for (int r = 0; stereoOn && !wide && r < count; ++r) {
                const int t = t0 + r;
                const __m128 v = _mm_set1_ps(t < ov ? 1.0f : w6_[t]);
                const __m128* X = runX[r];
                const __m128* D = runD[r];
                for (int q = 0; q < 2; ++q) {
                    const int j = 1 + 2 * q; // lane vectors j and j + 1
                    const int i = 2 + 4 * q; // the first band's index in the band arrays
                    StereoRun& o = stereoRun[r][q];
                    const __m128 left = _mm_shuffle_ps(X[j], X[j + 1], _MM_SHUFFLE(2, 0, 2, 0));
                    const __m128 right = _mm_shuffle_ps(X[j], X[j + 1], _MM_SHUFFLE(3, 1, 3, 1));
                    const __m128 dl = _mm_shuffle_ps(D[j], D[j + 1], _MM_SHUFFLE(2, 0, 2, 0));
                    const __m128 dr = _mm_shuffle_ps(D[j], D[j + 1], _MM_SHUFFLE(3, 1, 3, 1));
                    const __m128 lw = o.lw = _mm_mul_ps(dl, v);
                    const __m128 rw = o.rw = _mm_mul_ps(dr, v);
                    const __m128 m = o.m = _mm_mul_ps(
                        _mm_add_ps(_mm_and_ps(lw, absMask), _mm_and_ps(rw, absMask)), half);
                    o.side = _mm_mul_ps(_mm_sub_ps(left, right), half);
                    o.mid = _mm_mul_ps(_mm_add_ps(left, right), half);
                    peak[q] = _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(bandPeakKeep_ + i), peak[q]),
                                         _mm_max_ps(smallest, m));
                    const __m128 normaliser = _mm_div_ps(norm, peak[q]);
                    o.levelM = _mm_mul_ps(m, normaliser);
                    o.levelS = _mm_mul_ps(_mm_mul_ps(normaliser, _mm_sub_ps(lw, rw)), half);
                }
                if (t == hop) {
                    hopPeak[0] = peak[0];
                    hopPeak[1] = peak[1];
                }
            }
            for (int r = 0; stereoOn && !wide && r < count; ++r) {
                for (int q = 0; q < 2; ++q) {
                    const int i = 2 + 4 * q;
                    const __m128 T = _mm_loadu_ps(bandThreshold_ + i);
                    const __m128 a = _mm_loadu_ps(bandAttack_ + i);
                    const __m128 keep = _mm_loadu_ps(bandKeep_ + i);
                    const __m128 rel = _mm_loadu_ps(bandRelease_ + i);
                    const __m128 holdStep = _mm_loadu_ps(bandHoldStep_ + i);
                    auto follow = [&](__m128 level, __m128& g, __m128& h) {
                        const __m128 u = _mm_mul_ps(_mm_add_ps(_mm_and_ps(level, absMask), T), g);
                        const __m128 over = _mm_cmpgt_ps(u, T);
                        const __m128 attacked =
                            _mm_mul_ps(g, _mm_add_ps(keep, _mm_div_ps(_mm_mul_ps(a, T), u)));
                        g = select(over, attacked, g);
                        h = _mm_min_ps(one, _mm_add_ps(_mm_andnot_ps(over, h), holdStep));
                        const __m128 hr = _mm_mul_ps(h, rel);
                        g = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, hr), g), hr);
                    };
                    StereoRun& o = stereoRun[r][q];
                    follow(o.levelM, gM[q], hM[q]);
                    follow(o.levelS, gS[q], hS[q]);
                    o.gM = gM[q];
                    o.gS = gS[q];
                }
                if (t0 + r == hop) {
                    for (int q = 0; q < 2; ++q) {
                        hopGM[q] = gM[q];
                        hopGS[q] = gS[q];
                        hopHM[q] = hM[q];
                        hopHS[q] = hS[q];
                    }
                }
            }
            for (int r = 0; stereoOn && !wide && r < count; ++r) {
                const int t = t0 + r;
                const __m128 vLim = _mm_set1_ps(t < ov ? 1.0f : w4_[t]);
                __m128* X = runX[r];
                __m128* D = runD[r];
                for (int q = 0; q < 2; ++q) {
                    const int j = 1 + 2 * q;
                    const StereoRun& o = stereoRun[r][q];
                    const __m128 nonZero = _mm_cmpneq_ps(o.gM, _mm_setzero_ps());
                    const __m128 q0 = select(nonZero, _mm_div_ps(o.gS, o.gM), one);
                    __m128 ratio = _mm_mul_ps(noRatioLimit ? q0 : _mm_min_ps(maxRatio, q0), width);
                    __m128 scaled = _mm_mul_ps(o.side, ratio);
                    if (widenOnly) {
                        const __m128 narrower =
                            _mm_cmplt_ps(_mm_and_ps(scaled, absMask), _mm_and_ps(o.side, absMask));
                        scaled = select(narrower, o.side, scaled);
                        ratio = select(narrower, one, ratio);
                    }
                    const __m128 outLeft = _mm_add_ps(o.mid, scaled);
                    const __m128 outRight = _mm_sub_ps(o.mid, scaled);
                    const __m128 dMid = _mm_mul_ps(_mm_add_ps(o.lw, o.rw), half);
                    const __m128 dSide =
                        _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(o.lw, o.rw), half), ratio);
                    const __m128 outDl = _mm_mul_ps(_mm_add_ps(dMid, dSide), vLim);
                    const __m128 outDr = _mm_mul_ps(_mm_sub_ps(dMid, dSide), vLim);
                    X[j] = _mm_unpacklo_ps(outLeft, outRight);
                    X[j + 1] = _mm_unpackhi_ps(outLeft, outRight);
                    D[j] = _mm_unpacklo_ps(outDl, outDr);
                    D[j + 1] = _mm_unpackhi_ps(outDl, outDr);
                    __m128 mids = o.m, sides = _mm_and_ps(o.side, absMask);
                    __m128 outSides = _mm_and_ps(scaled, absMask), spare = _mm_setzero_ps();
                    _MM_TRANSPOSE4_PS(mids, sides, outSides, spare);
                    float(*levels)[4] = runLevels[r];
                    _mm_store_ps(levels[LevelSums::slot(4 * q)], mids);
                    _mm_store_ps(levels[LevelSums::slot(4 * q + 1)], sides);
                    _mm_store_ps(levels[LevelSums::slot(4 * q + 2)], outSides);
                    _mm_store_ps(levels[LevelSums::slot(4 * q + 3)], spare);
                }
                if (t == hop) {
                    storeStereo(atHop, hopPeak, hopGM, hopGS, hopHM, hopHS);
                    stereoAtHop = true;
                }
            }

            // The limiter of every lane: the levels, then the gains.
            TenBandLimiterRun limiter = limiterRun;
            limiter.t0 = t0;
            limiter.count = count;
            if (wide) {
                wide::tenBandLimiterRun<Lanes8, kLanes, kRun>(limiter);
            } else {
                base::tenBandLimiterRun<Lanes4, kLanes, kRun>(limiter);
            }
            if (hop >= t0 && hop < t0 + count) {
                storeLimiter(atHop, run.hopG, run.hopH);
            }

            // The effective gains: each lane's gain with its neighbours' (the
            // band below already limited, the band above not yet, the two
            // lowest through the low link, the ends counting themselves),
            // lifted towards the notch caps, times the output factors; then
            // the clip. Four lanes at a time as effectiveGainsRun() of the
            // loops header, with the stereo law's level sums beside it and
            // the band sums of the run's outputs after it; eight at a time
            // hand-written (effectiveRunWide()).
            if (wide) {
                run.meter = meter;
                effectiveRunWide(run, t0, count);
                meter = run.meter;
                continue;
            }
            EffectiveGainsRun gains = effectiveRun;
            gains.t0 = t0;
            gains.count = count;
            // The level sums run on beside the gains, sample by sample; the
            // commit at the hop point takes them as they stand after that
            // sample. The first sample after a reset starts them from zero
            // (LevelSums::add()).
            LevelSums sums(meter);
            if (stereoOn && sums.first) {
                sums.sums = Lanes4::zero();
                sums.count = 0;
                sums.first = false;
            }
            alignas(16) float levelSums[4];
            Lanes4::toLanes(sums.sums, levelSums);
            gains.levelSums = levelSums;
            gains.levels = stereoOn ? &run.levels[0][0][0] : nullptr;
            auto startSample = [&](int) { advanceCoupling(true); };
            auto commitAt = [&](int r, Lanes4::V levels) {
                LevelSums atHopSums = sums;
                atHopSums.sums = levels;
                atHopSums.count += stereoOn ? 8 * (r + 1) : 0;
                Meter meterAtHop;
                atHopSums.store(meterAtHop);
                commitLanesAtHop(atHop, stereoAtHop, meterAtHop);
            };
            base::effectiveGainsRun<Lanes4, kLanes>(gains, startSample, commitAt);
            sums.sums = Lanes4::load(levelSums);
            sums.count += stereoOn ? 8 * count : 0;
            sums.store(meter);
            for (int r = 0; summing && r < count; ++r) {
                sumBandPairs(outputs[r], capping, totalLimit, bandOut_[0] + 2 * t0 + 2 * r);
            }
        }
        if (stereoOn) {
            storeStereo(live_, peak, gM, gS, hM, hS);
            live_.meter = meter;
        }
        storeLimiter(live_, run.G, run.H);
    }
}

// The stereo law over one run (tenBandLanes()) with bands 3 … 10 as one
// vector of eight: the first four lanes are q = 0's vector, the last four
// q = 1's, so every lane does what the four-lane form does with that band,
// in the same order: the peak holds and the gains in one loop, the ratio,
// the outputs and the levels (the detector samples' terms worked out again
// from the same floats) in a second. Hand-written, as the four-lane passes
// (the template form ran 2.9 % slower here).
MB2_TEMPLATE
LUMIVOX_AVX2 void MB2::stereoRunWide(LaneRun& run, int t0, int count) {
    if constexpr (kTenBand && kLanes == 20) {
        const int ov = frameOverlap_;
        const int hop = fftSize - ov;
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 zero = _mm256_setzero_ps();
        const __m256 norm = _mm256_set1_ps(run.norm);
        const __m256 smallest = _mm256_set1_ps(0.0000001f);
        const __m256 maxRatio = _mm256_set1_ps(run.maxRatio);
        const __m256 width = _mm256_set1_ps(run.widthFactor);
        const __m256 peakKeep = _mm256_loadu_ps(bandPeakKeep_ + 2);
        const __m256 T = _mm256_loadu_ps(bandThreshold_ + 2);
        const __m256 a = _mm256_loadu_ps(bandAttack_ + 2);
        const __m256 attackKeep = _mm256_loadu_ps(bandKeep_ + 2);
        const __m256 rel = _mm256_loadu_ps(bandRelease_ + 2);
        const __m256 holdStep = _mm256_loadu_ps(bandHoldStep_ + 2);
        const bool noRatioLimit = run.noRatioLimit, widenOnly = run.widenOnly;
        auto keep = [](__m128 (&into)[2], __m256 v) LUMIVOX_AVX2 {
            into[0] = _mm256_castps256_ps128(v);
            into[1] = _mm256_extractf128_ps(v, 1);
        };
        // Lane vectors j and j + 2 of a sample from one vector.
        auto scatter = [](__m128* v, int j, __m256 w) LUMIVOX_AVX2 {
            v[j] = _mm256_castps256_ps128(w);
            v[j + 2] = _mm256_extractf128_ps(w, 1);
        };
        auto follow = [&](__m256 level, __m256& g, __m256& h) LUMIVOX_AVX2 {
            const __m256 u = _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(level, absMask), T), g);
            const __m256 over = _mm256_cmp_ps(u, T, _CMP_GT_OQ);
            const __m256 attacked = _mm256_mul_ps(
                g, _mm256_add_ps(attackKeep, _mm256_div_ps(_mm256_mul_ps(a, T), u)));
            g = laneops::laneSelect(over, attacked, g);
            h = _mm256_min_ps(one, _mm256_add_ps(_mm256_andnot_ps(over, h), holdStep));
            const __m256 hr = _mm256_mul_ps(h, rel);
            g = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, hr), g), hr);
        };
        __m256 peak = _mm256_set_m128(run.peak[1], run.peak[0]);
        __m256 gM = _mm256_set_m128(run.gM[1], run.gM[0]);
        __m256 gS = _mm256_set_m128(run.gS[1], run.gS[0]);
        __m256 hM = _mm256_set_m128(run.hM[1], run.hM[0]);
        __m256 hS = _mm256_set_m128(run.hS[1], run.hS[0]);
        // A sample's detector samples weighted, and their mid level.
        auto detector = [&](const __m128* D, __m256 v, __m256& lw, __m256& rw,
                            __m256& m) LUMIVOX_AVX2 {
            const __m256 d13 = _mm256_set_m128(D[3], D[1]), d24 = _mm256_set_m128(D[4], D[2]);
            const __m256 dl = _mm256_shuffle_ps(d13, d24, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 dr = _mm256_shuffle_ps(d13, d24, _MM_SHUFFLE(3, 1, 3, 1));
            lw = _mm256_mul_ps(dl, v);
            rw = _mm256_mul_ps(dr, v);
            m = _mm256_mul_ps(
                _mm256_add_ps(_mm256_and_ps(lw, absMask), _mm256_and_ps(rw, absMask)), half);
        };
        // The peak holds and the two gains first, in a loop of their own:
        // the ratio and the outputs below hang on the gains' chain, and
        // beside it they would hold up the next sample's.
        __m256 midGains[LaneRun::kRun], sideGains[LaneRun::kRun];
        for (int r = 0; r < count; ++r) {
            const int t = t0 + r;
            const __m256 v = _mm256_set1_ps(t < ov ? 1.0f : w6_[t]);
            __m256 lw, rw, m;
            detector(run.d[r], v, lw, rw, m);
            peak = _mm256_max_ps(_mm256_mul_ps(peakKeep, peak), _mm256_max_ps(smallest, m));
            const __m256 normaliser = _mm256_div_ps(norm, peak);
            follow(_mm256_mul_ps(m, normaliser), gM, hM);
            follow(_mm256_mul_ps(_mm256_mul_ps(normaliser, _mm256_sub_ps(lw, rw)), half), gS, hS);
            midGains[r] = gM;
            sideGains[r] = gS;
            if (t == hop) {
                keep(run.hopPeak, peak);
                keep(run.hopGM, gM);
                keep(run.hopGS, gS);
                keep(run.hopHM, hM);
                keep(run.hopHS, hS);
            }
        }
        for (int r = 0; r < count; ++r) {
            const int t = t0 + r;
            const __m256 v = _mm256_set1_ps(t < ov ? 1.0f : w6_[t]);
            __m128* X = run.x[r];
            __m128* D = run.d[r];
            __m256 lw, rw, m;
            detector(D, v, lw, rw, m);
            const __m256 x13 = _mm256_set_m128(X[3], X[1]), x24 = _mm256_set_m128(X[4], X[2]);
            const __m256 left = _mm256_shuffle_ps(x13, x24, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 right = _mm256_shuffle_ps(x13, x24, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256 side = _mm256_mul_ps(_mm256_sub_ps(left, right), half);
            const __m256 mid = _mm256_mul_ps(_mm256_add_ps(left, right), half);
            // The ratio, the side scaled by it, and the levels.
            const __m256 vLim = _mm256_set1_ps(t < ov ? 1.0f : w4_[t]);
            const __m256 nonZero = _mm256_cmp_ps(midGains[r], zero, _CMP_NEQ_UQ);
            const __m256 q0 =
                laneops::laneSelect(nonZero, _mm256_div_ps(sideGains[r], midGains[r]), one);
            __m256 ratio = _mm256_mul_ps(noRatioLimit ? q0 : _mm256_min_ps(maxRatio, q0), width);
            __m256 scaled = _mm256_mul_ps(side, ratio);
            if (widenOnly) {
                const __m256 narrower = _mm256_cmp_ps(_mm256_and_ps(scaled, absMask),
                                                      _mm256_and_ps(side, absMask), _CMP_LT_OQ);
                scaled = laneops::laneSelect(narrower, side, scaled);
                ratio = laneops::laneSelect(narrower, one, ratio);
            }
            const __m256 outLeft = _mm256_add_ps(mid, scaled);
            const __m256 outRight = _mm256_sub_ps(mid, scaled);
            const __m256 dMid = _mm256_mul_ps(_mm256_add_ps(lw, rw), half);
            const __m256 dSide = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(lw, rw), half), ratio);
            const __m256 outDl = _mm256_mul_ps(_mm256_add_ps(dMid, dSide), vLim);
            const __m256 outDr = _mm256_mul_ps(_mm256_sub_ps(dMid, dSide), vLim);
            scatter(X, 1, _mm256_unpacklo_ps(outLeft, outRight));
            scatter(X, 2, _mm256_unpackhi_ps(outLeft, outRight));
            scatter(D, 1, _mm256_unpacklo_ps(outDl, outDr));
            scatter(D, 2, _mm256_unpackhi_ps(outDl, outDr));
            // The levels band by band (mid, side, output side, and the
            // output side again, unread): bands b and b + 4 in one vector,
            // in slots 2b and 2b + 1 (LevelSums::slot()).
            const __m256 sides = _mm256_and_ps(side, absMask);
            const __m256 outSides = _mm256_and_ps(scaled, absMask);
            const __m256 ms01 = _mm256_unpacklo_ps(m, sides), ms23 = _mm256_unpackhi_ps(m, sides);
            float* levels = &run.levels[r][0][0];
            _mm256_store_ps(levels, _mm256_shuffle_ps(ms01, outSides, _MM_SHUFFLE(0, 0, 1, 0)));
            _mm256_store_ps(levels + 8, _mm256_shuffle_ps(ms01, outSides, _MM_SHUFFLE(1, 1, 3, 2)));
            _mm256_store_ps(levels + 16, _mm256_shuffle_ps(ms23, outSides, _MM_SHUFFLE(2, 2, 1, 0)));
            _mm256_store_ps(levels + 24, _mm256_shuffle_ps(ms23, outSides, _MM_SHUFFLE(3, 3, 3, 2)));
        }
        keep(run.peak, peak);
        keep(run.gM, gM);
        keep(run.gS, gS);
        keep(run.hM, hM);
        keep(run.hS, hS);
    }
}

// The effective gains' pass over one run (tenBandLanes()) with the lanes
// eight at a time (bands 1 … 4, 5 … 8, and 9, 10 with four spare lanes that
// are never stored): the same operations as the four-lane form on every
// lane, the neighbours' gains read at two lanes' offset from the gains
// before and after the sample. Hand-written: the template form
// (effectiveGainsRun() at eight lanes, which serves the four-lane pass) ran
// 2 to 4 % slower on AVX2 (its band outputs and level sums leave through
// memory and callbacks that this pass keeps in registers).
MB2_TEMPLATE
LUMIVOX_AVX2 void MB2::effectiveRunWide(LaneRun& run, int t0, int count) {
    if constexpr (kTenBand && kLanes == 20) {
        LevelSums sums(run.meter);
        const bool couplingOn = run.couplingOn, linkLow = run.linkLow, lifting = run.lifting;
        const bool clipOn = run.clipOn, summing = run.summing;
        const __m256 third = _mm256_set1_ps(3.0f);
        const __m256 spread = _mm256_set1_ps(run.spreadLimit);
        const float share = run.linkShare;
        const __m256 linkShares = _mm256_setr_ps(1.0f - share, 1.0f - share, share, share, share,
                                                 share, 1.0f - share, 1.0f - share);
        const __m256i firstBelow = _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 4, 5);
        float* factor = &live_.factor[1][0];
        const float* increment = &live_.increment[1][0];
        float* kept = &live_.kept[1][0];
        // The low link's gains of every sample first: they read only the
        // gains before the sample, so the samples' divisions overlap here
        // instead of heading each sample's chain below.
        __m128 linkedRun[LaneRun::kRun];
        for (int r = 0; linkLow && r < count; ++r) {
            const __m128 lows = _mm_loadu_ps(run.before[r] + 4); // 1L, 1R, 2L, 2R
            const __m256 gains =
                _mm256_set_m128(_mm_movehl_ps(lows, lows), _mm_movelh_ps(lows, lows));
            const __m256 parts = _mm256_div_ps(linkShares, gains);
            const __m128 sum =
                _mm_add_ps(_mm256_castps256_ps128(parts), _mm256_extractf128_ps(parts, 1));
            linkedRun[r] = _mm_div_ps(_mm_set1_ps(1.0f), sum);
        }
        // The band outputs of every sample, summed after the run's gains
        // (the sums read nothing the gains' loop writes).
        __m128 outputs[LaneRun::kRun][5];
        for (int r = 0; r < count; ++r) {
            const int t = t0 + r;
            const ClipSample at{t, clipOn ? w4_[t] : 0.0f};
            if (couplingOn) {
                advanceCoupling(true);
            }
#pragma GCC unroll 3
            for (int i = 0; i < kLanes; i += 8) {
                storeLanes(factor, i, _mm256_add_ps(loadLanes(factor, i), loadLanes(increment, i)));
            }
            const float* was = run.before[r] + 4; // lane 0 = band 1, left
            const float* now = reinterpret_cast<const float*>(run.after[r]);
            const float* x = reinterpret_cast<const float*>(run.x[r]);
            __m256 own[3], below[3], above[3];
#pragma GCC unroll 3
            for (int v = 0; v < 3; ++v) {
                const int i = 8 * v;
                own[v] = _mm256_loadu_ps(now + i);
                below[v] = v == 0 ? _mm256_permutevar8x32_ps(own[0], firstBelow)
                                  : _mm256_loadu_ps(now + i - 2);
                above[v] = _mm256_loadu_ps(was + i + 2);
            }
            // The top band's upper neighbour is its own gain.
            above[2] = _mm256_blend_ps(above[2], own[2], 0x0C);
            if (linkLow) {
                const __m128 linked = linkedRun[r];
                const __m128 band1 = _mm_movelh_ps(linked, linked);
                const __m128 band2 = _mm_movehl_ps(linked, linked);
                own[0] = _mm256_blend_ps(own[0], _mm256_castps128_ps256(linked), 0x0F);
                below[0] = _mm256_blend_ps(below[0], _mm256_set_m128(band2, band1), 0x3F);
                above[0] = _mm256_blend_ps(above[0], _mm256_castps128_ps256(band2), 0x03);
            }
            __m128(&Y)[5] = outputs[r];
#pragma GCC unroll 3
            for (int v = 0; v < 3; ++v) {
                const int i = 8 * v;
                const __m256 o = own[v];
                const __m256 mean =
                    _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(below[v], o), above[v]), third);
                __m256 e = _mm256_min_ps(mean, o);
                if (lifting) {
                    const __m256 far =
                        _mm256_min_ps(_mm256_loadu_ps(was + i - 4), _mm256_loadu_ps(was + i + 4));
                    const __m256 near =
                        _mm256_max_ps(_mm256_loadu_ps(was + i - 2), _mm256_loadu_ps(was + i + 2));
                    const __m256 cap =
                        _mm256_max_ps(_mm256_min_ps(far, near), _mm256_loadu_ps(was + i));
                    const __m256 lifted =
                        _mm256_max_ps(_mm256_min_ps(_mm256_mul_ps(e, spread), cap), e);
                    e = laneops::laneSelect(
                        _mm256_load_ps(reinterpret_cast<const float*>(laneCapped_ + i)), lifted, e);
                }
                storeLanes(kept, i, e);
                const __m256 y =
                    _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i), e), loadLanes(factor, i));
                bandPairOut(2 * v, at, _mm256_castps256_ps128(y), clipOn, summing, Y);
                if (v < 2) {
                    bandPairOut(2 * v + 1, at, _mm256_extractf128_ps(y, 1), clipOn, summing, Y);
                }
            }
            endLaneSample(run, r, t, sums);
        }
        float* sum = bandOut_[0] + 2 * t0;
        int r = 0;
        for (; summing && r + 2 <= count; r += 2) {
            sumBandPairsTwice(outputs[r], outputs[r + 1], run.capping, run.totalLimit, sum + 2 * r,
                              sum + 2 * r + 2);
        }
        for (; summing && r < count; ++r) {
            sumBandPairs(outputs[r], run.capping, run.totalLimit, sum + 2 * r);
        }
        sums.store(run.meter);
    }
}

MB2_TEMPLATE
[[gnu::always_inline]] inline void MB2::clipAndStoreLanes(int j, ClipSample at, __m128 y,
                                                          bool clipOn) {
    const int k = 2 * j + 1;
    const int t = at.t;
    const bool pair = !(kLanes % 4 != 0 && j == kLaneFloats / 4 - 1);
    if (clipOn) {
        y = clipLanes(j, at, y, pair);
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(bandOut_[k] + 2 * t), y);
    if (pair) {
        _mm_storeh_pi(reinterpret_cast<__m64*>(bandOut_[k + 1] + 2 * t), y);
    }
}

// The limiter law and its clip without the ten-band features, the (band,
// channel) pairs as lanes over the whole frame, eight at a time where the
// AVX2 paths run, else four (limiterLawLanes() of the loops header).
MB2_TEMPLATE
void MB2::limiterLawLanes() {
    if constexpr (kLimiterLaw && !kStereoLaw && !kTenBand) {
        const Settings& s = *settings;
        const LimiterLaneFrame f{frame_[1],
                                 synth_[1],
                                 bandOut_[1],
                                 kBandStride,
                                 laneThreshold_,
                                 laneKeep_,
                                 laneAttack_,
                                 laneHoldStep_,
                                 laneRelease_,
                                 laneClipLevel_,
                                 &live_.gain[1][0],
                                 &live_.hold[1][0],
                                 &live_.factor[1][0],
                                 &live_.clipMax[1][0],
                                 &live_.clipRecent[1][0],
                                 clipCount_ + 1,
                                 w4_,
                                 w5_,
                                 fftSize,
                                 frameOverlap_,
                                 s.knee,
                                 s.clipOn};
        auto commit = [this] { commitAtHop(); };
        if (avx2Paths()) {
            wide::limiterLawLanes<Lanes8, kLanes>(f, commit);
        } else {
            base::limiterLawLanes<Lanes4, kLanes>(f, commit);
        }
    }
}

MB2_TEMPLATE
void MB2::serveClearRequests() {
    float* clipRecent = &live_.clipRecent[1][0];
    bool* clear = &live_.clearRecent[1][0];
    for (int i = 0; i < kLanes; ++i) {
        if (clear[i]) {
            clipRecent[i] = 0.0f;
            clear[i] = false;
        }
    }
}

// clip() on lane vector j (bands 2j + 1 and, with `pair`, 2j + 2) of
// sample t (clipLaneVector() of the loops header).
MB2_TEMPLATE
[[gnu::always_inline]] inline __m128 MB2::clipLanes(int j, ClipSample at, __m128 y, bool pair) {
    return base::clipLaneVector<Lanes4>(y, 4 * j, pair ? 4 : 2, laneClipLevel_,
                                        Lanes4::all(0.8f * at.w4 + 0.2f), at.w4, w5_[at.t],
                                        &live_.clipMax[1][0], &live_.clipRecent[1][0],
                                        clipCount_ + 1);
}

MB2_TEMPLATE
void MB2::commitAtHop() {
    committed_ = live_;
    if constexpr (kLimiterLaw) {
        for (int k = 1; k < N; ++k) {
            for (int c = 0; c < 2; ++c) {
                const float g = live_.gain[k][c];
                display.histogram[k - 1][c].add(
                    std::isfinite(g) ? static_cast<int>(std::min(128.0f * g, 127.0f)) : 0);
            }
        }
    }
}

MB2_TEMPLATE
void MB2::totalCap(int t) {
    const float limitLevel = settings->totalLevel * thresholdSum_;
    for (int c = 0; c < 2; ++c) {
        float sum = 0.0f;
        for (int k = 1; k < N; ++k) {
            sum += bandOut_[k][2 * t + c];
        }
        if (!(std::fabs(sum) > limitLevel)) {
            continue;
        }
        float same = 0.0f;
        for (int k = 1; k < N; ++k) {
            const float y = bandOut_[k][2 * t + c];
            if ((y > 0.0f) == (sum > 0.0f) && y != 0.0f) {
                same += y;
            }
        }
        if (same == 0.0f) {
            continue;
        }
        const float factor = 1.0f + (limitLevel - std::fabs(sum)) / std::fabs(same);
        for (int k = 1; k < N; ++k) {
            float& y = bandOut_[k][2 * t + c];
            if ((y > 0.0f) == (sum > 0.0f) && y != 0.0f) {
                y *= factor;
            }
        }
    }
}

MB2_TEMPLATE
void MB2::runLaws(bool /*mode*/) {
    const Settings& s = *settings;
    // The reader's requests join the committed state, so they survive the restore.
    for (int k = 1; k < N; ++k) {
        for (int c = 0; c < 2; ++c) {
            if (display.bandTaken[k - 1][c].get()) {
                committed_.clearRecent[k][c] = true;
                display.bandTaken[k - 1][c].set(0);
            }
        }
    }
    if (display.sumsTaken[0].get() || display.sumsTaken[1].get()) {
        committed_.meter.first = true;
        display.sumsTaken[0].set(0);
        display.sumsTaken[1].set(0);
    }
    live_ = committed_;

    const int n = fftSize;
    const int ov = frameOverlap_;
    const int hop = n - ov;
    const bool lanes = (kTenBand || (kLimiterLaw && !kStereoLaw)) && vectorPaths();
    bandsSummed_ = false;
    if (lanes) {
        prepareLanes();
        // The reader's requests, which clip() serves at the frame's first
        // sample (nothing sets them while the frame runs).
        serveClearRequests();
    }
    // The vector forms run the whole frame.
    const bool wholeFrame = lanes;
    if (wholeFrame) {
        if constexpr (kTenBand) {
            tenBandLanes(avx2Paths());
        } else {
            limiterLawLanes();
        }
    }
    for (int t = 0; t < (wholeFrame ? 0 : n); ++t) {
        const bool head = t < ov;
        const float vStereo = head ? 1.0f : w6_[t];
        if constexpr (kTenBand) {
            tenBandSample(t, vStereo);
        } else {
            const float vLimiter = head ? 1.0f : w4_[t];
            for (int k = 1; k < N; ++k) {
                const float* f = frame_[k];
                const float* src = head ? synth_[k] : frame_[k];
                float x[2] = {f[2 * t], f[2 * t + 1]};
                float d[2] = {src[2 * t], src[2 * t + 1]};
                if constexpr (kStereoLaw) {
                    if (s.stereoOn && k >= 2) {
                        stereoLaw(k, t, x[0], x[1], d[0], d[1], vStereo);
                    }
                }
                if constexpr (kLimiterLaw) {
                    for (int c = 0; c < 2; ++c) {
                        const float g = limit(k, c, std::fabs(d[c]), thresholds_[k] * vLimiter);
                        float y = g * x[c] * live_.factor[k][c];
                        clip(k, c, t, y);
                        x[c] = y;
                    }
                }
                bandOut_[k][2 * t] = x[0];
                bandOut_[k][2 * t + 1] = x[1];
            }
        }
        if (t == hop) {
            commitAtHop();
        }
    }
    if (hop >= n) {
        committed_ = live_; // no overlap: the next frame starts where this one ended
    }
    if constexpr (kTenBand) {
        // The total cap of the vector form (the plain form caps each sample as
        // it goes; nothing in the loop reads the band outputs back).
        if (lanes && !bandsSummed_ && s.totalLevel < 0.991f) {
            acrossWidths(2 * n, wide::capTotals<Lanes8, N, kBandStride>,
                         base::capTotals<Lanes4, N, kBandStride>,
                         base::capTotals<Lanes1, N, kBandStride>, bandOut_,
                         s.totalLevel * thresholdSum_);
        }
    }
}

MB2_TEMPLATE
void MB2::recombine(float* planes, bool mode, float* output) {
    const Settings& s = *settings;
    const int n = fftSize;
    const int half = n / 2;
    const bool subtract = kLimiterLaw && mode;
    float* left = planes;
    float* right = planes + kPlaneFloats;
    if (bandsSummed_) {
        const float* sum = bandOut_[0];
        for (int t = 0; t < n; ++t) {
            left[t] = subtract ? left[t] - sum[2 * t] : sum[2 * t];
            right[t] = subtract ? right[t] - sum[2 * t + 1] : sum[2 * t + 1];
        }
        return;
    }
    const bool plain = !kLimiterLaw || (!s.clipOn && !s.refilterOn && !s.powerShape);
    if (plain) {
        acrossWidths(n, wide::sumBands<Lanes8>, base::sumBands<Lanes4>, base::sumBands<Lanes1>,
                     &bandOut_[0][0], kBandStride, N, left, right, subtract);
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    float* timeSum = bandOut_[0]; // band index 0 carries no band
    std::fill(timeSum, timeSum + 2 * n, 0.0f);
    for (int c = 0; c < 2; ++c) {
        std::fill(bandSpectrum_[c], bandSpectrum_[c] + n + 2, 0.0f);
    }
    const int base = n < 2176 ? std::max(3, n / 128) : 16;
    for (int k = 1; k < N; ++k) {
        const float* y = bandOut_[k];
        if (!s.refilterOn && !s.powerShape && clipCount_[k] == 0) {
            for (int i = 0; i < 2 * n; ++i) {
                timeSum[i] += y[i];
            }
            continue;
        }
        if (!fftChannel[0] || !fftChannel[1]) {
            for (int i = 0; i < 2 * n; ++i) {
                timeSum[i] += y[i];
            }
            continue;
        }
        for (int t = 0; t < n; ++t) {
            fftChannel[0][t] = y[2 * t];
            fftChannel[1][t] = y[2 * t + 1];
        }
        for (int c = 0; c < 2; ++c) {
            float* Y = fftChannel[c];
            float* B = bandSpectrum_[c];
            platform::fftForwardInPlace(spec, Y, fftWork);
            auto add = [&](int i, float w) {
                B[2 * i] += Y[2 * i] * w;
                B[2 * i + 1] += Y[2 * i + 1] * w;
            };
            if (!s.powerShape) {
                const int lo = std::max(riseStart_[k], 0);
                int hi = std::min(half, fallEnd_[k]);
                if (s.lowpassOn && lowpassCut_ >= 0 && lowpassCut_ < hi) {
                    hi = lowpassCut_;
                }
                int width = 3;
                if (k > 2) {
                    const int count =
                        static_cast<int>(static_cast<float>(clipCount_[k]) +
                                         s.attack[k - 1] * 20000000.0f * s.release[k - 1]);
                    const int first = count > base ? 0 : base - count;
                    width = std::max(first, (n * k) / 2048);
                }
                for (int i = lo; i < hi; ++i) {
                    add(i, 1.0f);
                }
                if (width > 0) {
                    for (int i = 0; i < std::min(width, n - hi) && hi + i <= half; ++i) {
                        add(hi + i, 1.0f - static_cast<float>(i) / static_cast<float>(width));
                    }
                    for (int i = 0; i < std::min(width, lo); ++i) {
                        add(lo - 1 - i, 1.0f - static_cast<float>(i) / static_cast<float>(width));
                    }
                }
            } else {
                // The refilter's weights as the layout made them.
                const float* rise = refilter_[k][0];
                const float* fall = refilter_[k][1];
                const int riseEnd = std::min(riseEnd_[k], half + 1);
                const int fallStart = std::min(fallStart_[k], half + 1);
                const int fallEnd = std::min(fallEnd_[k], half + 1);
                for (int i = std::max(riseStart_[k], 0); i < riseEnd; ++i) {
                    add(i, rise[i]);
                }
                for (int i = std::max(riseEnd, 0); i < fallStart; ++i) {
                    add(i, 1.0f);
                }
                for (int i = std::max(fallStart, 0); i < fallEnd; ++i) {
                    add(i, fall[i]);
                }
            }
        }
    }
    // The inverses leave their samples unscaled; each is scaled here as it
    // joins the sum (the inverse's own scaling, the same floats), and kept
    // scaled in `output`.
    const float scale = platform::fftInverseScale(spec);
    for (int c = 0; c < 2; ++c) {
        float* target = output ? output + c * kMaxFrame : nullptr;
        const float* samples = target;
        if (output) {
            platform::fftInverseUnscaledOutOfPlace(spec, bandSpectrum_[c], target, fftWork);
        } else {
            samples = platform::fftInverseUnscaled(spec, bandSpectrum_[c], fftWork);
        }
        float* plane = c == 0 ? left : right;
        const float* times = timeSum + c;
        auto join = [&](auto keep, auto take) {
            for (int t = 0; t < n; ++t) {
                const float sample = samples[t] * scale;
                if constexpr (decltype(keep)::value) {
                    target[t] = sample;
                }
                const float total = times[2 * t] + sample;
                plane[t] = decltype(take)::value ? plane[t] - total : total;
            }
        };
        using Yes = std::true_type;
        using No = std::false_type;
        if (output) {
            subtract ? join(Yes{}, Yes{}) : join(Yes{}, No{});
        } else {
            subtract ? join(No{}, Yes{}) : join(No{}, No{});
        }
    }
}

MB2_TEMPLATE
void MB2::publish() {
    for (int k = 1; k < N; ++k) {
        display.clipCount[k - 1].set(clipCount_[k]);
        for (int c = 0; c < 2; ++c) {
            const float g = kLimiterLaw ? committed_.gain[k][c] : committed_.stereoGain[k][c];
            display.bandReduction[k - 1][c].set(g);
            display.bandGain[k - 1][c].set(g);
            display.bandScale[k - 1][c].set(committed_.factor[k][c]);
            display.bandLevel[k - 1][c].set(committed_.clipMax[k][c]);
            display.bandInfo[k - 1][c].set(committed_.clipRecent[k][c]);
        }
    }
    if constexpr (kStereoLaw) {
        const Meter& m = committed_.meter;
        display.stereoSumA.set(m.midSum);
        display.stereoSumB.set(m.sideSum);
        display.stereoSumC.set(m.outSideSum);
        display.sumCount.set(m.count);
    }
}

// The band buffers rely on storage that new hands out zeroed.
static_assert(sizeof(Multiband2x6) >= platform::kZeroedMappedFrom);

template class Multiband2<6, true, false, false>;
template class Multiband2<8, false, true, false>;
template class Multiband2<11, true, true, true>;
