// The codec windows: the invariants of every frame geometry, the reference
// values of the geometries the resampler uses and of the extremes, and the
// seven routines (edges only, aliasing planes, the start clamp).
#include "codec/CodecWindow.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using codec::CodecPlaneBlock;
using codec::CodecWindow;
using codec::raisedCosinePower;

/// Distance in units in the last place between two finite floats.
std::int64_t ulps(float a, float b) {
    auto key = [](float f) {
        // A negative float is sign and magnitude, so its bits are mapped to INT32_MIN - i. That
        // puts floats in numeric order as integers: -0.0 and +0.0 both get key 0, and the smallest
        // negative denormal gets -1.
        const std::int32_t i = std::bit_cast<std::int32_t>(f);
        return i < 0 ? static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()) - i
                     : static_cast<std::int64_t>(i);
    };
    // The keys are 64 bits wide, so the difference of two keys of opposite sign cannot overflow.
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// The expected decimal is first rounded to a float, so its double digits cost no tolerance of
// their own. The macro ends in an open stream, which lets a caller append text such as the value
// of R. The actual argument appears more than once and must have no side effects.
#define EXPECT_WITHIN_ULP(actual, expected)                                                        \
    EXPECT_LE(ulps((actual), static_cast<float>(expected)), 1)                                     \
        << #actual << " = " << std::hexfloat << (actual) << std::defaultfloat << " (" << (actual)  \
        << "), expected " << (expected)

float divisor(int r) {
    return raisedCosinePower(r / 2 - 1, 2 * r, 1.71f) + raisedCosinePower(r / 2, 2 * r, 1.71f);
}

// ---- Invariants over every geometry ----

template <int R, int N> struct Size {
    // GoogleTest's typed suites are parameterised by types, so the edge length R and the frame
    // length N travel as constants of an empty struct.
    static constexpr int kR = R;
    static constexpr int kN = N;
};

template <class S> class CodecWindowSizes : public ::testing::Test {};

// Frames of 256 to 1,024 samples, then of 1,024 to 32,768: 59 geometries.
using AllSizes = ::testing::Types<
    Size<16, 256>, Size<24, 256>, Size<32, 256>, Size<48, 256>, Size<64, 256>, Size<80, 256>,
    Size<96, 256>, Size<112, 256>, Size<128, 256>, Size<48, 512>, Size<64, 512>, Size<96, 512>,
    Size<128, 512>, Size<192, 512>, Size<256, 512>, Size<64, 1024>, Size<96, 1024>, Size<128, 1024>,
    Size<192, 1024>, Size<224, 1024>, Size<256, 1024>, Size<320, 1024>, Size<384, 1024>,
    Size<448, 1024>, Size<512, 1024>, Size<112, 2048>, Size<128, 2048>, Size<192, 2048>,
    Size<224, 2048>, Size<256, 2048>, Size<384, 2048>, Size<512, 2048>, Size<768, 2048>,
    Size<1024, 2048>, Size<588, 2352>, Size<256, 4096>, Size<384, 4096>, Size<512, 4096>,
    Size<1024, 4096>, Size<1536, 4096>, Size<2048, 4096>, Size<256, 8192>, Size<384, 8192>,
    Size<448, 8192>, Size<512, 8192>, Size<768, 8192>, Size<896, 8192>, Size<1024, 8192>,
    Size<1536, 8192>, Size<2048, 8192>, Size<4096, 8192>, Size<1024, 16384>, Size<1536, 16384>,
    Size<2048, 16384>, Size<4096, 16384>, Size<1024, 32768>, Size<2048, 32768>, Size<4096, 32768>,
    Size<16384, 32768>>;
TYPED_TEST_SUITE(CodecWindowSizes, AllSizes);

