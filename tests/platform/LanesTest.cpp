// The lane types at every width against the scalar operations they stand
// for, over every pair of a table of awkward floats (signed zeros, NaN,
// infinities, a denormal, the largest float): a loop body written for the
// lane types gives each lane the floats the plain path gives.

#include <gtest/gtest.h>

#include "platform/Lanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <utility>

namespace {

constexpr float kValues[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             3.0f,
                             -2.5f,
                             1e-40f,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
constexpr int kValueCount = static_cast<int>(std::size(kValues));
constexpr int kPairs = kValueCount * kValueCount; // a multiple of eight

/// One width's build of a test loop, and whether this processor runs it.
template <class F> struct Width {
    int lanes;
    F* run;
    bool available;
};

/// The one, four and eight-lane builds of a test loop, the last only where
/// the processor has AVX2.
template <class F> std::array<Width<F>, 3> widthsOf(F* one, F* four, F* eight) {
    return {{{1, one, true}, {4, four, true}, {8, eight, __builtin_cpu_supports("avx2") != 0}}};
}

enum Op {
    kAdd,
    kSub,
    kMul,
    kDiv,
    kSqrt,
    kLowerOf,
    kHigherOf,
    kLaneMin,
    kLaneMax,
    kSelectLess,
    kNegate,
    kUnlessGreater,
    kAtLeast,
    kDiffer,
    kBoth,
    kAbs,
    kExclusive,
    kReciprocalEstimate,
    kRootReciprocalEstimate,
    kNotGreater,
    kEither,
    kNotLess,
    kOps
};
const char* const kOpNames[kOps] = {"add",
                                    "sub",
                                    "mul",
                                    "div",
                                    "sqrt",
                                    "lowerOf",
                                    "higherOf",
                                    "laneMin",
                                    "laneMax",
                                    "select less",
                                    "negate",
                                    "unless greater",
                                    "atLeast",
                                    "differ",
                                    "both",
                                    "abs",
                                    "exclusive",
                                    "reciprocalEstimate",
                                    "rootReciprocalEstimate",
                                    "notGreater",
                                    "either",
                                    "notLess"};

float bitsAnd(float a, float b) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) & std::bit_cast<std::uint32_t>(b));
}

/// What each operation gives one lane, written as the scalar code writes it.
float reference(Op op, float a, float b) {
    switch (op) {
    case kAdd:
        return a + b;
    case kSub:
        return a - b;
    case kMul:
        return a * b;
    case kDiv:
        return a / b;
    case kSqrt:
        return std::sqrt(a);
    case kLowerOf:
        return a < b ? a : b;
    case kHigherOf:
        return a > b ? a : b;
    case kLaneMin:
        return std::min(a, b);
    case kLaneMax:
        return std::max(a, b);
    case kSelectLess:
        return a < b ? a : b;
    case kNegate:
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) ^ 0x80000000u);
    case kUnlessGreater:
        return a > b ? 0.0f : b;
    case kAtLeast:
        return a >= b ? 1.0f : 0.0f;
    case kDiffer:
        return a != b ? 1.0f : 0.0f;
    case kBoth:
        return bitsAnd(a, b);
    case kAbs:
        return std::fabs(a);
    case kExclusive:
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) ^
                                    std::bit_cast<std::uint32_t>(b));
    case kReciprocalEstimate: // the processor's estimate: the plain form's
        return lanes::Lanes1::reciprocalEstimate(a);
    case kRootReciprocalEstimate:
        return lanes::Lanes1::rootReciprocalEstimate(a);
    case kNotGreater:
        return !(a > b) ? 1.0f : 0.0f;
    case kEither:
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) |
                                    std::bit_cast<std::uint32_t>(b));
    case kNotLess:
        return !(a < b) ? 1.0f : 0.0f;
    case kOps:
        break;
    }
    return 0.0f;
}

// One body for every width; the AVX2 one is defined in a function that
// carries the AVX2 target, as every user of Lanes8 must be.
#define LANES_TEST_RUN(name, L, TARGET)                                                            \
    TARGET void name(const float* a, const float* b, std::vector<float>* out) {                    \
        const L::V one = L::all(1.0f), zero = L::zero();                                           \
        for (int i = 0; i + L::kLanes <= kPairs; i += L::kLanes) {                                 \
            const L::V x = L::load(a + i), y = L::load(b + i);                                     \
            const L::V r[kOps] = {L::add(x, y),                                                    \
                                  L::sub(x, y),                                                    \
                                  L::mul(x, y),                                                    \
                                  L::div(x, y),                                                    \
                                  L::sqrt(x),                                                      \
                                  L::lowerOf(x, y),                                                \
                                  L::higherOf(x, y),                                               \
                                  L::laneMin(x, y),                                                \
                                  L::laneMax(x, y),                                                \
                                  L::select(L::less(x, y), x, y),                                  \
                                  L::negate(x),                                                    \
                                  L::unless(L::greater(x, y), y),                                  \
                                  L::select(L::atLeast(x, y), one, zero),                          \
                                  L::select(L::differ(x, y), one, zero),                           \
                                  L::both(x, y),                                                   \
                                  L::abs(x),                                                       \
                                  L::exclusive(x, y),                                              \
                                  L::reciprocalEstimate(x),                                        \
                                  L::rootReciprocalEstimate(x),                                    \
                                  L::select(L::notGreater(x, y), one, zero),                       \
                                  L::either(x, y),                                                 \
                                  L::select(L::notLess(x, y), one, zero)};                         \
            for (int op = 0; op < kOps; ++op) {                                                    \
                L::store(out[op].data() + i, r[op]);                                               \
            }                                                                                      \
        }                                                                                          \
    }

LANES_TEST_RUN(runLanes1, lanes::Lanes1, )
LANES_TEST_RUN(runLanes4, lanes::Lanes4, )
LANES_TEST_RUN(runLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_RUN

/// Every ordered pair of `values`: a[i] is value i / N, b[i] value i % N.
template <std::size_t N>
std::pair<std::vector<float>, std::vector<float>> everyPair(const float (&values)[N]) {
    std::vector<float> a(N * N), b(N * N);
    for (std::size_t i = 0; i < N * N; ++i) {
        a[i] = values[i / N];
        b[i] = values[i % N];
    }
    return {a, b};
}

bool sameFloat(float x, float y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y) ||
           (std::isnan(x) && std::isnan(y));
}

TEST(LanesTest, EveryWidthGivesTheScalarOperationsLaneByLane) {
    auto [a, b] = everyPair(kValues);
    struct Width {
        const char* name;
        void (*run)(const float*, const float*, std::vector<float>*);
        bool available;
    };
    const Width widths[] = {{"one lane", runLanes1, true},
                            {"four lanes", runLanes4, true},
                            {"eight lanes", runLanes8, __builtin_cpu_supports("avx2") != 0}};
    int ran = 0;
    for (const Width& w : widths) {
        if (!w.available) {
            continue;
        }
        ++ran;
        std::vector<float> out[kOps];
        for (auto& o : out) {
            o.assign(kPairs, -7.0f);
        }
        w.run(a.data(), b.data(), out);
        for (int op = 0; op < kOps; ++op) {
            for (int i = 0; i < kPairs; ++i) {
                const float want = reference(static_cast<Op>(op), a[i], b[i]);
                ASSERT_TRUE(sameFloat(out[op][i], want))
                    << w.name << " " << kOpNames[op] << "(" << a[i] << ", " << b[i] << ") gave "
                    << out[op][i] << ", the scalar form " << want;
            }
        }
    }
    EXPECT_GE(ran, 2);
}

// The reductions a loop ends with: every lane of a mask, and the largest and
// smallest lane as std::max and std::min step from lane 0 (so a NaN counts
// only in lane 0, and of two zeros the first lane's sign stays), over
// windows of a sequence that sets the awkward floats in every order.
#define LANES_TEST_REDUCE(name, L, TARGET)                                                         \
    TARGET void name(const float* a, const float* b, int count, float* highest, float* lowest,     \
                     bool* every) {                                                                \
        for (int i = 0; i + L::kLanes <= count; ++i) {                                             \
            const L::V x = L::load(a + i);                                                         \
            highest[i] = L::highestLane(x);                                                        \
            lowest[i] = L::lowestLane(x);                                                          \
            every[i] = L::every(L::less(x, L::load(b + i)));                                       \
        }                                                                                          \
    }

