// Zero-latency convolution against direct convolution over overlapping frames.
#include "dsp/ImpulseFIR.h"

#include "DspTestSupport.h"
#include "FrameTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Feeds seeded noise, unit samples and silence through ImpulseFIR and compares the output with a
// double-precision direct convolution or with values worked out from the windows. The stream test
// loads a kernel with setKernel, lets frametest::runFrames pass overlapping frames to process, and
// checks the joined output against directConvolution. A second test compares the plain and vector
// paths, and the fixture tests probe single frames. The filter carries history from call to call,
// so each independent run builds a fresh one.
std::vector<float> noise(int n, unsigned seed, int silentHead) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> x(n);
    for (int i = silentHead; i < n; ++i)
        x[i] = d(rng);
    return x;
}

/// Impulse response h[delay], written into the kernel in reversed order.
template <int Order>
std::vector<float> setKernel(ImpulseFIR<Order>& fir, int lastTap, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> h(lastTap + 1);
    for (int j = 0; j <= lastTap; ++j)
        h[j] = d(rng) * std::exp(-3.0f * j / (lastTap + 1));
    fir.headTaps = 0;
    fir.tailTaps = lastTap;
    // A tap count above the kernel's capacity (the rejection test) writes only what fits.
    constexpr int capacity = static_cast<int>(sizeof(fir.kernel) / sizeof(fir.kernel[0]));
    // The tap for delay j lands at lastTap - j, so the undelayed tap sits last: with lastTap 2 the
    // kernel holds h[2], h[1], h[0]. The returned h stays in time order for the reference.
    for (int j = 0; j <= lastTap; ++j)
        if (lastTap - j < capacity)
            fir.kernel[lastTap - j] = h[j];
    // Without this flag process keeps using the kernel it prepared earlier for the same key, as
    // KernelChangesNeedTheFlagOrANewKey shows.
    fir.kernelChanged = 1;
    return h;
}

// Sums in double so that the reference's own rounding stays far below the float error under test.
// The bound j <= i treats input before sample 0 as silence: y[0] is just h[0] * x[0].
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h,
                                      int n) {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < static_cast<int>(h.size()) && j <= i; ++j)
            y[i] += double(h[j]) * x[i - j];
    return y;
}

struct Case {
    // Exponent of the smallest power of two that holds the frame: a length of 500 goes with order
    // 9, since 2^9 is 512.
    int order;
    int length;
    int overlap;
    int lastTap;
    bool direct;
    bool partitioned = false; ///< the response long against the frame: short transforms
};

class ImpulseFIRStream : public ::testing::TestWithParam<Case> {};