// Deviations are counted in the loops and checked once after them, so a broken table gives one
// failure with a count per geometry and not one line per sample.
TYPED_TEST(CodecWindowSizes, TablesKeepTheirInvariants) {
    constexpr int R = TypeParam::kR;
    constexpr int N = TypeParam::kN;
    using Window = CodecWindow<R, N>;
    auto w = std::make_unique<Window>();
    // W holds up to 32,768 floats, 128 KiB, so it is kept on the heap.
    std::vector<float> W(N);
    Window::productWindow(W.data());

    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w->analysis) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w->inverseAnalysisSquare) % 64, 0u);

    // Exactly 1 between the edges, in every table and in W.
    int notOne = 0;
    // When R is half of N, as in Size<128, 256>, this range is empty and the check passes without
    // looking at a sample.
    for (int i = R; i < N - R; ++i)
        notOne += w->analysis[i] != 1.0f || w->synthesis[i] != 1.0f ||
                  w->inverseProduct[i] != 1.0f || w->inverseAnalysisSquare[i] != 1.0f ||
                  W[i] != 1.0f;
    EXPECT_EQ(notOne, 0);

    int pairsNotOne = 0, productPairsOff = 0, notMonotone = 0, notMirrored = 0, outOfRange = 0;
    // j runs over the rising edge and N - R + j over the falling one. For R = 128 and N = 512 the
    // pair of sample 0 is sample 384, the sample it overlaps when frames advance by N - R.
    for (int j = 0; j < R; ++j) {
        // Complementary at the hop, exactly in single precision.
        pairsNotOne += W[j] + W[j + N - R] != 1.0f;
        // Here W is rebuilt from the two stored tables, which were rounded separately. The sum
        // therefore gets a tolerance of 2e-7, less than two float steps at 1, where W itself has
        // to add up exactly.
        const float stored =
            w->analysis[j] * w->synthesis[j] + w->analysis[N - R + j] * w->synthesis[N - R + j];
        productPairsOff += std::fabs(stored - 1.0f) > 2e-7f;
        // Sample 0 has no predecessor within its edge. Equal neighbours pass, because close to 0
        // slope adjacent entries may round to the same float.
        if (j > 0)
            notMonotone += W[j] < W[j - 1] || W[N - R + j] > W[N - R + j - 1];
        // Exact symmetry is asked of the analysis table alone. W is not an exact mirror, as the
        // values for R = 16 further down show.
        notMirrored += w->analysis[j] != w->analysis[N - 1 - j];
        // (0, 1]: for R = 16,384 the last edge entries round to 1.
        outOfRange += !(w->analysis[j] > 0.0f && w->analysis[j] <= 1.0f) ||
                      (R <= 4096 && w->analysis[j] == 1.0f);
    }
    EXPECT_EQ(pairsNotOne, 0);
    EXPECT_EQ(productPairsOff, 0);
    EXPECT_EQ(notMonotone, 0);
    EXPECT_EQ(notMirrored, 0);
    EXPECT_EQ(outOfRange, 0);

    // The two halves of the rising edge meet at its centre.
    EXPECT_LT(W[R / 2 - 1], 0.5f);
    EXPECT_GT(W[R / 2], 0.5f);
    // The two central values are complementary by calculation rather than by construction, so a
    // few steps of rounding are allowed. For R = 128 they are 0.48950881 and 0.51049125.
    EXPECT_LE(ulps(W[R / 2 - 1] + W[R / 2], 1.0f), 3);

    int notFinite = 0, overCap = 0, squareBelowOne = 0;
    for (int i = 0; i < N; ++i) {
        notFinite += !std::isfinite(w->synthesis[i]) || !std::isfinite(w->inverseProduct[i]) ||
                     !std::isfinite(w->inverseAnalysisSquare[i]);
        // The inverses are capped because their divisors are floored at 1e-5, and 1 / 1e-5 is
        // 100,000. Without the floor the outermost entries would be in the millions or more.
        overCap += w->inverseProduct[i] > 100000.0f || w->inverseAnalysisSquare[i] > 100000.0f;
        // The analysis window does not exceed 1, so the inverse of its square cannot fall below 1.
        squareBelowOne += w->inverseAnalysisSquare[i] < 1.0f;
    }
    EXPECT_EQ(notFinite, 0);
    EXPECT_EQ(overCap, 0);
    EXPECT_EQ(squareBelowOne, 0);

    // The sums come out near N - R and N - 5R/4.
    EXPECT_NEAR(w->analysisSum, N - R, 1e-5 * N);
    // A raised-cosine edge averages 1/2, and its square 3/8. The N - 2R ones plus two edges give N
    // - R for the sum and N - 2R + 0.75R = N - 1.25R for the squares, so 384 and 352 for R = 128
    // and N = 512.
    EXPECT_NEAR(w->analysisSquareSum, N - 1.25 * R, 1e-5 * N);
}