LANES_TEST_REDUCE(reduceLanes1, lanes::Lanes1, )
LANES_TEST_REDUCE(reduceLanes4, lanes::Lanes4, )
LANES_TEST_REDUCE(reduceLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_REDUCE

TEST(LanesTest, ReductionsJoinTheLanesInTheirOrder) {
    // Seven steps through the twelve values visit each of them in turn. The
    // first 64 take only the seven finite values up to -2.5 and lie below
    // the second sequence there, which elsewhere takes the values too.
    constexpr int kCount = 4 * kValueCount * kValueCount;
    std::vector<float> a(kCount), b(kCount);
    for (int i = 0; i < kCount; ++i) {
        a[i] = i < 64 ? kValues[i % 7] : kValues[(i * 7 + i / kValueCount) % kValueCount];
        b[i] = i < 64 ? std::numeric_limits<float>::infinity() : kValues[i % kValueCount];
    }
    struct Width {
        const char* name;
        int lanes;
        void (*run)(const float*, const float*, int, float*, float*, bool*);
        bool available;
    };
    const Width widths[] = {{"one lane", 1, reduceLanes1, true},
                            {"four lanes", 4, reduceLanes4, true},
                            {"eight lanes", 8, reduceLanes8, __builtin_cpu_supports("avx2") != 0}};
    for (const Width& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(w.name);
        std::vector<float> highest(kCount), lowest(kCount);
        std::unique_ptr<bool[]> every(new bool[kCount]);
        w.run(a.data(), b.data(), kCount, highest.data(), lowest.data(), every.get());
        int wholly = 0;
        for (int i = 0; i + w.lanes <= kCount; ++i) {
            float most = a[i], least = a[i];
            bool all = true;
            for (int j = 0; j < w.lanes; ++j) {
                most = std::max(most, a[i + j]);
                least = std::min(least, a[i + j]);
                all = all && a[i + j] < b[i + j];
            }
            ASSERT_EQ(std::bit_cast<std::uint32_t>(highest[i]), std::bit_cast<std::uint32_t>(most))
                << "window " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(lowest[i]), std::bit_cast<std::uint32_t>(least))
                << "window " << i;
            ASSERT_EQ(every[i], all) << "window " << i;
            wholly += all;
        }
        EXPECT_GT(wholly, 0);
    }
}

// The scan a loop carries from vector to vector: each lane takes the last
// lane at or before it whose mask is set, else the carried value; and the
// last lane spread, the first read, pairs doubled from memory.
#define LANES_TEST_SCAN(name, L, TARGET)                                                           \
    TARGET void name(const float* a, const float* b, int count, float carriedIn, float* out,       \
                     float* doubled, float* carriedOut) {                                          \
        typename L::V carried = L::all(carriedIn);                                                 \
        int i = 0;                                                                                 \
        for (; i + L::kLanes <= count; i += L::kLanes) {                                           \
            const typename L::V x = L::load(a + i);                                                \
            const typename L::V v = L::carryForward(L::greater(x, L::load(b + i)), x, carried);    \
            carried = L::spreadLast(v);                                                            \
            L::store(out + i, v);                                                                  \
            L::store(doubled + 2 * i, L::loadDoubled(a + i));                                      \
            L::store(doubled + 2 * i + L::kLanes, L::loadDoubled(a + i + L::kLanes / 2));          \
        }                                                                                          \
        *carriedOut = L::firstLane(carried);                                                       \
    }

LANES_TEST_SCAN(scanLanes1, lanes::Lanes1, )
LANES_TEST_SCAN(scanLanes4, lanes::Lanes4, )
LANES_TEST_SCAN(scanLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_SCAN

TEST(LanesTest, TheCarriedScanTakesTheLastMarkedLaneAcrossVectors) {
    // Marks in runs of every length from none to a whole vector and beyond,
    // on the awkward values (the scan moves bits: NaNs and zeros keep theirs).
    constexpr int kCount = 8 * 48;
    std::vector<float> a(kCount), b(kCount);
    for (int i = 0; i < kCount; ++i) {
        a[i] = kValues[(i * 5 + i / 7) % kValueCount];
        const bool marked = (i / 3) % 5 == 0 || (i % 11 == 0) || (i >= 200 && i < 216);
        b[i] = marked ? -std::numeric_limits<float>::infinity()
                      : std::numeric_limits<float>::infinity();
    }
    struct Width {
        const char* name;
        void (*run)(const float*, const float*, int, float, float*, float*, float*);
        bool available;
    };
    const Width widths[] = {{"one lane", scanLanes1, true},
                            {"four lanes", scanLanes4, true},
                            {"eight lanes", scanLanes8, __builtin_cpu_supports("avx2") != 0}};
    for (const Width& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(w.name);
        std::vector<float> out(kCount), doubled(2 * kCount);
        float carriedOut = 0.0f;
        w.run(a.data(), b.data(), kCount, 42.0f, out.data(), doubled.data(), &carriedOut);
        float carried = 42.0f;
        for (int i = 0; i < kCount; ++i) {
            if (a[i] > b[i]) {
                carried = a[i];
            }
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(carried))
                << "value " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(doubled[2 * i]),
                      std::bit_cast<std::uint32_t>(a[i]));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(doubled[2 * i + 1]),
                      std::bit_cast<std::uint32_t>(a[i]));
        }
        EXPECT_EQ(std::bit_cast<std::uint32_t>(carriedOut), std::bit_cast<std::uint32_t>(carried));
    }
}

// The operations a loop uses to step through tables: the whole part and
// fraction of a position, each lane's pair of neighbouring entries, a lane
// mask from a predicate, and the planes' columns there and back.
#define LANES_TEST_TABLES(name, L, TARGET)                                                         \
    TARGET void name(std::vector<float>& fractions, std::vector<int>& wholes,                      \
                     std::vector<float>& at, std::vector<float>& next, bool& anyOdd,               \
                     std::vector<float>& planes) {                                                 \
        alignas(32) int whole[8];                                                                  \
        alignas(32) float lanesOut[8];                                                             \
        static const float table[] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f,                           \
                                      15.0f, 16.0f, 17.0f, 18.0f, 19.0f};                          \
        const float* tables[8];                                                                    \
        for (int j = 0; j < 8; ++j) {                                                              \
            tables[j] = table;                                                                     \
        }                                                                                          \
        const L::V position =                                                                      \
            L::fromLanes([](int j) { return 0.75f * static_cast<float>(j) + 0.5f; });              \
        L::toLanes(L::split(position, whole), lanesOut);                                           \
        L::V a, n;                                                                                 \
        L::neighbours(tables, whole, a, n);                                                        \
        for (int j = 0; j < L::kLanes; ++j) {                                                      \
            fractions.push_back(lanesOut[j]);                                                      \
            wholes.push_back(whole[j]);                                                            \
        }                                                                                          \
        L::toLanes(a, lanesOut);                                                                   \
        at.assign(lanesOut, lanesOut + L::kLanes);                                                 \
        L::toLanes(n, lanesOut);                                                                   \
        next.assign(lanesOut, lanesOut + L::kLanes);                                               \
        anyOdd = L::any(L::maskFromLanes([](int j) { return j == L::kLanes - 1; }));               \
        float* rows[8];                                                                            \
        for (int j = 0; j < L::kLanes; ++j) {                                                      \
            rows[j] = planes.data() + 16 * j;                                                      \
        }                                                                                          \
        L::V columns[8];                                                                           \
        L::columns(rows, 4, columns);                                                              \
        for (int s = 0; s < L::kBlock; ++s) {                                                      \
            columns[s] = L::add(columns[s], L::all(1000.0f));                                      \
        }                                                                                          \
        L::storeColumns(columns, rows, 4);                                                         \
    }