TEST_P(ImpulseFIRStream, MatchesDirectConvolutionAcrossFrames) {
    const Case tc = GetParam();
    frametest::ThreadFrame t;
    t.useRecombiningWindows(tc.order, tc.length, tc.overlap, 48000.0f);
    auto fir = std::make_unique<ImpulseFIR<14>>();
    const std::vector<float> h = setKernel(*fir, tc.lastTap, 7);
    const int hop = tc.length - tc.overlap;
    // The run must outlast the response, so that its last taps meet noise and reach the compared
    // samples. With lastTap 12287 and a hop of 3072 this gives 36861 / 3072 + 4 = 15 frames; a
    // short response still gets 6.
    const int frames = std::max(6, (3 * tc.lastTap) / hop + 4);
    const int n = frames * hop + tc.length;
    // Both channels, the second with another signal; the head is silent so the
    // frames before the first one count as silence.
    const std::vector<std::vector<float>> in = {noise(n, 1, tc.length), noise(n, 2, tc.length)};
    std::uint8_t order = 0;
    const auto out = frametest::runFrames(t.frame, 2, in, frames, [&](float* planar) {
        fir->process(t.buffers, t.frame, planar, 2, &order, tc.direct, 0.0f);
    });
    // Either path should give the same output, so the comparison below cannot tell which one ran;
    // this check does.
    EXPECT_EQ(fir->partitionOrder > 0, tc.partitioned);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> ref = directConvolution(in[c], h, frames * hop);
        // The tolerance is relative to the channel's loudest reference sample, because rounding
        // errors of a transform scale with the loudest content and not with the sample being
        // compared.
        double peak = 0.0;
        for (double v : ref)
            peak = std::max(peak, std::fabs(v));
        for (int i = 0; i < frames * hop; ++i)
            ASSERT_NEAR(out[c][i], ref[i], 2e-5 * peak) << "channel " << c << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, ImpulseFIRStream,
    ::testing::Values(Case{12, 4096, 1024, 132, false}, Case{12, 4096, 1024, 12287, false},
                      Case{10, 1024, 256, 0, false}, Case{10, 1024, 256, 3000, false},
                      Case{9, 500, 100, 777, false}, Case{10, 1024, 0, 500, false},
                      Case{10, 768, 512, 900, false}, // overlap above half the frame
                      Case{10, 1024, 256, 300, true}, Case{9, 500, 100, 77, true},
                      Case{10, 1024, 0, 64, true},
                      // Long responses on short frames, overlap at and above half
                      // the frame and a hop that is no power of two.
                      Case{7, 128, 64, 6000, false, true}, Case{8, 256, 192, 5000, false, true},
                      Case{8, 200, 40, 7000, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        return std::string(c.direct ? "Direct" : "Fft") + "F" + std::to_string(c.length) + "O" +
               std::to_string(c.overlap) + "L" + std::to_string(c.lastTap);
    });

// The partitioned path's spectrum products run at the widths the vector flags
// allow; every width must give the plain path's output bit for bit, the bins
// a vector step leaves over included (a packed spectrum holds M + 2 floats).
// The input carries silent frames, signed zeros and denormals beside noise.
TEST(ImpulseFIRWidths, PartitionedOutputIsThePlainOutputAtEveryWidth) {
    struct Geometry {
        int order, length, overlap, lastTap;
    };
    const Geometry geometries[] = {{7, 128, 64, 6000}, {8, 200, 40, 7000}, {8, 256, 192, 5000}};
    initialiseVectorPaths(true, true);
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(testing::Message() << "frame " << g.length << " overlap " << g.overlap);
        frametest::ThreadFrame t;
        t.useRecombiningWindows(g.order, g.length, g.overlap, 48000.0f);
        const int hop = g.length - g.overlap;
        const int frames = (2 * g.lastTap) / hop + 4;
        const int n = frames * hop + g.length;
        std::vector<std::vector<float>> in = {noise(n, 3, g.length), noise(n, 4, 3 * g.length)};
        const float denormal = std::numeric_limits<float>::denorm_min();
        // Every 97th sample after the head becomes -0.0 in the first channel and a denormal of
        // alternating sign in the second: with length 128, sample 128 gives 128 / 97 = 1,
        // positive, and sample 225 gives 2, negative.
        for (int i = g.length; i < n; i += 97) {
            in[0][i] = -0.0f;
            in[1][i] = (i / 97) % 2 ? denormal : -denormal;
        }
        std::vector<std::vector<float>> out[3];
        // Width 0 is the plain path, 1 switches the vector path on and 2 adds AVX2. On a machine
        // without AVX2 the third output stays empty and the comparison below skips it.
        for (int width = 0; width < 3; ++width) {
            if (width == 2 && !dsptest::Avx2PathScope::available()) {
                continue;
            }
            const dsptest::VectorPathScope vector(width >= 1);
            const dsptest::Avx2PathScope avx2(width == 2);
            auto fir = std::make_unique<ImpulseFIR<14>>();
            setKernel(*fir, g.lastTap, 11);
            std::uint8_t order = 0;
            out[width] = frametest::runFrames(t.frame, 2, in, frames, [&](float* planar) {
                fir->process(t.buffers, t.frame, planar, 2, &order, 0, 0.0f);
            });
            ASSERT_GT(fir->partitionOrder, 0);
        }
        for (int width = 1; width < 3; ++width) {
            if (out[width].empty()) {
                continue;
            }
            SCOPED_TRACE(width);
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(out[width][c].size(), out[0][c].size());
                // Compares bytes, not floats, since -0.0 == 0.0 would hide a lost sign.
                EXPECT_EQ(std::memcmp(out[width][c].data(), out[0][c].data(),
                                      sizeof(float) * out[0][c].size()),
                          0)
                    << "channel " << c;
            }
        }
    }
}

