// The FM hiss remover: equal channels pass, side noise under a stereo
// programme drops while the sum stays, the difference output, and both the
// streamed and the direct geometry.
#include "dsp/FmHiss.h"

#include "dsp/VectorPaths.h"
#include "DspTestSupport.h"
#include "support/ThreadFrame.h"
#include "support/SameFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

class FmHissTest : public ::testing::Test {
protected:
    void plainFrame(int order) {
        t.frame.windows = nullptr;
        const int n = 1 << order;
        t.frame.setGeometry(order, n, n / 2, 1.0f, kRate);
    }
    /// Interleaved stereo: a programme of tones different in the two channels
    /// (or the same when `equal`), plus side noise of `noise` (L + n, R - n).
    std::vector<float> signal(int frames, bool equal, float noise, unsigned seed) const {
        std::mt19937 rng(seed);
        std::normal_distribution<float> d(0.0f, 1.0f);
        std::vector<float> x(2 * frames);
        for (int i = 0; i < frames; ++i) {
            const double p = 2 * M_PI * i / kRate;
            const float l = static_cast<float>(6000 * std::sin(440 * p) + 3000 * std::sin(2300 * p));
            const float r =
                equal ? l : static_cast<float>(6000 * std::sin(440 * p) + 3000 * std::sin(3100 * p));
            const float n = noise * d(rng);
            x[2 * i] = l + n;
            x[2 * i + 1] = r - n;
        }
        return x;
    }
    /// Runs `x` through `hiss` block by block; returns the output stream.
    std::vector<float> run(FmHiss& hiss, const std::vector<float>& x, int order, bool listen) {
        const int frames = 1 << order;
        std::vector<float> out(x.size());
        std::vector<float> big(2 * 4096 + 64), work(2 * 4096 + 64);
        for (std::size_t at = 0; at + 2 * frames <= x.size(); at += 2 * frames) {
            reset_ss(t.pool);
            float* block = claim_ss(t.pool);
            std::copy(x.begin() + at, x.begin() + at + 2 * frames, block);
            hiss.process(t.buffers.data, t.buffers.work, big.data(), t.frame, work.data(), block,
                         listen);
            std::copy(block, block + 2 * frames, out.begin() + at);
        }
        return out;
    }
    testsupport::ThreadFrame t;
    FmHissSettings settings;
};