// ---- Reference values ----

TEST(CodecWindowValues, ResamplerOutputWindow) {
    using Window = CodecWindow<128, 512>;
    auto w = std::make_unique<Window>();
    float W[512];
    Window::productWindow(W);
    EXPECT_WITHIN_ULP(divisor(128), 0.61137605);
    EXPECT_WITHIN_ULP(w->analysis[0], 3.7649079e-5);
    EXPECT_WITHIN_ULP(w->analysis[511], 3.7649079e-5);
    EXPECT_WITHIN_ULP(W[0], 4.4469150e-8);
    // Analysis times synthesis gives W: 3.7649079e-5 × 0.0011811485 is about 4.4469e-8, the value
    // of W[0] above.
    EXPECT_WITHIN_ULP(w->synthesis[0], 0.0011811485);
    EXPECT_WITHIN_ULP(w->analysis[63], 0.49386424);
    EXPECT_WITHIN_ULP(w->analysis[64], 0.50613576);
    EXPECT_WITHIN_ULP(W[63], 0.48950881);
    EXPECT_WITHIN_ULP(W[64], 0.51049125);
    EXPECT_EQ(w->analysisSum, 384.0f);
    EXPECT_WITHIN_ULP(w->analysisSquareSum, 351.99997);

    // The floor decides exactly these positions.
    const float cap = 1.0f / 1e-5f;
    for (int i = 0; i < 512; ++i) {
        // W[1] is about 1.9e-6 and lies under the floor of 1e-5, while W[2] is about 1.09e-5 and
        // lies just above it.
        const bool productFloored = i <= 1 || i >= 510;
        // The analysis value at 4 is about 0.00305, whose square of 9.3e-6 is floored. At 5 the
        // square is about 2.1e-5 and is inverted as it is.
        const bool squareFloored = i <= 4 || i >= 507;
        EXPECT_EQ(w->inverseProduct[i] == cap, productFloored) << i;
        EXPECT_EQ(w->inverseAnalysisSquare[i] == cap, squareFloored) << i;
    }
    EXPECT_WITHIN_ULP(w->inverseProduct[0], 100000.0);
}

TEST(CodecWindowValues, ResamplerInputWindowAndOtherSizes) {
    using Input = CodecWindow<588, 2352>;
    auto w = std::make_unique<Input>();
    std::vector<float> W(2352);
    Input::productWindow(W.data());
    EXPECT_WITHIN_ULP(W[292], 0.49316522);
    EXPECT_WITHIN_ULP(W[293], 0.49771595);
    EXPECT_WITHIN_ULP(W[2350], 1.0368447e-8);
    EXPECT_WITHIN_ULP(W[2351], 2.4284857e-10);
    EXPECT_NEAR(w->analysisSum, 1764.0f, 0.01f);
    EXPECT_NEAR(w->analysisSquareSum, 1617.0f, 0.01f);
    // The edges the resampler's analysis relies on.
    for (int n : {0, 100, 293, 587})
        EXPECT_NEAR(w->analysis[n], (1.0 - std::cos(M_PI * (n + 0.5) / 588)) / 2, 1e-7) << n;

    // The last quarter comes from its own argument, not from a mirror.
    using Small = CodecWindow<16, 256>;
    float small[256];
    Small::productWindow(small);
    EXPECT_WITHIN_ULP(divisor(16), 0.61488652);
    // The two ends differ by roughly 300 float steps, so a last quarter copied from the first
    // would fail the one-step tolerance.
    EXPECT_WITHIN_ULP(small[0], 5.4165972e-5);
    EXPECT_WITHIN_ULP(small[255], 5.4164830e-5);

    auto half = std::make_unique<CodecWindow<512, 1024>>();
    EXPECT_WITHIN_ULP(half->analysis[0], 2.3530952e-6);
    auto largest = std::make_unique<CodecWindow<16384, 32768>>();
    EXPECT_WITHIN_ULP(largest->analysis[0], 2.2979463e-9);
    EXPECT_WITHIN_ULP(largest->analysis[32767], 2.2979463e-9);
    std::vector<float> WL(32768);
    CodecWindow<16384, 32768>::productWindow(WL.data());
    // This is 1e-13 / 0.61132014 = 1.6358041e-13: the power has hit its lower bound and is then
    // divided by the divisor for R = 16,384. The analysis value at the same place is 2.2979463e-9
    // and has not collapsed in this way.
    EXPECT_WITHIN_ULP(WL[0], 1.6358041e-13);
    EXPECT_WITHIN_ULP(WL[32767], 1.6358041e-13);

    // The divisor follows the single-precision rule (192: not 0.611345).
    const struct {
        int r;
        double c;
    } divisors[] = {{112, 0.6113932},  {192, 0.61134505}, {256, 0.6113341},   {448, 0.61132479},
                    {512, 0.61132365}, {588, 0.61132276}, {16384, 0.61132014}};
    for (const auto& d : divisors)
        EXPECT_WITHIN_ULP(divisor(d.r), d.c) << "R = " << d.r;

    // The single-precision cosine of the first argument rounds to 1.
    EXPECT_EQ(raisedCosinePower(0, 65536, 1.71f), 1e-13f);
}

