// Overlap frames: window tables, their overlap-add property, rebuild caching
// and the big-float buffers laid over the scratch pool.
#include "dsp/OverlapFrame.h"
#include "dsp/Assertion.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/WindowMakers.h"
#include "platform/LastActivity.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the window tables that an overlap frame derives from its length, overlap, order and flag.
// Typically a test describes the geometry in an OverlapFrame, lets OverlapWindows or FrameWindows
// fill tables from it, and compares them with values recomputed here from the window makers. The
// frame borrows its pool and table objects through raw pointers, so they are attached before a
// rebuild is requested. Reports from the tested code land in a log inside a temporary working
// directory, which lets a test count them or show that there were none.
struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};
using PoolPtr = std::unique_ptr<ScratchPool, PoolDeleter>;

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Relative error; the floor of 1e-30 avoids a division by zero when the wanted value is 0.
double rel(double got, double want) {
    return std::abs(got - want) / std::max(std::abs(want), 1e-30);
}

class OverlapFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool.reset(ScratchPool::create());
        ASSERT_NE(pool, nullptr);
    }
    std::string log() const { return testsupport::readFile(dir.path() / kExceptionsLogName); }

    /// Largest deviation from 1 of the steady-state overlap-add of a x v.
    static double overlapAddError(const float* a, const float* v, int N, int hop) {
        double worst = 0.0;
        // One pass per phase within the hop: with N = 1024 and hop 256, each t gathers the four
        // products that overlapping frames add at that output sample. If the hop does not divide
        // N, early phases simply get one term more.
        for (int t = 0; t < hop; ++t) {
            double sum = 0.0;
            for (int k = t; k < N; k += hop)
                sum += double(a[k]) * double(v[k]);
            worst = std::max(worst, std::abs(sum - 1.0));
        }
        return worst;
    }

    // The order matters: cwd is initialised from dir, and destruction runs backwards, so the pool
    // goes first and the working directory is given up before the directory itself.
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    PoolPtr pool;
};

// Smallest order whose power of two holds n: 1024 gives 10, 9408 gives 14.
int orderOf(int n) {
    int order = 0;
    while ((1 << order) < n)
        ++order;
    return order;
}

TEST(WindowMakersTest, CrossfadeOfEightOverThirtyTwoMatchesTheWorkedValues) {
    std::vector<float> w(32);
    makeCrossfadeWindow(w.data(), 32, 8, false);
    const float head[8] = {0.0006f, 0.0233f, 0.1221f, 0.3372f, 0.6628f, 0.8779f, 0.9767f, 0.9994f};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(w[k], head[k], 1e-4) << k;
        EXPECT_NEAR(w[31 - k], head[k], 1e-4) << k;
        // 24 is the hop, 32 - 8, so a falling edge meets the next rising one: for k = 1 that is
        // 0.0233 + 0.9767.
        EXPECT_FLOAT_EQ(w[k] + w[24 + k], 1.0f) << k;
    }
    for (int k = 8; k < 24; ++k)
        EXPECT_EQ(w[k], 1.0f);
}

TEST(WindowMakersTest, EdgeLengthsAndFloors) {
    // Prefilled with a value no window contains, so a sample left unwritten fails the comparison.
    std::vector<float> w(64, -5.0f);
    for (int xf : {0, 1}) {
        makeCrossfadeWindow(w.data(), 64, xf, false);
        for (float x : w)
            EXPECT_EQ(x, 1.0f);
    }
    std::vector<float> odd(64), even(64);
    makeCrossfadeWindow(odd.data(), 64, 9, false);
    makeCrossfadeWindow(even.data(), 64, 8, false);
    EXPECT_EQ(odd, even);

    makeRaisedCosineWindow(w.data(), 64, 0);
    for (float x : w)
        EXPECT_EQ(x, 1.0f);
    makeRaisedCosineWindow(w.data(), 64, 16);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(w[k] + w[48 + k], 1.0f, 1e-6) << k;
        EXPECT_GE(w[k], 9.99999982e-14f);
    }
    // With the flag set, length 0 gives a window peaking at its middle pair instead of a flat one.
    // A squared Hann is about 0.9994 squared = 0.9988 there, just above the bound used below.
    makeCrossfadeWindow(w.data(), 64, 0, true);
    for (float x : w)
        EXPECT_GE(x, 1e-26f);
    EXPECT_GT(w[31], 0.998f);
    EXPECT_FLOAT_EQ(w[31], w[32]);
}

