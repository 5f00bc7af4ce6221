#include "dsp/Compressor.h"

#include "dsp/FftBuffers.h"
#include "dsp/LaneOps.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#define LANES_LOOPS_HEADER "dsp/CompressorLinkLoops.h"
#include "dsp/LaneLoops.h"
#define LANES_LOOPS_HEADER "dsp/CompressorGroupLoops.h"
#include "dsp/LaneLoops.h"

namespace {

constexpr int P = Audio::kPlaneFloats;
constexpr float kPi = 3.14159265358979f;
constexpr float kSlewFactor = 1.0075f; // at most 0.75 % change from one sample to the next

// The processor's 12-bit reciprocal estimate, unrefined: every per-sample
// division of the core is a multiplication by it (the lane types' plain
// form, each vector lane's estimate being the single one's).
[[gnu::always_inline]] inline float rcp(float x) {
    return lanes::Lanes1::reciprocalEstimate(x);
}

// A carried gain outside its sound range (or not a number) restarts at 1.0.
[[gnu::always_inline]] inline float sanitise(float x) {
    return x >= 1e-11f && x < 100000.0f ? x : 1.0f;
}

// A value that is not a number counts as 0.
inline float orZero(float x) {
    return std::isnan(x) ? 0.0f : x;
}

// Float to int for sample counts computed from settings: truncation, with
// values that are not numbers or out of range held inside [lo, hi].
inline int toCount(float x, int lo, int hi) {
    if (!(x > static_cast<float>(lo))) {
        return lo;
    }
    if (x >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int>(x);
}

// Linear read of a 704-entry step table at t; beyond entry 639 the table is
// continued along the line through its last two used entries.
[[gnu::always_inline]] inline float tableAt(const float* table, float t) {
    if (!(t > 0.0f)) {
        t = 0.0f;
    }
    const int k = t >= 638.0f ? 638 : static_cast<int>(t);
    const float f = t - static_cast<float>(k);
    return table[k] + (table[k + 1] - table[k]) * f;
}

// The attack factor: the line's continuation for gains far above their
// target falls and for very large ratios reaches 0 or below, which would
// be no gain at all; such a factor is held at the table's last entry.
[[gnu::always_inline]] inline float attackFactorAt(const float* table, float t) {
    const float a = tableAt(table, t);
    if (t > 639.0f && !(a > 0.0f)) {
        return table[Compressor::kTableEntries - 1];
    }
    return a;
}

// A position in a 130-entry curve table, held inside [0, 129): the
// reciprocal estimate can carry a level on the upper knee just past entry
// 128, and a value that is not a number reads entry 0.
[[gnu::always_inline]] inline float tableIndex(float t) {
    return t >= 0.0f ? std::min(t, 128.999f) : 0.0f;
}

// Piecewise-linear weighting curves: each segment is slope × f + offset
// from its lower point (inclusive) to its upper point (exclusive).
struct CurvePoint {
    float f, w;
};
constexpr CurvePoint kBassCurve[] = {{0, 0.02f},    {10, 0.063f},  {20, 0.224f}, {30, 0.4f},
                                     {40, 0.53f},   {50, 0.631f},  {60, 0.724f}, {80, 0.794f},
                                     {100, 0.861f}, {200, 0.966f}, {300, 1.0f}};
constexpr CurvePoint kPresenceCurve[] = {{400, 1.0f},   {500, 1.03f},  {750, 1.1f},
                                         {1000, 1.23f}, {1500, 1.35f}, {2000, 1.43f},
                                         {3000, 1.51f}, {4000, 1.57f}};

template <int Count> float curveAt(const CurvePoint (&c)[Count], float f) {
    for (int i = 0; i + 1 < Count; ++i) {
        if (f >= c[i].f && f < c[i + 1].f) {
            const float slope = (c[i + 1].w - c[i].w) / (c[i + 1].f - c[i].f);
            const float offset = c[i].w - slope * c[i].f;
            return slope * f + offset;
        }
    }
    return f < c[0].f ? c[0].w : c[Count - 1].w;
}

// Runs f(channel) over `count` channels, ascending while *toggle is 0 and
// descending otherwise, and inverts the toggle.
template <typename F> void visitChannels(int count, std::uint8_t* toggle, F&& f) {
    const bool reverse = toggle && *toggle;
    if (toggle) {
        *toggle = reverse ? 0 : 1;
    }
    for (int i = 0; i < count; ++i) {
        f(reverse ? count - 1 - i : i);
    }
}

} // namespace

#define LANES_LOOPS_HEADER "dsp/CompressorSlewLoops.h"
#include "dsp/LaneLoops.h"

namespace compressor {

void slewLimit(float* row, int n, float* samples, float gain) {
    if (n <= 0) {
        return;
    }
    if (avx2Paths()) {
        wide::slewPasses<Lanes8>(row, n, samples, gain);
    } else if (vectorPaths()) {
        base::slewPasses<Lanes4>(row, n, samples, gain);
    } else {
        base::slewPasses<Lanes1>(row, n, samples, gain);
    }
}

} // namespace compressor

namespace {

using compressor::slewLimit;

// One stage's gain-step state.
struct Stage {
    float g, ramp, releaseSum;
};

// What a stage's gain step reads besides its state.
struct StageInputs {
    const float* attack;
    const float* release;
    float constRelease; // R × B: the constant recovery per sample
    float addOn;        // R × (1 − B)
};

// The values every channel's per-sample loops read, gathered once per call.
struct CoreLoop {
    const float* above;
    const float* knee;
    float thr, lowerKnee, upperKnee, limitLevel;
    float A;
    float gateScale, upTravel, share, blend, rampStep;
    float kneeScale; // the estimate of 1 / upper knee
    bool recovery, simple;

    // The static curve: a level at or above the upper knee reads the
    // above-knee table by threshold / level, a level inside the knee the knee
    // table by level / upper knee; below the knee the gain is 1.0.
    [[gnu::always_inline]] float curve(float L) const {
        if (L >= upperKnee) {
            const float t = tableIndex(rcp(L) * (thr * 128.0f));
            const int k = static_cast<int>(t);
            const float f = t - static_cast<float>(k);
            return (1.0f - f) * above[k] + f * above[k + 1];
        }
        if (L > lowerKnee) {
            const float t = tableIndex(L * 128.0f * kneeScale);
            const int k = static_cast<int>(t);
            const float f = t - static_cast<float>(k);
            return (1.0f - f) * knee[k] + f * knee[k + 1];
        }
        return above[128];
    }

    // Target gains of a sample for a stage at gain g: G1 from the peak
    // level, G2 from the direct level (capped above the limit level when
    // `capped`).
    [[gnu::always_inline]] void targets(float x1, float x3, float g, bool capped, float& G1,
                                        float& G2) const {
        const float w = g * A + (1.0f - A);
        const float L1 = std::max(1.0f, x3) * w;
        const float d = std::max(x1, 1.0f);
        float L2 = d * w;
        if (capped) {
            const float t = d * g;
            L2 = d * w * std::min(t, limitLevel) * rcp(t);
        }
        G1 = curve(L1);
        G2 = curve(L2);
    }

    // One gain step: attack toward G2 below the gain, release toward G1
    // above it, hold otherwise, then the constant recovery toward 1.0.
    [[gnu::always_inline]] void step(Stage& s, const StageInputs& in, float G1, float G2,
                                     float x3) const {
        if (G2 < s.g) {
            const float t = (s.g * 64.0f) * rcp(G2);
            s.g *= attackFactorAt(in.attack, t);
            s.releaseSum = 0.0f;
            s.ramp = 0.0f;
        } else if (G1 > s.g) {
            const float gate = std::min(x3 * gateScale, 1.0f);
            const float gate2 = gate * gate;
            float stepSize;
            if (simple) {
                const float t = (G1 * 64.0f) * rcp(s.g);
                const float r = tableAt(in.release, t);
                stepSize = gate2 * ((s.releaseSum * upTravel + 1.0f) * s.ramp) * r;
            } else {
                const float h = (1.0f - blend) * rcp(G1) + blend;
                const float t = (rcp(h) * 64.0f) * rcp(s.g);
                const float r = tableAt(in.release, t);
                stepSize = ((s.releaseSum * upTravel + 1.0f) * share * gate2 * r +
                            (1.0f - share) * in.addOn) *
                           s.ramp;
            }
            s.releaseSum += stepSize;
            s.g = std::min((stepSize + 1.0f) * s.g, G1);
        }
        if (recovery) {
            s.g = std::min(s.g * (in.constRelease + 1.0f), 1.0f);
        }
    }