class ImpulseFIRTest : public ::testing::Test {
protected:
    frametest::ThreadFrame t;
};

TEST_F(ImpulseFIRTest, OneTapKernelAppliesOnlyTheFrameWindows) {
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    const OverlapWindows& w = *t.windows;
    for (bool direct : {false, true}) {
        auto fir = std::make_unique<ImpulseFIR<14>>();
        setKernel(*fir, 0, 1);
        // Replaces the random tap by 1. The flag that setKernel raised is still set, so the first
        // process call picks this value up.
        fir->kernel[0] = 1.0f;
        std::vector<float> x(4224);
        // The chain's frames arrive windowed by the output window (the analysis
        // window a), so the tail divided by a is the plain signal again.
        for (int i = 0; i < 4096; ++i)
            x[i] = std::sin(0.01f * i) * 1000.0f * w.outputWindow()[i];
        const std::vector<float> in = x;
        std::uint8_t order = 0;
        fir->process(t.buffers, t.frame, x.data(), 1, &order, direct, 0.0f);
        // First call: the overlap store is silent, so the head is the crossfaded input.
        for (int i = 0; i < 1024; ++i)
            ASSERT_NEAR(x[i], w.crossfadeWindow()[i] * in[i] * w.outputWindow()[i], 0.2f) << i;
        // From 1024 up to 3072, the hop of 4096 - 1024, no neighbouring frame overlaps this one,
        // so only the output window applies.
        for (int i = 1024; i < 3072; ++i)
            ASSERT_NEAR(x[i], in[i] * w.outputWindow()[i], 0.2f) << i;
        for (int i = 3072; i < 4096; ++i)
            ASSERT_NEAR(x[i], in[i] * w.tailFadeWindow()[i] * w.outputWindow()[i], 0.2f) << i;
    }
}

TEST_F(ImpulseFIRTest, TransformLengthFollowsKernelAndFrame) {
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    std::vector<float> x(4224, 0.0f);
    std::uint8_t order = 0;
    auto big = std::make_unique<ImpulseFIR<16>>();
    setKernel(*big, 61439, 3);
    // 61440 taps and a frame of 4096 add up to exactly 65536, which is order 16. The small kernel
    // below has 133 taps: 133 + 4096 = 4229 exceeds 4096, so it gets 8192 points, order 13,
    // although the template allows 16.
    big->process(t.buffers, t.frame, x.data(), 1, &order, 0, 0.0f);
    EXPECT_EQ(big->transformOrder, 16);
    auto small = std::make_unique<ImpulseFIR<16>>();
    setKernel(*small, 132, 3);
    small->process(t.buffers, t.frame, x.data(), 1, &order, 0, 0.0f);
    EXPECT_EQ(small->transformOrder, 13);
    EXPECT_EQ(small->transformSize, 8192);
}