// Every length and overlap the block configurations produce: overlaps are
// multiples of 16 at the internal rate (8 at the processing rate), from a
// quarter to three quarters of the frame, and the low-latency chain's 5/8 and
// 11/16.
struct Geometry {
    int length;
    int overlap;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class OverlapAddTest : public OverlapFrameTest, public ::testing::WithParamInterface<Geometry> {};

TEST_P(OverlapAddTest, AnalysisTimesSynthesisAddsToOneAtTheHop) {
    const auto [N, ov] = GetParam();
    OverlapFrame frame;
    frame.pool = pool.get();
    const int order = orderOf(N);

    auto windows = std::make_unique<OverlapWindows>();
    // Frames longer than kNormalLength skip this half and are checked through FrameWindows alone.
    if (static_cast<std::uint32_t>(N) <= OverlapWindows::kNormalLength) {
        ASSERT_TRUE(windows->init(false));
        frame.windows = windows.get();
        // The fourth argument is the overlap relative to half the length: 1.0 for N / 2, 1.5 for
        // three quarters.
        frame.setGeometry(order, N, ov, 2.0f * ov / N, 48000.0f);
        windows->rebuild(frame, 0);
        EXPECT_LT(overlapAddError(windows->table(4), windows->table(5), N, N - ov), 2e-5);
        frame.windows = nullptr;
    }
    // Large enough for the longest length in geometries(), 24576.
    auto set = std::make_unique<FrameWindows>(25088);
    ASSERT_TRUE(set->valid());
    frame.frameWindows = set.get();
    frame.configure(order, N, ov, 0, 2.0f * ov / N, 48000.0f);
    EXPECT_LT(overlapAddError(set->analysis, set->synthesis, N, N - ov), 2e-5);
    EXPECT_EQ(log(), "");
}

std::vector<Geometry> geometries() {
    std::vector<Geometry> all;
    for (int N : {128, 256, 1024, 4096}) {
        for (int eighths = 2; eighths <= 6; ++eighths)
            all.push_back({N, N * eighths / 8});
        all.push_back({N, N * 11 / 16});
        // For 128 this would be 80, which the five-eighths case has already added; a repeated pair
        // would give two instances the same name, which GoogleTest rejects.
        if (N != 128)
            all.push_back({N, N / 2 + 16});
    }
    // Processing-rate and output-rate lengths that are not powers of two.
    for (int N : {6144, 9408, 10240, 24576}) {
        all.push_back({N, N / 2});
        all.push_back({N, N * 3 / 8 / 8 * 8});
    }
    all.push_back({9408, 4704 + 512});
    return all;
}

INSTANTIATE_TEST_SUITE_P(BlockConfigurations, OverlapAddTest, ::testing::ValuesIn(geometries()),
                         [](const auto& info) {
                             // Yields names such as 1024_512; GoogleTest accepts only letters,
                             // digits and underscores here.
                             return std::to_string(info.param.length) + "_" +
                                    std::to_string(info.param.overlap);
                         });

// Half-overlap frames of the small (256, order 8, d = 8) and the normal object
// (4,096, order 12, d = 1): the shaping step is skipped, so a is the raised
// cosine R, v = P / a with P the plain crossfade, b = 0.96 R + 0.04.
struct TableCase {
    int length;
    int order;
    double d;
    // Blend weight in table 7, which bounds that reciprocal at 1 / e2: 2 for the small object,
    // about 30 for the normal one.
    double e2;
    bool small;
};

class OverlapTablesTest : public OverlapFrameTest,
                          public ::testing::WithParamInterface<TableCase> {};

TEST_P(OverlapTablesTest, TablesFollowTheirFormulas) {
    const auto tc = GetParam();
    const int N = tc.length;
    const int ov = N / 2;
    OverlapWindows w;
    ASSERT_TRUE(w.init(tc.small));
    EXPECT_EQ(w.maxLength, tc.small ? 256u : 4096u);
    OverlapFrame frame;
    frame.pool = pool.get();
    frame.windows = &w;
    frame.setGeometry(tc.order, N, ov, 1.0f, 44100.0f);
    w.rebuild(frame, 0);

    std::vector<float> R(N), P(N);
    makeRaisedCosineWindow(R.data(), N, ov);
    makeCrossfadeWindow(P.data(), N, ov, false);
    // For d = 8 these come to scale 0.2, rho 0.354, w1 0.0002 and q 0.02; for d = 1 to 0.025, 1,
    // 0.000025 and 0.0003125.
    const double scale = 0.025 * tc.d;
    const double rho = 1.0 / std::sqrt(tc.d);
    const double w1 = 2.5e-5 * tc.d, w3 = 0.025 * rho;
    const double q = 0.0125 * tc.d * scale;
    EXPECT_FLOAT_EQ(w.scale, float(scale));
    // Covers both ends, both sides of the centre, and N - 40, which lies just ahead of the last 32
    // samples that table 21 clears.
    for (int k : {0, 1, 7, N / 4, N / 2 - 1, N / 2, N - 40, N - 1}) {
        SCOPED_TRACE(k);
        // At half overlap both windows are symmetric, so the second half is looked up by its
        // mirror index: N - 1 reads entry 0.
        const int head = k < N / 2 ? k : N - 1 - k;
        const double a = R[head], b = 0.96 * R[head] + 0.04;
        const double v = P[head] / a;
        // The blend with scale keeps the reciprocal finite where the window fades out: at most 1 /
        // scale, which is 5 for d = 8 and 40 for d = 1, and exactly 1 where a is 1.
        const double c = 1.0 / (a * (1.0 - scale) + scale);
        EXPECT_LT(rel(w.table(4)[k], a), 1e-6);
        EXPECT_LT(rel(w.table(5)[k], v), 1e-5);
        EXPECT_LT(rel(w.table(6)[k], c), 1e-6);
        // Tables 1 and 2 hold two entries per sample, hence the doubled index.
        EXPECT_LT(rel(w.table(1)[2 * k + 1], c), 1e-6);
        EXPECT_LT(rel(w.table(2)[2 * k], 1.0 / c), 1e-6);
        EXPECT_LT(rel(w.table(7)[k], 1.0 / (a * (1 - tc.e2) + tc.e2)), 1e-6);
        // The second half uses the much smaller weight w1, so its reciprocal may climb to 5000 for
        // d = 8 where c would stop at 5.
        EXPECT_LT(rel(w.table(8)[k], k < N / 2 ? c : 1.0 / (a * (1 - w1) + w1)), 1e-6);
        EXPECT_LT(rel(w.table(10)[k], b / a), 1e-5);
        EXPECT_LT(rel(w.table(12)[k], 1.0 / std::max(1e-10, a)), 1e-5);
        EXPECT_LT(rel(w.table(16)[k], b), 1e-6);
        EXPECT_LT(rel(w.table(18)[k], 1.0 / (b * (1 - scale) + scale)), 1e-6);
        EXPECT_LT(rel(w.table(25)[k], k < N / 2 ? 1.0 : a / (a * (1 - w3) + w3)), 1e-6);
        EXPECT_EQ(w.table(21)[k], (k < 32 || k >= N - 32) ? 0.0f : w.table(6)[k]);
        // In the overlapping tail the frame alone carries only the fading product sigma. Table 22
        // undoes that fade completely, while 23 and 24 limit the gain: as sigma nears 0 with d = 8
        // they approach 1.02 / 0.02 = 51 and 1.2 / 0.2 = 6. Sigma is taken from the stored tables,
        // so their rounding is part of the expected value.
        if (k >= N - ov) {
            const double sigma = double(w.table(5)[k]) * w.table(4)[k];
            EXPECT_LT(rel(w.table(22)[k], 1.0 / sigma), 1e-5);
            EXPECT_LT(rel(w.table(23)[k], (1 + q) / (sigma + q)), 1e-5);
            EXPECT_LT(rel(w.table(24)[k], (1 + scale) / (sigma + scale)), 1e-5);
        } else {
            EXPECT_EQ(w.table(22)[k], 1.0f);
            EXPECT_EQ(w.table(23)[k], 1.0f);
        }
    }
    // End ramps: L = 16 at order 8 and 32 at order 12, hold L / 4 with flag 0.
    const int L = tc.order <= 9 ? 16 : 32;
    EXPECT_EQ(w.rampLength, L);
    EXPECT_EQ(w.rampHold, L / 4);
    // Table 14 starts and ends at the window's centre values rather than near zero, and has
    // rejoined table 4 by index L.
    EXPECT_FLOAT_EQ(w.table(14)[0], w.table(4)[N / 2]);
    EXPECT_FLOAT_EQ(w.table(14)[N - 1], w.table(4)[N / 2 - 1]);
    EXPECT_FLOAT_EQ(w.table(14)[L], w.table(4)[L]);
    EXPECT_FLOAT_EQ(w.table(15)[L + 1], w.table(12)[L + 1]);

    // Table 25 is 1 throughout the first half, so that half adds N / 2 to the sum of squares; only
    // the tail needs summing.
    double T = 0;
    for (int k = N / 2; k < N; ++k)
        T += double(w.table(25)[k]) * w.table(25)[k];
    EXPECT_LT(rel(w.inverseRms, 1.0 / std::sqrt((T + N / 2) / N)), 1e-6);
    EXPECT_LT(rel(w.tailInverseRms, 1.0 / std::sqrt(T / (N / 2))), 1e-6);
    double sum = 0;
    for (int k = 0; k < N; ++k)
        sum += w.table(4)[k];
    EXPECT_LT(rel(w.analysisSum, sum), 1e-6);
    // Compares addresses: both numbers name the same storage.
    EXPECT_EQ(w.table(0), w.table(1));
    EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(SmallAndNormal, OverlapTablesTest,
                         ::testing::Values(TableCase{256, 8, 8.0, 0.5, true},
                                           TableCase{4096, 12, 1.0, 0.033, false}),
                         [](const auto& info) { return std::to_string(info.param.length); });

TEST_F(OverlapFrameTest, SeventyFivePercentUsesTheSquaredHannAndTwoThirds) {
    const int N = 1024, ov = 768;
    FrameWindows set(1024);
    OverlapFrame frame;
    frame.pool = pool.get();
    frame.frameWindows = &set;
    frame.configure(10, N, ov, 0, 1.5f, 48000.0f);
    EXPECT_TRUE(frame.wideOverlap);
    EXPECT_EQ(frame.hop, 256u);
    std::vector<float> R(N), P(N);
    // The reference windows use N / 2 although the overlap is 768, because the window shape is the
    // full-length one and only the hop gets shorter.
    makeRaisedCosineWindow(R.data(), N, N / 2);
    makeCrossfadeWindow(P.data(), N, N / 2, true);
    for (int k : {3, 100, 511}) {
        const double a = R[k] * (1 - 0.001) + 0.001;
        EXPECT_LT(rel(set.analysis[k], a), 1e-6);
        // Dividing by a cancels the analysis window, leaving P times 2/3 as the product. Four
        // squared-Hann samples a quarter frame apart add up to 4 x 3/8 = 3/2, so the factor brings
        // the sum back to 1. The 0.001 mixed into a keeps the quotient finite at the edges.
        EXPECT_LT(rel(set.synthesis[k], P[k] / a * 2.0 / 3.0), 1e-5);
    }
    EXPECT_FLOAT_EQ(set.scale, 0.05f);
}

TEST_F(OverlapFrameTest, RebuildsOnlyWhenTheGeometryOrTheFlagChanges) {
    OverlapWindows w;
    ASSERT_TRUE(w.init(false));
    OverlapFrame frame;
    frame.pool = pool.get();
    frame.windows = &w;
    frame.setGeometry(11, 2048, 1024, 1.0f, 48000.0f);
    w.rebuild(frame, 0);
    const float a = w.table(4)[5];

    // Same description: nothing is touched (a poisoned table stays poisoned).
    w.table(4)[5] = -7.0f;
    frame.sampleRate = 96000.0f; // the rate is not part of the window shape
    w.rebuild(frame, 0);
    EXPECT_EQ(w.table(4)[5], -7.0f);

    // The flag alone rebuilds (and doubles the end ramp).
    w.rebuild(frame, 1);
    // The original value returns, which proves the rebuild and also that the flag leaves table 4
    // itself unchanged.
    EXPECT_EQ(w.table(4)[5], a);
    EXPECT_EQ(w.rampLength, 64);
    EXPECT_EQ(w.rampHold, 32);
    EXPECT_NE(w.table(14)[40], w.table(4)[40]); // inside the wider ramp now

    // Each of length, overlap, normOverlap and order rebuilds.
    for (int field = 0; field < 4; ++field) {
        // The previous pass overwrote the poison, so it is planted again before each change.
        w.table(4)[5] = -7.0f;
        OverlapFrame changed = frame;
        if (field == 0)
            changed.setGeometry(11, 1024, 512, 1.0f, 48000.0f);
        if (field == 1)
            changed.setGeometry(11, 2048, 1536, 1.5f, 48000.0f);
        if (field == 2)
            changed.normOverlap = 512;
        if (field == 3)
            changed.order = 12;
        // The flag stays at 1, as in the last rebuild, so it cannot be what triggers this one.
        w.rebuild(changed, 1);
        EXPECT_NE(w.table(4)[5], -7.0f) << field;
    }

    // FrameWindows through configure follow the same rule.
    FrameWindows set(6272);
    frame.windows = nullptr;
    frame.frameWindows = &set;
    frame.configure(12, 6144, 3072, 0, 1.0f, 48000.0f);
    set.analysis[9] = -7.0f;
    frame.configure(12, 6144, 3072, 0, 1.0f, 44100.0f);
    EXPECT_EQ(set.analysis[9], -7.0f);
    frame.configure(12, 6144, 3072, 1, 1.0f, 44100.0f);
    EXPECT_NE(set.analysis[9], -7.0f);
    EXPECT_EQ(log(), "");
}

TEST_F(OverlapFrameTest, NewFramesAndFramesWithoutWindowsKeepOnlyTheDescription) {
    OverlapFrame frame;
    EXPECT_EQ(frame.length, -1);
    EXPECT_EQ(frame.overlap, -1);
    EXPECT_EQ(frame.normOverlap, -1);
    EXPECT_EQ(frame.order, -1);
    EXPECT_EQ(frame.sampleRate, -1.0f);
    EXPECT_FALSE(frame.wideOverlap);
    // Without window objects configure still stores the geometry: hop is 4096 - 2064 = 2032, and
    // 16 samples beyond half the length already count as wide.
    frame.configure(12, 4096, 2064, 0, 1.0f, 32000.0f);
    EXPECT_EQ(frame.normOverlap, 2064);
    EXPECT_EQ(frame.hop, 2032u);
    EXPECT_TRUE(frame.wideOverlap);
    EXPECT_EQ(frame.analysisWindow(), nullptr);
    frame.configure(12, 4096, 2048, 0, 1.0f, 32000.0f);
    EXPECT_FALSE(frame.wideOverlap);
}

TEST_F(OverlapFrameTest, TooLongAFrameIsReportedAndLeavesTheTables) {
    OverlapWindows w;
    ASSERT_TRUE(w.init(true));
    OverlapFrame frame;
    frame.pool = pool.get();
    frame.setGeometry(9, 512, 256, 1.0f, 48000.0f);
    // 512 exceeds the small object's 256, so the rebuild stops after one report and the cached
    // description keeps its initial -1.
    w.rebuild(frame, 0);
    EXPECT_EQ(w.cached.length, -1);
    EXPECT_EQ(countOf(log(), "ASSERT failed"), 1);
}

TEST_F(OverlapFrameTest, BigFloatBuffersCoverSixScratchBuffersAndCheckTheirGuard) {
    ScratchPool* p = pool.get();
    // Big buffer n spans scratch buffers 6n to 6n + 5, so number 1 takes 6 to 11.
    float* big1 = claimbigf(p, 1);
    EXPECT_EQ(big1, p->buffer(6));
    for (int i = 0; i < ScratchPool::kBufferCount; ++i)
        EXPECT_EQ(p->ss_inuse[i], i >= 6 && i < 12) << i;
    // The guard sits right behind the usable floats; 17185 is 0x4321, the value named in the
    // corruption message.
    EXPECT_EQ(big1[kBigFloatUsable], 17185.0f);
    EXPECT_EQ(p->ss_last_freed_index, -1);
    // The pool hands out the buffers around it, never inside it.
    EXPECT_EQ(claim_ss(p), p->buffer(0));
    for (int i = 1; i < 6; ++i)
        claim_ss(p);
    EXPECT_EQ(claim_ss(p), p->buffer(12));
    releasebigf(p, 1);
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(p->ss_inuse[i], 0);
    EXPECT_EQ(log(), "");

    // Claiming over two buffers in use reports each once and proceeds.
    reset_ss(p);
    claim_ss(p);
    claim_ss(p);
    float* big0 = claimbigf(p, 0);
    EXPECT_EQ(big0, p->buffer(0));
    EXPECT_EQ(countOf(log(), "claimbigf: in use!"), 2);

    // A damaged guard and a double release are both reported.
    big0[kBigFloatUsable] = 0.0f;
    releasebigf(p, 0);
    EXPECT_EQ(countOf(log(), "releasebigf: Data corrupted (0x4321)"), 1);
    // Big buffer 2 maps to buffers 12 to 17, all free since the reset, so there is one report for
    // each of the six.
    releasebigf(p, 2);
    EXPECT_EQ(countOf(log(), "releasebigf: not in use!"), 6);
    EXPECT_NE(lastErrorText().find("releasebigf"), std::string::npos);
}

TEST_F(OverlapFrameTest, ARebuildInsideABlockThatHoldsScratchBuffersIsReported) {
    FrameWindows set(4096);
    OverlapFrame frame;
    frame.pool = pool.get();
    frame.frameWindows = &set;
    // Buffer 0 is held here and the rebuild borrows big buffer 0 over it, giving exactly one
    // report. A frame therefore has to be configured before the block claims scratch buffers.
    claim_ss(pool.get());
    frame.configure(12, 4096, 2048, 0, 1.0f, 48000.0f);
    EXPECT_EQ(countOf(log(), "claimbigf: in use!"), 1);
    // The rebuild freed what it borrowed, including the buffer the block held.
    EXPECT_EQ(pool->ss_inuse[0], 0);
}

} // namespace
