// Stereo image and phase processor: the image cases a broadcast engineer
// checks (mono kept, anti-phase made mono, width, stereo-only, mono bass,
// frequency ramps, AM fold-down), the input phase-inversion fix, the
// azimuth correction and the L−R step.
#include "dsp/Stereo.h"
#include "dsp/VectorPaths.h"

#include "FrameTestSupport.h"
#include "support/SameFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPlane = 4224;
constexpr int kN = 4096;
constexpr int kBins = kN / 2;
using Cx = std::complex<float>;

/// A stereo frame given by its two spectra (bins 0 … N/2 − 1; the Nyquist
/// bin 0), run through a Stereo block and read back as spectra.
struct StereoRig {
    explicit StereoRig(StereoSettings s = {}) : settings(s) {
        t.useRealWindows(12, kN, 1024, 48000.0f);
        block = std::make_unique<Stereo>(&settings);
    }
    void run(std::vector<Cx>& left, std::vector<Cx>& right, int limiter = 0) {
        std::vector<float> planar(2 * kPlane + 64, 0.0f);
        const platform::FftSpec* spec = platform::fftSpec(12);
        for (int c = 0; c < 2; ++c) {
            const auto& x = c ? right : left;
            float* p = planar.data() + c * kPlane;
            for (int k = 0; k < kBins; ++k) {
                p[2 * k] = x[k].real();
                p[2 * k + 1] = x[k].imag();
            }
            p[0 + 1] = 0.0f; // bin 0 is real
            platform::fftInverseInPlace(spec, p, t.buffers.work);
        }
        reset_ss(t.pool);
        block->process(t.buffers, nullptr, t.frame, planar.data(), limiter, &toggle, 0);
        for (int c = 0; c < 2; ++c) {
            auto& x = c ? right : left;
            float* p = planar.data() + c * kPlane;
            platform::fftForwardInPlace(spec, p, t.buffers.work);
            for (int k = 0; k < kBins; ++k)
                x[k] = Cx(p[2 * k], p[2 * k + 1]);
        }
    }
    frametest::ThreadFrame t;
    StereoSettings settings;
    std::unique_ptr<Stereo> block;
    std::uint8_t toggle = 0;
};