LANES_TEST_TABLES(tablesLanes1, lanes::Lanes1, )
LANES_TEST_TABLES(tablesLanes4, lanes::Lanes4, )
LANES_TEST_TABLES(tablesLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_TABLES

TEST(LanesTest, PositionsNeighboursAndColumnsAgreeWithThePlainLane) {
    using Run = void (*)(std::vector<float>&, std::vector<int>&, std::vector<float>&,
                         std::vector<float>&, bool&, std::vector<float>&);
    struct Width {
        int lanes, block;
        Run run;
        bool available;
    };
    const Width widths[] = {{1, 1, tablesLanes1, true},
                            {4, 4, tablesLanes4, true},
                            {8, 8, tablesLanes8, __builtin_cpu_supports("avx2") != 0}};
    for (const Width& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        std::vector<float> fractions, at, next, planes(16 * 8);
        std::vector<int> wholes;
        for (int k = 0; k < static_cast<int>(planes.size()); ++k) {
            planes[k] = static_cast<float>(k);
        }
        bool anyOdd = false;
        w.run(fractions, wholes, at, next, anyOdd, planes);
        for (int j = 0; j < w.lanes; ++j) {
            const float p = 0.75f * static_cast<float>(j) + 0.5f;
            EXPECT_EQ(wholes[j], static_cast<int>(p)) << j;
            EXPECT_EQ(fractions[j], p - static_cast<float>(static_cast<int>(p))) << j;
            EXPECT_EQ(at[j], 10.0f + static_cast<float>(wholes[j])) << j;
            EXPECT_EQ(next[j], 11.0f + static_cast<float>(wholes[j])) << j;
        }
        EXPECT_TRUE(anyOdd);
        // Positions 4 ... 4 + block - 1 of each lane's plane were raised by
        // 1000 through the columns; the rest is untouched.
        for (int j = 0; j < 8; ++j) {
            for (int s = 0; s < 16; ++s) {
                const bool raised = j < w.lanes && s >= 4 && s < 4 + w.block;
                EXPECT_EQ(planes[16 * j + s],
                          static_cast<float>(16 * j + s) + (raised ? 1000.0f : 0.0f))
                    << "plane " << j << " position " << s;
            }
        }
    }
}

// Interleaved pairs apart and back: the first floats of the pairs in one
// vector in order, the second in the other, and interleaving them again
// writes the pairs as they were; the forms on two vectors in registers do
// the same as the ones reading and writing memory.
#define LANES_TEST_PAIRS(name, L, TARGET)                                                          \
    TARGET void name(const float* in, float* first, float* second, float* out, float* held) {      \
        L::V f, s;                                                                                 \
        L::deinterleave(in, f, s);                                                                 \
        L::store(first, f);                                                                        \
        L::store(second, s);                                                                       \
        L::interleave(out, L::add(f, L::all(100.0f)), s);                                          \
        L::V hf, hs, low, high;                                                                    \
        L::deinterleave(L::load(in), L::load(in + L::kLanes), hf, hs);                             \
        L::interleave(L::add(hf, L::all(100.0f)), hs, low, high);                                  \
        L::store(held, low);                                                                       \
        L::store(held + L::kLanes, high);                                                          \
    }

LANES_TEST_PAIRS(pairsLanes1, lanes::Lanes1, )
LANES_TEST_PAIRS(pairsLanes4, lanes::Lanes4, )
LANES_TEST_PAIRS(pairsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_PAIRS

TEST(LanesTest, InterleavedPairsSplitAndJoinInOrder) {
    const auto widths = widthsOf(pairsLanes1, pairsLanes4, pairsLanes8);
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        float in[16], first[8], second[8], out[17], held[17];
        for (int k = 0; k < 16; ++k) {
            in[k] = static_cast<float>(k);
        }
        std::fill(std::begin(out), std::end(out), -1.0f);
        std::fill(std::begin(held), std::end(held), -1.0f);
        w.run(in, first, second, out, held);
        for (int j = 0; j < w.lanes; ++j) {
            EXPECT_EQ(first[j], in[2 * j]) << j;
            EXPECT_EQ(second[j], in[2 * j + 1]) << j;
            EXPECT_EQ(out[2 * j], in[2 * j] + 100.0f) << j;
            EXPECT_EQ(out[2 * j + 1], in[2 * j + 1]) << j;
            EXPECT_EQ(held[2 * j], out[2 * j]) << j;
            EXPECT_EQ(held[2 * j + 1], out[2 * j + 1]) << j;
        }
        EXPECT_EQ(held[2 * w.lanes], -1.0f) << "nothing held past the pairs";
        EXPECT_EQ(out[2 * w.lanes], -1.0f) << "nothing written past the pairs";
    }
}

// Pairs apart and back within the vectors' halves: each lane holds both
// floats of one pair, every pair in one lane, a pair of a half of either
// vector in a lane of that half; interleaving again puts each float back.
#define LANES_TEST_HALF_PAIRS(name, L, TARGET)                                                     \
    TARGET void name(const float* in, float* first, float* second, float* out) {                   \
        L::V f, s, low, high;                                                                      \
        L::deinterleaveWithinHalves(L::load(in), L::load(in + L::kLanes), f, s);                   \
        L::store(first, f);                                                                        \
        L::store(second, s);                                                                       \
        L::interleaveWithinHalves(L::add(f, L::all(100.0f)), s, low, high);                        \
        L::store(out, low);                                                                        \
        L::store(out + L::kLanes, high);                                                           \
    }

LANES_TEST_HALF_PAIRS(halfPairsLanes1, lanes::Lanes1, )
LANES_TEST_HALF_PAIRS(halfPairsLanes4, lanes::Lanes4, )
LANES_TEST_HALF_PAIRS(halfPairsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_HALF_PAIRS

TEST(LanesTest, InterleavedPairsSplitAndJoinWithinHalves) {
    const auto widths = widthsOf(halfPairsLanes1, halfPairsLanes4, halfPairsLanes8);
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        float in[16], first[8], second[8], out[16];
        for (int k = 0; k < 16; ++k) {
            in[k] = static_cast<float>(k);
        }
        w.run(in, first, second, out);
        std::vector<int> lanesOfPair(w.lanes, 0);
        for (int j = 0; j < w.lanes; ++j) {
            const int pair = static_cast<int>(first[j]) / 2;
            ASSERT_TRUE(pair >= 0 && pair < w.lanes) << j;
            EXPECT_EQ(first[j], in[2 * pair]) << j;
            EXPECT_EQ(second[j], in[2 * pair + 1]) << j;
            ++lanesOfPair[pair];
            // Floats 4h .. 4h + 3 of either vector are half h's.
            EXPECT_EQ((2 * pair % w.lanes) / 4, j / 4) << "pair " << pair << " in lane " << j;
        }
        for (int pair = 0; pair < w.lanes; ++pair) {
            EXPECT_EQ(lanesOfPair[pair], 1) << "pair " << pair;
            EXPECT_EQ(out[2 * pair], in[2 * pair] + 100.0f) << pair;
            EXPECT_EQ(out[2 * pair + 1], in[2 * pair + 1]) << pair;
        }
    }
}

// Whole-number lanes: positions truncated and moved where a mask is clear,
// each lane's pair of table entries at them, the mask's lane bits, and a
// vector's lanes written back to their rows.
#define LANES_TEST_WHOLE(name, L, TARGET)                                                          \
    TARGET void name(const float* const* tables, const float* positions, float* const* rows,       \
                     float* at, float* next, float* moved, int* bits) {                            \
        const L::V p = L::load(positions);                                                         \
        const L::V up = L::greater(p, L::all(2.0f));                                               \
        const L::I j = L::addUnless(up, L::truncate(p), 3);                                        \
        L::V lo, hi;                                                                               \
        L::pairsAt(tables, j, lo, hi);                                                             \
        L::store(at, lo);                                                                          \
        L::store(next, hi);                                                                        \
        L::store(moved, L::toFloat(j));                                                            \
        *bits = L::laneBits(up);                                                                   \
        L::toRows(rows, 5, L::add(p, L::all(0.5f)));                                               \
    }

LANES_TEST_WHOLE(wholeLanes1, lanes::Lanes1, )
LANES_TEST_WHOLE(wholeLanes4, lanes::Lanes4, )
LANES_TEST_WHOLE(wholeLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_WHOLE

TEST(LanesTest, WholeNumberLanesReadTheirTablesAndRows) {
    const auto widths = widthsOf(wholeLanes1, wholeLanes4, wholeLanes8);
    // Each lane's own table of 16 entries, entry e of table t = 100 t + e.
    float table[8][16], row[8][8];
    const float* tables[8];
    float* rows[8];
    for (int t = 0; t < 8; ++t) {
        for (int e = 0; e < 16; ++e) {
            table[t][e] = static_cast<float>(100 * t + e);
        }
        tables[t] = table[t];
        rows[t] = row[t];
    }
    const float positions[8] = {0.0f, 1.9f, 2.0f, 2.5f, 7.99f, 3.0f, 0.25f, 10.5f};
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        alignas(32) float at[8], next[8], moved[8];
        int bits = -1;
        for (auto& r : row) {
            std::fill(std::begin(r), std::end(r), -1.0f);
        }
        w.run(tables, positions, rows, at, next, moved, &bits);
        int wantBits = 0;
        for (int k = 0; k < w.lanes; ++k) {
            const bool up = positions[k] > 2.0f;
            const int j = static_cast<int>(positions[k]) + (up ? 0 : 3);
            wantBits |= up ? 1 << k : 0;
            EXPECT_EQ(moved[k], static_cast<float>(j)) << k;
            EXPECT_EQ(at[k], table[k][j]) << k;
            EXPECT_EQ(next[k], table[k][j + 1]) << k;
            EXPECT_EQ(row[k][5], positions[k] + 0.5f) << k;
            EXPECT_EQ(row[k][4], -1.0f) << k;
        }
        EXPECT_EQ(bits, wantBits);
    }
}

// Quadruples (a stereo spectrum's bins: left re, im, right re, im) split
// into four vectors and joined back, each field shifted on the way.
#define LANES_TEST_QUADS(name, L, TARGET)                                                          \
    TARGET void name(const float* in, float* fields, float* out) {                                 \
        L::V a, b, c, d;                                                                           \
        L::deinterleave4(in, a, b, c, d);                                                          \
        L::store(fields, a);                                                                       \
        L::store(fields + 8, b);                                                                   \
        L::store(fields + 16, c);                                                                  \
        L::store(fields + 24, d);                                                                  \
        L::interleave4(out, L::add(a, L::all(100.0f)), b, L::add(c, L::all(200.0f)), d);          \
    }

LANES_TEST_QUADS(quadsLanes1, lanes::Lanes1, )
LANES_TEST_QUADS(quadsLanes4, lanes::Lanes4, )
LANES_TEST_QUADS(quadsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_QUADS

TEST(LanesTest, InterleavedQuadruplesSplitAndJoinInOrder) {
    const auto widths = widthsOf(quadsLanes1, quadsLanes4, quadsLanes8);
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        float in[32], fields[32], out[33];
        for (int k = 0; k < 32; ++k) {
            in[k] = static_cast<float>(k);
        }
        std::fill(std::begin(out), std::end(out), -1.0f);
        w.run(in, fields, out);
        const float shift[4] = {100.0f, 0.0f, 200.0f, 0.0f};
        for (int j = 0; j < w.lanes; ++j) {
            for (int f = 0; f < 4; ++f) {
                EXPECT_EQ(fields[8 * f + j], in[4 * j + f]) << j << " field " << f;
                EXPECT_EQ(out[4 * j + f], in[4 * j + f] + shift[f]) << j << " field " << f;
            }
        }
        EXPECT_EQ(out[4 * w.lanes], -1.0f) << "nothing written past the quadruples";
    }
}

// The lanes moved one position down and up, a value entering at the end
// left open (a row compared with its neighbours): bits move unchanged.
#define LANES_TEST_SHIFT(name, L, TARGET)                                                          \
    TARGET void name(const float* in, float entering, float* next, float* previous) {              \
        const typename L::V v = L::load(in);                                                       \
        L::store(next, L::nextWith(v, entering));                                                  \
        L::store(previous, L::previousWith(entering, v));                                          \
    }

LANES_TEST_SHIFT(shiftLanes1, lanes::Lanes1, )
LANES_TEST_SHIFT(shiftLanes4, lanes::Lanes4, )
LANES_TEST_SHIFT(shiftLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_SHIFT

TEST(LanesTest, ShiftedLanesTakeTheirNeighbourAndTheEnteringValue) {
    const auto widths = widthsOf(shiftLanes1, shiftLanes4, shiftLanes8);
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        // Every awkward value in every lane and as the entering one.
        for (int start = 0; start < kValueCount; ++start) {
            float in[8];
            for (int j = 0; j < 8; ++j) {
                in[j] = kValues[(start + j) % kValueCount];
            }
            const float entering = kValues[(start * 3 + 1) % kValueCount];
            float next[8], previous[8];
            w.run(in, entering, next, previous);
            for (int j = 0; j < w.lanes; ++j) {
                EXPECT_EQ(bits(next[j]), bits(j + 1 < w.lanes ? in[j + 1] : entering)) << j;
                EXPECT_EQ(bits(previous[j]), bits(j > 0 ? in[j - 1] : entering)) << j;
            }
        }
    }
}

// Pairs of floats gathered from rows and scattered back, and the first
// lanes of a vector loaded and stored alone (a band pair's left and right,
// the last vector of an array shorter than the lanes): bits move unchanged,
// the lanes past the count read 0, and nothing past the count is touched.
#define LANES_TEST_PARTIAL(name, L, TARGET)                                                        \
    TARGET void name(const float* rows, float* outRows, int pairs, const float* in, float* out,    \
                     float* loaded, int count) {                                                   \
        L::store(loaded, L::rowPairs(rows, 5, pairs));                                             \
        L::toRowPairs(outRows, 5, L::load(in), pairs);                                             \
        L::store(loaded + 8, L::loadFirst(in, count));                                             \
        L::storeFirst(out, L::load(in), count);                                                    \
    }

LANES_TEST_PARTIAL(partialLanes1, lanes::Lanes1, )
LANES_TEST_PARTIAL(partialLanes4, lanes::Lanes4, )
LANES_TEST_PARTIAL(partialLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_PARTIAL

TEST(LanesTest, RowPairsAndFirstLanesMoveOnlyTheirLanes) {
    const auto widths = widthsOf(partialLanes1, partialLanes4, partialLanes8);
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    const float guard = 7.25f;
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        for (int start = 0; start < kValueCount; ++start) {
            // Four rows five floats apart, every awkward value somewhere in them.
            float rows[20], in[8];
            for (int k = 0; k < 20; ++k) {
                rows[k] = kValues[(start + k) % kValueCount];
            }
            for (int j = 0; j < 8; ++j) {
                in[j] = kValues[(start * 5 + j) % kValueCount];
            }
            for (int count = 1; count <= w.lanes; ++count) {
                SCOPED_TRACE("count " + std::to_string(count));
                const int pairs = (count + 1) / 2;
                float outRows[20], out[8], loaded[16];
                std::fill(std::begin(outRows), std::end(outRows), guard);
                std::fill(std::begin(out), std::end(out), guard);
                w.run(rows, outRows, pairs, in, out, loaded, count);
                for (int j = 0; j < w.lanes; ++j) {
                    const bool inPairs = j < 2 * pairs;
                    EXPECT_EQ(bits(loaded[j]), bits(inPairs ? rows[(j / 2) * 5 + j % 2] : 0.0f))
                        << "row pair lane " << j;
                    EXPECT_EQ(bits(loaded[8 + j]), bits(j < count ? in[j] : 0.0f))
                        << "first lane " << j;
                }
                for (int k = 0; k < 20; ++k) {
                    const int row = k / 5, at = k % 5;
                    const int j = 2 * row + at;
                    const bool written = at < 2 && j < std::min(2 * pairs, w.lanes);
                    EXPECT_EQ(bits(outRows[k]), bits(written ? in[j] : guard)) << "row float " << k;
                }
                for (int j = 0; j < 8; ++j) {
                    EXPECT_EQ(bits(out[j]), bits(j < count ? in[j] : guard)) << "stored " << j;
                }
            }
        }
    }
}

// Each value spread over four lanes: the loads of a 4-times oversampled
// signal's step, at every sample position a step can start from.
#define LANES_TEST_QUADRUPLED(name, L, TARGET)                                                     \
    TARGET void name(const float* a, int count, float* out) {                                      \
        for (int i = 0; i + L::kLanes <= count; i += L::kLanes) {                                  \
            L::store(out + i, L::loadQuadrupled(a + i / 4));                                       \
        }                                                                                          \
    }

LANES_TEST_QUADRUPLED(quadrupledLanes1, lanes::Lanes1, )
LANES_TEST_QUADRUPLED(quadrupledLanes4, lanes::Lanes4, )
LANES_TEST_QUADRUPLED(quadrupledLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_QUADRUPLED

TEST(LanesTest, QuadrupledLoadsGiveEachValueToFourNeighbouringLanes) {
    const auto widths = widthsOf(quadrupledLanes1, quadrupledLanes4, quadrupledLanes8);
    // The values end the array, so a load past a step's own would leave it.
    std::vector<float> a(kValues, kValues + kValueCount);
    constexpr int kCount = 4 * kValueCount;
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        std::vector<float> out(kCount, -7.0f);
        w.run(a.data(), kCount, out.data());
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(a[i / 4]))
                << "lane " << i;
        }
    }
}