// ---- Routines ----

std::vector<float> ramp(int n, float first = 0.25f) {
    // Neighbouring samples differ, so a routine that reads or writes the wrong position gives a
    // wrong value.
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + 0.001f * i;
    return v;
}

TEST(CodecWindowRoutines, OnlyTheEdgesAreTouched) {
    using Window = CodecWindow<64, 256>;
    auto w = std::make_unique<Window>();
    std::vector<float> frame = ramp(256);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The special values sit on the first middle sample, inside the middle, and on the last one
    // before the falling edge at 192, so an edge loop that runs one sample too far is caught.
    frame[64] = nan;
    frame[100] = inf;
    frame[191] = -inf;
    const std::vector<float> before = frame;
    w->applyAnalysisWindow(frame.data());
    for (int i = 0; i < 256; ++i) {
        // Middle samples are compared by their bytes because NaN is unequal to itself and
        // EXPECT_EQ would fail on an untouched one.
        const bool edge = i < 64 || i >= 192;
        if (edge)
            EXPECT_EQ(frame[i], before[i] * w->analysis[i]) << i;
        else
            EXPECT_EQ(std::memcmp(&frame[i], &before[i], sizeof(float)), 0) << i;
    }

    // A caller's table is read at its edges only: NaN and 0 in its middle change nothing.
    std::vector<float> table(256, nan);
    // Even middle entries become 0 and odd ones stay NaN, so multiplying by any of them would
    // change the sample's bytes.
    for (int i = 64; i < 192; i += 2)
        table[i] = 0.0f;
    for (int i = 0; i < 64; ++i)
        table[i] = table[255 - i] = 0.5f;
    std::vector<float> other = before;
    Window::applyWindow(other.data(), table.data());
    for (int i = 64; i < 192; ++i)
        EXPECT_EQ(std::memcmp(&other[i], &before[i], sizeof(float)), 0) << i;
    EXPECT_EQ(other[0], before[0] * 0.5f);
    EXPECT_EQ(other[255], before[255] * 0.5f);

    // A NaN edge sample stays NaN, an infinite one keeps its sign.
    std::vector<float> edges = ramp(256);
    // The synthesis factors are positive and finite, so a product with an infinite sample keeps
    // the sign and does not turn into NaN.
    edges[0] = nan;
    edges[255] = -inf;
    w->applySynthesisWindow(edges.data());
    EXPECT_TRUE(std::isnan(edges[0]));
    EXPECT_EQ(edges[255], -inf);
}

TEST(CodecWindowRoutines, HalfFrameEdgesCoverEveryFrameSample) {
    for (int round = 0; round < 2; ++round) {
        auto w256 = std::make_unique<CodecWindow<128, 256>>();
        std::vector<float> frame(256, 2.0f);
        w256->applyAnalysisWindow(frame.data());
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(frame[i], 2.0f * w256->analysis[i]) << i;
    }
    auto w = std::make_unique<CodecWindow<1024, 2048>>();
    std::vector<float> frame(2048, 1.0f);
    w->applyAnalysisWindow(frame.data());
    // With R = N/2 the falling edge starts right at 1,024. Its first factor is about 6e-7 below 1,
    // so a sample left out as middle would still read exactly 1.
    EXPECT_EQ(frame[1024], w->analysis[1024]);
    EXPECT_LT(frame[1024], 1.0f);
}

