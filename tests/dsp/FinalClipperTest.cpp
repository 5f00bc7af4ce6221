// The final clipper: gain-only paths, the look-ahead limiter's ceiling, the
// difference output and the meters.
#include "dsp/FinalClipper.h"

#include "dsp/OverlapFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kLength = 4096; // longer than the look-ahead, so the limiter reports its gains

class FinalClipperTest : public ::testing::Test {
protected:
    FinalClipperTest() {
        frame.length = kLength;
        frame.order = 12;
        frame.sampleRate = 48000.0f;
    }
    /// A stereo block: a tone of `amplitude` with short bursts of twice it.
    std::vector<float> programme(float amplitude, int block = 0) const {
        std::vector<float> p(2 * kPlane, 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) {
                const int t = block * kLength + i;
                const float burst = (t % 700) < 40 ? 2.0f : 1.0f;
                p[c * kPlane + i] = amplitude * burst * std::sin(0.031f * t * (c + 1) + c);
            }
        return p;
    }
    static float peak(const std::vector<float>& p) {
        float m = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) m = std::max(m, std::fabs(p[c * kPlane + i]));
        return m;
    }
    OverlapFrame frame;
    FinalClipperSettings s;
    std::uint8_t toggle = 0;
};

// Without limiting the block is only multiplied by its gain; a block that
// stays under the scaled ceiling passes the limiter with gain 1.
TEST_F(FinalClipperTest, PathsWithoutLimitingOnlyApplyTheGain) {
    struct Case {
        const char* name;
        bool present, enabled, preLimit, ignorePreAmp, bypass;
        float preAmp, amplitude, expectedGain;
        bool active;
    };
    const Case cases[] = {
        {"absent block untouched", false, true, true, false, false, 2.0f, 1000.0f, 1.0f, false},
        {"disabled: pre-amp only", true, false, true, false, false, 2.0f, 90000.0f, 2.0f, false},
        {"disabled, pre-amp ignored", true, false, true, true, false, 2.0f, 90000.0f, 1.0f, false},
        {"limiter bypassed", true, true, true, false, true, 1.5f, 90000.0f, 1.5f, true},
        {"quiet block: limiter gain 1", true, true, true, false, false, 2.0f, 9000.0f, 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s = FinalClipperSettings{};
        s.enabled = c.enabled;
        s.preLimiterOn = c.preLimit;
        s.preAmp = c.preAmp;
        s.preLimiterVolume = 1.75f; // quiet case: 9,000 x 2 x 2 bursts < 32,767 x 1.75
        FinalClipper fc(&s);
        fc.present = c.present;
        fc.ignorePreAmp = c.ignorePreAmp;
        fc.limiterBypass = c.bypass;
        std::vector<float> p = programme(c.amplitude);
        const std::vector<float> in = p;
        toggle = 0;
        fc.process(frame, p.data(), 2, &toggle);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kLength; ++i)
                ASSERT_NEAR(p[ch * kPlane + i], in[ch * kPlane + i] * c.expectedGain,
                            2e-5f * c.amplitude)
                    << ch << " " << i;
        EXPECT_EQ(fc.limiterActive, c.active);
        EXPECT_EQ(fc.lastPreAmp, c.present ? c.preAmp : 1.0f);
        EXPECT_EQ(toggle, c.present ? 1 : 0);
    }
}

// With the limiter on, no output sample exceeds 32,767 x the volume (divided
// by the pre-amp when the pre-amp is ignored), the limiter reaches its
// ceiling, and a pre-amp below 0.01 counts as 0.01 for the ceiling's scale.
TEST_F(FinalClipperTest, LimitedOutputStaysUnderTheScaledCeiling) {
    struct Case {
        float preAmp, volume;
        bool ignorePreAmp, reducedCpuOnly;
        float ceiling;
    };
    const Case cases[] = {
        {1.0f, 1.75f, false, false, 32767.0f * 1.75f},
        {3.0f, 1.0f, false, false, 32767.0f},
        {0.5f, 1.2f, false, true, 32767.0f * 1.2f},
        {2.0f, 1.0f, true, false, 32767.0f / 2.0f},
        {0.001f, 1.75f, false, false, 32767.0f * 1.75f / 0.01f * 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preAmp << " " << c.volume << " " << c.ignorePreAmp);
        s = FinalClipperSettings{};
        s.enabled = true;
        s.preLimiterOn = !c.reducedCpuOnly;
        s.reducedCpu = c.reducedCpuOnly;
        s.preAmp = c.preAmp;
        s.preLimiterVolume = c.volume;
        FinalClipper fc(&s);
        fc.ignorePreAmp = c.ignorePreAmp;
        fc.metersOn = true;
        const float amplitude = 4.0f * 32767.0f * c.volume / std::max(c.preAmp, 0.01f);
        float loudest = 0.0f;
        for (int block = 0; block < 6; ++block) {
            std::vector<float> p = programme(amplitude, block);
            fc.process(frame, p.data(), 2, &toggle);
            const float m = peak(p);
            ASSERT_LE(m, c.ceiling * 1.0001f) << block;
            loudest = std::max(loudest, m);
            if (block == 5) {
                EXPECT_NEAR(fc.display.peakHold[0][0].get(), loudest, 1e-3f * loudest);
            }
        }
        EXPECT_GT(loudest, 0.9f * c.ceiling);
        EXPECT_LT(fc.display.minGain[0][0].get(), 0.5f);
        EXPECT_LT(fc.display.minGain[1][1].get(), 0.5f);
    }
}

// The difference output is what the limiter removed (the driven input minus
// the limited output), and only with reduced CPU; otherwise the limited
// signal comes out.
TEST_F(FinalClipperTest, DifferenceOutputIsTheRemovedPartOnlyWithReducedCpu) {
    auto run = [&](bool reducedCpu, bool difference) {
        s = FinalClipperSettings{};
        s.enabled = true;
        s.preLimiterOn = true;
        s.reducedCpu = reducedCpu;
        s.difference = difference;
        s.preAmp = 1.5f;
        s.preLimiterVolume = 1.0f;
        FinalClipper fc(&s);
        std::vector<float> p = programme(60000.0f);
        std::uint8_t t = 0;
        fc.process(frame, p.data(), 2, &t);
        return p;
    };
    const std::vector<float> in = programme(60000.0f);
    const std::vector<float> limited = run(true, false);
    const std::vector<float> removed = run(true, true);
    EXPECT_EQ(run(false, true), run(false, false));
    EXPECT_EQ(run(false, false), limited);
    float removedPeak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kLength; ++i) {
            const int k = c * kPlane + i;
            ASSERT_NEAR(limited[k] + removed[k], 1.5f * in[k], 0.05f) << c << " " << i;
            removedPeak = std::max(removedPeak, std::fabs(removed[k]));
        }
    EXPECT_GT(removedPeak, 10000.0f);
}

} // namespace
