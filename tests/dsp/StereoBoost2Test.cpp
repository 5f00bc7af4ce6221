// Spectral envelope limiter: a block equal to its reference passes, a louder
// one is held to the reference's envelope, the edges blend into the
// unlimited block, and short blocks or an empty pool leave it alone.
#include "dsp/StereoBoost2.h"
#include "dsp/VectorPaths.h"

#include "FrameTestSupport.h"
#include "support/SameFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPlane = 4224;

std::vector<float> noisePlanes(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 3000.0f);
    std::vector<float> x(2 * kPlane + 64, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            x[c * kPlane + i] = d(rng);
    return x;
}

struct Rig {
    Rig() { t.useRealWindows(12, 4096, 1024, 48000.0f); }
    frametest::ThreadFrame t;
    std::unique_ptr<StereoBoost2> guard = std::make_unique<StereoBoost2>();
};

/// Tones on the limiter's own bins, well below the Nyquist bin it clears.
std::vector<float> tonePlanes(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2 * M_PI);
    std::vector<float> x(2 * kPlane + 64, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int m = 1; m <= 50; ++m) {
            const double p = phase(rng);
            for (int i = 0; i < n; ++i)
                x[c * kPlane + i] += 300.0f * float(std::cos(2 * M_PI * m * i / 128.0 + p));
        }
    return x;
}

TEST(StereoBoost2, ABlockEqualToItsReferencePasses) {
    // Every gain is 1: the result is the block as the frames alone give it
    // (limiter off), and away from the block's edges (whose half frames go
    // unwindowed and lose a little to the cleared Nyquist bin) the input.
    for (int order : {8, 10, 12}) {
        const int n = 1 << order;
        const auto ref = tonePlanes(n, 1);
        std::vector<float> results[2];
        for (int on = 0; on < 2; ++on) {
            Rig rig;
            rig.guard->limiterOn = on;
            results[on] = ref;
            rig.guard->process(rig.t.buffers, rig.t.pool, results[on].data(), ref.data(), order,
                               1024, 1024, false);
            for (int i = 0; i < ScratchPool::kBufferCount; ++i)
                ASSERT_EQ(rig.t.pool->ss_inuse[i], 0) << i;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                const int j = c * kPlane + i;
                ASSERT_NEAR(results[1][j], results[0][j], 1e-3f) << "order " << order << " " << i;
                if (order > 8 && i >= 256 && i < n - 256) {
                    ASSERT_NEAR(results[1][j], ref[j], 0.05f) << "order " << order << " " << i;
                }
            }
    }
}

TEST(StereoBoost2, TwiceAFlatReferenceComesBackAtItsLevelFromBinThree) {
    struct Case {
        int mode;
        float level; // of bins 3 and above, relative to the reference
    };
    for (const Case c : {Case{0, 1.0f}, Case{1, 1.2f}}) {
        StereoBoost2 guard;
        guard.mode = c.mode;
        std::vector<float> ref(2 * kPlane, 0.0f), proc(2 * kPlane, 0.0f);
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 128; ++k) {
                const float p = phase(rng);
                ref[ch * kPlane + 2 * k] = 100.0f * std::cos(p);
                ref[ch * kPlane + 2 * k + 1] = 100.0f * std::sin(p);
                proc[ch * kPlane + 2 * k] = 2.0f * ref[ch * kPlane + 2 * k];
                proc[ch * kPlane + 2 * k + 1] = 2.0f * ref[ch * kPlane + 2 * k + 1];
            }
        guard.limitSpectrum(ref.data(), proc.data(), false);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 128; ++k) {
                const float m = std::hypot(proc[ch * kPlane + 2 * k], proc[ch * kPlane + 2 * k + 1]);
                const float want = k < 3 ? 200.0f : std::min(200.0f, 100.0f * c.level);
                ASSERT_NEAR(m, want, 0.01f) << "mode " << c.mode << " bin " << k;
            }
    }
}

TEST(StereoBoost2, TheEdgesBlendIntoTheUnlimitedBlock) {
    const auto ref = noisePlanes(4096, 3);
    auto twice = ref;
    for (float& v : twice)
        v *= 2.0f;
    auto run = [&](int overlap) {
        Rig rig;
        auto x = twice;
        rig.guard->process(rig.t.buffers, rig.t.pool, x.data(), ref.data(), 12, overlap, overlap,
                           false);
        return x;
    };
    const auto limited = run(0); // a fade of one sample: only sample 0 unlimited
    EXPECT_EQ(limited[0], twice[0]);
    double power = 0, reference = 0;
    for (int i = 1000; i < 3000; ++i) {
        power += double(limited[i]) * limited[i];
        reference += double(ref[i]) * ref[i];
    }
    EXPECT_NEAR(10 * std::log10(power / reference), 0.0, 1.0); // back at the reference level
    struct Case {
        int overlap;
        int fade;
    };
    for (const Case c : {Case{9, 1}, Case{500, 50}, Case{1280, 128}, Case{4000, 128}}) {
        const auto x = run(c.overlap);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i) {
                const int j = ch * kPlane + i;
                const int edge = std::min(i, 4095 - i);
                const float t = edge < c.fade ? float(edge) / c.fade : 1.0f;
                ASSERT_NEAR(x[j], limited[j] * t + twice[j] * (1.0f - t), 0.05f)
                    << "overlap " << c.overlap << " sample " << i;
            }
    }
}