// The four quarters of a vector's lanes spread four-fold: out[k] = a[k / 4]
// over the whole array, whichever width formed it.
#define LANES_TEST_SPREAD_QUARTERS(name, L, TARGET)                                                \
    TARGET void name(const float* a, int count, float* out) {                                      \
        for (int i = 0; i + L::kLanes <= count; i += L::kLanes) {                                  \
            const L::V v = L::load(a + i);                                                         \
            float* o = out + 4 * i;                                                                \
            L::store(o, L::spreadQuarter<0>(v));                                                   \
            L::store(o + L::kLanes, L::spreadQuarter<1>(v));                                       \
            L::store(o + 2 * L::kLanes, L::spreadQuarter<2>(v));                                   \
            L::store(o + 3 * L::kLanes, L::spreadQuarter<3>(v));                                   \
        }                                                                                          \
    }

LANES_TEST_SPREAD_QUARTERS(spreadQuartersLanes1, lanes::Lanes1, )
LANES_TEST_SPREAD_QUARTERS(spreadQuartersLanes4, lanes::Lanes4, )
LANES_TEST_SPREAD_QUARTERS(spreadQuartersLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_SPREAD_QUARTERS

TEST(LanesTest, SpreadQuartersGiveEachLaneToFourNeighbouringLanes) {
    const auto widths = widthsOf(spreadQuartersLanes1, spreadQuartersLanes4, spreadQuartersLanes8);
    // The table and four more, a whole number of eight-lane vectors.
    std::vector<float> a(kValues, kValues + kValueCount);
    for (float v : {-1e-40f, -std::numeric_limits<float>::quiet_NaN(), 2.0f, -0.5f}) {
        a.push_back(v);
    }
    const int count = static_cast<int>(a.size());
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        std::vector<float> out(4 * count, -7.0f);
        w.run(a.data(), count, out.data());
        for (int k = 0; k < 4 * count; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out[k]), std::bit_cast<std::uint32_t>(a[k / 4]))
                << "lane " << k;
        }
    }
}

// Floats as bits for the tests that move lanes as bits: NaNs of both signs
// with and without payloads, infinities, signed zeros, denormals, ordinary
// and extreme normal values.
constexpr std::uint32_t kSignBitCases[] = {
    0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0xFFE00001u, 0x7F800000u, 0xFF800000u,
    0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x3F800000u, 0xC0200000u,
    0x7F7FFFFFu, 0x00800000u, 0x80800000u, 0x7FA00001u};

// Negation and magnitude as sign-bit operations at every width: a NaN keeps
// its payload and takes the flipped or cleared sign, as a zero and a
// denormal do (the lane-by-lane table above takes any NaN for any other).
#define LANES_TEST_SIGN_BITS(name, L, TARGET)                                                      \
    TARGET void name(const float* a, int count, float* negated, float* magnitude) {                \
        for (int i = 0; i + L::kLanes <= count; i += L::kLanes) {                                  \
            L::store(negated + i, L::negate(L::load(a + i)));                                      \
            L::store(magnitude + i, L::abs(L::load(a + i)));                                       \
        }                                                                                          \
    }

LANES_TEST_SIGN_BITS(signBitsLanes1, lanes::Lanes1, )
LANES_TEST_SIGN_BITS(signBitsLanes4, lanes::Lanes4, )
LANES_TEST_SIGN_BITS(signBitsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_SIGN_BITS

TEST(LanesTest, NegationAndMagnitudeFlipAndClearOnlyTheSignBit) {
    const auto widths = widthsOf(signBitsLanes1, signBitsLanes4, signBitsLanes8);
    const auto& bits = kSignBitCases;
    constexpr int kCount = static_cast<int>(std::size(kSignBitCases));
    std::vector<float> a(kCount);
    for (int i = 0; i < kCount; ++i) {
        a[i] = std::bit_cast<float>(bits[i]);
    }
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        std::vector<float> negated(kCount, -7.0f), magnitude(kCount, -7.0f);
        w.run(a.data(), kCount, negated.data(), magnitude.data());
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(negated[i]), bits[i] ^ 0x80000000u) << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(magnitude[i]), bits[i] & 0x7FFFFFFFu) << i;
        }
    }
}