std::vector<Cx> randomSpectrum(unsigned seed, float level = 1000.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ph(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> m(0.5f, 1.0f);
    std::vector<Cx> x(kBins);
    for (int k = 1; k < kBins; ++k)
        x[k] = std::polar(level * m(rng), ph(rng));
    x[0] = Cx(level, 0.0f);
    return x;
}

StereoSettings imageRecord() {
    StereoSettings s;
    s.reset(0);
    s.imageOn = 1;
    return s;
}

TEST(Stereo, ImageCases) {
    struct Case {
        const char* name;
        std::function<void(StereoSettings&)> settings;
        std::function<Cx(Cx)> right; ///< the right bin from the left one
        std::function<void(int k, Cx inL, Cx inR, Cx outL, Cx outR)> check;
    };
    const Case cases[] = {
        {"mono stays mono whatever the phase amount and width",
         [](StereoSettings& s) {
             s.phaseAmount = 3.0f;
             s.widthAmount = 2.0f;
             s.maxPhase = 0.4f;
         },
         [](Cx l) { return l; },
         [](int k, Cx l, Cx, Cx ol, Cx orr) {
             ASSERT_NEAR(std::abs(ol - l), 0.0f, 0.05f) << k;
             ASSERT_NEAR(std::abs(orr - l), 0.0f, 0.05f) << k;
         }},
        {"width 0.5 moves 3:1 to 2.5:1.5",
         [](StereoSettings& s) { s.widthAmount = 0.5f; },
         [](Cx l) { return l / 3.0f; },
         [](int k, Cx l, Cx, Cx ol, Cx orr) {
             const float unit = std::abs(l) / 3.0f;
             ASSERT_NEAR(std::abs(ol), 2.5f * unit, 0.01f * unit) << k;
             ASSERT_NEAR(std::abs(orr), 1.5f * unit, 0.01f * unit) << k;
         }},
        {"stereo-only 1 leaves 3:1 as 2:0",
         [](StereoSettings& s) { s.stereoOnly = 1.0f; },
         [](Cx l) { return l / 3.0f; },
         [](int k, Cx l, Cx, Cx ol, Cx orr) {
             const float unit = std::abs(l) / 3.0f;
             ASSERT_NEAR(std::abs(ol), 2.0f * unit, 0.01f * unit) << k;
             ASSERT_NEAR(std::abs(orr), 0.0f, 0.01f * unit) << k;
         }},
        {"stereo-only -1 leaves both at the common magnitude",
         [](StereoSettings& s) { s.stereoOnly = -1.0f; },
         [](Cx l) { return l / 3.0f; },
         [](int k, Cx l, Cx, Cx ol, Cx orr) {
             const float unit = std::abs(l) / 3.0f;
             ASSERT_NEAR(std::abs(ol), unit, 0.01f * unit) << k;
             ASSERT_NEAR(std::abs(orr), unit, 0.01f * unit) << k;
         }},
        {"AM fold-down: both channels the mean magnitude on one phase",
         [](StereoSettings& s) { s.reset(1); },
         [](Cx l) { return std::polar(0.5f * std::abs(l), std::arg(l) + 1.0f); },
         [](int k, Cx l, Cx r, Cx ol, Cx orr) {
             const float mean = 0.5f * (std::abs(l) + std::abs(r));
             ASSERT_NEAR(std::abs(ol - orr), 0.0f, 0.01f * mean) << k;
             ASSERT_NEAR(std::abs(ol), mean, 0.01f * mean) << k;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoSettings s = imageRecord();
        c.settings(s);
        StereoRig rig(s);
        auto left = randomSpectrum(7);
        std::vector<Cx> right(kBins);
        for (int k = 0; k < kBins; ++k)
            right[k] = c.right(left[k]);
        const auto inL = left;
        const auto inR = right;
        rig.run(left, right);
        for (int k = 1; k < kBins; ++k)
            c.check(k, inL[k], inR[k], left[k], right[k]);
    }
}

TEST(Stereo, ExactAntiPhaseComesOutInPhaseWithItsMagnitudes) {
    StereoSettings s;
    s.setPhaseIssuesDefaults();
    s.phaseLimitOn = 1;
    StereoRig rig(s);
    auto left = randomSpectrum(8);
    std::vector<Cx> right(kBins);
    for (int k = 0; k < kBins; ++k)
        right[k] = -left[k];
    const auto inL = left;
    rig.run(left, right);
    EXPECT_NEAR(rig.block->phaseIn, 1.0f, 1e-3f);
    EXPECT_NEAR(rig.block->display.phaseIn.get(), 1.0f, 1e-3f);
    EXPECT_LT(rig.block->phaseOut, 1e-3f);
    for (int k = 1; k < kBins; ++k) {
        ASSERT_NEAR(std::abs(left[k] - right[k]), 0.0f, 0.01f * std::abs(inL[k])) << k;
        ASSERT_NEAR(std::abs(left[k]), std::abs(inL[k]), 0.01f * std::abs(inL[k])) << k;
    }
}

TEST(Stereo, MonoBassAndFrequencyRamps) {
    // Mono bass at 100 Hz, 48 kHz, 4,096 points: bins up to 8 mono, 9 to 12
    // blending, above unchanged.
    {
        StereoSettings s = imageRecord();
        s.monoBass = 1;
        s.monoBassFrequency = 100.0f;
        StereoRig rig(s);
        auto left = randomSpectrum(9);
        auto right = randomSpectrum(10);
        const auto inL = left;
        const auto inR = right;
        rig.run(left, right);
        for (int k = 1; k <= 8; ++k)
            ASSERT_NEAR(std::abs(left[k] - right[k]), 0.0f, 0.5f) << k;
        const float d9 = std::abs(left[9] - right[9]) / std::abs(inL[9] - inR[9]);
        const float d12 = std::abs(left[12] - right[12]) / std::abs(inL[12] - inR[12]);
        EXPECT_GT(d9, 0.05f);
        EXPECT_LT(d9, d12);
        EXPECT_LT(d12, 1.0f);
        for (int k = 20; k < kBins; ++k) {
            ASSERT_NEAR(std::abs(left[k] - inL[k]), 0.0f, 0.05f) << k;
            ASSERT_NEAR(std::abs(right[k] - inR[k]), 0.0f, 0.05f) << k;
        }
    }
    // Width 0 from 1,400 Hz, ramped in from 1,000 Hz (bins 85 to 119).
    {
        StereoSettings s = imageRecord();
        s.widthAmount = 0.0f;
        s.rampStart = 1000.0f;
        s.rampEnd = 1400.0f;
        StereoRig rig(s);
        auto left = randomSpectrum(11);
        std::vector<Cx> right(kBins);
        for (int k = 0; k < kBins; ++k)
            right[k] = left[k] * 0.25f;
        const auto inL = left;
        rig.run(left, right);
        for (int k = 1; k < 85; ++k)
            ASSERT_NEAR(std::abs(left[k]) / std::abs(inL[k]), 1.0f, 1e-3f) << k;
        for (int k = 120; k < kBins; ++k)
            ASSERT_NEAR(std::abs(left[k]) / std::abs(right[k]), 1.0f, 1e-3f) << k;
        const float mid = std::abs(left[102]) / std::abs(right[102]);
        EXPECT_GT(mid, 1.2f);
        EXPECT_LT(mid, 3.0f);
    }
}

TEST(Stereo, TheFrequencyRampFollowsARateChange) {
    // The ramp's bins come from the rate: at 24 kHz the 1,000 Hz start lies
    // at bin 170, not 85, so bin 120 is untouched there.
    StereoSettings s = imageRecord();
    s.widthAmount = 0.0f;
    s.rampStart = 1000.0f;
    s.rampEnd = 1400.0f;
    StereoRig rig(s);
    auto run = [&](float rate) {
        rig.t.frame.sampleRate = rate;
        auto left = randomSpectrum(21);
        std::vector<Cx> right(kBins);
        for (int k = 0; k < kBins; ++k)
            right[k] = left[k] * 0.25f;
        const auto in = left;
        rig.run(left, right);
        return std::abs(left[120]) / std::abs(in[120]);
    };
    EXPECT_LT(run(48000.0f), 0.7f); // full width reduction at 48 kHz
    EXPECT_NEAR(run(24000.0f), 1.0f, 1e-3f); // below the ramp at 24 kHz
}

/// Frames of one stereo programme through a phase-issues block: left
/// noise, right a function of it.
struct FrameFeed {
    explicit FrameFeed(StereoRig& rig) : rig(rig) {}
    void run(int frames, std::function<Cx(int k, Cx l)> right) {
        for (int f = 0; f < frames; ++f) {
            auto left = randomSpectrum(100 + seed++);
            std::vector<Cx> r(kBins);
            for (int k = 0; k < kBins; ++k)
                r[k] = right(k, left[k]);
            rig.run(left, r);
            lastLeft = left;
            lastRight = r;
            rotations.push_back(rig.block->inputRotation);
        }
    }
    StereoRig& rig;
    unsigned seed = 0;
    std::vector<float> rotations;
    std::vector<Cx> lastLeft, lastRight;
};

TEST(Stereo, AnAntiPhaseFeedIsInvertedAfterFiveSecondsAndReleasedOneSecondAfterItTurnsNormal) {
    StereoSettings s;
    s.setPhaseIssuesDefaults();
    s.inversionFix = 1;
    StereoRig rig(s);
    FrameFeed feed(rig);
    const float dt = kN / 48000.0f * 0.5f; // 42.7 ms per block
    const int delayFrames = static_cast<int>(std::ceil(5.0f / dt)); // badTime above 5 s
    feed.run(delayFrames + 30, [](int, Cx l) { return -l; });
    for (int f = 0; f < delayFrames - 1; ++f)
        ASSERT_EQ(feed.rotations[f], 0.0f) << f;
    // Then 0.05 per block up to a full inversion, which holds.
    EXPECT_NEAR(feed.rotations[delayFrames + 19], 1.0f, 1e-5f);
    EXPECT_EQ(feed.rotations.back(), 1.0f);
    EXPECT_NEAR(rig.block->display.inputPhaseOffset.get(), 1.0f, 1e-6f);
    for (int k = 1; k < kBins; ++k) // the output is in phase
        ASSERT_NEAR(std::abs(feed.lastLeft[k] - feed.lastRight[k]), 0.0f,
                    0.01f * std::abs(feed.lastLeft[k]))
            << k;
    // The source turns normal: held for a second, then 0.05 per block.
    feed.rotations.clear();
    const int releaseFrames = static_cast<int>(std::floor(1.0f / dt));
    feed.run(releaseFrames + 25, [](int, Cx l) { return l; });
    for (int f = 0; f < releaseFrames; ++f)
        ASSERT_EQ(feed.rotations[f], 1.0f) << f;
    EXPECT_NEAR(feed.rotations[releaseFrames + 1], 0.95f, 0.051f);
    EXPECT_EQ(feed.rotations.back(), 0.0f);
}

/// Right late by `delay` samples (each frame circularly), optionally inverted.
std::function<Cx(int, Cx)> late(float delay, bool inverted) {
    return [=](int k, Cx l) {
        const Cx r = l * std::polar(1.0f, -2.0f * float(M_PI) * k * delay / kN);
        return inverted ? -r : r;
    };
}

/// Mean misalignment of left against right below 16 kHz, relative to the right.
double misalignment(const std::vector<Cx>& left, const std::vector<Cx>& right, bool inverted) {
    double err = 0, sum = 0;
    for (int k = 1; k < 1365; ++k) {
        err += std::abs((inverted ? -left[k] : left[k]) - right[k]);
        sum += std::abs(right[k]);
    }
    return err / sum;
}

TEST(Stereo, AzimuthFollowsATapeSkewWithinItsLimit) {
    // The search steps by 1.5e-3 per bin at 4,096 points, so the estimate of
    // a skew between two steps is interpolated: within half of it either way.
    struct Case {
        const char* name;
        float delay;
        bool inverted;
        std::uint8_t toggle;
    };
    const Case cases[] = {
        {"0.35 samples late", 0.35f, false, 0},
        {"0.35 samples late and inverted", 0.35f, true, 0},
        {"other channel order", 0.35f, false, 1},
        {"0.8 samples late", 0.8f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoSettings s;
        s.setPhaseIssuesDefaults();
        s.azimuthOn = 1;
        s.azimuthSpeed = 2.0f;
        StereoRig rig(s);
        rig.toggle = c.toggle;
        FrameFeed feed(rig);
        const float slope = 2.0f * float(M_PI) * c.delay / kN;
        feed.run(60, late(c.delay, c.inverted));
        EXPECT_GT(rig.block->applied, 0.5f * slope);
        EXPECT_LT(rig.block->applied, 1.5f * slope);
        EXPECT_TRUE(rig.block->estimateValid);
        EXPECT_EQ(rig.block->history.newData.get(), 1);
        EXPECT_EQ(rig.block->history.applied[0].get(), rig.block->applied);
        // The left channel lines up with the right far better than the input did.
        auto inLeft = randomSpectrum(1);
        std::vector<Cx> inRight(kBins);
        for (int k = 0; k < kBins; ++k)
            inRight[k] = late(c.delay, c.inverted)(k, inLeft[k]);
        EXPECT_LT(misalignment(feed.lastLeft, feed.lastRight, c.inverted),
                  0.5 * misalignment(inLeft, inRight, c.inverted));
    }
    // A skew beyond the limit is corrected up to the limit only.
    StereoSettings s;
    s.setPhaseIssuesDefaults();
    s.azimuthOn = 1;
    s.azimuthSpeed = 2.0f;
    s.azimuthLimit = 3.0f; // µm: a slope of 7.4e-4 per bin, half of the skew
    StereoRig rig(s);
    FrameFeed feed(rig);
    feed.run(40, late(1.0f, false));
    const float limit = 3.0f * 48000.0f / kN * 2.1008404e-05f;
    EXPECT_FLOAT_EQ(rig.block->maxSlope, limit);
    EXPECT_FLOAT_EQ(rig.block->applied, limit);
}

TEST(Stereo, AzimuthRatingValuesTheOuterCandidatesFromTheirOneSide) {
    // A best candidate next to an edge interpolates with the edge's ratio,
    // which must be rated too (against the worst error on its inner side).
    const float errors[5] = {1.0f, 0.5f, 2.0f, 9.0f, 4.0f};
    float ratios[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(Stereo::rateCandidates(errors, 5, ratios), 1);
    EXPECT_FLOAT_EQ(ratios[0], 1.0f / 9.0f);
    EXPECT_FLOAT_EQ(ratios[1], 0.5f / 1.0f);
    EXPECT_FLOAT_EQ(ratios[2], 2.0f / 1.0f);
    EXPECT_FLOAT_EQ(ratios[3], 9.0f / 2.0f);
    EXPECT_FLOAT_EQ(ratios[4], 4.0f / 9.0f);
    EXPECT_EQ(Stereo::rateCandidates(errors, 2, ratios), -1);
    const float flat[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // silence: the first interior one
    EXPECT_EQ(Stereo::rateCandidates(flat, 4, ratios), 1);
}

TEST(Stereo, AzimuthSpeedZeroNeverMovesAndLimitZeroDoesNotRun) {
    StereoSettings s;
    s.setPhaseIssuesDefaults();
    s.azimuthOn = 1;
    s.azimuthSpeed = 0.0f;
    StereoRig rig(s);
    FrameFeed feed(rig);
    feed.run(10, late(0.35f, false));
    EXPECT_EQ(rig.block->applied, 0.0f);
    EXPECT_EQ(rig.block->azimuthCorrection, 0.0f);

    rig.settings.azimuthSpeed = 2.0f;
    rig.settings.azimuthLimit = 0.0f;
    rig.block->reset();
    auto left = randomSpectrum(1);
    auto right = left;
    for (int k = 0; k < kBins; ++k)
        right[k] = late(0.35f, false)(k, left[k]);
    const auto inL = left;
    rig.run(left, right);
    EXPECT_EQ(rig.block->history.newData.get(), 0); // no history point: the step did not run
    EXPECT_EQ(rig.block->history.applied[0].get(), AzimuthHistory::kNoPoint);
    for (int k = 1; k < kBins; ++k)
        ASSERT_NEAR(std::abs(left[k] - inL[k]), 0.0f, 0.05f) << k;
}

TEST(Stereo, SideStepTurnsAndScalesTheSideAndKeepsTheMid) {
    StereoRig rig;
    std::vector<float> planar(2 * kPlane + 64, 0.0f);
    std::mt19937 rng(3);
    std::normal_distribution<float> d(0.0f, 1000.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN; ++i)
            planar[c * kPlane + i] = d(rng);
    const auto in = planar;
    std::vector<float> side(kN + 2);
    // Width 2, no turn: the side doubles, the mid stays.
    rig.block->adjustSide(rig.t.buffers, side.data(), rig.t.frame, planar.data(), 0.0f, 2.0f);
    for (int i = 0; i < kN; ++i) {
        const float l = in[i], r = in[kPlane + i];
        ASSERT_NEAR(planar[i] + planar[kPlane + i], l + r, 0.01f) << i;
        ASSERT_NEAR(planar[i] - planar[kPlane + i], 2.0f * (l - r), 0.01f) << i;
    }
    // A quarter turn: the side keeps its energy but no longer matches itself.
    planar = in;
    rig.block->adjustSide(rig.t.buffers, side.data(), rig.t.frame, planar.data(), 0.5f, 1.0f);
    double cross = 0, e0 = 0, e1 = 0;
    for (int i = 0; i < kN; ++i) {
        const double s0 = in[i] - in[kPlane + i];
        const double s1 = planar[i] - planar[kPlane + i];
        ASSERT_NEAR(planar[i] + planar[kPlane + i], in[i] + in[kPlane + i], 0.01f) << i;
        cross += s0 * s1;
        e0 += s0 * s0;
        e1 += s1 * s1;
    }
    EXPECT_NEAR(e1 / e0, 1.0, 0.01);
    EXPECT_LT(std::fabs(cross) / e0, 0.05);
}

TEST(Stereo, LimiterWithoutItsBufferIsSkippedAndCounted) {
    StereoSettings s = imageRecord();
    s.widthAmount = 2.0f;
    StereoRig rig(s);
    auto left = randomSpectrum(12);
    auto right = randomSpectrum(13);
    std::vector<float> planar(2 * kPlane + 64, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN; ++i)
            planar[c * kPlane + i] = float(i % 97) - 48.0f + c;
    reset_ss(rig.t.pool);
    while (claim_ss(rig.t.pool)) {
    }
    rig.block->process(rig.t.buffers, nullptr, rig.t.frame, planar.data(), 1, &rig.toggle, 0);
    EXPECT_EQ(rig.block->limiterSkips.load(), 1u);
    EXPECT_EQ(rig.block->callCount(), 1u);
}

/// One of the vector form's cases: a record and what the frames hold.
struct BinFormCase {
    const char* name;
    std::function<void(StereoSettings&)> set;
    int extreme; ///< 0 none, 1 silent bins, 2 a NaN bin, 3 a huge bin, 4 left a copy of right
    bool levelMatch = false;
};

/// Three frames of noise through a Stereo block on the plain or the vector
/// form: the planes after each frame and the four display shares.
std::vector<float> runBinForm(const BinFormCase& c, bool vector) {
    StereoSettings s = imageRecord();
    c.set(s);
    StereoRig rig(s);
    rig.block->forms.levelMatch = c.levelMatch;
    applyVectorSetting(vector);
    std::mt19937 rng(21);
    std::normal_distribution<float> noise(0.0f, 3000.0f);
    std::vector<float> out;
    for (int f = 0; f < 3; ++f) {
        std::vector<float> planar(2 * kPlane + 64, 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kN; ++i)
                planar[ch * kPlane + i] = noise(rng) + (ch ? 0.0f : 0.5f * planar[kPlane + i]);
        if (c.extreme == 4)
            std::copy(planar.begin() + kPlane, planar.begin() + kPlane + kN, planar.begin());
        const platform::FftSpec* spec = platform::fftSpec(12);
        if (c.extreme == 1 || c.extreme == 2 || c.extreme == 3) {
            // Shape the spectrum directly, then back to samples for the block.
            for (int ch = 0; ch < 2; ++ch) {
                float* p = planar.data() + ch * kPlane;
                platform::fftForwardInPlace(spec, p, rig.t.buffers.work);
                for (int k = 300; k < 340; ++k)
                    if (c.extreme == 1)
                        p[2 * k] = p[2 * k + 1] = 0.0f;
                if (c.extreme == 3)
                    p[2 * 777 + ch] = ch ? -3e30f : 3e30f;
                platform::fftInverseInPlace(spec, p, rig.t.buffers.work);
            }
            if (c.extreme == 2)
                planar[kPlane + 100] = std::numeric_limits<float>::quiet_NaN();
        }
        reset_ss(rig.t.pool);
        rig.block->process(rig.t.buffers, nullptr, rig.t.frame, planar.data(), 1, &rig.toggle, 0);
        out.insert(out.end(), planar.begin(), planar.begin() + kN);
        out.insert(out.end(), planar.begin() + kPlane, planar.begin() + kPlane + kN);
        out.push_back(rig.block->phaseIn);
        out.push_back(rig.block->phaseOut);
        out.push_back(rig.block->widthIn);
        out.push_back(rig.block->widthOut);
    }
    return out;
}

// The per-bin step four bins at a time must give the plain step's floats,
// output and display shares alike, in every combination of its branches
// (each lane selects per bin what the plain form decides per bin) and with
// silent, huge and not-a-number bins.
TEST(Stereo, TheVectorFormOfTheBinStepGivesThePlainFormsFloats) {
    const BinFormCase cases[] = {
        {"amplified phase", [](StereoSettings& s) { s.phaseAmount = 1.5f; }, 0},
        {"reduced phase and limit",
         [](StereoSettings& s) {
             s.phaseAmount = 0.4f;
             s.phaseLimitOn = 1;
             s.maxPhase = 0.3f;
         },
         0},
        {"phase issues defaults",
         [](StereoSettings& s) {
             s.setPhaseIssuesDefaults();
             s.phaseLimitOn = 1;
         },
         0},
        {"wider with ramps",
         [](StereoSettings& s) {
             s.widthAmount = 1.6f;
             s.rampStart = 1000.0f;
             s.rampEnd = 1400.0f;
             s.phaseAmount = 1.2f;
         },
         0},
        {"narrower, level match", [](StereoSettings& s) { s.widthAmount = 0.5f; }, 0, true},
        {"nearly mono width", [](StereoSettings& s) { s.widthAmount = 0.005f; }, 0},
        {"stereo only and shift",
         [](StereoSettings& s) {
             s.stereoOnly = 0.6f;
             s.phaseShift = 0.3f;
         },
         0},
        {"common only, centre bass",
         [](StereoSettings& s) {
             s.stereoOnly = -0.7f;
             s.centreBass = 1;
         },
         0},
        {"mono bass, wide",
         [](StereoSettings& s) {
             s.monoBass = 1;
             s.monoBassFrequency = 150.0f;
             s.widthAmount = 3.0f;
         },
         0},
        {"image off, width only",
         [](StereoSettings& s) {
             s.imageOn = 0;
             s.widthAmount = 1.3f;
         },
         0},
        {"silent bins", [](StereoSettings& s) { s.widthAmount = 1.4f; s.stereoOnly = 0.2f; }, 1},
        {"a NaN", [](StereoSettings& s) { s.phaseAmount = 1.5f; s.widthAmount = 0.7f; }, 2},
        {"huge bins", [](StereoSettings& s) { s.phaseAmount = 0.5f; }, 3, true},
        {"mono input", [](StereoSettings& s) { s.widthAmount = 2.0f; s.phaseShift = -0.5f; }, 4},
    };
    const bool before = vectorPaths();
    initialiseVectorPaths(true);
    for (const BinFormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> plain = runBinForm(c, false);
        const std::vector<float> vector = runBinForm(c, true);
        ASSERT_EQ(plain.size(), vector.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            ASSERT_TRUE(testsupport::sameFloatOrBothNaN(plain[i], vector[i]))
                << i << ": " << plain[i] << " " << vector[i];
    }
    applyVectorSetting(before);
}

} // namespace