TEST(CodecWindowRoutines, OwnTablesEqualTheCallersTableForm) {
    using Window = CodecWindow<48, 512>;
    auto w = std::make_unique<Window>();
    const std::vector<float> input = ramp(512, -0.3f);
    // The routines work in place, so each of the four calls gets its own copy of the input.
    std::vector<float> a = input, b = input, c = input, d = input;
    w->applyAnalysisWindow(a.data());
    Window::applyWindow(b.data(), w->analysis);
    w->applySynthesisWindow(c.data());
    Window::applyWindow(d.data(), w->synthesis);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 512 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(c.data(), d.data(), 512 * sizeof(float)), 0);
}

struct PlaneFixture {
    std::unique_ptr<CodecPlaneBlock> block = std::make_unique<CodecPlaneBlock>();
    PlaneFixture() {
        // Each plane has its own value range, 1 to 1.1 for plane 0 and 1.5 to 1.6 for plane 1. The
        // modulo keeps the ramp below the 0.5 step between planes, so a mix-up of planes cannot go
        // unnoticed.
        for (std::size_t p = 0; p < CodecPlaneBlock::kPlanes; ++p)
            for (std::size_t i = 0; i < CodecPlaneBlock::kPlaneLength; ++i)
                block->planes[p][i] = 1.0f + 0.5f * p + 1e-4f * (i % 1000);
    }
};

TEST(CodecWindowRoutines, PlanesAreFiveSingleFrames) {
    using Window = CodecWindow<80, 256>;
    auto w = std::make_unique<Window>();
    PlaneFixture f;
    auto before = std::make_unique<CodecPlaneBlock>(*f.block);
    w->applyAnalysisWindowPlanes(*f.block);
    for (std::size_t p = 0; p < CodecPlaneBlock::kPlanes; ++p) {
        std::vector<float> single(before->planes[p], before->planes[p] + 256);
        w->applyAnalysisWindow(single.data());
        EXPECT_EQ(std::memcmp(single.data(), f.block->planes[p], 256 * sizeof(float)), 0) << p;
        // The middle runs from 80 to 175, which is 256 - 2 × 80 = 96 samples.
        EXPECT_EQ(std::memcmp(&f.block->planes[p][80], &before->planes[p][80], 96 * sizeof(float)),
                  0);
        // A plane is longer than this frame, and what follows the frame must keep its bytes.
        EXPECT_EQ(std::memcmp(&f.block->planes[p][256], &before->planes[p][256],
                              (CodecPlaneBlock::kPlaneLength - 256) * sizeof(float)),
                  0)
            << p;
    }
    // The synthesis form likewise.
    PlaneFixture g;
    auto gBefore = std::make_unique<CodecPlaneBlock>(*g.block);
    w->applySynthesisWindowPlanes(*g.block);
    std::vector<float> single(gBefore->planes[4], gBefore->planes[4] + 256);
    w->applySynthesisWindow(single.data());
    EXPECT_EQ(std::memcmp(single.data(), g.block->planes[4], 256 * sizeof(float)), 0);
}

TEST(CodecWindowRoutines, PlaneTableMayBeAPlaneOfTheBlock) {
    using Window = CodecWindow<80, 256>;
    PlaneFixture f;
    auto before = std::make_unique<CodecPlaneBlock>(*f.block);
    // Plane 0 is both table and data. Its old values have to serve all the planes: if plane 0 were
    // overwritten first, the others would be multiplied by squares.
    Window::applyWindowPlanes(*f.block, f.block->planes[0]);
    // These are the first and last samples of both edges, the falling one starting at 256 - 80 =
    // 176.
    for (int i : {0, 79, 176, 255}) {
        const float old = before->planes[0][i];
        EXPECT_EQ(f.block->planes[0][i], old * old) << i;
        for (std::size_t p = 1; p < CodecPlaneBlock::kPlanes; ++p)
            EXPECT_EQ(f.block->planes[p][i], before->planes[p][i] * old) << p << " " << i;
    }
    EXPECT_EQ(f.block->planes[0][100], before->planes[0][100]);
}