TEST_F(ImpulseFIRTest, UnitSampleGivesTheResponseWithoutDelay) {
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    const float* a = t.windows->outputWindow();
    for (bool direct : {false, true}) {
        auto fir = std::make_unique<ImpulseFIR<14>>();
        const std::vector<float> h = setKernel(*fir, 400, 9);
        std::vector<float> x(4224, 0.0f);
        // The response to sample 1500 ends at 1900, inside the stretch from 1024 to 3072 where
        // neither the crossfade nor the tail fade acts, so only the output window scales it.
        x[1500] = 1.0f;
        std::uint8_t order = 0;
        fir->process(t.buffers, t.frame, x.data(), 1, &order, direct, 0.0f);
        for (int i = 0; i < 1500; ++i)
            ASSERT_NEAR(x[i], 0.0f, 1e-5f) << i;
        for (int j = 0; j <= 400; ++j)
            ASSERT_NEAR(x[1500 + j], h[j] * a[1500 + j], 1e-5f) << j;
        for (int i = 1901; i < 3072; ++i)
            ASSERT_NEAR(x[i], 0.0f, 1e-5f) << i;
    }
}

TEST_F(ImpulseFIRTest, KernelChangesNeedTheFlagOrANewKey) {
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    auto fir = std::make_unique<ImpulseFIR<14>>();
    setKernel(*fir, 10, 1);
    // setKernel was called for its tap counts and its flag, so its random taps are cleared here.
    // Index 10 is the undelayed tap because lastTap is 10.
    for (float& k : fir->kernel)
        k = 0.0f;
    fir->kernel[10] = 1.0f; // identity
    std::vector<float> x(4224, 0.0f);
    std::uint8_t order = 0;
    auto runImpulse = [&](float key) {
        std::fill(x.begin(), x.end(), 0.0f);
        x[2000] = 1.0f;
        fir->process(t.buffers, t.frame, x.data(), 1, &order, 0, key);
        return x[2000];
    };
    EXPECT_NEAR(runImpulse(0.0f), 1.0f, 1e-5f);
    fir->kernel[10] = 0.5f; // written without the flag: not yet in use
    EXPECT_NEAR(runImpulse(0.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(runImpulse(1.0f), 0.5f, 1e-5f); // a new key rebuilds
    fir->kernel[10] = 0.25f;
    // The key stays at 1 in the next call, so only the flag can bring the new tap in.
    fir->kernelChanged = 1;
    EXPECT_NEAR(runImpulse(1.0f), 0.25f, 1e-5f); // the flag takes effect in the same call
    EXPECT_EQ(fir->kernelChanged, 0);
}

TEST_F(ImpulseFIRTest, FirstCallStartsFromSilenceAndTheOrderAlternates) {
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    auto fir = std::make_unique<ImpulseFIR<14>>();
    setKernel(*fir, 50, 2);
    for (int c = 0; c < 2; ++c) {
        // Fills the history with large values before the first call. The input is silent, so any
        // of them that process read would break the exact zeros expected below.
        std::fill(fir->carry[c], fir->carry[c] + 100, 1e6f);
        std::fill(fir->fadedTail[c], fir->fadedTail[c] + 4096, 1e6f);
        std::fill(fir->overlapStore[c], fir->overlapStore[c] + 4096, 1e6f);
    }
    std::vector<float> x(2 * 4224, 0.0f);
    std::uint8_t order = 0;
    fir->process(t.buffers, t.frame, x.data(), 2, &order, 0, 0.0f);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(x[i], 0.0f) << i;
    EXPECT_EQ(order, 1);
    fir->process(t.buffers, t.frame, x.data(), 2, &order, 0, 0.0f);
    EXPECT_EQ(order, 0);
}

TEST_F(ImpulseFIRTest, FrameOutsideTheLimitsLeavesTheBlockUnchanged) {
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    auto fir = std::make_unique<ImpulseFIR<14>>();
    // 12289 taps and 4096 frame samples would need 16385 points, one more than the 16384 of order
    // 14, so process must return without touching x.
    setKernel(*fir, 12287 + 1, 1); // L + 1 above K
    std::vector<float> x(4224, 3.0f);
    std::uint8_t order = 0;
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    fir->process(t.buffers, t.frame, x.data(), 1, &order, 0, 0.0f);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(x[i], 3.0f);
}

} // namespace