TEST(StereoBoost2, ShortBlocksAndAnEmptyPoolLeaveTheBlockAlone) {
    Rig rig;
    const auto ref = noisePlanes(4096, 4);
    auto x = ref;
    for (float& v : x)
        v *= 2.0f;
    const auto loud = x;
    rig.guard->process(rig.t.buffers, rig.t.pool, x.data(), ref.data(), 7, 64, 64, false);
    EXPECT_EQ(x, loud);
    EXPECT_EQ(rig.t.pool->ss_inuse[0], 0); // nothing claimed
    while (claim_ss(rig.t.pool)) {
    }
    rig.guard->process(rig.t.buffers, rig.t.pool, x.data(), ref.data(), 12, 1024, 1024, false);
    EXPECT_EQ(x, loud);
    EXPECT_EQ(rig.guard->skippedBlocks.load(), 1u);
}

TEST(StereoBoost2, PerChannelTakesTheLouderChannelForBothSignals) {
    // Reference: left only. Processed: left at the reference, right added as
    // loud. Summed powers see 2× the reference power and limit; the maximum
    // sees the reference level and passes.
    for (bool perChannel : {false, true}) {
        StereoBoost2 guard;
        std::vector<float> ref(2 * kPlane, 0.0f), proc(2 * kPlane, 0.0f);
        for (int k = 0; k < 128; ++k) {
            ref[2 * k] = 100.0f;
            proc[2 * k] = 100.0f;
            proc[kPlane + 2 * k] = 100.0f;
        }
        guard.limitSpectrum(ref.data(), proc.data(), perChannel);
        const float want = perChannel ? 100.0f : 100.0f / std::sqrt(2.0f);
        EXPECT_NEAR(proc[2 * 50], want, 0.01f) << perChannel;
        EXPECT_NEAR(proc[kPlane + 2 * 50], want, 0.01f) << perChannel; // same gain both sides
    }
}

// The limiter's vector form against its plain loops: the same floats for
// both modes and both power rules, on spectra with silent bins, a NaN, an
// infinity and values near the float range (a NaN stays a NaN; only its
// sign bit may differ between the forms).
TEST(StereoBoost2, TheVectorFormGivesThePlainLoopsFloats) {
    enum Extreme { kNone, kSilentBins, kNaN, kInfinity, kHuge };
    struct Case {
        int mode;
        bool perChannel;
        Extreme extreme;
    };
    const Case cases[] = {{0, false, kNone},      {1, false, kNone},      {0, true, kNone},
                          {1, true, kSilentBins}, {0, false, kNaN},       {1, true, kInfinity},
                          {0, true, kHuge},       {1, false, kSilentBins}};
    const auto same = testsupport::sameFloatOrBothNaN;
    const bool before = vectorPaths();
    initialiseVectorPaths(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " per channel " << c.perChannel
                                        << " extreme " << c.extreme);
        std::vector<float> ref = noisePlanes(256, 5), proc = noisePlanes(256, 6);
        for (float& v : proc)
            v *= 3.0f; // louder than the reference: limited
        switch (c.extreme) {
        case kNone:
            break;
        case kSilentBins:
            for (int k = 20; k < 60; ++k) {
                ref[2 * k] = ref[2 * k + 1] = 0.0f;
                proc[kPlane + 2 * k] = proc[kPlane + 2 * k + 1] = -0.0f;
            }
            break;
        case kNaN:
            proc[2 * 33] = std::numeric_limits<float>::quiet_NaN();
            break;
        case kInfinity:
            ref[kPlane + 2 * 70 + 1] = std::numeric_limits<float>::infinity();
            break;
        case kHuge:
            ref[2 * 5] = 3e38f;
            proc[2 * 90] = -3e38f;
            break;
        }
        std::vector<float> out[2];
        float envelope[2][128];
        for (int path = 0; path < 2; ++path) {
            applyVectorSetting(path == 1);
            StereoBoost2 guard;
            guard.mode = static_cast<std::uint8_t>(c.mode);
            out[path] = proc;
            guard.limitSpectrum(ref.data(), out[path].data(), c.perChannel);
            std::memcpy(envelope[path], guard.envelope, sizeof envelope[path]);
        }
        applyVectorSetting(before);
        for (std::size_t i = 0; i < out[0].size(); ++i)
            ASSERT_TRUE(same(out[0][i], out[1][i])) << i << ": " << out[0][i] << " " << out[1][i];
        for (int k = 0; k < 128; ++k)
            ASSERT_TRUE(same(envelope[0][k], envelope[1][k])) << "envelope " << k;
        // The block was louder than its reference, so most bins were limited
        // (an infinite or huge reference bin lifts the envelope over all).
        if (c.extreme != kInfinity && c.extreme != kHuge) {
            int limited = 0;
            for (int k = 0; k < 128; ++k)
                limited += out[1][2 * k] != proc[2 * k] ? 1 : 0;
            EXPECT_GT(limited, 10);
        }
    }
}

} // namespace