TEST(LanesTest, SquaresUnderALevelSumAsThePlainLoop) {
    // Values on both sides of the levels, negatives and the largest 16-bit
    // magnitudes among them (two squares of 32,767 fill a 32-bit pair sum).
    alignas(16) std::int16_t v[24];
    for (int i = 0; i < 24; ++i) {
        v[i] = static_cast<std::int16_t>((i * 37) % 600 - 40);
    }
    v[5] = 32767;
    v[13] = -32768 + 1;
    for (const int level : {0, 1, 100, 511, 600, 32767}) {
        for (const int count : {8, 24}) {
            std::int64_t plain = 0;
            for (int i = 0; i < count; ++i) {
                const std::int64_t m = std::min<int>(v[i], level);
                plain += m * m;
            }
            if (plain > std::numeric_limits<std::int32_t>::max()) {
                continue; // past what either form promises
            }
            EXPECT_EQ(lanes::squaresUnder(v, count, static_cast<std::int16_t>(level)), plain)
                << "level " << level << ", " << count << " values";
        }
    }
}

// sameBits, addInOrder and storeWhole at every width, over every pair of a
// table with both signs of zero and NaN (two payloads), infinities,
// denormals and values past the 32-bit range: each lane as Lanes1 gives it,
// and Lanes1 as the scalar definitions.
constexpr float kBitValues[] = {0.0f,
                                -0.0f,
                                1.0f,
                                -2.5f,
                                1e-40f,
                                -1e-41f,
                                3e9f,
                                -3e9f,
                                2.5e9f,
                                0.75f,
                                -0.75f,
                                1e38f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::bit_cast<float>(0x7FC00001u),
                                std::bit_cast<float>(0xFFC00000u)};
constexpr int kBitCount = static_cast<int>(std::size(kBitValues));
constexpr int kBitPairs = kBitCount * kBitCount; // a multiple of eight

#define LANES_BITS_RUN(name, L, TARGET)                                                            \
    TARGET void name(const float* a, const float* b, float* same, float* sum,                      \
                     std::int32_t* whole) {                                                        \
        for (int i = 0; i + L::kLanes <= kBitPairs; i += L::kLanes) {                              \
            const L::V x = L::load(a + i), y = L::load(b + i);                                     \
            L::store(same + i, lanes::sameBits(x, y));                                             \
            L::store(sum + i, lanes::addInOrder(x, y));                                            \
            lanes::storeWhole(whole + i, L::truncate(x));                                          \
        }                                                                                          \
    }
LANES_BITS_RUN(bitsLanes1, lanes::Lanes1, )
LANES_BITS_RUN(bitsLanes4, lanes::Lanes4, )
LANES_BITS_RUN(bitsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_BITS_RUN

TEST(LanesTest, SameBitsOrderedSumsAndStoredWholesMatchAtEveryWidth) {
    auto [a, b] = everyPair(kBitValues);
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    std::vector<float> same[3], sum[3];
    std::vector<std::int32_t> whole[3];
    void (*runs[3])(const float*, const float*, float*, float*,
                    std::int32_t*) = {bitsLanes1, bitsLanes4, bitsLanes8};
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    for (int w = 0; w < 3; ++w) {
        same[w].assign(kBitPairs, 0.0f);
        sum[w].assign(kBitPairs, 0.0f);
        whole[w].assign(kBitPairs, 0);
        if (w < 2 || avx2)
            runs[w](a.data(), b.data(), same[w].data(), sum[w].data(), whole[w].data());
    }
    for (int i = 0; i < kBitPairs; ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << bits(a[i]) << " and " << bits(b[i]));
        // Lanes1 against the definitions.
        EXPECT_EQ(bits(same[0][i]), bits(a[i]) == bits(b[i]) ? 0xFFFFFFFFu : 0u);
        if (std::isnan(a[i])) {
            EXPECT_EQ(bits(sum[0][i]), bits(a[i]) | 0x00400000u) << "a's NaN, quieted";
        } else if (std::isnan(b[i])) {
            EXPECT_EQ(bits(sum[0][i]), bits(b[i]) | 0x00400000u);
        } else {
            EXPECT_EQ(bits(sum[0][i]), bits(a[i] + b[i]));
        }
        const bool fits = a[i] > -2147483904.0f && a[i] < 2147483648.0f; // NaN: false
        EXPECT_EQ(whole[0][i], fits ? static_cast<std::int32_t>(a[i])
                                    : std::numeric_limits<std::int32_t>::min());
        for (int w = 1; w < (avx2 ? 3 : 2); ++w) {
            EXPECT_EQ(bits(same[w][i]), bits(same[0][i])) << "width " << w;
            EXPECT_EQ(bits(sum[w][i]), bits(sum[0][i])) << "width " << w;
            EXPECT_EQ(whole[w][i], whole[0][i]) << "width " << w;
        }
    }
}

// indexWithin and ShortPairTable at every width: positions with NaN, both
// infinities, both zeros, a denormal and values past either end truncate
// and clamp to [0, last] (a NaN's and an overflow's integer indefinite value
// to 0), and each lane reads entries k and k + 1 of tables of 2 to 40
// entries, each lane as Lanes1 gives it and Lanes1 as the definitions.
constexpr float kTablePositions[] = {0.0f,
                                     -0.0f,
                                     0.3f,
                                     1e-40f,
                                     -1e-40f,
                                     1.0f,
                                     6.99f,
                                     7.0f,
                                     7.5f,
                                     8.0f,
                                     15.2f,
                                     16.0f,
                                     23.9f,
                                     24.0f,
                                     31.999f,
                                     32.0f,
                                     33.7f,
                                     38.5f,
                                     -0.9f,
                                     -5.0f,
                                     1e10f,
                                     -1e10f,
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     39.0f,
                                     12.0f,
                                     4.4f,
                                     30.0f,
                                     2.0f,
                                     17.5f};
constexpr int kTablePositionCount = static_cast<int>(std::size(kTablePositions)); // 32

#define LANES_SHORT_TABLE_RUN(name, L, TARGET)                                                     \
    TARGET void name(const float* positions, const float* table, int count, std::int32_t* index,  \
                     float* at, float* next) {                                                     \
        const auto t = lanes::ShortPairTable<L>::of(table, count);                                 \
        for (int i = 0; i + L::kLanes <= kTablePositionCount; i += L::kLanes) {                    \
            const auto k = lanes::indexWithin(L::truncate(L::load(positions + i)), count - 2);     \
            lanes::storeWhole(index + i, k);                                                       \
            L::V a, n;                                                                             \
            t.pairs(k, a, n);                                                                      \
            L::store(at + i, a);                                                                   \
            L::store(next + i, n);                                                                 \
        }                                                                                          \
    }