    [[gnu::always_inline]] void advance(Stage& s) const { s.ramp = std::min(s.ramp + rampStep, 1.0f); }
};

// Every stage loop runs its first pass over [0, split), stores its state
// for the next block, then runs the rest of the block.
template <typename Body, typename Store>
[[gnu::always_inline]] inline void twoPasses(int n, int split, Body body, Store store) {
    for (int i = 0; i < split; ++i) {
        body(i);
    }
    store();
    for (int i = std::max(split, 0); i < n; ++i) {
        body(i);
    }
}

// The state a stage loop carries from sample to sample, kept in registers
// while the loop runs.
struct CoreCarry {
    Stage st{};
    float act = 0.0f;    // the fast stage's activity
    float lim = 1.0f;    // the limiter's gain
    float minLim = 1.0f; // its smallest value
    float comb = 1.0f, lastComb = 1.0f;
    float e = 0.0f; // the envelope's forward pass
};

// The envelope's forward pass at sample i, run inside the first stage loop:
// the peak level raised to the forward envelope. Returns the new level.
template <typename Run>
[[gnu::always_inline]] inline float envelopeStep(const Run& r, float& e, int i) {
    const float v = r.x1[i];
    e = std::max(e - std::max(e - v, 0.0f) * r.rel, v);
    const float level = std::max(r.x3[i], e);
    r.x3[i] = level;
    return level;
}

// The fast-attack stage at sample i: its gain and its activity.
template <typename Run>
[[gnu::always_inline]] inline void fastStageSample(const Run& r, CoreCarry& k, int i) {
    const float x3 = envelopeStep(r, k.e, i);
    float G1, G2;
    r.L.targets(r.x1[i], x3, k.st.g, false, G1, G2);
    r.L.step(k.st, r.in1, G1, G2, x3);
    float q = rcp(k.st.g * r.drop) * r.r1 - 1.0f;
    q = q > 0.0f ? std::min(q, 0.5f) : 0.0f;
    const float a = std::max(2.0f * q, k.act);
    const float sv = rcp(k.st.g) * r.g2start - 1.0f;
    k.act = std::min(a, sv);
    if (!(k.act >= 0.0f)) {
        k.act = 0.0f;
    }
    r.ac[i] = std::max(k.act - 0.1f, 0.0f) * 1.11111116f;
    r.gc[i] = k.st.g;
    r.L.advance(k.st);
}

// The main stage at sample i: its gain combined with the fast stage's and,
// without look-ahead, limited (and applied on the fast path).
template <typename Run>
[[gnu::always_inline]] inline void mainStageSample(const Run& r, CoreCarry& k, int i) {
    const float x3 = r.twoStages ? r.x3[i] : envelopeStep(r, k.e, i);
    float G1, G2;
    r.L.targets(r.x1[i], x3, k.st.g, r.capped, G1, G2);
    r.L.step(k.st, r.in2, G1, G2, x3);
    if (r.twoStages) {
        const float a = r.ac[i];
        k.comb = std::min((1.0f - a) * k.st.g + a * r.ratio * r.gc[i], k.st.g);
    } else {
        k.comb = k.st.g;
    }
    if (r.d != 0) {
        r.out[i] = k.comb;
    } else {
        const float u = rcp(std::max(r.env[i] * k.comb, 1.0f)) * r.LL;
        const float v = rcp(std::max(x3 * k.comb, r.LL)) * r.LL;
        k.lim = std::max(std::min(std::min(k.lim * r.recovery, 1.0f), u), v);
        k.minLim = std::min(k.minLim, k.lim);
        if (r.fast) {
            r.x[i] = ((k.comb * r.of) * r.x[i]) * k.lim;
        } else {
            r.out[i] = k.lim * k.comb;
        }
    }
    k.lastComb = k.comb;
    r.L.advance(k.st);
}

// K stage loops side by side: sample i of every run, then sample i + 1. The
// runs share the block geometry (n, split); each one's steps are its own, in
// its order, so each gives what it gives alone, while the processor overlaps
// their sample-to-sample dependencies. `store` runs for each at the split.
template <int K, typename Run, typename Sample, typename Store>
void sideBySide(Run* const* runs, CoreCarry* carry, Sample sample, Store store) {
    CoreCarry k[K];
    for (int e = 0; e < K; ++e) {
        k[e] = carry[e];
    }
    const int n = runs[0]->n;
    const int split = runs[0]->split;
    auto all = [&]<std::size_t... E>(std::index_sequence<E...>, int i)
        __attribute__((always_inline)) {
        (sample(*runs[E], k[E], i), ...);
    };
    for (int i = 0; i < split; ++i) {
        all(std::make_index_sequence<K>{}, i);
    }
    for (int e = 0; e < K; ++e) {
        store(*runs[e], k[e]);
    }
    for (int i = std::max(split, 0); i < n; ++i) {
        all(std::make_index_sequence<K>{}, i);
    }
    for (int e = 0; e < K; ++e) {
        carry[e] = k[e];
    }
}

// Runs stepped beside vector lanes in the same sample loop (see inLanes):
// none, or K runs in scalar code, each its own steps as in sideBySide.
struct NoneBeside {
    [[gnu::always_inline]] void step(int) {}
    void split() {}
};
template <int K, typename Run, typename Sample, typename Store> struct ScalarBeside {
    Run* const* runs;
    CoreCarry* carry;
    Sample sample;
    Store store;
    CoreCarry k[K];

    ScalarBeside(Run* const* r, CoreCarry* c, Sample s, Store st)
        : runs(r), carry(c), sample(s), store(st) {
        for (int e = 0; e < K; ++e) {
            k[e] = carry[e];
        }
    }
    ~ScalarBeside() {
        for (int e = 0; e < K; ++e) {
            carry[e] = k[e];
        }
    }
    [[gnu::always_inline]] void step(int i) {
        [&]<std::size_t... E>(std::index_sequence<E...>) __attribute__((always_inline)) {
            (sample(*runs[E], k[E], i), ...);
        }(std::make_index_sequence<K>{});
    }
    void split() {
        for (int e = 0; e < K; ++e) {
            store(*runs[e], k[e]);
        }
    }
};

// f(std::integral_constant<int, K>) for count K = 1 … 4.
template <typename F> void withCount(int count, F&& f) {
    switch (count) {
    case 1:
        f(std::integral_constant<int, 1>{});
        break;
    case 2:
        f(std::integral_constant<int, 2>{});
        break;
    case 3:
        f(std::integral_constant<int, 3>{});
        break;
    case 4:
        f(std::integral_constant<int, 4>{});
        break;
    default:
        break;
    }
}

template <typename Run, typename Sample, typename Store>
void sideBySide(Run* const* runs, CoreCarry* carry, int count, Sample sample, Store store) {
    withCount(count, [&](auto K) { sideBySide<K()>(runs, carry, sample, store); });
}

// The envelope pre-pass of K runs side by side (each run's steps its own):
// a backward release envelope that anticipates coming peaks, and the peak
// level raised to the detector. Each run's forward envelope then starts
// where its backward pass ended.
template <int K, typename Run> void envelopesSideBySide(Run* const* runs) {
    float e[K] = {};
    auto all = [&]<std::size_t... E>(std::index_sequence<E...>, int i)
        __attribute__((always_inline)) {
        (
            [&](const Run& r, float& level) __attribute__((always_inline)) {
                const float v = r.x1[i];
                level = std::max(level - std::max(level - v, 0.0f) * r.rel, v);
                r.env[i] = level;
                r.x3[i] = std::max(v, r.x3[i]);
            }(*runs[E], e[E]),
            ...);
    };
    for (int i = runs[0]->n - 1; i >= 0; --i) {
        all(std::make_index_sequence<K>{}, i);
    }
    for (int k = 0; k < K; ++k) {
        runs[k]->eStart = e[k];
    }
}

// ---------------------------------------------------------------------------
// Stage loops as vector lanes: up to four runs (SSE2) or eight (AVX2), each
// one lane of every vector (its carried state, its constants, its rows).
// The loops themselves are in CompressorCoreLanes.inc, written once for both
// widths; here are each width's operations. The rows are read and written
// kBlock samples at a time, the lanes' rows turned into sample vectors and
// back.

using laneops::laneMax; // std::max(a, b)
using laneops::laneMin; // std::min(a, b)
using laneops::laneSelect;

// How `count` runs (at most twelve) share out over the lane forms of vector
// width `lanes` (8, 4, or 0 for none): `eight` of them in vectors of eight
// lanes (five to seven in one vector, from eight on the multiples of eight),
// `four` of the rest in vectors of four lanes (four at a time, or three),
// and the one or two left over side by side in scalar code. Measured on the
// band cores: a vector of eight lanes costs little more than one of four
// (its samples are bound by the instructions they take, eight lanes or
// four), and less than two of four; two runs side by side in scalar code
// cost less than a second vector.
struct LaneShare {
    int eight, four;
};
inline LaneShare shareLanes(int lanes, int count) {
    LaneShare s{0, 0};
    if (lanes == 8 && count >= 5) {
        s.eight = count >= 8 ? count - count % 8 : count;
    }
    const int rest = count - s.eight;
    if (lanes != 0 && rest >= 3) {
        s.four = rest % 4 == 3 ? rest : rest - rest % 4;
    }
    return s;
}

// How many of `count` runs vector q of `vectors` takes when they are shared
// out as evenly as they go, the first ones taking one more.
inline int runsInVector(int count, int vectors, int q) {
    return count / vectors + (q < count % vectors ? 1 : 0);
}

// Each width's operations, as the lane types give them.
#define CORE_LANES_OPS(T, TARGET)                                                                  \
    using L = T;                                                                                   \
    using V = L::V;                                                                                \
    using VI = L::I;                                                                               \
    constexpr int kLanes = L::kLanes;                                                              \
    constexpr int kBlock = L::kBlock;                                                              \
    [[gnu::always_inline]] TARGET inline V vset(float x) {                                         \
        return L::all(x);                                                                          \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V zero() {                                                \
        return L::zero();                                                                          \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V rcp(V x) {                                              \
        return L::reciprocalEstimate(x);                                                           \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V lt(V a, V b) {                                          \
        return L::less(a, b);                                                                      \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V gt(V a, V b) {                                          \
        return L::greater(a, b);                                                                   \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V ge(V a, V b) {                                          \
        return L::atLeast(a, b);                                                                   \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V notGt(V a, V b) {                                       \
        return L::notGreater(a, b);                                                                \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V keep(V m, V x) {                                        \
        return L::both(m, x);                                                                      \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V clearWhere(V m, V x) {                                  \
        return L::unless(m, x);                                                                    \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V either(V a, V b) {                                      \
        return L::either(a, b);                                                                    \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline VI toInt(V x) {                                           \
        return L::truncate(x);                                                                     \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V toFloat(VI j) {                                         \
        return L::toFloat(j);                                                                      \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline VI moveUnless(V m, VI j, int offset) {                    \
        return L::addUnless(m, j, offset);                                                         \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline int lanesSet(V m) {                                       \
        return L::laneBits(m);                                                                     \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline V loadLanes(const float* p) {                             \
        return L::load(p);                                                                         \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline void storeLanes(float* p, V v) {                          \
        L::store(p, v);                                                                            \
    }                                                                                              \
    /* The lanes' rows p[k] at sample i: one vector per sample, or kBlock                          \
       samples from i on as kBlock vectors (and back). */                                          \
    [[gnu::always_inline]] TARGET inline V gather(const float* const* p, int i) {                  \
        return L::fromLanes([&](int k) __attribute__((always_inline)) { return p[k][i]; });        \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline void scatter(float* const* p, int i, V v) {               \
        L::toRows(p, i, v);                                                                        \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline void readBlock(const float* const* p, int i,              \
                                                        V(&v)[kBlock]) {                           \
        L::columns(p, i, v);                                                                       \
    }                                                                                              \
    [[gnu::always_inline]] TARGET inline void writeBlock(float* const* p, int i, V(&v)[kBlock]) {  \
        L::storeColumns(v, p, i);                                                                  \
    }                                                                                              \
    /* Entries j and j + 1 of each lane's tables (from base[k]). */                                \
    [[gnu::always_inline]] TARGET inline void pairAt(const float* const* base, VI j, V& lo,        \
                                                     V& hi) {                                      \
        L::pairsAt(base, j, lo, hi);                                                               \
    }

namespace lanes4 {

CORE_LANES_OPS(lanes::Lanes4, )

#define CORE_LANES_TARGET
#include "dsp/CompressorCoreLanes.inc"
#undef CORE_LANES_TARGET

} // namespace lanes4

namespace lanes8 {

CORE_LANES_OPS(lanes::Lanes8, LUMIVOX_AVX2)

#define CORE_LANES_TARGET LUMIVOX_AVX2
#include "dsp/CompressorCoreLanes.inc"
#undef CORE_LANES_TARGET

} // namespace lanes8

#undef CORE_LANES_OPS

} // namespace

Compressor::Compressor(const CompressorSettings* s, bool lowLatency) : settings(s) {
    lowLatencyChain = lowLatency ? 1 : 0;
    for (auto& key : tableKey) {
        key[0] = key[1] = -1.0f;
    }
    directGainKey[0] = directGainKey[1] = directGainKey[2] = -1;
    weightingKey.sampleRate = -1.0f;
    weightingKey.size = -1;
    histogramSeed = 0;
    bandIndex = -1;
    for (float* t : {stage2Tables, stage1Tables}) {
        std::fill(t, t + kReleaseTable, 1.0f);
        std::fill(t + kReleaseTable, t + 2 * kTableEntries, 0.0f);
    }
    std::fill(std::begin(binWeight), std::end(binWeight), 1.0f);
    std::fill(std::begin(curveTables), std::end(curveTables), 1.0f);
    Compressor::reset();
}

Compressor::~Compressor() = default;

void Compressor::reset() {
    Audio::reset();
    weightingKey.head = weightingKey.bass = weightingKey.peqOn = 0;
    weightingKey.revision[0] = weightingKey.revision[1] = 0;
    weightingKey.size = -1;
    curveKey[0] = curveKey[1] = curveKey[2] = -1.0f;
    for (int c = 0; c < 2; ++c) {
        stage2Gain[c] = stage1Gain[c] = stage1GainPrev[c] = 1.0f;
        meterGain[c] = meterCombinedGain[c] = meterLimiterMin[c] = 1.0f;
        stage2Ramp[c] = stage1Ramp[c] = limiterGain[c] = 1.0f;
        activity[c] = stage2ReleaseSum[c] = stage1ReleaseSum[c] = 0.0f;
        trackGain[c] = carriedA[c] = carriedB[c] = riseHold[c] = lastFactor[c] = 1.0f;
        peakCarry[c] = riseLevelCarry[c] = riseStepCarry[c] = 0.0f;
        spreadLevelCarry[c] = spreadStepCarry[c] = smoothCarry[c] = 0.0f;
        slowMin[c] = slowMax[c] = 1.0f;
        spareValue[c] = directGainLevel[c] = 0.0f;
        gainHistogramCount[c] = 0;
    }
    std::fill(std::begin(eqGainsDb), std::end(eqGainsDb), 1.0f);
    auto clear = [](auto& a) { std::memset(&a, 0, sizeof a); };
    clear(riseLevel);
    clear(prevPeak);
    clear(blockPeak);
    clear(spreadLevel);
    clear(gainFactor);
    clear(groupMax);
    clear(groupSum);
    clear(groupAbsSum);
    clear(fadeIn);
    clear(fadeInDelayed);
    clear(detectorCarry);
    clear(directGainHistory);
    for (auto& bins : directGainBins) {
        bins[0] = 512; // none in use
        bins[1] = -1;
    }
    clear(gainHistogram);
    for (int c = 0; c < 2; ++c) {
        std::fill(activityCurve[c], activityCurve[c] + P, 1.0f);
        std::fill(gainCurve[c], gainCurve[c] + P, 1.0f);
        std::fill(detectorSignal[c], detectorSignal[c] + 4104, 0.0f);
    }
    thresholdScale = 1.0f;
    outputLevel = 1.0f;
}

// ---------------------------------------------------------------------------
// Driver

void Compressor::process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int count,
                         std::uint8_t* channelOrderToggle) {
    if (!prepareBlock(fft, frame, planes, count)) {
        // Passed through; the toggle ends as a processed block leaves it.
        if (settings && settings->directGain && channelOrderToggle) {
            *channelOrderToggle = *channelOrderToggle ? 0 : 1;
        }
        return;
    }
    const int n = static_cast<int>(channels);
    float minBefore[2] = {meterLimiterMin[0], meterLimiterMin[1]};
    meterLimiterMin[0] = meterLimiterMin[1] = 1.0f;

    visitChannels(n, channelOrderToggle, [&](int c) { analyzeChannel(c); });
    const bool direct = settings->directGain;
    if (!direct) {
        linkChannels();
    }
    // The channels' cores side by side (each touches only its own rows).
    Compressor* self[2] = {this, this};
    int order[2] = {0, 1};
    const bool general[2] = {false, false};
    int visited = 0;
    visitChannels(n, channelOrderToggle, [&](int c) { order[visited++] = c; });
    processChannels(self, order, general, visited);
    if (direct) {
        spreadGains();
        visitChannels(n, channelOrderToggle, [&](int c) {
            float* x = samples + c * P;
            const float* g = gainCurve[c];
            for (int i = 0; i < fftSize; ++i) {
                x[i] *= g[i];
            }
        });
    }
    releaseBuffers();

    // The display keeps the smallest limiter gain until the update reads it;
    // the field itself keeps its minimum since the last reset.
    for (int c = 0; c < 2; ++c) {
        const float blockMin = meterLimiterMin[c];
        meterLimiterMin[c] = std::min(minBefore[c], blockMin);
        if (c < n) {
            display.displayLevel[c].set(meterGain[c]);
            display.displayOutputGain[c].set(meterCombinedGain[c]);
            display.displayMinGain[c].set(std::min(display.displayMinGain[c].get(), blockMin));
        }
    }
}

void Compressor::releaseBuffers() {
    for (float** b : {&detectorBuf, &envelopeBuf, &peakBuf}) {
        if (*b) {
            release_ss(pool_, *b);
            *b = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// Block preparation

bool Compressor::prepareBlock(const FftBuffers& fftBuffers, const OverlapFrame& frame, float* block,
                              int count) {
    const OverlapWindows* w = frame.windows;
    const bool geometryOk = frame.order >= 3 && (1 << std::min(frame.order, 16)) <= kMaxBlock &&
                            frame.length >= 1 && frame.length <= kMaxBlock;
    if (!settings || !settings->params || !w || !geometryOk || !block || !frame.pool) {
        ++refusedBlocks_;
        return false;
    }
    bindFftBuffers(fftBuffers);
    fft_ = &fftBuffers;
    blockWindow = w->crossfadeWindow();
    tailWeight = w->inverseAnalysisWindow();
    blockSource = w->inverseAnalysisReciprocal();
    overlapNorm = w->tailNormWindow();
    setFrameGeometry(frame);
    frames = static_cast<std::uint32_t>(frame.length);
    // The analysis indexes the frame from M − K and the core the block from
    // N − K: an overlap outside [0, min(M, N)] is held inside it.
    overlap = std::clamp(frame.overlap, 0, std::min(frame.length, fftSize));
    // From the held overlap, so the carry never reaches past the frame.
    accumulateOverlap = overlap > static_cast<int>(frames) / 2 ? 1 : 0;

    pool_ = frame.pool;
    detectorBuf = claim_ss(pool_);
    envelopeBuf = claim_ss(pool_);
    peakBuf = claim_ss(pool_);
    if (!detectorBuf || !envelopeBuf || !peakBuf) {
        releaseBuffers();
        ++refusedBlocks_;
        return false;
    }
    samples = block;
    channels = static_cast<std::uint32_t>(std::clamp(count, 0, 2));

    const CompressorCommonSettings& p = *settings->params;
    maxLink = p.mode == 0;
    rmsDetection = p.mode == 1 || p.mode == 4 || p.mode == 8 || p.mode == 9;
    detectionScale = p.mode == 1 ? 1.3f : 1.0f;

    prepareWeighting();
    prepareCurve();

    // How much of a drive of Dd decibels the static curve and the feedback
    // share let through, taken back.
    const float Dd = std::log(std::max(0.01f, p.levelScale)) * 8.68588924f;
    const float r = p.ratio;
    const float share = r < 2.0f   ? r / 6.0f - 1.0f / 6.0f
                        : r < 4.0f ? r / 12.0f
                        : r < 8.0f ? 0.025f * r + 0.23333335f
                                   : 0.5f - 0.5f / r;
    densityCompensation =
        1.0f / std::pow(10.0f, (Dd / std::max(1.0f, r) + p.detectorMix * p.detectorMix * share * Dd) * 0.05f);
    outputLevel = std::max(1e-6f, p.levelScale * p.controlLevel * p.outputTrimA * p.outputTrimB * densityCompensation);

    if (settings->directGain) {
        prepareDirectGain();
    } else {
        prepareCore();
    }
    return true;
}

void Compressor::prepareWeighting() {
    CompressorCommonSettings& p = *settings->params;
    const std::uint8_t head = p.weightingFlagB, bass = p.weightingFlagC, peqOn = p.weightingFlagD;
    const std::int32_t rev0 = peqOn ? p.weightingCurve.curveVersion : 0;
    const std::int32_t rev1 = peqOn ? p.weightingCurve.externalVersion : 0;
    WeightingKey& k = weightingKey;
    if (k.sampleRate == sampleRate && k.head == head && k.bass == bass && k.peqOn == peqOn &&
        k.revision[0] == rev0 && k.revision[1] == rev1 && k.size == fftSize) {
        return;
    }
    k.sampleRate = sampleRate;
    k.head = head;
    k.bass = bass;
    k.peqOn = peqOn;
    k.revision[0] = rev0;
    k.revision[1] = rev1;
    k.size = fftSize;
    // Forced: the curve's slot may still be valid from before this
    // compressor's gains were reset, and then nothing would be written.
    p.weightingCurve.computeBinGains(fftSize, eqGainsDb, false, lowLatencyChain ? 7 : 0, true, sampleRate);
    const float binHz = sampleRate / static_cast<float>(fftSize);
    for (int b = 0; b <= halfSize; ++b) {
        const float f = static_cast<float>(b) * binHz;
        float w = 1.0f;
        if (bass) {
            w = curveAt(kBassCurve, f);
        }
        if (head && f >= 400.0f) {
            w = curveAt(kPresenceCurve, f);
        }
        if (peqOn) {
            w *= std::pow(10.0f, eqGainsDb[b] * 0.05f);
        }
        binWeight[b] = w;
    }
}

void Compressor::prepareCurve() {
    const CompressorCommonSettings& p = *settings->params;
    const float kneeFactor = std::pow(10.0f, p.driveDb * 0.05f);
    const float invKnee = 1.0f / kneeFactor;
    const float e = 1.0f - 1.0f / std::max(1.0f, p.ratio);
    const float thr = thresholdScale * p.threshold * detectionScale;
    if (curveKey[0] == e && curveKey[1] == invKnee && curveKey[2] == thr) {
        return;
    }
    curveKey[0] = e;
    curveKey[1] = invKnee;
    curveKey[2] = thr;
    float* aboveKneeTable = curveTables;
    float* kneeTable = curveTables + kKneeTable;
    for (int k = 0; k < 128; ++k) {
        aboveKneeTable[k] = std::pow(static_cast<float>(k) / 128.0f, e);
    }
    aboveKneeTable[128] = 1.0f;
    aboveKneeTable[129] = std::pow(1.0f + 1.0f / 128.0f, e);

    // Inside the knee the curve blends from 1.0 at the lower knee into the
    // above-knee curve at the upper one.
    const float upper = thr / invKnee;
    const float c = invKnee == 1.0f ? -1000000.0f : -1.0f / std::log(invKnee);
    auto blend = [&](float L) {
        const float t = L == 0.0f ? -1000000.0f : std::log(L * (1.0f / thr));
        const float u = std::clamp(1.0f - t * c, 0.0f, 2.0f);
        const float pw = std::pow(u / 2.0f, 1.0f - u * 0.353553385f);
        return pw + (1.0f - pw) * invKnee;
    };
    for (int k = 0; k < 128; ++k) {
        const float x = static_cast<float>(k) / 128.0f;
        const float m = k == 0 ? 1.0f : (1.0f / x) * invKnee;
        kneeTable[k] = std::pow(std::min(m, blend(x * upper)), e);
    }
    kneeTable[128] = std::pow(std::min(blend(upper), invKnee), e);
    kneeTable[129] = std::pow(std::min(blend(upper * 1.0078125f), invKnee * 0.992248058f), e);
}

void Compressor::prepareCore() {
    const CompressorSettings& s = *settings;
    const CompressorCommonSettings& p = *s.params;
    CoreSetup& c = core_;
    const float B = orZero(s.continuousRelease);
    c.feedback = orZero(p.detectorMix);
    c.continuous = B;
    const double spm = static_cast<double>(sampleRate) * 0.001;
    const float perMs = 1000.0f / std::fmax(sampleRate, 1.0f);

    const float attackScaled = p.attackTimeScale * p.attackTime / std::fmax(s.attackSpeed, 0.01f);
    const float releaseScaled = p.releaseTimeScale * p.releaseTime / std::fmax(p.timeDivisor, 0.01f);
    const float holdScaled = s.releaseHoldMs * s.holdTimeScale / std::fmax(p.timeDivisor, 0.01f);
    const float fastReleaseScaled = releaseScaled / s.fastReleaseSpeedup;

    c.attackCoef = static_cast<float>(std::pow(0.17, 1.0 / std::fmax(attackScaled * spm, 0.001)));
    c.fastAttackCoef =
        static_cast<float>(std::pow(0.17, 1.0 / std::fmax(s.fastAttackMs * spm, 0.001)));

    c.kneeFactor = std::pow(10.0f, std::fmax(p.driveDb, 0.0f) * 0.05f);
    c.thr = std::fmax(p.threshold, 0.01f) * thresholdScale * detectionScale;
    c.lowerKnee = c.thr / c.kneeFactor;
    c.upperKnee = c.thr * c.kneeFactor;

    // Per-sample gain rise for 10 dB in the given time.
    auto rise = [&](float ms) {
        const double perSample = std::pow(std::pow(10.0, 0.5 / std::fmax(ms, 1e-10f)), perMs);
        return static_cast<float>(std::fmin(perSample - 1.0, 1.0));
    };
    const float K2 = rise(releaseScaled);
    const float K1 = rise(fastReleaseScaled);
    stage2ConstRelease = K2 * B;
    stage1ConstRelease = K1 * B;
    c.stage2AddOn = K2 * (1.0f - B);
    c.stage1AddOn = K1 * (1.0f - B);
    limiterRecovery = 1.0f + rise(s.clipReleaseMs);

    c.outputFactor = p.controlLevel * p.levelScale * p.outputTrimA * p.outputTrimB * densityCompensation;
    c.gateScale = p.gateTop > 0.0f ? 1.0f / p.gateTop : 1e12f;
    c.rampStep = holdScaled != 0.0f ? 1000.0f / (sampleRate * holdScaled) : 1.0f;
    releaseLevelShare = s.dynamicRise;
    releaseUnityBlend = s.constantTo1;
    c.simpleRelease = releaseLevelShare >= 0.98f && releaseUnityBlend <= 0.02f;
    c.limitLevel = p.detectorLimit / std::fmax(0.01f, densityCompensation);
    c.envelopeRelease =
        1.0f - std::pow(1.0f - s.limiterAttackDistortion, 44100.0f / std::fmax(sampleRate, 1.0f));
    c.lookahead =
        s.lookaheadMs > 0.0f ? toCount(s.lookaheadMs * 0.001f * sampleRate + 0.5f, 0, 1 << 20) : 0;
    c.fastPathAllowed = !(s.lookaheadMs > 0.0f) && !s.slewLimitOn;

    // Step tables, rebuilt only when their inputs change; 64 leading entries
    // so a gain just above (attack) or below (release) its target reads a
    // neutral step.
    const float gA = std::fmax(s.attackGamma, 1e-6f);
    const float gR = std::fmax(s.releaseGamma, 1e-6f);
    auto attackTable = [&](float* t, float key[2], float coef) {
        const float a = 1.0f - coef;
        if (key[0] == s.attackGamma && key[1] == a) {
            return;
        }
        key[0] = s.attackGamma;
        key[1] = a;
        std::fill(t, t + 64, 1.0f);
        for (int k = 0; k < 640; ++k) {
            t[64 + k] = 1.0f / (1.0f + std::pow(static_cast<float>(k) / 64.0f, 1.0f / gA) * a);
        }
    };
    auto releaseTable = [&](float* t, float key[2], float rate) {
        if (key[0] == s.releaseGamma && key[1] == rate) {
            return;
        }
        key[0] = s.releaseGamma;
        key[1] = rate;
        std::fill(t, t + 64, 0.0f);
        for (int k = 0; k < 640; ++k) {
            t[64 + k] = std::pow(static_cast<float>(k) / 64.0f, 1.0f / gR) * rate;
        }
    };
    attackTable(stage2Tables, tableKey[0], c.attackCoef);
    releaseTable(stage2Tables + kReleaseTable, tableKey[1], c.stage2AddOn);
    attackTable(stage1Tables, tableKey[2], c.fastAttackCoef);
    releaseTable(stage1Tables + kReleaseTable, tableKey[3], c.stage1AddOn);

    // One random part of the gain histogram per channel and block, drawn
    // here so that channels run on two threads share no generator.
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        histogramSeed = histogramSeed * 214013u + 2531011u;
        histogramDraw_[ch] = (histogramSeed >> 16) & 0x7FFFu;
    }
}

void Compressor::prepareDirectGain() {
    const CompressorSettings& s = *settings;
    CoreSetup& c = core_;
    const int W = (toCount(sampleRate * s.windowSeconds + 0.5f, 0, 1 << 20) + 4) & ~7;
    c.window = std::max(W, 8);
    c.riseSpread = toCount(s.windowSeconds * s.spreadFactor * sampleRate + 0.5f, 0, 1 << 20) + 1;
    const int K = overlap;
    if (directGainKey[0] == fftSize && directGainKey[1] == c.window && directGainKey[2] == K) {
        return;
    }
    directGainKey[0] = fftSize;
    directGainKey[1] = c.window;
    directGainKey[2] = K;
    // Raised-cosine fades over the overlap, the first delayed by W.
    auto fade = [K](int a) {
        const float x = K > 0
                            ? std::clamp(static_cast<float>(a) / static_cast<float>(K), 0.0f, 1.0f)
                            : (a >= 0 ? 1.0f : 0.0f);
        return 0.5f - 0.5f * std::cos(kPi * x);
    };
    for (int i = 0; i <= (fftSize - 1) / 8; ++i) {
        fadeInDelayed[i] = fade(8 * i - c.window);
        fadeIn[i] = fade(8 * i);
    }
}

// ---------------------------------------------------------------------------
// Detector analysis

void Compressor::analyzeChannel(int ch) {
    if (ch < 0 || ch >= static_cast<int>(channels)) {
        return;
    }
    const CompressorCommonSettings& p = *settings->params;
    const float s = p.levelScale * p.controlLevel;
    const float* x = samples + ch * P;
    float* det = detectorSignal[ch];
    float* carry = detectorCarry[ch];
    const int M = static_cast<int>(frames);
    const int K = overlap;

    const float* in = x;
    if (p.weightingFlagB || p.weightingFlagC || p.weightingFlagD) {
        const platform::FftSpec* spec = platform::fftSpec(fftOrder);
        if (spec) {
            platform::fftForward(spec, x, det, fftWork);
            for (int b = 0; b <= halfSize; ++b) {
                det[2 * b] *= binWeight[b];
                det[2 * b + 1] *= binWeight[b];
            }
            platform::fftInverseInPlace(spec, det, fftWork);
            in = det;
        }
    }

    if (!accumulateOverlap) {
        for (int i = 0; i < K; ++i) {
            det[i] = (blockWindow[i] * in[i] + carry[i]) * s;
        }
        for (int i = K; i < M - K; ++i) {
            det[i] = in[i] * s;
        }
        int i = M - K;
        do {
            carry[i - (M - K)] = blockWindow[i] * in[i];
            det[i] = in[i] * s * tailWeight[i];
        } while (++i < M);
    } else {
        const int L = std::max(K, M - K);
        for (int i = 0; i < L; ++i) {
            const float v = blockWindow[i] * in[i] + carry[M - K + i];
            carry[i] = v;
            det[i] = v * s * overlapNorm[i];
        }
        for (int i = L; i < M; ++i) {
            const float v = blockWindow[i] * in[i];
            carry[i] = v;
            det[i] = v * s * overlapNorm[i];
        }
    }

    if (rmsDetection) {
        rmsLevel(ch, det);
    } else {
        peakEnvelope(ch, det);
    }
}

void Compressor::rmsLevel(int ch, const float* det) {
    float* a = detectorBuf + ch * P;
    float* b = peakBuf + ch * P;
    const int M = static_cast<int>(frames);
    int h = std::max(1, toCount(settings->rmsBlockSizeMs * 0.0005f * sampleRate, 0, 1 << 20));
    h = std::min((h + 7) & ~7, M / 2);
    if (h <= 0) {
        // A frame of one sample: its magnitude.
        const float v = std::fabs(det[0]);
        std::fill(a, a + std::max(M, fftSize), v);
        std::fill(b, b + std::max(M, fftSize), v);
        return;
    }
    float S = 0.0f;
    for (int i = 0; i < h; ++i) {
        S += det[i] * det[i];
    }
    auto put = [&](int i, float q) {
        const float v = q > 0.0f ? std::sqrt(q) : 0.0f;
        a[i] = v;
        b[i] = v;
    };
    for (int i = 0; i < h; ++i) {
        S += det[h + i] * det[h + i];
        put(i, S / static_cast<float>(h + i));
    }
    const float half = 0.5f / static_cast<float>(h);
    for (int j = h; j < M - h; ++j) {
        S = std::max(S - det[j - h] * det[j - h], 0.0f);
        put(j, S * half);
        S += det[j + h] * det[j + h];
    }
    for (int j = std::max(M - h, h); j < M; ++j) {
        S = std::max(S - det[j - h] * det[j - h], 0.0f);
        put(j, S / static_cast<float>(M + h - j));
    }
    // The core reads the block size: past the frame the last level holds,
    // never what the scratch buffer held before.
    for (int j = M; j < fftSize; ++j) {
        a[j] = a[M - 1];
        b[j] = b[M - 1];
    }
}

void Compressor::peakEnvelope(int ch, const float* det) {
    const CompressorSettings& st = *settings;
    float* db = detectorBuf + ch * P;
    float* pb = peakBuf + ch * P;
    float* gMax = groupMax[ch];
    float* gSum = groupSum[ch];
    float* gAbs = groupAbsSum[ch];
    const float rate = sampleRate;
    const float invSqrt2 = 0.70710678f;
    const float c1 = std::pow(invSqrt2, 1.0f / (st.peakSmoothingMs * 0.001f * rate));
    const float c2 = std::pow(invSqrt2, 1.0f / ((0.25f / st.peakBassHz) * rate));
    const float c = 1.0f - c1;
    // A bass-brake power outside 0..5 is held inside it, so the level
    // buffers are always written by this block.
    const int pw = std::clamp(st.peakBassPow, 0, 5);
    float S = 1.0f, A = 1.0f;
    auto limit = [&]() {
        if (pw == 0) {
            return c;
        }
        const float base = 1.0f - std::fabs(S) * rcp(A);
        float v = c;
        for (int k = 0; k < pw; ++k) {
            v *= base;
        }
        return v;
    };
    const int N = fftSize;
    const int nG = N / 8;

    if (forms.perSampleAnalysis && !st.directGain) {
        float a = 0.0f, env = 0.0f;
        for (int i = N - 1; i >= 0; --i) {
            const float v = std::fabs(det[i]);
            S = S * c2 + det[i];
            A = A * c2 + v;
            a = std::min(a + 0.005f * c, limit());
            db[i] = v;
            env = a * v + (1.0f - a) * env;
            env = std::max(env, v);
            pb[i] = env;
        }
        return;
    }
    if (nG <= 0) {
        return;
    }
    const float c2g = std::pow(c2, 8.0f);
    const bool grouped = st.directGain;
    // The groups' levels, groups a lane.
    acrossWidths(nG, wide::groupLevelLanes<Lanes8>, base::groupLevelLanes<Lanes4>,
                 base::groupLevelLanes<Lanes1>, det, gSum, gAbs, gMax);
    float a = 0.0f, env = 0.0f;
    for (int g = nG - 1; g >= 0; --g) {
        const float sum = gSum[g], abs = gAbs[g], mx = gMax[g];
        S = S * c2g + sum;
        A = A * c2g + abs;
        a = std::min(a + 0.04f * c, limit());
        float r;
        if (grouped) {
            const float q = 1.0f - a;
            const float q2 = q * q, q4 = q2 * q2;
            r = q4 * q4;
        } else {
            r = std::min(1.0f - a, 0.99675f);
        }
        env = (1.0f - r) * mx + r * env;
        env = std::max(env, mx);
        pb[grouped ? g : 8 * g] = env;
    }
    if (grouped) {
        float e2 = 0.0f;
        for (int g = 0; g < nG; ++g) {
            S = S * c2g + gSum[g];
            A = A * c2g + gAbs[g];
            a = std::min(a + 0.04f * c, limit());
            const float q = 1.0f - a;
            const float q2 = q * q, q4 = q2 * q2;
            const float r = q4 * q4;
            e2 = (1.0f - r) * pb[g] + r * e2;
            e2 = std::max(e2, gMax[g]);
            pb[g] = std::max(pb[g], e2);
        }
        return;
    }
    acrossWidths(nG - 1, wide::interpolateGroupLanes<Lanes8>, base::interpolateGroupLanes<Lanes4>,
                 base::interpolateGroupLanes<Lanes1>, det, db, pb);
    // The last group gets no interpolation target and no rectified samples
    // of its own: it holds the last values written, never what the scratch
    // buffer held before.
    const int last = 8 * (nG - 1);
    const float heldDetector = last > 0 ? db[last - 1] : std::fabs(det[0]);
    for (int i = last; i < N; ++i) {
        db[i] = heldDetector;
        if (i > last) {
            pb[i] = pb[last];
        }
    }
}

void Compressor::linkChannels() {
    const float s = settings->params->channelLink;
    if (!(s < 1.0f) || channels < 2) {
        return;
    }
                        const int N = fftSize;
    for (float* buf : {detectorBuf, peakBuf}) {
        if (maxLink) {
            lanewidths::acrossWidths(N, wide::linkToLarger<Lanes8>, base::linkToLarger<Lanes4>,
                                     base::linkToLarger<Lanes1>, buf, buf + P, s);
        } else {
            lanewidths::acrossWidths(N, wide::linkToRms<Lanes8>, base::linkToRms<Lanes4>,
                                     base::linkToRms<Lanes1>, buf, buf + P, s);
        }
    }
}

// ---------------------------------------------------------------------------
// Dynamics core

// One channel's run of the normal core: everything its stage loops read,
// set up by beginCore. The loops' carried state lives in CoreCarry.
struct Compressor::CoreRun {
    Compressor* engine = nullptr;
    int ch = 0;
    bool forceGeneral = false;
    int n = 0, split = 0, H = 0;
    float* x = nullptr;
    const float* x1 = nullptr;
    float* x3 = nullptr;
    float* env = nullptr;
    float* gc = nullptr;
    float* ac = nullptr;
    float* out = nullptr; ///< where the main stage writes its gains
    float rel = 0.0f;     ///< the envelope's release
    float eStart = 0.0f;  ///< the envelope where its backward pass ended
    CoreLoop L{};
    bool twoStages = false, capped = false, fast = false;
    int d = 0;
    StageInputs in1{}, in2{};
    float drop = 0.0f, r1 = 1.0f, g1start = 1.0f, g2start = 1.0f;
    float ratio = 0.0f, LL = 0.0f, recovery = 1.0f, of = 1.0f;
};

void Compressor::processChannel(int ch, bool forceGeneral) {
    Compressor* self = this;
    processChannels(&self, &ch, &forceGeneral, 1);
}

void Compressor::processChannels(Compressor* const* engines, const int* channelList,
                                 const bool* forceGeneral, int count) {
    // The vector paths step three runs or more in vector lanes, eight to a
    // vector where the AVX2 paths run, else four.
    const int lanes = !vectorPaths() ? 0 : avx2Paths() ? 8 : 4;
    const int most = lanes ? kCoresInLanes : kCoresSideBySide;
    CoreRun runs[kCoresInLanes];
    CoreRun* list[kCoresInLanes];
    for (int k = 0; k < kCoresInLanes; ++k) {
        list[k] = &runs[k];
    }
    int m = 0;
    for (int k = 0; k < count; ++k) {
        Compressor* e = engines[k];
        const int ch = channelList[k];
        if (!e || !e->needsNormalCore(ch)) {
            continue;
        }
        // A channel listed again starts from what its first run leaves.
        for (int j = 0; j < m; ++j) {
            if (runs[j].engine == e && runs[j].ch == ch) {
                runCores(list, m, lanes);
                m = 0;
                break;
            }
        }
        e->beginCore(ch, forceGeneral[k], runs[m]);
        if (m > 0 && (runs[m].n != runs[0].n || runs[m].split != runs[0].split)) {
            runCores(list, m, lanes);
            runs[0] = runs[m];
            m = 0;
        }
        if (++m == most) {
            runCores(list, m, lanes);
            m = 0;
        }
    }
    runCores(list, m, lanes);
}

bool Compressor::needsNormalCore(int ch) {
    if (ch < 0 || ch >= static_cast<int>(channels) || !peakBuf) {
        return false;
    }
    const CompressorSettings& s = *settings;
    const CompressorCommonSettings& p = *s.params;
    const int N = fftSize;
    float* x = samples + ch * P;
    const float* pk = peakBuf + ch * P;
    if (kSimpleGainMode) {
        const float f = p.levelScale * p.controlLevel;
        for (int i = 0; i < N; ++i) {
            x[i] = x[i] * f * (8192.0f / std::max(pk[i], 1024.0f)) * densityCompensation;
        }
        return false;
    }
    if (kSimpleProductMode) {
        // Each channel its own plane and level.
        for (int i = 0; i < N; ++i) {
            x[i] = blockSource[i] * pk[i];
        }
        return false;
    }
    if (s.directGain) {
        directGainChannel(ch);
        return false;
    }
    return true;
}

void Compressor::beginCore(int ch, bool forceGeneral, CoreRun& r) {
    const CompressorSettings& s = *settings;
    const CompressorCommonSettings& p = *s.params;
    const CoreSetup& c = core_;
    r.engine = this;
    r.ch = ch;
    r.forceGeneral = forceGeneral;
    const int n = r.n = fftSize;
    r.H = std::clamp(overlap, 0, n);
    r.split = n - r.H;
    r.x = samples + ch * P;
    r.x1 = detectorBuf + ch * P;
    r.x3 = peakBuf + ch * P;
    r.env = envelopeBuf + ch * P;
    r.gc = gainCurve[ch];
    r.ac = activityCurve[ch];

    // Channel start.
    r.g1start = sanitise(stage1Gain[ch]);
    r.r1 = sanitise(stage1GainPrev[ch]);
    stage1GainPrev[ch] = r.g1start;
    r.g2start = sanitise(stage2Gain[ch]);

    // The envelope pre-pass runs in runCores, its forward envelope inside
    // the first stage loop.
    r.rel = c.envelopeRelease;

    CoreLoop& L = r.L;
    L.above = curveTables;
    L.knee = curveTables + kKneeTable;
    L.thr = c.thr;
    L.lowerKnee = c.lowerKnee;
    L.upperKnee = c.upperKnee;
    L.kneeScale = rcp(c.upperKnee);
    L.limitLevel = c.limitLevel;
    L.A = c.feedback;
    L.gateScale = c.gateScale;
    L.upTravel = s.upTravelFactor;
    L.share = releaseLevelShare;
    L.blend = releaseUnityBlend;
    L.rampStep = c.rampStep;
    L.recovery = c.continuous != 0.0f;
    L.simple = c.simpleRelease;

    r.twoStages = s.fastAttackOn;
    r.in1 = StageInputs{stage1Tables, stage1Tables + kReleaseTable, stage1ConstRelease,
                        c.stage1AddOn};
    r.drop = s.fastMinimumDrop;
    r.d = c.lookahead;
    r.fast = c.fastPathAllowed && !forceGeneral;
    r.out = r.d == 0 ? r.gc : r.ac;
    r.capped = p.saturatingDetector;
    r.ratio = s.fastAttackRatio;
    r.LL = c.limitLevel;
    r.recovery = limiterRecovery;
    r.of = c.outputFactor;
    r.in2 = StageInputs{stage2Tables, stage2Tables + kReleaseTable, stage2ConstRelease,
                        c.stage2AddOn};
}

void Compressor::runCores(CoreRun* const* runs, int count, int lanes) {
    if (count <= 0) {
        return;
    }
    // The envelope pre-passes: in vector lanes where the stage loops take
    // lanes, side by side in scalar code otherwise. Where the stage loops
    // take eight lanes, the runs they take (then four at a time, or three, in
    // four lanes); else every run's in one loop over the samples in vectors
    // of four lanes, the one or two the stage loops step in scalar code
    // included. (Measured: on the eight-lane paths a second vector for the
    // one or two left over is no faster than scalar code.)
    const LaneShare share = shareLanes(lanes, count);
    int k = 0;
    if (share.eight > 0) {
        lanes8::envelopesInLanes(runs, share.eight);
        k = share.eight;
    } else if (share.four > 0) {
        lanes4::envelopesInLanes(runs, count);
        k = count;
    }
    for (; k < count; k += kCoresSideBySide) {
        const int m = std::min(count - k, kCoresSideBySide);
        if (k < share.eight + share.four) {
            lanes4::envelopesInLanes(runs + k, m);
        } else {
            withCount(m, [&](auto K) { envelopesSideBySide<K()>(runs + k); });
        }
    }
    // The fast stages of the runs that have one, side by side.
    CoreRun* fast[kCoresInLanes];
    CoreCarry fastCarry[kCoresInLanes];
    int f = 0;
    for (int k = 0; k < count; ++k) {
        CoreRun& r = *runs[k];
        if (!r.twoStages) {
            continue;
        }
        Compressor& c = *r.engine;
        fast[f] = &r;
        fastCarry[f].st = Stage{r.g1start, c.stage1Ramp[r.ch], c.stage1ReleaseSum[r.ch]};
        fastCarry[f].act = c.activity[r.ch];
        fastCarry[f].e = r.eStart;
        ++f;
    }
    auto storeFast = [](const CoreRun& r, const CoreCarry& k) {
        Compressor& c = *r.engine;
        c.stage1Gain[r.ch] = k.st.g;
        c.stage1Ramp[r.ch] = k.st.ramp;
        c.activity[r.ch] = k.act;
        c.stage1ReleaseSum[r.ch] = k.st.releaseSum;
    };
    // On the vector paths the runs step in vector lanes as shareLanes
    // shares them out. The one or two left over step side by side in scalar
    // code, beside eight lanes in their sample loop (measured: faster than
    // after them; beside two vectors of four lanes, slower).
    auto stageLoops = [lanes](CoreRun* const* list, CoreCarry* carry, int m, bool mainStage,
                              auto sample, auto store) {
        const LaneShare share = shareLanes(lanes, m);
        const int inVector = share.eight + share.four;
        CoreRun* const* rest = list + inVector;
        CoreCarry* restCarry = carry + inVector;
        NoneBeside none;
        if (share.eight > 0) {
            using One = ScalarBeside<1, CoreRun, decltype(sample), decltype(store)>;
            using Two = ScalarBeside<2, CoreRun, decltype(sample), decltype(store)>;
            if (m - inVector == 1) {
                One one(rest, restCarry, sample, store);
                lanes8::inLanes(list, carry, share.eight, mainStage, store, one);
            } else if (m - inVector == 2) {
                Two two(rest, restCarry, sample, store);
                lanes8::inLanes(list, carry, share.eight, mainStage, store, two);
            } else {
                lanes8::inLanes(list, carry, share.eight, mainStage, store, none);
            }
        }
        if (share.four > 0) {
            lanes4::inLanes(list + share.eight, carry + share.eight, share.four, mainStage, store,
                            none);
        }
        if (share.eight == 0) {
            for (int k = inVector; k < m; k += kCoresSideBySide) {
                sideBySide(list + k, carry + k, std::min(m - k, kCoresSideBySide), sample, store);
            }
        }
    };
    stageLoops(fast, fastCarry, f, false,
               [](const CoreRun& r, CoreCarry& k, int i)
                   __attribute__((always_inline)) { fastStageSample(r, k, i); },
               storeFast);
    for (int j = 0; j < f; ++j) {
        // Activity hold: every value at least the next one decayed by 0.9996.
        const CoreRun& r = *fast[j];
        float* ac = r.ac;
        for (int k = r.n - 2 - r.H / 100; k >= 0; --k) {
            ac[k] = std::max(ac[k + 1] * 0.9996f, ac[k]);
        }
    }

    CoreCarry carry[kCoresInLanes];
    for (int k = 0; k < count; ++k) {
        const CoreRun& r = *runs[k];
        const Compressor& c = *r.engine;
        carry[k].st = Stage{r.g2start, c.stage2Ramp[r.ch], c.stage2ReleaseSum[r.ch]};
        carry[k].lim = c.limiterGain[r.ch];
        carry[k].minLim = c.meterLimiterMin[r.ch];
        carry[k].e = r.eStart;
    }
    auto storeMain = [](const CoreRun& r, const CoreCarry& k) {
        Compressor& c = *r.engine;
        const int ch = r.ch;
        c.stage2Gain[ch] = k.st.g;
        c.meterGain[ch] = k.st.g;
        c.meterCombinedGain[ch] = r.split > 0 ? k.lastComb : 1.0f;
        c.stage2Ramp[ch] = k.st.ramp;
        c.limiterGain[ch] = k.lim;
        c.stage2ReleaseSum[ch] = k.st.releaseSum;
        // The random part spreads a gain evenly over its bin and the
        // next, so the histogram of many calls has no steps at bin edges.
        const float draw = static_cast<float>(c.histogramDraw_[ch]);
        int b = static_cast<int>(
            std::fmax(draw * (1.0f / 32768.0f) + k.st.g * 128.0f, 0.0f));
        b = std::min(b, 127);
        ++c.gainHistogram[ch][b];
        ++c.gainHistogramCount[ch];
    };
    stageLoops(runs, carry, count, true,
               [](const CoreRun& r, CoreCarry& k, int i)
                   __attribute__((always_inline)) { mainStageSample(r, k, i); },
               storeMain);
    for (int k = 0; k < count; ++k) {
        const CoreRun& r = *runs[k];
        r.engine->meterLimiterMin[r.ch] = carry[k].minLim;
        r.engine->finishCore(r);
    }
}

void Compressor::finishCore(const CoreRun& r) {
    if (r.fast) {
        return;
    }
    const bool slew = settings->slewLimitOn;
    if (!r.forceGeneral) {
        if (r.d != 0) {
            limitAndApplyGains(r.ch, r.d, r.of);
        } else if (slew) {
            slewLimit(r.gc, r.n, r.x, r.of);
        } else {
            // A look-ahead time too short for one sample: the stage loop has
            // limited the gains already; apply them as every other d = 0 case.
            for (int i = 0; i < r.n; ++i) {
                r.x[i] = (r.gc[i] * r.of) * r.x[i];
            }
        }
        return;
    }
    if (r.d > 0) {
        delayedLimiter(r.ch, r.d, 2, r.of);
    } else if (slew) {
        slewLimit(r.gc, r.n, nullptr, 1.0f);
    }
}

void Compressor::limitAndApplyGains(int ch, int lookahead, float outputGain) {
    if (ch < 0 || ch >= static_cast<int>(channels) || !peakBuf) {
        return;
    }
    const bool slew = settings->slewLimitOn;
    delayedLimiter(ch, std::max(lookahead, 0), slew ? 1 : 0, outputGain);
    if (slew) {
        slewLimit(activityCurve[ch], fftSize, samples + ch * P, outputGain);
    }
}

// The limiter on the combined gains looking `d` samples ahead; mode 0
// applies the limited gains to the samples, 1 writes them back into
// activityCurve (for the slew limiting), 2 into gainCurve.
void Compressor::delayedLimiter(int ch, int d, int mode, float outputGain) {
    const int n = fftSize;
    const int split = n - std::clamp(overlap, 0, n);
    float* A = activityCurve[ch];
    const float* Pl = envelopeBuf + ch * P;
    const float* Q = peakBuf + ch * P;
    float* X = samples + ch * P;
    float* G = gainCurve[ch];
    const float T = core_.limitLevel;
    const float k = limiterRecovery;
    float g = limiterGain[ch];
    float minLim = meterLimiterMin[ch];
    twoPasses(
        n, split,
        [&](int i) {
            const int j = d < n - i ? i + d : n - 1;
            const float a = std::min(A[i], A[j]);
            const float upper = rcp(std::max(Pl[i] * a, 1.0f)) * T;
            const float lower = rcp(std::max(Q[i] * a, T)) * T;
            g = std::max(std::min(std::min(g * k, 1.0f), upper), lower);
            minLim = std::min(minLim, g);
            if (mode == 0) {
                X[i] = ((a * outputGain) * g) * X[i];
            } else if (mode == 1) {
                A[i] = a * g;
            } else {
                G[i] = a * g;
            }
        },
        [&]() { limiterGain[ch] = g; });
    meterLimiterMin[ch] = minLim;
}

// ---------------------------------------------------------------------------
// Direct-gain mode

void Compressor::directGainChannel(int ch) {
    const CompressorSettings& s = *settings;
    const CoreSetup& c = core_;
    const int N = fftSize;
    const int K = std::clamp(overlap, 0, N);
    const int nG = N / 8;
    const int m = (N - K) / 8;
    float* gcurve = gainCurve[ch];
    if (nG <= 0) {
        std::fill(gcurve, gcurve + N, 1.0f);
        return;
    }
    const float* x = samples + ch * P;
    const float* pk = peakBuf + ch * P;
    float* bp = blockPeak[ch];
    float* pp = prevPeak[ch];
    float* rl = riseLevel[ch];
    float* sl = spreadLevel[ch];
    float* gf = gainFactor[ch];
    const int dG = c.window / 8;
    const float rate = sampleRate;

    // Block peak: the windowed magnitude, held, but never above the envelope.
    float v = peakCarry[ch];
    for (int j = 0; j < nG; ++j) {
        float mx = 0.0f;
        for (int k = 0; k < 8; ++k) {
            mx = std::max(mx, std::fabs(x[8 * j + k]) * tailWeight[8 * j + k]);
        }
        v = std::min(std::max(mx, v), pk[j]);
        bp[j] = v;
        if (j == m - 1) {
            peakCarry[ch] = v;
        }
    }

    // Rise of the peak level over the last W samples, joined with the
    // previous block across the overlap (prevPeak holds the previous block's
    // peaks; positions below j already hold this block's).
    const int k8 = K / 8;
    for (int j = 0; j < nG; ++j) {
        const int iB = std::clamp(nG - k8 + j, 0, nG - 1);
        const int iA = std::clamp(nG - k8 - dG + j, 0, nG - 1);
        const float X = bp[j] * fadeIn[j] + 1.0f + (1.0f - fadeIn[j]) * pp[iB];
        const float Y =
            bp[std::max(j - dG, 0)] * fadeInDelayed[j] + 1.0f + (1.0f - fadeInDelayed[j]) * pp[iA];
        rl[j] = std::max((X / Y - 1.0f) * s.riseScale - s.riseOffset, 0.0f);
        pp[j] = bp[j];
    }
    const int e = c.window / 16;
    if (c.window >= 16 && nG > e) {
        for (int j = 0; j + e < nG; ++j) {
            rl[j] = std::max(rl[j], rl[j + e]);
        }
    }

    // Peak follower with linear decay, forward from the carried state, then
    // backward over the whole block in place.
    const float s0 = 8.0f / static_cast<float>(c.riseSpread);
    auto follow = [&](const float* input, float* output, float& carryLevel, float& carryStep) {
        float lv = carryLevel, stepv = carryStep;
        auto one = [&](float u) {
            lv -= stepv;
            if (lv < u) {
                stepv = s0 * u;
            }
            lv = std::max(lv, u);
            return lv;
        };
        for (int j = 0; j < nG; ++j) {
            output[j] = one(input[j]);
            if (j == m - 1) {
                carryLevel = lv;
                carryStep = stepv;
            }
        }
        for (int j = nG - 1; j >= 0; --j) {
            output[j] = one(output[j]);
        }
    };
    if (s.riseLimit < 9.99999f) {
        follow(rl, sl, spreadLevelCarry[ch], spreadStepCarry[ch]);
        for (int j = 0; j < nG; ++j) {
            rl[j] = std::min(rl[j], s.riseLimit / std::max(sl[j], 1e-8f));
        }
    }
    follow(rl, rl, riseLevelCarry[ch], riseStepCarry[ch]);

    // Level histogram: how steady the band's level is. Only the bins from
    // the lowest to the highest one in use are decayed and summed (every
    // other bin holds 0, which decays to 0 and adds nothing); the new
    // entries' share of the sums is added as they are entered, so the
    // integer sums are those of the whole histogram.
    std::int32_t* hist = directGainHistory[ch];
    int lo = directGainBins[ch][0];
    int hi = directGainBins[ch][1];
    std::int64_t count = 0, sum = 0, sumSq = 0;
    for (int b = lo; b <= hi; ++b) {
        const std::int32_t h = hist[b] * 9 / 10;
        hist[b] = h;
        count += h;
        sum += static_cast<std::int64_t>(b) * h;
        sumSq += static_cast<std::int64_t>(b) * b * h;
    }
    while (lo <= hi && hist[lo] == 0) {
        ++lo;
    }
    while (hi >= lo && hist[hi] == 0) {
        --hi;
    }
    if (lo > hi) {
        lo = 512;
        hi = -1;
    }
    for (int j = 0; j < nG; ++j) {
        const int b = std::clamp(toCount(pk[j] * 0.0078125f, 0, 511), 0, 511);
        hist[b] += 8;
        count += 8;
        sum += static_cast<std::int64_t>(b) * 8;
        sumSq += static_cast<std::int64_t>(b) * b * 8;
        lo = std::min(lo, b);
        hi = std::max(hi, b);
    }
    directGainBins[ch][0] = lo;
    directGainBins[ch][1] = hi;
    count = std::max<std::int64_t>(count, 1);
    const std::int64_t mean = std::max<std::int64_t>(sum / count, 1);
    const std::int64_t meanSq = std::max<std::int64_t>(sumSq / count, 1);
    const float spread = 1.0f - static_cast<float>(mean) / std::sqrt(static_cast<float>(meanSq));
    const float level =
        std::clamp(s.steadinessOffset + 1.0f - std::sqrt(std::max(0.0f, spread)), 0.0f, 1.0f);
    directGainLevel[ch] = level;

    // Gain factor: how far each group's peak stands out from the tracked level.
    float g = trackGain[ch];
    if (!(std::fabs(g) <= 4e27f)) {
        g = 1.0f;
    } else if (g < -3.9e27f) {
        g = -3.9e27f;
    }
    // The rates per group of eight samples depend only on the settings and
    // the rate: computed again only when one of those changed.
    DirectGainRates& dr = directGainRates_[ch];
    if (!(dr.trackRate == s.trackRate && dr.backwardSlopeDb == s.backwardSlopeDb &&
          dr.forwardSlopeDb == s.forwardSlopeDb && dr.sampleRate == rate)) {
        // Slope limiting in decibels per millisecond, as a factor per group.
        auto perGroup = [&](float db) {
            const float perSample =
                std::pow(1.0f / std::pow(10.0f, db * 0.05f), 1000.0f / std::max(rate, 1.0f));
            return std::pow(perSample, 8.0f);
        };
        dr.trackRate = s.trackRate;
        dr.backwardSlopeDb = s.backwardSlopeDb;
        dr.forwardSlopeDb = s.forwardSlopeDb;
        dr.sampleRate = rate;
        dr.follow8 = 1.0f - std::pow(1.0f - s.trackRate, 8.0f);
        dr.backward = perGroup(s.backwardSlopeDb);
        dr.forward = perGroup(s.forwardSlopeDb);
    }
    const float follow8 = dr.follow8;
    for (int j = 0; j < nG; ++j) {
        const float pv = std::max(pk[j], 1.0f);
        slowMin[ch] = std::max(
            std::min(slowMin[ch] * 1.00004005f, slowMin[ch] * 0.999919891f + pv * 8.01086426e-5f),
            g * 0.03125f);
        slowMax[ch] = std::min(
            std::max(slowMax[ch] * 0.999959946f, slowMax[ch] * 0.999919891f + pv * 8.01086426e-5f),
            g * 32.0f);
        const float t =
            std::clamp(std::max(pv / slowMax[ch], slowMin[ch] / pv) - 1.0f, 1.0f, 32.0f) * follow8;
        g = g + t * (pv - g);
        const float u =
            std::clamp(1.0f - s.baseReduction - s.peakWeight + s.peakWeight * pv * rcp(g), 1.0f,
                       1.0f + s.maxBoost);
        const float w = std::min(slowMax[ch] * 8.0f / pv, 1.0f);
        gf[j] = 1.0f + w * level * (u - 1.0f);
        if (j == m - 1) {
            trackGain[ch] = g;
        }
    }

    if (!s.useRiseLevel) {
        std::fill(rl, rl + nG, 1.0f);
    }

    // Rise limiting: the gain may rise only by the rise level's share of
    // each step up.
    float a = riseHold[ch], b = lastFactor[ch];
    const float depth = s.directGainDepth * s.bandDepth;
    auto meters = [&]() {
        meterGain[ch] = 2.0f * std::max(b - 1.0f, 0.0f);
        meterCombinedGain[ch] = 2.0f * std::max(a - 1.0f, 0.0f);
    };
    if (m <= 0) {
        meters();
    }
    for (int j = 0; j < nG; ++j) {
        const float y = gf[j];
        if (b < y) {
            a = std::min((y - b) * rl[j] + a, y);
        }
        a = std::min(a, y);
        gf[j] = (a - 1.0f) * depth + 1.0f;
        b = y;
        if (j == m - 1) {
            riseHold[ch] = a;
            lastFactor[ch] = b;
            meters();
        }
    }

    // Slope limiting, backward then forward.
    const float q1 = dr.backward;
    const float q2 = dr.forward;
    float sv = 0.0f;
    for (int j = nG - 1; j >= 0; --j) {
        sv = std::max(sv * q1, gf[j]);
        gf[j] = sv;
    }
    sv = smoothCarry[ch];
    for (int j = 0; j < nG; ++j) {
        sv = std::max(sv * q2, gf[j]);
        gf[j] = sv;
        if (j == m - 1) {
            smoothCarry[ch] = sv;
        }
    }

    // To samples: linear between group values, the last group flat.
    for (int j = 0; j + 1 < nG; ++j) {
        for (int k = 0; k < 8; ++k) {
            const float w = static_cast<float>(k) / 8.0f;
            gcurve[8 * j + k] = gf[j] * (1.0f - w) + gf[j + 1] * w;
        }
    }
    std::fill(gcurve + 8 * (nG - 1), gcurve + N, gf[nG - 1]);
}

void Compressor::spreadGains() {
    const int C = static_cast<int>(channels);
    const int N = fftSize;
    const float wf = settings->lookaheadMs * 0.001f * sampleRate + 0.5f;
    const int w = toCount(wf, 0, 1 << 20);
    if (w >= 4 && C > 0) {
        // W: the multiple of 8 nearest w, halves going up.
        const int W = 8 * ((w + 4) / 8);
        // Each gain becomes the larger of itself and the gain W later (the
        // last where that lies beyond it), read before it is rewritten.
        const int ahead = std::clamp(N - 1 - W, 0, N);
        for (int c = 0; c < C && N > 0; ++c) {
            float* g = gainCurve[c];
            acrossWidths(ahead, wide::spreadFromAhead<Lanes8>, base::spreadFromAhead<Lanes4>,
                         base::spreadFromAhead<Lanes1>, g, W);
            acrossWidths(N - ahead, wide::spreadFromLast<Lanes8>, base::spreadFromLast<Lanes4>,
                         base::spreadFromLast<Lanes1>, g + ahead, g[N - 1]);
        }
    }
    const float L = settings->params->channelLink;
    if (C < 2 || !(L < 1.0f)) {
        return;
    }
    acrossWidths(N, wide::linkToLower<Lanes8>, base::linkToLower<Lanes4>,
                 base::linkToLower<Lanes1>, gainCurve[0], gainCurve[1], L);
}