TEST(CodecWindowRoutines, UnwindowStartTreatsAtMostTheRisingEdge) {
    using Window = CodecWindow<96, 1024>;
    auto w = std::make_unique<Window>();
    // Treated samples start at 1e-6, which even the largest factor of 100,000 raises to just 0.1,
    // so the ±1 limit cannot blur the result. The sentinel marks the samples past the count.
    const float sentinel = 0.123f;
    for (std::uint64_t count : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{10},
                                std::uint64_t{1000}, std::numeric_limits<std::uint64_t>::max()}) {
        // Only 96 samples are valid beyond which nothing may be read: the
        // buffer ends right after them when the count is large.
        std::vector<float> samples(count < 96 ? 200 : 96, 1e-6f);
        // Short counts get a buffer of 200 with a guarded tail. The cast to a signed offset
        // happens in this branch, so the largest 64-bit count does not reach it.
        if (count < 96)
            std::fill(samples.begin() + static_cast<std::ptrdiff_t>(count), samples.end(),
                      sentinel);
        w->unwindowStart(samples.data(), count);
        const std::uint64_t treated = count < 96 ? count : 96;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i < treated)
                EXPECT_NE(samples[i], 1e-6f) << count << " " << i;
            else
                EXPECT_EQ(samples[i], sentinel) << count << " " << i;
        }
    }
}

TEST(CodecWindowRoutines, UnwindowStartLimitsToPlusMinusOne) {
    using Window = CodecWindow<96, 1024>;
    auto w = std::make_unique<Window>();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Products wanted at sample 40 and what must be stored.
    const struct {
        float product;
        float stored;
    } cases[] = {{0.5f, 0.5f},   {1.0f, 1.0f}, {3.0f, 1.0f},  {-1.0f, -1.0f},
                 {-7.0f, -1.0f}, {inf, 1.0f},  {-inf, -1.0f}, {nan, -1.0f}};
    for (const auto& c : cases) {
        float samples[41] = {};
        // Dividing by the factor in advance makes the product come out at the wanted value.
        // Infinities and NaN go in directly, since the factor leaves them as they are; NaN has to
        // end at the lower limit.
        samples[40] = std::isfinite(c.product) ? c.product / w->inverseProduct[40] : c.product;
        w->unwindowStart(samples, 41);
        EXPECT_NEAR(samples[40], c.stored, 1e-6f) << c.product;
        // The tolerance above would let 1.0000005 through, so the upper limit is checked exactly
        // as well.
        EXPECT_LE(samples[40], 1.0f);
    }
}

TEST(CodecWindowRoutines, AnalysisThenSynthesisThenUnwindowRestoresOnes) {
    using Window = CodecWindow<588, 2352>;
    auto w = std::make_unique<Window>();
    std::vector<float> W(2352);
    Window::productWindow(W.data());
    std::vector<float> frame(2352, 1.0f);
    w->applyAnalysisWindow(frame.data());
    w->applySynthesisWindow(frame.data());
    for (int i = 0; i < 2352; ++i)
        ASSERT_NEAR(frame[i], W[i], 2e-7f * std::max(1.0f, W[i]) + 1e-12f) << i;
    // The count equals R, so the whole rising edge is undone.
    w->unwindowStart(frame.data(), 588);
    for (int i = 0; i < 588; ++i) {
        // Above the floor the inverse cancels W and gives 1 back. Below it the factor is stuck at
        // 100,000, so a W of 2.4e-10 comes back as 2.4e-5.
        if (W[i] >= 1e-5f) {
            EXPECT_LE(frame[i], 1.0f) << i;
            EXPECT_NEAR(frame[i], 1.0f, 4e-7f) << i;
        } else {
            EXPECT_NEAR(frame[i], W[i] * 100000.0f, 1e-6f * (W[i] * 100000.0f) + 1e-7f) << i;
        }
    }
}

} // namespace