LANES_SHORT_TABLE_RUN(shortTableLanes1, lanes::Lanes1, )
LANES_SHORT_TABLE_RUN(shortTableLanes4, lanes::Lanes4, )
LANES_SHORT_TABLE_RUN(shortTableLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_SHORT_TABLE_RUN

TEST(LanesTest, ShortTablesGiveEachLaneItsClampedEntryAndTheNext) {
    const auto widths = widthsOf(shortTableLanes1, shortTableLanes4, shortTableLanes8);
    // Read at run time: the compiler's own folding of a conversion that
    // overflows need not give the instruction's integer indefinite value.
    const std::vector<float> positions(std::begin(kTablePositions), std::end(kTablePositions));
    for (const int count : {2, 9, 17, 34, 40}) {
        SCOPED_TRACE(testing::Message() << count << " entries");
        // Distinct entries, one a NaN with a payload, the table's last one
        // a denormal; no entry past the table.
        auto table = std::make_unique<float[]>(count);
        for (int e = 0; e < count; ++e) {
            table[e] = 1000.0f + 1.5f * static_cast<float>(e);
        }
        table[count / 2] = std::bit_cast<float>(0x7FC01234u);
        table[count - 1] = 1e-40f;
        std::int32_t index[3][kTablePositionCount];
        float at[3][kTablePositionCount], next[3][kTablePositionCount];
        for (int w = 0; w < 3; ++w) {
            if (widths[w].available) {
                widths[w].run(positions.data(), table.get(), count, index[w], at[w], next[w]);
            }
        }
        auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
        for (int i = 0; i < kTablePositionCount; ++i) {
            const float p = kTablePositions[i];
            SCOPED_TRACE(testing::Message() << "position " << p);
            const bool fits = p > -2147483904.0f && p < 2147483648.0f; // NaN: false
            const int j = fits ? static_cast<int>(p) : std::numeric_limits<std::int32_t>::min();
            const int k = std::clamp(j, 0, count - 2);
            EXPECT_EQ(index[0][i], k);
            EXPECT_EQ(bits(at[0][i]), bits(table[k]));
            EXPECT_EQ(bits(next[0][i]), bits(table[k + 1]));
            for (int w = 1; w < 3; ++w) {
                if (!widths[w].available) {
                    continue;
                }
                EXPECT_EQ(index[w][i], index[0][i]) << widths[w].lanes << " lanes";
                EXPECT_EQ(bits(at[w][i]), bits(at[0][i])) << widths[w].lanes << " lanes";
                EXPECT_EQ(bits(next[w][i]), bits(next[0][i])) << widths[w].lanes << " lanes";
            }
        }
    }
}

// LaneOrderSums at every width: four series of 48 values, whose sums round
// differently in any other order (magnitudes from 1e-41 to 3e9 and both
// signs, so that a partial sum absorbs, cancels and regains small terms),
// and series that meet infinities of both signs, NaNs of both signs and a
// -0 start, give every sum as the plain loop adds it, sample after sample,
// bit for bit: where sum and value are both NaN the sum's NaN stays.
#define LANES_ORDER_SUMS_RUN(name, L, TARGET)                                                      \
    TARGET void name(const float* const* series, int count, float* sums) {                         \
        auto acc = lanes::LaneOrderSums<L>::of(sums);                                              \
        for (int i = 0; i + L::kLanes <= count; i += L::kLanes) {                                  \
            acc.add(L::load(series[0] + i), L::load(series[1] + i), L::load(series[2] + i),        \
                    L::load(series[3] + i));                                                       \
        }                                                                                          \
        acc.to(sums);                                                                              \
    }
LANES_ORDER_SUMS_RUN(orderSumsLanes1, lanes::Lanes1, )
LANES_ORDER_SUMS_RUN(orderSumsLanes4, lanes::Lanes4, )
LANES_ORDER_SUMS_RUN(orderSumsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_ORDER_SUMS_RUN

TEST(LanesTest, LaneOrderSumsAddEachSeriesInSampleOrder) {
    const auto widths = widthsOf(orderSumsLanes1, orderSumsLanes4, orderSumsLanes8);
    constexpr int kCount = 48;
    const float finite[] = {3e9f, -3e9f, 1.0f, 0.75f, -2.5f, 1e-40f, -1e-41f, 2.5e9f, 7.0f,
                            -0.0f, 1e-3f, 0.1f};
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int special; // 0 none, 1 infinities, 2 NaNs, 3 both
    };
    for (const Case c : {Case{"finite", 0}, Case{"infinities", 1}, Case{"NaNs", 2},
                         Case{"infinities and NaNs", 3}}) {
        SCOPED_TRACE(c.what);
        std::vector<float> data[4];
        for (int s = 0; s < 4; ++s) {
            data[s].resize(kCount);
            for (int i = 0; i < kCount; ++i) {
                data[s][i] = finite[(i * (s + 3) + s) % std::size(finite)];
            }
        }
        if (c.special & 1) {
            data[0][5] = inf;
            data[1][9] = -inf;
            data[2][3] = inf;
            data[2][30] = -inf; // inf − inf: NaN from there
        }
        if (c.special & 2) {
            data[1][2] = std::bit_cast<float>(0x7FC00001u);
            data[1][20] = std::bit_cast<float>(0xFFC00000u);
            data[3][17] = std::bit_cast<float>(0xFFC00000u);
            data[3][40] = std::bit_cast<float>(0x7FC00002u);
        }
        const float* series[4] = {data[0].data(), data[1].data(), data[2].data(),
                                  data[3].data()};
        const float start[4] = {-0.0f, 5.0f, -1e-41f, 0.0f};
        float want[4];
        for (int s = 0; s < 4; ++s) {
            want[s] = start[s];
            for (int i = 0; i < kCount; ++i) {
                const float x = series[s][i];
                // The plain sum, its own NaN kept when x is one too.
                want[s] = std::isnan(want[s]) && std::isnan(x) ? want[s] : want[s] + x;
            }
        }
        for (const auto& w : widths) {
            if (!w.available) {
                continue;
            }
            float sums[4] = {start[0], start[1], start[2], start[3]};
            w.run(series, kCount, sums);
            for (int s = 0; s < 4; ++s) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(sums[s]), std::bit_cast<std::uint32_t>(want[s]))
                    << w.lanes << " lanes, sum " << s << ": " << sums[s] << " for " << want[s];
            }
        }
    }
}

// The pairs of each group of four lanes, moved as bits: a NaN keeps its
// payload and sign, a denormal and a signed zero their bits.
#define LANES_TEST_PAIRS_OF(name, L, TARGET)                                                       \
    TARGET void name(const float* a, const float* b, int count, float* low, float* high) {         \
        for (int i = 0; i + L::kLanes <= count; i += L::kLanes) {                                  \
            L::store(low + i, lanes::lowPairsOf(L::load(a + i), L::load(b + i)));                  \
            L::store(high + i, lanes::highPairOf(L::load(a + i)));                                 \
        }                                                                                          \
    }

LANES_TEST_PAIRS_OF(pairsOfLanes1, lanes::Lanes1, )
LANES_TEST_PAIRS_OF(pairsOfLanes4, lanes::Lanes4, )
LANES_TEST_PAIRS_OF(pairsOfLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_PAIRS_OF

TEST(LanesTest, PairsOfEachGroupOfFourLanesMoveAsBits) {
    const auto widths = widthsOf(pairsOfLanes1, pairsOfLanes4, pairsOfLanes8);
    const auto& bits = kSignBitCases;
    constexpr int kCount = static_cast<int>(std::size(kSignBitCases));
    std::vector<float> a(kCount), b(kCount);
    for (int i = 0; i < kCount; ++i) {
        a[i] = std::bit_cast<float>(bits[i]);
        b[i] = std::bit_cast<float>(bits[(i + 5) % kCount] ^ 0x80000000u);
    }
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        std::vector<float> low(kCount, -7.0f), high(kCount, -7.0f);
        w.run(a.data(), b.data(), kCount, low.data(), high.data());
        for (int i = 0; i < kCount; ++i) {
            // One lane is the first of its group: a lone lane's own value.
            const int group = i & ~3, lane = w.lanes == 1 ? 0 : i & 3;
            const float expectLow = w.lanes == 1 ? a[i]
                                    : lane < 2   ? a[group + lane]
                                                 : b[group + lane - 2];
            const float expectHigh = w.lanes == 1 ? a[i] : a[group + 2 + (lane & 1)];
            EXPECT_EQ(std::bit_cast<std::uint32_t>(low[i]), std::bit_cast<std::uint32_t>(expectLow))
                << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(high[i]),
                      std::bit_cast<std::uint32_t>(expectHigh))
                << i;
        }
    }
}

// The highs engine's lane moves. The running maximum against its steps of
// one, two and four lanes taken on the plain lane's higherOf, every awkward
// value in every lane; the lanes of two vectors taken from each lane on,
// and packed pairs split in the width's own order, worked on lane by lane
// and joined: every pair back where it was, worked on as the plain lane
// works on it alone.
#define LANES_TEST_HIGHS_MOVES(name, L, TARGET)                                                    \
    TARGET void name(const float* in, float* running, float* following, const float* pairs,        \
                     float* joined) {                                                              \
        L::store(running, lanes::runningHigher(L::load(in)));                                      \
        const typename L::V a = L::load(in), b = L::load(in + 8);                                  \
        [&]<int... kFrom>(std::integer_sequence<int, kFrom...>) TARGET {                           \
            ((kFrom <= L::kLanes                                                                   \
                  ? L::store(following + 8 * kFrom,                                                \
                             lanes::following<(kFrom <= L::kLanes ? kFrom : 0)>(a, b))             \
                  : void()),                                                                       \
             ...);                                                                                 \
        }                                                                                          \
        (std::make_integer_sequence<int, 9>());                                                    \
        typename L::V first, second, low, high;                                                    \
        lanes::splitPairs(pairs, first, second);                                                   \
        lanes::joinPairs(L::mul(first, second), L::sub(second, first), low, high);                 \
        L::store(joined, low);                                                                     \
        L::store(joined + L::kLanes, high);                                                        \
    }
LANES_TEST_HIGHS_MOVES(highsMovesLanes1, lanes::Lanes1, )
LANES_TEST_HIGHS_MOVES(highsMovesLanes4, lanes::Lanes4, )
LANES_TEST_HIGHS_MOVES(highsMovesLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_HIGHS_MOVES

TEST(LanesTest, RunningMaximaFollowingLanesAndPairsInTheWidthsOrder) {
    const auto widths = widthsOf(highsMovesLanes1, highsMovesLanes4, highsMovesLanes8);
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        for (int start = 0; start < kValueCount; ++start) {
            float in[16], pairs[16];
            for (int j = 0; j < 16; ++j) {
                in[j] = kValues[(start + 5 * j) % kValueCount];
                pairs[j] = kValues[(start + 7 * j + 3) % kValueCount];
            }
            float running[8], following[72], joined[16];
            w.run(in, running, following, pairs, joined);
            float expected[8];
            std::copy(in, in + 8, expected);
            for (int s = 1; s < w.lanes; s *= 2) {
                float step[8];
                for (int j = 0; j < w.lanes; ++j) {
                    step[j] = j >= s ? lanes::Lanes1::higherOf(expected[j], expected[j - s])
                                     : expected[j];
                }
                std::copy(step, step + 8, expected);
            }
            for (int j = 0; j < w.lanes; ++j) {
                EXPECT_EQ(bits(running[j]), bits(expected[j])) << "running, lane " << j;
            }
            for (int from = 0; from <= w.lanes; ++from) {
                for (int j = 0; j < w.lanes; ++j) {
                    const float want =
                        j + from < w.lanes ? in[j + from] : in[8 + j + from - w.lanes];
                    EXPECT_EQ(bits(following[8 * from + j]), bits(want))
                        << "following from " << from << ", lane " << j;
                }
            }
            for (int k = 0; k < w.lanes; ++k) {
                const float re = pairs[2 * k], im = pairs[2 * k + 1];
                EXPECT_EQ(bits(joined[2 * k]), bits(re * im)) << "pair " << k;
                EXPECT_EQ(bits(joined[2 * k + 1]), bits(im - re)) << "pair " << k;
            }
        }
    }
}