// Equal channels have no side part, and with reduction 0 nothing is taken
// off: either way every block passes unchanged, streamed or direct.
TEST_F(FmHissTest, BlocksWithoutSideOrWithoutReductionPass) {
    struct Case {
        int order;
        bool equal;
        float reduction;
    };
    for (const Case c : {Case{10, true, 150.0f}, Case{12, true, 150.0f}, Case{12, false, 0.0f},
                         Case{8, true, 150.0f}, Case{8, false, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.order << " " << c.equal << " " << c.reduction);
        plainFrame(c.order);
        settings.reduction = c.reduction;
        FmHiss hiss(&settings);
        const std::vector<float> x = signal(48000, c.equal, c.equal ? 0.0f : 500.0f, 1);
        const std::vector<float> y = run(hiss, x, c.order, false);
        const std::size_t used = x.size() / (2 << c.order) * (2 << c.order);
        for (std::size_t i = 0; i < used; ++i) ASSERT_NEAR(y[i], x[i], 0.05f) << i;
        EXPECT_EQ(hiss.skippedCount(), 0u);
    }
}

// Uncorrelated side noise under a stereo programme: after the history has
// filled, the noise in L - R is well down while L + R is kept; the
// difference output is the input minus the result.
TEST_F(FmHissTest, SideNoiseDropsWhileTheSumStays) {
    for (const int order : {11, 9}) {
        SCOPED_TRACE(order);
        plainFrame(order);
        settings = FmHissSettings{};
        settings.history = 0.5f;
        FmHiss hiss(&settings), listening(&settings);
        const int total = 4 * 48000;
        const std::vector<float> noisy = signal(total, false, 800.0f, 7);
        const std::vector<float> clean = signal(total, false, 0.0f, 7);
        const std::vector<float> y = run(hiss, noisy, order, false);
        const std::vector<float> removed = run(listening, noisy, order, true);
        double noiseIn = 0, noiseOut = 0, sumError = 0, sum = 0;
        for (int i = 2 * 48000; i < total - 8192; ++i) {
            const float sideIn = noisy[2 * i] - noisy[2 * i + 1];
            const float sideClean = clean[2 * i] - clean[2 * i + 1];
            const float sideOut = y[2 * i] - y[2 * i + 1];
            noiseIn += (sideIn - sideClean) * (sideIn - sideClean);
            noiseOut += (sideOut - sideClean) * (sideOut - sideClean);
            const float s = noisy[2 * i] + noisy[2 * i + 1];
            const float so = y[2 * i] + y[2 * i + 1];
            sumError += (so - s) * (so - s);
            sum += s * s;
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(removed[2 * i + c], noisy[2 * i + c] - y[2 * i + c], 0.05f) << i;
        }
        EXPECT_LT(noiseOut, 0.5 * noiseIn);
        EXPECT_LT(sumError, 0.01 * sum);
        EXPECT_GT(hiss.display.valueB.get(), 0.0f);
    }
}

// The spectral step's vector form against its plain loops: every output
// float and every display value the same, on the streamed and the direct
// geometry, with the removal cut to the quieter channel (reduction above
// 100 %), silent stretches whose bins are signed zeros, and a NaN sample
// (a NaN stays a NaN; only its sign bit may differ between the forms).
TEST_F(FmHissTest, TheVectorFormGivesThePlainFormsFloats) {
    struct Case {
        int order;
        bool listen;
        float reduction;
        float history;
        bool silentStretches;
        int nanAt; ///< interleaved index of a NaN sample, or -1
    };
    const Case cases[] = {
        {12, false, 150.0f, 2.5f, false, -1}, {12, true, 300.0f, 0.5f, true, -1},
        {10, false, 80.0f, 2.5f, true, -1},   {9, false, 150.0f, 0.5f, false, 3000},
        {8, true, 150.0f, 1.0f, true, -1},    {11, false, 150.0f, 0.5f, false, 50001},
    };
    const auto same = testsupport::sameFloatOrBothNaN;
    const bool before = vectorPaths();
    initialiseVectorPaths(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " listen " << c.listen
                                        << " reduction " << c.reduction);
        plainFrame(c.order);
        settings = FmHissSettings{};
        settings.reduction = c.reduction;
        settings.history = c.history;
        std::vector<float> x = signal(3 * 48000, false, 800.0f, 3);
        if (c.silentStretches) {
            for (std::size_t i = 0; i < x.size(); ++i) {
                if ((i / 16384) % 3 == 1)
                    x[i] = (i % 7 == 0) ? -0.0f : 0.0f;
            }
        }
        if (c.nanAt >= 0)
            x[c.nanAt] = std::nanf("");
        // Plain, SSE2 and (where the processor has it) AVX2.
        const int paths = dsptest::Avx2PathScope::available() ? 3 : 2;
        std::vector<float> out[3];
        std::vector<float> shown[3];
        for (int path = 0; path < paths; ++path) {
            applyVectorSetting(path >= 1);
            const dsptest::Avx2PathScope avx2(path == 2);
            FmHiss hiss(&settings);
            out[path] = run(hiss, x, c.order, c.listen);
            const FmHissDisplay& d = hiss.display;
            shown[path] = {d.valueA.get(),      d.valueB.get(),        d.historyLevel.get(),
                           d.frameLevel.get(),  d.estimate.get(),      d.finalEstimate.get(),
                           d.variability.get(), d.totalMagnitude.get()};
        }
        applyVectorSetting(before);
        for (int path = 1; path < paths; ++path) {
            SCOPED_TRACE(path == 1 ? "SSE2" : "AVX2");
            for (std::size_t i = 0; i < out[0].size(); ++i)
                ASSERT_TRUE(same(out[0][i], out[path][i]))
                    << i << ": " << out[0][i] << " " << out[path][i];
            for (std::size_t i = 0; i < shown[0].size(); ++i)
                EXPECT_TRUE(same(shown[0][i], shown[path][i])) << "display " << i;
        }
        // The step took something off (the comparison is not of two pass-throughs).
        double taken = 0.0;
        for (std::size_t i = 0; i < out[1].size(); ++i) {
            const double d = c.listen ? out[1][i] : out[1][i] - x[i];
            if (std::isfinite(d))
                taken = std::max(taken, std::fabs(d));
        }
        EXPECT_GT(taken, 100.0);
    }
}

} // namespace