// A band's pair of lanes taking the pair below it, and a division on the
// first lanes alone (the ten-band multiband's neighbours and its last,
// partly filled vector).
#define LANES_TEST_PAIRS_BELOW(name, L, TARGET)                                                    \
    TARGET void name(const float* in, const float* a, const float* b, int count, float* below,   \
                     float* quotient) {                                                            \
        L::store(below, L::previousPair(L::load(in)));                                             \
        switch (count) { /* the count a constant, as the callers' unrolled loops give it */        \
        case 1: L::store(quotient, L::divFirst(L::load(a), L::load(b), 1)); break;                 \
        case 2: L::store(quotient, L::divFirst(L::load(a), L::load(b), 2)); break;                 \
        case 4: L::store(quotient, L::divFirst(L::load(a), L::load(b), 4)); break;                 \
        case 6: L::store(quotient, L::divFirst(L::load(a), L::load(b), 6)); break;                 \
        default: L::store(quotient, L::divFirst(L::load(a), L::load(b), 8)); break;                \
        }                                                                                          \
    }

LANES_TEST_PAIRS_BELOW(pairsBelowLanes1, lanes::Lanes1, )
LANES_TEST_PAIRS_BELOW(pairsBelowLanes4, lanes::Lanes4, )
LANES_TEST_PAIRS_BELOW(pairsBelowLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_PAIRS_BELOW

TEST(LanesTest, PairsBelowMoveBitsAndFirstLaneDivisionsAreThePlainOnesThenZero) {
    const auto widths = widthsOf(pairsBelowLanes1, pairsBelowLanes4, pairsBelowLanes8);
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        for (int start = 0; start < kValueCount; ++start) {
            float in[8], a[8], b[8];
            for (int j = 0; j < 8; ++j) {
                in[j] = kValues[(start + j) % kValueCount];
                a[j] = kValues[(start + 2 * j) % kValueCount];
                b[j] = kValues[(start * 5 + j + 1) % kValueCount];
            }
            for (const int count : {1, 2, 4, 6, 8}) {
                SCOPED_TRACE(count);
                float below[8], quotient[8];
                w.run(in, a, b, count, below, quotient);
                for (int j = 0; j < w.lanes; ++j) {
                    EXPECT_EQ(bits(below[j]), bits(in[j < 2 ? j : j - 2])) << j;
                    const float expected = j < count ? a[j] / b[j] : 0.0f;
                    EXPECT_EQ(bits(quotient[j]), bits(expected)) << j;
                }
            }
        }
    }
}

// QuadSums at every width: 52 values whose partial sums round differently
// in any other order (magnitudes from 1e-41 to 3e9, both signs), and values
// with infinities of both signs, NaNs of both signs and payloads, and
// partials starting at −0, a denormal and a NaN, give each partial i mod 4
// the sum the plain loop adds, value after value, bit for bit: where the
// partial and the value are both NaN the partial's NaN stays.
#define LANES_QUAD_SUMS_RUN(name, L, TARGET)                                                       \
    TARGET void name(const float* x, int count, float* four) {                                     \
        auto acc = lanes::QuadSums<L>::of(four);                                                   \
        for (int i = 0; i + L::kLanes <= count; i += L::kLanes) {                                  \
            acc.add(i, L::load(x + i));                                                            \
        }                                                                                          \
        acc.to(four);                                                                              \
    }
LANES_QUAD_SUMS_RUN(quadSumsLanes1, lanes::Lanes1, )
LANES_QUAD_SUMS_RUN(quadSumsLanes4, lanes::Lanes4, )
LANES_QUAD_SUMS_RUN(quadSumsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_QUAD_SUMS_RUN

TEST(LanesTest, QuadSumsAddEachPartialInPositionOrder) {
    const auto widths = widthsOf(quadSumsLanes1, quadSumsLanes4, quadSumsLanes8);
    constexpr int kCount = 56; // the eight lanes leave a four-lane rest to the plain form's
    const float finite[] = {3e9f,   -3e9f, 1.0f,  0.75f, -2.5f, 1e-40f, -1e-41f,
                            2.5e9f, 7.0f,  -0.0f, 1e-3f, 0.1f,  -7e8f};
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int special; // 1 infinities, 2 NaNs, 4 a NaN partial at the start
    };
    for (const Case c : {Case{"finite", 0}, Case{"infinities", 1}, Case{"NaNs", 2},
                         Case{"infinities and NaNs", 3}, Case{"a NaN partial", 6}}) {
        SCOPED_TRACE(c.what);
        std::vector<float> x(kCount);
        for (int i = 0; i < kCount; ++i) {
            x[i] = finite[(i * 5 + i / 4) % std::size(finite)];
        }
        if (c.special & 1) {
            x[4] = inf;
            x[9] = -inf;
            x[6] = inf;
            x[30] = -inf; // inf − inf in partial 2: NaN from there
        }
        if (c.special & 2) {
            x[1] = std::bit_cast<float>(0x7FC00001u);
            x[21] = std::bit_cast<float>(0xFFC00000u);
            x[19] = -nan;
            x[43] = std::bit_cast<float>(0x7FC00002u);
        }
        const float start[4] = {-0.0f, 1e-41f,
                                (c.special & 4) ? std::bit_cast<float>(0xFFC00003u) : 5.0f, 0.0f};
        for (int count : {kCount, 48, 8, 4, 0}) {
            float want[4] = {start[0], start[1], start[2], start[3]};
            for (int i = 0; i < count; ++i) {
                float& p = want[i & 3];
                p = std::isnan(p) && std::isnan(x[i]) ? p : p + x[i];
            }
            for (const auto& w : widths) {
                if (!w.available) {
                    continue;
                }
                float four[4] = {start[0], start[1], start[2], start[3]};
                // The lanes take whole vectors; the plain form the rest, as a loop does.
                const int done = (count / w.lanes) * w.lanes;
                w.run(x.data(), done, four);
                widths[0].run(x.data() + done, count - done, four);
                for (int j = 0; j < 4; ++j) {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(four[j]),
                              std::bit_cast<std::uint32_t>(want[j]))
                        << w.lanes << " lanes, " << count << " values, partial " << j << ": "
                        << four[j] << " for " << want[j];
                }
            }
        }
    }
}

// Pairs of lanes as interleaved stereo frames: a (left, right) pair loaded
// into every frame of a vector, and a vector's last frame spread over all
// of its frames (for the one lane, the lane itself). Output vector k takes
// the pair at 2 × (k mod count / 2) and the frame ending at (k + 1) × kLanes.
#define LANES_TEST_FRAME_PAIRS(name, L, TARGET)                                                    \
    TARGET void name(const float* a, int count, float* out) {                                      \
        for (int i = 0; i + L::kLanes <= count; i += L::kLanes) {                                  \
            L::store(out + 2 * i, L::loadPairs(a + 2 * (i / L::kLanes % (count / 2))));             \
            L::store(out + 2 * i + L::kLanes, L::spreadLastPair(L::load(a + i)));                  \
        }                                                                                          \
    }

LANES_TEST_FRAME_PAIRS(framePairsLanes1, lanes::Lanes1, )
LANES_TEST_FRAME_PAIRS(framePairsLanes4, lanes::Lanes4, )
LANES_TEST_FRAME_PAIRS(framePairsLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_FRAME_PAIRS

TEST(LanesTest, FramePairsLoadIntoEveryFrameAndTheLastFrameSpreads) {
    const auto widths = widthsOf(framePairsLanes1, framePairsLanes4, framePairsLanes8);
    // The table and four more (NaNs of both signs, a negative zero and a
    // denormal among them), a whole number of eight-lane vectors.
    std::vector<float> a(kValues, kValues + kValueCount);
    for (float v : {-std::numeric_limits<float>::quiet_NaN(), -0.0f, 2.0f, -1e-40f}) {
        a.push_back(v);
    }
    const int count = static_cast<int>(a.size());
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        std::vector<float> out(2 * count, -7.0f);
        w.run(a.data(), count, out.data());
        for (int i = 0; i < count; i += w.lanes) {
            const int k = i / w.lanes;
            for (int j = 0; j < w.lanes; ++j) {
                const float pair = a[2 * (k % (count / 2)) + j % 2];
                const float last = w.lanes == 1 ? a[i] : a[i + w.lanes - 2 + j % 2];
                EXPECT_EQ(std::bit_cast<std::uint32_t>(out[2 * i + j]), std::bit_cast<std::uint32_t>(pair))
                    << "pair load, vector " << k << " lane " << j;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(out[2 * i + w.lanes + j]),
                          std::bit_cast<std::uint32_t>(last))
                    << "last frame, vector " << k << " lane " << j;
            }
        }
    }
}

// The double lanes at every width: floats widened exactly, the arithmetic,
// compares, bit operations and selection of doubles, products and quotients
// rounded back to float (ties to even among them, overflow to infinity,
// results below the floats' range) and truncated to whole numbers (the
// integer indefinite value past the 32-bit range), over every pair of a
// table with both signs of zero and NaN (two payloads), infinities,
// denormals and 1 + 2^-12 (whose square lies halfway between two floats):
// Doubles1 as the scalar double code, each width as Doubles1.
constexpr float kDoubleValues[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -2.5f,
                                   1e-40f,
                                   -1e-41f,
                                   0x1.001p0f,
                                   3e9f,
                                   -3e9f,
                                   1e38f,
                                   0.75f,
                                   1.5707964f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::bit_cast<float>(0x7FC00001u),
                                   std::bit_cast<float>(0xFFC00000u)};
constexpr int kDoubleCount = static_cast<int>(std::size(kDoubleValues));
constexpr int kDoublePairs = kDoubleCount * kDoubleCount; // a multiple of eight
enum DoubleOp {
    kDWiden,
    kDAdd,
    kDSub,
    kDMul,
    kDDiv,
    kDAtLeast,
    kDBoth,
    kDEither,
    kDExclusive,
    kDSelect,
    kDoubleOps
};
const char* const kDoubleOpNames[kDoubleOps] = {"widen",   "add",  "sub",    "mul",       "div",
                                                "atLeast", "both", "either", "exclusive", "select"};

#define LANES_DOUBLES_RUN(name, L, TARGET)                                                         \
    TARGET void name(const float* a, const float* b, double* out, float* narrowed,                 \
                     std::int32_t* whole) {                                                        \
        using D = lanes::DoublesOf<L>;                                                             \
        for (int i = 0; i + L::kLanes <= kDoublePairs; i += L::kLanes) {                           \
            const D::V x = D::widen(L::load(a + i)), y = D::widen(L::load(b + i));                 \
            const D::V r[kDoubleOps] = {x,                                                         \
                                        D::add(x, y),                                              \
                                        D::sub(x, y),                                              \
                                        D::mul(x, y),                                              \
                                        D::div(x, y),                                              \
                                        D::atLeast(x, y),                                          \
                                        D::both(x, y),                                             \
                                        D::either(x, y),                                           \
                                        D::exclusive(x, y),                                        \
                                        D::select(D::atLeast(x, y), x, D::all(-7.0))};             \
            for (int op = 0; op < kDoubleOps; ++op) {                                              \
                D::store(out + op * kDoublePairs + i, r[op]);                                      \
            }                                                                                      \
            L::store(narrowed + i, D::narrow(D::mul(x, y)));                                       \
            L::store(narrowed + kDoublePairs + i, D::narrow(D::div(x, y)));                        \
            lanes::storeWhole(whole + i, D::truncate(D::mul(x, y)));                               \
        }                                                                                          \
    }
LANES_DOUBLES_RUN(doublesLanes1, lanes::Lanes1, )
LANES_DOUBLES_RUN(doublesLanes4, lanes::Lanes4, )
LANES_DOUBLES_RUN(doublesLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_DOUBLES_RUN

TEST(LanesTest, DoubleLanesWidenComputeAndNarrowAsTheScalarDoubles) {
    auto [a, b] = everyPair(kDoubleValues);
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    // Arithmetic with a NaN operand may keep either operand's NaN.
    auto same = [&](double x, double y) {
        return bits(x) == bits(y) || (std::isnan(x) && std::isnan(y));
    };
    const auto widths = widthsOf(doublesLanes1, doublesLanes4, doublesLanes8);
    std::vector<double> out[3];
    std::vector<float> narrowed[3];
    std::vector<std::int32_t> whole[3];
    for (int w = 0; w < 3; ++w) {
        out[w].assign(kDoubleOps * kDoublePairs, 0.0);
        narrowed[w].assign(2 * kDoublePairs, 0.0f);
        whole[w].assign(kDoublePairs, 0);
        if (widths[w].available) {
            widths[w].run(a.data(), b.data(), out[w].data(), narrowed[w].data(), whole[w].data());
        }
    }
    const auto at = [&](int w, int op, int i) { return out[w][op * kDoublePairs + i]; };
    for (int i = 0; i < kDoublePairs; ++i) {
        SCOPED_TRACE(testing::Message() << a[i] << " and " << b[i]);
        const double x = a[i], y = b[i];
        // Doubles1 against the scalar definitions.
        EXPECT_EQ(bits(at(0, kDWiden, i)), bits(x));
        EXPECT_TRUE(same(at(0, kDAdd, i), x + y));
        EXPECT_TRUE(same(at(0, kDSub, i), x - y));
        EXPECT_TRUE(same(at(0, kDMul, i), x * y));
        EXPECT_TRUE(same(at(0, kDDiv, i), x / y));
        EXPECT_EQ(bits(at(0, kDAtLeast, i)), x >= y ? ~0ull : 0ull);
        EXPECT_EQ(bits(at(0, kDBoth, i)), bits(x) & bits(y));
        EXPECT_EQ(bits(at(0, kDEither, i)), bits(x) | bits(y));
        EXPECT_EQ(bits(at(0, kDExclusive, i)), bits(x) ^ bits(y));
        EXPECT_EQ(bits(at(0, kDSelect, i)), bits(x >= y ? x : -7.0));
        EXPECT_TRUE(sameFloat(narrowed[0][i], static_cast<float>(x * y)));
        EXPECT_TRUE(sameFloat(narrowed[0][kDoublePairs + i], static_cast<float>(x / y)));
        const double p = x * y;
        const bool fits = p > -2147483649.0 && p < 2147483648.0; // NaN: false
        EXPECT_EQ(whole[0][i],
                  fits ? static_cast<std::int32_t>(p) : std::numeric_limits<std::int32_t>::min());
        for (int w = 1; w < 3; ++w) {
            if (!widths[w].available) {
                continue;
            }
            for (int op = 0; op < kDoubleOps; ++op) {
                const bool arithmetic = op >= kDAdd && op <= kDDiv;
                EXPECT_TRUE(arithmetic ? same(at(w, op, i), at(0, op, i))
                                       : bits(at(w, op, i)) == bits(at(0, op, i)))
                    << widths[w].lanes << " lanes, " << kDoubleOpNames[op];
            }
            for (int k : {i, kDoublePairs + i}) {
                EXPECT_TRUE(sameFloat(narrowed[w][k], narrowed[0][k])) << widths[w].lanes << " lanes";
            }
            EXPECT_EQ(whole[w][i], whole[0][i]) << widths[w].lanes << " lanes";
        }
    }
    // The tie: (1 + 2^-12)² = 1 + 2^-11 + 2^-24 rounds to even, 1 + 2^-11.
    EXPECT_EQ(narrowed[0][6 * kDoubleCount + 6], 0x1.002p0f);
}

} // namespace

// chainedAddInOrder gives the bits of addInOrder over every pair of the bit
// table (a's NaN where both are NaN, both zeros, infinities, denormals), in a
// chain too, where each sum is the next one's first operand.
TEST(LanesTest, ChainedOrderedSumsMatchTheOrderedSums) {
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (float a : kBitValues) {
        for (float b : kBitValues) {
            EXPECT_EQ(bits(lanes::chainedAddInOrder(a, b)), bits(lanes::addInOrder(a, b)))
                << std::hex << bits(a) << " and " << bits(b);
        }
    }
    float chained = 0.0f, ordered = 0.0f;
    for (int i = 0; i < 4 * kBitCount; ++i) {
        const float v = kBitValues[(7 * i) % kBitCount];
        chained = lanes::chainedAddInOrder(chained, v);
        ordered = lanes::addInOrder(ordered, v);
        ASSERT_EQ(bits(chained), bits(ordered)) << "step " << i;
    }
}


// suffixHighest at every width: lane j the highest of lanes j and up, over
// windows of a table without NaN (both zeros, infinities, a denormal,
// negatives, the largest float) in every lane; a zero's sign is left open.
#define LANES_TEST_SUFFIX(name, L, TARGET)                                                         \
    TARGET void name(const float* in, float* out) {                                                \
        L::store(out, lanes::suffixHighest(L::load(in)));                                          \
    }

LANES_TEST_SUFFIX(suffixLanes1, lanes::Lanes1, )
LANES_TEST_SUFFIX(suffixLanes4, lanes::Lanes4, )
LANES_TEST_SUFFIX(suffixLanes8, lanes::Lanes8, LUMIVOX_AVX2)
#undef LANES_TEST_SUFFIX

TEST(LanesTest, SuffixHighestTakesTheHighestLaneFromEachLaneUp) {
    constexpr float kNoNaN[] = {0.0f,
                                -0.0f,
                                1.0f,
                                -1.0f,
                                0.5f,
                                3.0f,
                                -2.5f,
                                1e-40f,
                                std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                7.0f};
    constexpr int kCount = static_cast<int>(std::size(kNoNaN));
    const auto widths = widthsOf(suffixLanes1, suffixLanes4, suffixLanes8);
    for (const auto& w : widths) {
        if (!w.available) {
            continue;
        }
        SCOPED_TRACE(std::to_string(w.lanes) + " lanes");
        for (int start = 0; start < kCount; ++start) {
            for (int step : {1, 5, 7}) {
                float in[8], out[8];
                for (int j = 0; j < 8; ++j) {
                    in[j] = kNoNaN[(start + step * j) % kCount];
                }
                w.run(in, out);
                for (int j = 0; j < w.lanes; ++j) {
                    const float highest = *std::max_element(in + j, in + w.lanes);
                    EXPECT_EQ(out[j], highest)
                        << "start " << start << " step " << step << " lane " << j;
                    if (highest != 0.0f) {
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[j]),
                                  std::bit_cast<std::uint32_t>(highest));
                    }
                }
            }
        }
    }
}

