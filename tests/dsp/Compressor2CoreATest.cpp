// The second-generation compressor's gain core without a release-index mix
// (variant A): the choice of its loops, what its unlimited release leaves
// alone, its gate (and the pace of the gate's smoothing in every core),
// window drift and release-factor guards, and its settled gains against
// variant D on constant and speech-like detector planes. The hop-position
// rules it shares with variant D are tested with both in
// Compressor2CoreTest; the paired slot calls of variants A, B and D here.
#include "Compressor2TestSupport.h"
#include "DspTestSupport.h"
#include "dsp/Compressor2.h"
#include "dsp/VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using compressor2test::CoreRig;
using compressor2test::programme;
using compressor2test::Variant;

constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Inspect = std::function<void(Compressor2&)>;

/// One block of variant A on a core prepared for `prepMode` and run as
/// `runMode`, over a speech-like plane; the gains of channel 0 followed by
/// the band level. `tweak` edits the prepared compressor before the core
/// runs, `after` reads it afterwards.
std::vector<float> oneBlock(std::uint32_t prepMode, std::uint32_t runMode,
                            float releaseLimitDb = 20.0f, const Inspect& tweak = {},
                            float releaseScale = 1.0f, const Inspect& after = {}) {
    CoreRig k(Variant::A);
    k.controls.mode = static_cast<std::int32_t>(prepMode);
    k.settings.releaseLimitDb = releaseLimitDb;
    const int n = k.begin();
    Compressor2& c = k.c();
    c.mode = runMode;
    if (tweak) {
        tweak(c);
    }
    for (int i = 0; i < n; ++i) {
        c.detectorBuffer[i] = programme(i, 1, 60000.0f);
    }
    k.run(0, n, releaseScale);
    std::vector<float> g(c.bandGainBuffer[0], c.bandGainBuffer[0] + n);
    g.push_back(c.bandLevel[0][0]);
    if (after) {
        after(c);
    }
    k.end();
    return g;
}

TEST(Compressor2CoreATest, ModesOfAGroupComputeAlikeAndGroupsDiffer) {
    const auto averaging = oneBlock(1, 1);
    for (std::uint32_t m : {2u, 3u, 4u, 8u, 11u, 255u, 4294967295u}) {
        EXPECT_EQ(oneBlock(1, m), averaging) << m;
    }
    EXPECT_EQ(oneBlock(1, 7), oneBlock(1, 0));
    EXPECT_NE(oneBlock(1, 0), averaging) << "modes 0 and 7 drop a release on a rise";

    auto tableOff = [](Compressor2& c) { c.releaseTableOn = false; };
    const auto rms = oneBlock(5, 5, 20.0f, tableOff);
    ASSERT_NE(oneBlock(9, 9), oneBlock(9, 9, 20.0f, tableOff)) << "mode 9 with its table";
    EXPECT_EQ(oneBlock(5, 6, 20.0f, tableOff), rms);
    EXPECT_EQ(oneBlock(5, 9, 20.0f, tableOff), rms)
        << "mode 9 without its release table runs the modes 5 and 6 loop";
    EXPECT_NE(oneBlock(5, 5, 20.0f, [](Compressor2& c) { c.lookahead = 2; }), rms)
        << "the reversal hold";

    oneBlock(9, 9, 20.0f, {}, 1.0f, [](Compressor2& c) { EXPECT_TRUE(c.releaseTableOn); });
    const auto symmetrical = oneBlock(9, 9);
    EXPECT_NE(symmetrical, oneBlock(9, 10)) << "mode 10 drops a release on a rise";
}

TEST(Compressor2CoreATest, ARiseDropsAPendingReleaseOnlyInModesZeroAndSeven) {
    // One sample of the neutral, ungated, unlimited loop: a detector one
    // above the level and a stored velocity of -10.
    for (std::uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        CoreRig k(Variant::A);
        Compressor2& c = k.beginPlainSamples(mode, std::nullopt);
        const float L = 3.0f * c.levelFloor[0];
        c.levelAtHop[0][0] = L;
        c.hopState[0][0].levelVelocity = -10.0f;
        c.detectorBuffer[0] = L + 1.0f;
        k.run(0, 1);
        const float u = mode == 0 ? 1.0f : -10.0f * c.releaseDecayBase[0] + 1.0f;
        EXPECT_FLOAT_EQ(c.resumeState[0][0].levelVelocity, u);
        if (mode == 0) {
            EXPECT_GE(c.bandLevel[0][0], L);
        } else {
            ASSERT_LT(u, 0.0f);
            EXPECT_LT(c.bandLevel[0][0], L);
        }
        k.end();
    }
}

TEST(Compressor2CoreATest, TheReleaseLimitRunsOnlyBelow49DbAndIsLeftAloneAbove) {
    // Words 1, 2 and 10 hold the limit's boost and ramp: an unlimited call
    // returns them as loaded and ignores every term of the limit.
    const BandChannelState loaded = [] {
        BandChannelState s;
        s.releaseBoost = 0.003f;
        s.releaseBoostSquared = 9e-6f;
        s.releaseRamp = 0.5f;
        return s;
    }();
    struct Case {
        float releaseLimitDb;
        bool limited;
    };
    const Case cases[] = {
        {48.99f, true}, {20.0f, true}, {49.0f, false}, {50.0f, false}, {kNaN, false}};
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " limit " << k.releaseLimitDb);
            std::vector<float> gains[2];
            BandChannelState hop, resume;
            for (int tight = 0; tight < 2; ++tight) {
                auto load = [&](Compressor2& c) {
                    c.hopState[0][0] = loaded;
                    if (tight) {
                        // A limit that stops every release, boosted and
                        // scaled by the curve.
                        c.releaseLimitGain = 0.0f;
                        c.releaseBoostGain = 3.0f;
                        c.curveOptions |= 2u;
                    }
                };
                gains[tight] =
                    oneBlock(mode, mode, k.releaseLimitDb, load, 1.0f, [&](Compressor2& c) {
                        hop = c.hopState[0][0];
                        resume = c.resumeState[0][0];
                    });
            }
            if (k.limited) {
                EXPECT_NE(gains[0], gains[1]) << "the tighter limit holds the release back";
                EXPECT_NE(hop.releaseRamp, loaded.releaseRamp);
                if (mode == 0 || mode == 1) {
                    EXPECT_EQ(hop.releaseBoostSquared, loaded.releaseBoostSquared)
                        << "the peak and averaging modes carry word 2";
                } else {
                    EXPECT_NE(hop.releaseBoostSquared, loaded.releaseBoostSquared);
                }
            } else {
                EXPECT_EQ(gains[0], gains[1]);
                for (const BandChannelState& s : {hop, resume}) {
                    EXPECT_EQ(s.releaseBoost, loaded.releaseBoost);
                    EXPECT_EQ(s.releaseBoostSquared, loaded.releaseBoostSquared);
                    EXPECT_EQ(s.releaseRamp, loaded.releaseRamp);
                }
            }
        }
    }
}

TEST(Compressor2CoreATest, AReleaseFactorOfNaNActsAsOneAndAnUnusableOneIsCounted) {
    struct Case {
        float factor;
        bool asOne, counted;
    };
    const Case cases[] = {{kNaN, true, false},   {0.0f, true, true},  {-2.0f, true, true},
                          {kInf, true, true},    {-kInf, true, true}, {2.0f, false, false},
                          {1.001f, false, false}};
    for (std::uint32_t mode : {0u, 5u, 9u, 10u}) {
        const auto one = oneBlock(mode, mode);
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " factor " << k.factor);
            std::uint32_t counted = 0;
            const auto g = oneBlock(mode, mode, 20.0f, {}, k.factor, [&](Compressor2& c) {
                counted = c.rejectedReleaseScales.load();
            });
            EXPECT_EQ(g == one, k.asOne);
            EXPECT_EQ(counted, k.counted ? 1u : 0u);
            for (float v : g) {
                ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
}

TEST(Compressor2CoreATest, TheSaturatingDetectorRunsOnlyBelowItsLimit) {
    auto settled = [](bool saturating, float detectorLimit) {
        CoreRig k(Variant::A);
        k.plainCurve(4.0f);
        k.controls.mode = 0;
        k.controls.saturatingDetector = saturating;
        k.controls.detectorLimit = detectorLimit;
        k.c().bypassGate = true;
        std::vector<float> g;
        for (int b = 0; b < 20; ++b) {
            g = k.block([](int, int) { return 6e6f; }, b);
        }
        g.push_back(k.c().bandLevel[0][0]);
        return g;
    };
    const auto linear = settled(false, 2049999.0f);
    EXPECT_EQ(settled(true, 2050000.0f), linear) << "2,050,000 means no limiter";
    EXPECT_EQ(settled(true, 2097152.0f), linear);
    const auto limited = settled(true, 1e4f);
    EXPECT_LT(limited.back(), 0.5f * linear.back()) << "the detector is held near its limit";
}

TEST(Compressor2CoreATest, NeutralShapingRunsUpToAPeakModeOf101) {
    // Mode 1 takes the peak mode from the settings. With the hold factor at
    // 1 and the attack-start term at most 0.01 the neutral loop ignores the
    // peak-mode corrections: 1.01 gives the output of 1.0, 1.0101 does not.
    auto withPeakMode = [](float peakMode, float attackStart) {
        return [=](Compressor2& c) {
            c.overshootGain = peakMode;
            c.negativeErrorScale = 1.0f - 1.0f / std::max(0.1f, peakMode);
            c.negativeVelocityScale = 1.0f - peakMode;
            c.overshootLimit = attackStart;
            c.errorBlendFloor[0] = 1.0f;
        };
    };
    const auto neutral = oneBlock(1, 1, 20.0f, withPeakMode(1.0f, 0.0f));
    EXPECT_EQ(oneBlock(1, 1, 20.0f, withPeakMode(1.01f, 0.01f)), neutral);
    EXPECT_EQ(oneBlock(1, 1, 20.0f, withPeakMode(0.5f, 0.0f)), neutral)
        << "a peak mode below 1 passes the test too";
    EXPECT_NE(oneBlock(1, 1, 20.0f, withPeakMode(1.0101f, 0.0f)), neutral);
    EXPECT_NE(oneBlock(1, 1, 20.0f, withPeakMode(1.01f, 0.0101f)), neutral);
}

TEST(Compressor2CoreATest, AClosedGateHoldsTheLevelWhereTheGatedLoopsRun) {
    struct Case {
        const char* name;
        bool control, gateSet, bypass;
        int slots, band; // slots > 1: sub-slot mode
        bool gated;
    };
    const Case cases[] = {
        {"principal, gate set", false, true, false, 1, 0, true},
        {"principal, gate not set", false, false, false, 1, 0, false},
        {"release control, gate not set", true, false, false, 1, 0, true},
        {"owner's bypass", true, true, true, 1, 0, false},
        {"middle of three", false, true, false, 3, 1, true},
        {"side of three", false, true, false, 3, 0, false},
        {"side of three with a control", true, true, false, 3, 0, true},
        {"side of five", false, true, false, 5, 1, false},
    };
    // Variant B runs its gated loops by the same rule.
    for (Variant v : {Variant::A, Variant::B}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << " " << compressor2test::variantName(v));
            CoreRig r(v);
            r.controls.mode = 0;
            r.settings.gateThresholdSetting = k.gateSet ? 1.0f : 0.3f;
            r.controls.gateTop = k.gateSet ? 512.0f : 0.2f;
            r.c().bypassGate = k.bypass;
            if (k.slots > 1) {
                r.settings.subBandSpread = 2.0f;
                r.settings.subBandSpreadUp = 1.0f;
                r.c().cpuSavingLevel = k.slots == 3 ? 1 : 0;
            }
            const int n = r.begin();
            Compressor2& c = r.c();
            ASSERT_EQ(c.subBandCount, k.slots);
            ASSERT_GT(c.levelFloor[k.band], 0.0f);
            c.hasReleaseControl = k.control;
            c.idleDriftOn = false;
            c.gateThreshold = 1e9f; // the gate stays shut
            const float L = 8.0f * c.levelFloor[k.band];
            c.levelAtHop[k.band][0] = L;
            std::fill(c.detectorBuffer, c.detectorBuffer + n, 0.0f);
            (c.*(v == Variant::A ? &Compressor2::processBandVariantA
                                 : &Compressor2::processBandVariantB))(c.detectorBuffer, 0, nullptr,
                                                                       0, n, k.band, k.band, 1.0f);
            if (k.gated) {
                EXPECT_EQ(c.bandLevel[k.band][0], L);
                EXPECT_EQ(c.releaseEnableAtHop[k.band][0], 0.0f);
            } else {
                EXPECT_LT(c.bandLevel[k.band][0], 0.9f * L);
                EXPECT_EQ(c.releaseEnableAtHop[k.band][0], 1.0f);
            }
            r.end();
        }
    }
}

// The gate follows the detected value through its one-pole smoothing s
// (the weight of the old value, from the slot's release rate): from shut,
// a detector that steps up opens it over about 1 / (1 - s) samples, and one
// that falls to 0 closes it as slowly; every core keeps that pace.
TEST(Compressor2CoreATest, TheGateOpensAndClosesAtItsSmoothingPace) {
    constexpr float kStep = 5000.0f;
    for (Variant v : {Variant::A, Variant::B, Variant::C, Variant::D}) {
        for (std::int32_t mode : {0, 5}) {
            SCOPED_TRACE(testing::Message() << compressor2test::variantName(v) << " mode " << mode);
            CoreRig r(v);
            r.plainCurve(4.0f);
            r.controls.mode = mode;
            r.settings.gateThresholdSetting = 1.0f;
            r.controls.gateTop = 512.0f;
            const int n = r.begin();
            Compressor2& c = r.c();
            ASSERT_EQ(c.detectorGainMix, 0.0f) << "the detected value is the detector's";
            c.idleDriftOn = false;
            const float s = c.gateSmoothing[0];
            EXPECT_FLOAT_EQ(s,
                            std::pow(1.0f - c.releaseRate2[0], r.settings.gateSmoothingExponent));
            const float tau = -1.0f / std::log(s); // samples to 1/e of the way
            ASSERT_GT(tau, 8.0f);
            ASSERT_LT(3.0f * tau, static_cast<float>(n / 2));
            const int half = n / 2;
            for (int i = 0; i < n; ++i) {
                c.detectorBuffer[i] = i < half ? kStep : 0.0f;
            }
            c.hopState[0][0].gateLevel = 0.0f;
            std::vector<float> level(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                r.run(i, i + 1);
                level[static_cast<std::size_t>(i)] = c.resumeState[0][0].gateLevel;
            }
            r.end();
            for (float t : {0.5f, 1.0f, 2.0f, 3.0f}) {
                const int k = static_cast<int>(t * tau);
                const float fraction = 1.0f - std::pow(s, static_cast<float>(k + 1));
                EXPECT_NEAR(level[static_cast<std::size_t>(k)], kStep * fraction, 1e-3f * kStep)
                    << "opening, " << t << " time constants";
                const float opened = level[static_cast<std::size_t>(half - 1)];
                EXPECT_NEAR(level[static_cast<std::size_t>(half + k)],
                            opened * std::pow(s, static_cast<float>(k + 1)), 1e-3f * kStep)
                    << "closing, " << t << " time constants";
            }
        }
    }
}

TEST(Compressor2CoreATest, GainsStayUnderTheCapAndUngatedLevelsAboveTheFloor) {
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        for (float releaseLimitDb : {20.0f, 50.0f}) {
            for (bool unity : {true, false}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " limit " << releaseLimitDb
                                                << " unity " << unity);
                CoreRig k(Variant::A);
                k.controls.mode = static_cast<std::int32_t>(mode);
                k.controls.gainRangeDb = 6.0f;
                k.settings.unityOutputLimit = unity;
                k.settings.releaseLimitDb = releaseLimitDb;
                k.c().bypassGate = true;
                float highest = 0.0f, lowest = 1.0f;
                for (int b = 0; b < 12; ++b) {
                    for (float g :
                         k.block([](int i, int bl) { return programme(i, bl, 80000.0f); }, b)) {
                        highest = std::max(highest, g);
                        lowest = std::min(lowest, g);
                    }
                    EXPECT_GE(k.c().bandLevel[0][0], k.c().levelFloor[0]);
                    EXPECT_GE(k.c().levelAtHop[0][0], k.c().levelFloor[0]);
                }
                const float cap = unity ? 1.0f : k.c().gainWindow[0];
                ASSERT_GT(k.c().gainWindow[0], 1.1f);
                EXPECT_LE(highest, cap);
                EXPECT_GT(highest, 0.5f * cap);
                EXPECT_LT(lowest, 0.9f * cap) << "the loud bursts are compressed";
            }
        }
    }
}

TEST(Compressor2CoreATest, AConstantDetectorSettlesWhereVariantDSettles) {
    for (std::uint32_t mode : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u}) {
        for (float over : {4.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " detector/threshold " << over);
            float gain[2], level[2];
            for (Variant v : {Variant::A, Variant::D}) {
                CoreRig k(v);
                k.plainCurve(4.0f);
                k.controls.mode = static_cast<std::int32_t>(mode);
                k.c().bypassGate = true;
                k.begin();
                k.end();
                const float D = over * k.c().threshold;
                std::vector<float> g;
                for (int b = 0; b < 40; ++b) {
                    g = k.block([&](int, int) { return D; }, b);
                }
                gain[v == Variant::A] = g.back();
                level[v == Variant::A] = k.c().bandLevel[0][0];
            }
            EXPECT_NEAR(gain[1], gain[0], 5e-3f * gain[0]);
            EXPECT_NEAR(level[1], level[0], 2e-3f * level[0]);
            if (over > 1.0f) {
                EXPECT_LT(gain[1], 0.5f);
            }
        }
    }
}

TEST(Compressor2CoreATest, OnSpeechVariantAFollowsTheCurveAsVariantDDoes) {
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        SCOPED_TRACE(mode);
        double meanDb[2] = {};
        for (Variant v : {Variant::A, Variant::D}) {
            CoreRig k(v);
            k.plainCurve(4.0f);
            k.controls.mode = static_cast<std::int32_t>(mode);
            k.c().bypassGate = true;
            double sum = 0.0;
            int count = 0;
            for (int b = 0; b < 16; ++b) {
                const auto g = k.block([](int i, int bl) { return programme(i, bl, 60000.0f); }, b);
                for (int i = 0; b >= 4 && i < static_cast<int>(g.size()) * 3 / 4; ++i, ++count) {
                    sum += 20.0 * std::log10(g[i]);
                }
            }
            meanDb[v == Variant::A] = sum / count;
        }
        EXPECT_LT(meanDb[1], -3.0) << "variant A compresses the speech";
        EXPECT_NEAR(meanDb[1], meanDb[0], 3.0);
    }
}

TEST(Compressor2CoreATest, WindowDriftMovesTheHeldGainOntoTheCurveExceptWithTheLimiter) {
    // A gain window of +-3 dB: the held gain starts at 1.0 and rests at the
    // window's top edge unless it drifts (50 ms half-life) onto the curve.
    auto settledGain = [](float holdSeconds, bool limiter, std::uint32_t mode,
                          float releaseScale = 1.0f) {
        CoreRig k(Variant::A);
        k.plainCurve(4.0f);
        k.controls.gainRangeDb = 6.0f;
        k.controls.mode = static_cast<std::int32_t>(mode);
        k.settings.holdSeconds = holdSeconds;
        k.settings.unityOutputLimit = false;
        k.controls.saturatingDetector = limiter;
        k.controls.detectorLimit = limiter ? 2e6f : 2097152.0f;
        k.c().bypassGate = true;
        k.begin();
        k.end();
        const float D = 8.0f * k.c().threshold;
        std::vector<float> g;
        for (int b = 0; b < 30; ++b) {
            g = k.block([&](int, int) { return D; }, b, releaseScale);
        }
        const BandChannelState& s = k.c().hopState[0][0];
        return std::vector<float>{g.back(), s.heldGain, s.curveGain * k.c().gainWindow[0]};
    };
    for (std::uint32_t mode : {5u, 9u}) {
        SCOPED_TRACE(mode);
        const auto fixed = settledGain(100.0f, false, mode);
        const auto drift = settledGain(0.05f, false, mode);
        EXPECT_NEAR(drift[1], drift[2], 1e-3f * drift[2]) << "onto the curve";
        EXPECT_GT(fixed[1], 1.3f * fixed[2]) << "held at the window's edge";
        const auto limiter = settledGain(0.05f, true, mode);
        EXPECT_GT(limiter[1], 1.3f * limiter[2]) << "the limiter loops never drift";
        const auto coupled = settledGain(0.05f, false, mode, 0.5f);
        if (mode == 9) {
            EXPECT_GT(coupled[1], 1.3f * coupled[2]) << "nor do mode 9's coupled loops";
        } else {
            EXPECT_NEAR(coupled[1], coupled[2], 1e-3f * coupled[2]);
        }
    }
}

TEST(Compressor2CoreATest, ModeTenFillsItsStepTableWithoutTheReleaseTable) {
    CoreRig k(Variant::A);
    k.controls.mode = 10;
    k.settings.gainsOnly = true;
    k.settings.keepFullRate = true;
    const int n = k.begin();
    Compressor2& c = k.c();
    ASSERT_FALSE(c.releaseTableOn);
    EXPECT_TRUE(std::isfinite(c.bandLogTable[0][0]));
    EXPECT_LT(c.bandLogTable[0][0], c.bandLogTable[0][64]) << "a logarithm, not the 1.0 fill";
    EXPECT_EQ(c.bandLogTable[0][Compressor2::kLogTableEntries],
              c.bandLogTable[0][Compressor2::kLogTableEntries - 1]);
    for (int i = 0; i < n; ++i) {
        c.detectorBuffer[i] = programme(i, 0, 1e6f);
    }
    k.run(0, n);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(c.bandGainBuffer[0][i]) && c.bandGainBuffer[0][i] > 0.0f) << i;
    }
    k.end();
}

TEST(Compressor2CoreATest, AHopPositionBelowOneIsReportedAndStoresAReleaseOfOne) {
    CoreRig k(Variant::A);
    k.controls.mode = 0;
    k.c().bypassGate = true;
    const int n = k.begin();
    Compressor2& c = k.c();
    c.hopPosition = 0;
    c.releaseEnableAtHop[0][0] = 0.25f;
    const BandChannelState hop = c.hopState[0][0];
    std::fill(c.detectorBuffer, c.detectorBuffer + n, 1000.0f);
    k.run(0, n);
    EXPECT_EQ(std::memcmp(&c.hopState[0][0], &hop, sizeof hop), 0);
    EXPECT_EQ(c.releaseEnableAtHop[0][0], 0.25f);
    k.run(0, 0);
    EXPECT_EQ(c.releaseEnableAtHop[0][0], 1.0f) << "no position before the plane is read";
    EXPECT_EQ(c.hopBelowOneCalls.load(), 2u);
    k.end();
}

} // namespace

/// Calls `f(address, bytes)` for what a core call leaves for the first
/// `slots` slots (slots 0 and 1 by default) of the first `channels`
/// channels: their gain planes over [0, n) and every stored word of each.
template <class F>
void forSlotsZeroAndOne(Compressor2& c, int n, F&& f, int slots = 2, int channels = 1) {
    for (int ch = 0; ch < channels; ++ch) {
        for (int k = 0; k < slots; ++k) {
            f(c.bandGainBuffer[k] + ch * kPlane, n * sizeof(float));
            f(&c.hopState[k][ch], sizeof(BandChannelState));
            f(&c.resumeState[k][ch], sizeof(BandChannelState));
            f(&c.levelAtHop[k][ch], sizeof(float));
            f(&c.bandLevel[k][ch], sizeof(float));
            f(&c.releaseEnableAtHop[k][ch], sizeof(float));
        }
    }
}

std::vector<std::uint32_t> slotsZeroAndOne(Compressor2& c, int n, int slots = 2, int channels = 1) {
    std::vector<std::uint32_t> words;
    forSlotsZeroAndOne(
        c, n,
        [&](const void* p, std::size_t bytes) {
            const std::size_t at = words.size();
            words.resize(at + bytes / 4);
            std::memcpy(words.data() + at, p, bytes);
        },
        slots, channels);
    return words;
}

void restoreSlotsZeroAndOne(Compressor2& c, int n, const std::vector<std::uint32_t>& words,
                            int slots = 2, int channels = 1) {
    std::size_t at = 0;
    forSlotsZeroAndOne(
        c, n,
        [&](void* p, std::size_t bytes) {
            std::memcpy(p, words.data() + at, bytes);
            at += bytes / 4;
        },
        slots, channels);
}

TEST(Compressor2CoreATest, TwoSlotsRunSideBySideGetWhatEachGetsAloneInVariantsABAndD) {
    // Slot 1 (the first extra slot) reads its own detector plane and
    // coefficients and starts from its own state; with `ownLoops` its shaping
    // differs from slot 0's, so the pair runs one call after the other.
    struct Case {
        std::uint32_t mode;
        float releaseLimitDb;
        bool releaseTable, gated, ownLoops;
        float from; // share of the block before the calls' start
    };
    const Case table[] = {
        {0, 50.0f, false, false, false, 0.0f}, {7, 20.0f, false, true, false, 0.0f},
        {1, 20.0f, false, false, false, 0.2f}, {5, 20.0f, false, true, false, 0.0f},
        {9, 50.0f, true, false, false, 0.0f},  {10, 20.0f, false, true, false, 0.9f},
        {9, 20.0f, false, false, true, 0.0f},  {0, 20.0f, false, true, true, 0.0f},
    };
    std::vector<std::pair<Variant, Case>> cases;
    for (Variant v : {Variant::A, Variant::B, Variant::D}) {
        for (const Case& k : table) {
            cases.emplace_back(v, k);
        }
    }
    static float control[kPlane];
    for (int i = 0; i < kPlane; ++i) {
        control[i] = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.01f);
    }
    for (const auto& [variant, k] : cases) {
        SCOPED_TRACE(testing::Message() << compressor2test::variantName(variant) << ", mode "
                                        << k.mode << ", from " << k.from);
        CoreRig rig(variant);
        rig.controls.mode = static_cast<std::int32_t>(k.mode);
        rig.settings.releaseLimitDb = k.releaseLimitDb;
        rig.settings.extraBandOn = true; // slot 1 with coefficients of its own
        const int n = rig.begin();
        Compressor2& c = rig.c();
        c.releaseTableOn = k.releaseTable;
        c.hasReleaseControl = k.gated;
        if (k.ownLoops) {
            c.errorBlendFloor[1] = 0.5f;
        }
        for (int i = 0; i < n; ++i) {
            c.detectorBuffer[i] = programme(i, 1, 3000.0f);
            c.detectorBufferAlt[i] = programme(i + 501, 2, 2000.0f);
        }
        // Different start records and levels for the two slots.
        c.hopState[1][0].levelVelocity = -3.0f;
        c.hopState[1][0].heldGain = 0.7f;
        c.resumeState[1][0] = c.hopState[1][0];
        c.levelAtHop[1][0] = c.bandLevel[1][0] = 900.0f;
        const float* rc = k.gated ? control : nullptr;
        const auto start = static_cast<std::uint32_t>(k.from * static_cast<float>(n));
        const Compressor2::SlotArguments first{c.detectorBuffer, rc, 0, 0};
        const Compressor2::SlotArguments second{c.detectorBufferAlt, rc, 1, 1};

        const auto before = slotsZeroAndOne(c, n);
        const auto one = variant == Variant::A   ? &Compressor2::processBandVariantA
                         : variant == Variant::B ? &Compressor2::processBandVariantB
                                                 : &Compressor2::processBandVariantD;
        const auto two = variant == Variant::A   ? &Compressor2::processBandPairVariantA
                         : variant == Variant::B ? &Compressor2::processBandPairVariantB
                                                 : &Compressor2::processBandPairVariantD;
        (c.*one)(c.detectorBuffer, 0, rc, start, n, 0, 0, 0.8f);
        (c.*one)(c.detectorBufferAlt, 0, rc, start, n, 1, 1, 0.8f);
        const auto alone = slotsZeroAndOne(c, n);
        ASSERT_NE(alone, before);

        // Back to the start and both at once.
        restoreSlotsZeroAndOne(c, n, before);
        (c.*two)(first, second, 0, start, n, 0.8f);
        EXPECT_EQ(slotsZeroAndOne(c, n), alone);
        rig.end();
    }
}

namespace {

/// Settings rows of the lane tests: slots 0 to 3 (with the extra slots, each
/// with coefficients of its own) read four detector planes and start from
/// four records and levels, so in one sample the lanes take different
/// branches: a rise next to a release, a gate opening next to one shut, the
/// release limit cutting in one lane, a NaN sample in one plane. With
/// `ownLoops` slot 2 runs other loops than the rest and the slots run as
/// pairs. A blend floor below 0 turns a blended error positive, where the
/// overshoot follows it. A detector mix of 1 or 0 lets the detected value
/// skip the mix's arithmetic; any other takes it. A start level of slot 2
/// below 0 or at -0 (where the calls start after the block's first
/// position) keeps the level step in the form that keeps the sign of a
/// zero. Blend floors of 1 and above in every slot leave the shaped loops
/// with their overshoot and no blend. Start levels above the curves' scales
/// start every lane at the curves' first entries. A negative error scale
/// above 1 turns a falling error into a rising one (the slots then run as
/// pairs); at 1 and below a rise stays a rise. An overshoot limit of 1
/// leaves the overshoot as it is. Modes 0 and 7 shape with scales of 0: a
/// -inf sample in slot 0's plane makes the shaping's NaN, which the loops
/// without it must notice. A gain window of 1 leaves the held gain
/// unmultiplied, but for a start held gain (every slot's) that a product
/// by 1 would change: a signalling NaN.
struct LaneCase {
    std::uint32_t mode;
    float releaseLimitDb;
    bool gated, saturating, shaped, ownLoops, idleDrift;
    std::uint32_t curveOptions;
    float from;       // share of the block before the calls' start
    float blendFloor; // slot 0's; each further slot's 0.1 higher
    float detectorMix = 0.0f;
    float slotTwoStart = 0.0f;   // slot 2's start level where negative or -0
    float startOverScale = 0.0f; // where above 0: every start level, over its curve's scale
    float errorScale = 0.0f;     // where not 0: the negative error scale
    float overshootLimit = 0.4f; // of the shaped rows
    bool minusInf = false;       // slot 0's plane holds a -inf
    bool unitWindow = false;     // every slot's gain window and output limit 1
    std::uint32_t heldStart = 0; // where not 0: the bits of every slot's start held gain
};
const LaneCase kLaneCases[] = {
    {0, 50.0f, true, false, true, false, true, 0u, 0.0f, 0.3f},
    {7, 20.0f, true, false, true, false, true, 3u, 0.0f, 0.3f},
    {0, 20.0f, false, true, false, false, false, 1u, 0.3f, 0.3f},
    {1, 20.0f, true, false, true, false, false, 2u, 0.0f, 0.3f},
    {1, 50.0f, false, false, false, false, true, 0u, 0.6f, 0.3f},
    {2, 20.0f, true, true, true, false, true, 1u, 0.0f, 0.3f},
    {7, 20.0f, true, false, true, true, true, 0u, 0.0f, 0.3f},
    {0, 50.0f, true, false, true, false, false, 0u, 0.0f, -3.0f},
    {1, 20.0f, false, false, true, false, false, 0u, 0.0f, -1.2f},
    {0, 50.0f, true, false, true, false, false, 0u, 0.0f, 0.3f, 1.0f},
    {7, 20.0f, true, true, true, false, true, 2u, 0.3f, 0.3f, 0.5f},
    {0, 50.0f, true, false, true, false, true, 1u, 0.3f, 0.3f, 1.0f, -50.0f},
    {0, 50.0f, true, false, true, false, true, 0u, 0.3f, 0.3f, 0.0f, -0.0f},
    {0, 50.0f, true, false, true, false, false, 0u, 0.0f, 1.0f, 1.0f},
    {7, 50.0f, true, false, true, false, false, 0u, 0.0f, 0.3f, 1.0f, 0.0f, 3.0f},
    {0, 50.0f, true, false, true, false, false, 0u, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.8f, 1.0f},
    {7, 50.0f, true, false, true, false, false, 0u, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    {0, 20.0f, true, false, true, false, false, 0u, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.5f},
    {0, 50.0f, true, false, true, false, false, 0u, 0.3f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, true,
     true},
    {7, 20.0f, true, false, true, false, false, 0u, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, false,
     true, 0x7FA00000u},
};

/// Four slots of `channels` channels over `planes` (one pair of channel
/// planes a slot) set up for case `k`; channel 1's planes, records and
/// levels differ from channel 0's (its lanes take other branches at the
/// same positions: the rise and release swapped, another gate shut, the NaN
/// in another plane). Prepares the rig's block (`n` its length) and fills
/// `group` with the four slots' arguments.
class LaneRig {
public:
    LaneRig(const LaneCase& k, int channels) : rig(Variant::A) {
        rig.controls.mode = static_cast<std::int32_t>(k.mode);
        rig.controls.saturatingDetector = k.saturating;
        rig.controls.detectorLimit = k.saturating ? 2e4f : 2.1e6f;
        rig.controls.detectorMix = k.detectorMix;
        rig.settings.releaseLimitDb = k.releaseLimitDb;
        rig.settings.extraBandOn = true;
        n = rig.begin();
        Compressor2& c = rig.c();
        for (int b = 2; b < 4; ++b) {
            c.bandGainBuffer[b] = claim_ss(rig.pool.get());
            EXPECT_NE(c.bandGainBuffer[b], nullptr);
        }
        c.hasReleaseControl = k.gated;
        c.idleDriftOn = k.idleDrift;
        c.curveOptions = k.curveOptions;
        for (int i = 0; i < kPlane; ++i) {
            control[i] = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.013f);
        }
        const float scales[4] = {3000.0f, 800.0f, 12000.0f, 200.0f};
        for (int j = 0; j < 4; ++j) {
            c.errorBlendFloor[j] = k.shaped ? k.blendFloor + 0.1f * static_cast<float>(j) : 1.0f;
            c.gateSmoothing[j] = 0.9f + 0.02f * static_cast<float>(j);
            c.idleLevel[j] = 500.0f * static_cast<float>(j + 1);
            for (int ch = 0; ch < channels; ++ch) {
                // Channel 1 takes channel 0's values of slot 3 - j.
                const int m = ch == 0 ? j : 3 - j;
                for (int i = 0; i < n; ++i) {
                    planes[j][ch * kPlane + i] = programme(i + 377 * m + 91 * ch, m + 1, scales[m]);
                }
                BandChannelState& h = c.hopState[j][ch];
                h.levelVelocity = (m % 2 ? -1.0f : 1.0f) * static_cast<float>(m + 1);
                h.heldGain = 1.0f - 0.2f * static_cast<float>(m);
                h.gateLevel = m == 1 ? 0.0f : 5000.0f;
                h.releaseRamp = 0.25f * static_cast<float>(m);
                h.releaseBoost = 0.01f * static_cast<float>(m);
                h.idleBlend = 0.5f;
                c.resumeState[j][ch] = h;
                c.levelAtHop[j][ch] = c.bandLevel[j][ch] =
                    (j == 2 && std::signbit(k.slotTwoStart))
                        ? k.slotTwoStart
                        : 50.0f + 900.0f * static_cast<float>(m * m);
            }
        }
        for (int j = 0; j < 4 && k.startOverScale > 0.0f; ++j) {
            // Slot 3 has no curve scale of its own here: it takes slot 0's.
            if (c.curveIndexScale[j] == 0.0f) {
                c.curveIndexScale[j] = c.curveIndexScale[0];
            }
            for (int ch = 0; ch < channels; ++ch) {
                c.levelAtHop[j][ch] = c.bandLevel[j][ch] = k.startOverScale * c.curveIndexScale[j] *
                                                           (1.0f + 0.1f * static_cast<float>(ch));
            }
        }
        c.overshootLimit = k.shaped ? k.overshootLimit : 0.0f;
        if (k.errorScale != 0.0f) {
            c.negativeErrorScale = k.errorScale;
        }
        if (std::signbit(k.slotTwoStart)) {
            c.levelFloor[2] = 100.0f; // a floor its level moves above
        }
        if (k.ownLoops) {
            c.errorBlendFloor[2] = 1.0f;
            c.overshootLimit = 0.0f;
            c.overshootGain = 1.0f;
        }
        planes[2][n / 3] = kNaN;
        planes[1][kPlane + n / 2] = kNaN;
        if (k.minusInf) {
            planes[0][(n * 2) / 3] = -kInf;
        }
        for (int j = 0; j < 4 && k.unitWindow; ++j) {
            c.gainWindow[j] = c.gainWindowInverse[j] = 1.0f;
            for (int ch = 0; ch < channels && k.heldStart != 0; ++ch) {
                c.hopState[j][ch].heldGain = std::bit_cast<float>(k.heldStart);
                c.resumeState[j][ch] = c.hopState[j][ch];
            }
        }
        const float* rc = k.gated ? control : nullptr;
        for (int j = 0; j < 4; ++j) {
            group[j] = {planes[j], j == 1 ? nullptr : rc, static_cast<std::uint32_t>(j), j};
        }
        start = static_cast<std::uint32_t>(k.from * static_cast<float>(n));
    }
    ~LaneRig() {
        Compressor2& c = rig.c();
        for (int b = 2; b < 4; ++b) {
            release_ss(rig.pool.get(), c.bandGainBuffer[b]);
            c.bandGainBuffer[b] = nullptr;
        }
        rig.end();
    }
    /// Each slot's call of channel `ch` alone, one after the other.
    void eachAlone(int ch) {
        for (const Compressor2::SlotArguments& a : group) {
            rig.c().processBandVariantA(a.detector, static_cast<std::uint32_t>(ch),
                                        a.releaseControl, start, n, a.band, a.settingsBand, 0.8f);
        }
    }

    CoreRig rig;
    int n = 0;
    std::uint32_t start = 0;
    Compressor2::SlotArguments group[4];
    static inline float planes[4][2 * kPlane];
    static inline float control[kPlane];
};

/// What a lane test's failure says of its row.
std::string laneCaseTrace(const LaneCase& k) {
    return (testing::Message() << "mode " << k.mode << ", limit " << k.releaseLimitDb << ", gated "
                               << k.gated << ", saturating " << k.saturating << ", own loops "
                               << k.ownLoops)
        .GetString();
}

/// Three two-channel rigs of case `k`: two that start alike and one whose
/// calls start a quarter of the block later, which the grouped calls must
/// run apart from the rest.
struct LaneRigs {
    explicit LaneRigs(const LaneCase& k) : one(k, 2), other(k, 2), late(later(k), 2) {}
    static LaneCase later(LaneCase k) {
        k.from += 0.25f;
        return k;
    }
    LaneRig one, other, late;
};

TEST(Compressor2CoreATest, FourSlotsAsVectorLanesGetWhatEachGetsAloneInVariantA) {
    // The four-slot call runs the lanes whatever the vector switch says.
    for (const LaneCase& k : kLaneCases) {
        SCOPED_TRACE(laneCaseTrace(k));
        LaneRig lanes(k, 1);
        Compressor2& c = lanes.rig.c();
        const int n = lanes.n;
        const auto before = slotsZeroAndOne(c, n, 4);
        lanes.eachAlone(0);
        const auto alone = slotsZeroAndOne(c, n, 4);
        ASSERT_NE(alone, before);

        restoreSlotsZeroAndOne(c, n, before, 4);
        c.processBandQuadVariantA(lanes.group, 0, lanes.start, n, 0.8f);
        EXPECT_EQ(slotsZeroAndOne(c, n, 4), alone);
    }
}

TEST(Compressor2CoreATest, GroupsOfFourSlotsAsEightLanesGetWhatEachGetsAloneInVariantA) {
    // Two groups of four slots in one call: both channels of one compressor,
    // and one channel each of two compressors (as a multiband's bands run),
    // as the lanes of one AVX2 vector where the processor has AVX2 and as
    // two SSE2 vectors side by side; four groups (both channels of both
    // compressors) in one call as sixteen lanes in two AVX2 vectors, or as
    // two calls of eight. A fifth group that starts later than the rest runs
    // alone, first or in the middle, and the others still run together.
    // Each lane reads its own compressor's and channel's record and planes.
    // Channel 1's lanes take other branches than channel 0's in the same
    // samples, and the second compressor starts from other levels and
    // velocities than the first.
    const bool avx2 = dsptest::Avx2PathScope::available();
    for (const LaneCase& k : kLaneCases) {
        SCOPED_TRACE(laneCaseTrace(k));
        LaneRigs three(k);
        LaneRig &one = three.one, &other = three.other, &late = three.late;
        Compressor2& a = one.rig.c();
        Compressor2& b = other.rig.c();
        Compressor2& l = late.rig.c();
        const int n = one.n;
        for (int j = 0; j < 4; ++j) {
            b.levelAtHop[j][1] = b.bandLevel[j][1] = 1.7f * b.bandLevel[j][1] + 30.0f;
            b.hopState[j][1].levelVelocity = -2.0f * b.hopState[j][1].levelVelocity;
            b.resumeState[j][1] = b.hopState[j][1];
        }
        const auto beforeOne = slotsZeroAndOne(a, n, 4, 2);
        const auto beforeOther = slotsZeroAndOne(b, n, 4, 2);
        const auto beforeLate = slotsZeroAndOne(l, n, 4, 2);
        late.eachAlone(0);
        const auto aloneLate = slotsZeroAndOne(l, n, 4, 2);
        one.eachAlone(0);
        one.eachAlone(1);
        other.eachAlone(1);
        const auto aloneOne = slotsZeroAndOne(a, n, 4, 2);
        const auto aloneOther = slotsZeroAndOne(b, n, 4, 2);
        other.eachAlone(0);
        const auto aloneOtherBoth = slotsZeroAndOne(b, n, 4, 2);
        // The channels and the compressors differ, so a lane that read
        // another lane's plane or record would show.
        const std::size_t half = aloneOne.size() / 2;
        ASSERT_NE(std::vector<std::uint32_t>(aloneOne.begin(), aloneOne.begin() + half),
                  std::vector<std::uint32_t>(aloneOne.begin() + half, aloneOne.end()));
        ASSERT_NE(std::vector<std::uint32_t>(aloneOne.begin() + half, aloneOne.end()),
                  std::vector<std::uint32_t>(aloneOther.begin() + half, aloneOther.end()));
        // Channel 0 of the first compressor alone, its channel 1 as before.
        std::vector<std::uint32_t> firstChannelOnly(aloneOne.begin(), aloneOne.begin() + half);
        firstChannelOnly.insert(firstChannelOnly.end(), beforeOne.begin() + half, beforeOne.end());

        auto group = [&](LaneRig& r, std::uint32_t channel) {
            Compressor2::QuadGroup g{&r.rig.c(), channel, r.start, n, {}};
            std::copy(std::begin(r.group), std::end(r.group), g.slots);
            return g;
        };
        for (const bool wide : {false, true}) {
            if (wide && !avx2) {
                continue;
            }
            SCOPED_TRACE(wide ? "one AVX2 vector" : "two SSE2 vectors");
            const dsptest::VectorPathScope paths(true);
            const dsptest::Avx2PathScope avx2Paths(wide);
            ASSERT_EQ(::avx2Paths(), wide);

            restoreSlotsZeroAndOne(a, n, beforeOne, 4, 2);
            const Compressor2::QuadGroup channels[2] = {group(one, 0), group(one, 1)};
            Compressor2::processBandQuadGroupsVariantA(channels, 2, 0.8f);
            EXPECT_EQ(slotsZeroAndOne(a, n, 4, 2), aloneOne) << "both channels";

            restoreSlotsZeroAndOne(a, n, beforeOne, 4, 2);
            restoreSlotsZeroAndOne(b, n, beforeOther, 4, 2);
            const Compressor2::QuadGroup compressors[2] = {group(one, 0), group(other, 1)};
            Compressor2::processBandQuadGroupsVariantA(compressors, 2, 0.8f);
            EXPECT_EQ(slotsZeroAndOne(a, n, 4, 2), firstChannelOnly) << "two compressors";
            EXPECT_EQ(slotsZeroAndOne(b, n, 4, 2), aloneOther) << "two compressors";

            // Four groups in one call, and five with the later one first or
            // third.
            const Compressor2::QuadGroup orders[3][5] = {
                {group(one, 0), group(other, 1), group(one, 1), group(other, 0)},
                {group(late, 0), group(one, 0), group(other, 1), group(one, 1), group(other, 0)},
                {group(one, 0), group(other, 1), group(late, 0), group(one, 1), group(other, 0)},
            };
            for (int order = 0; order < 3; ++order) {
                SCOPED_TRACE(testing::Message() << "order " << order);
                restoreSlotsZeroAndOne(a, n, beforeOne, 4, 2);
                restoreSlotsZeroAndOne(b, n, beforeOther, 4, 2);
                restoreSlotsZeroAndOne(l, n, beforeLate, 4, 2);
                Compressor2::processBandQuadGroupsVariantA(orders[order], order == 0 ? 4 : 5, 0.8f);
                EXPECT_EQ(slotsZeroAndOne(a, n, 4, 2), aloneOne);
                EXPECT_EQ(slotsZeroAndOne(b, n, 4, 2), aloneOtherBoth);
                EXPECT_EQ(slotsZeroAndOne(l, n, 4, 2), order == 0 ? beforeLate : aloneLate);
            }
        }
    }
    if (!avx2) {
        GTEST_SKIP() << "no AVX2 on this processor: only the two SSE2 vectors ran";
    }
}

TEST(Compressor2CoreATest, SoloSlotsAsLanesGetWhatEachGetsAloneInVariantA) {
    // Single slots of several channels and compressors (as a multiband's
    // principals run when their extra slots are left out): one, three,
    // five, nine and sixteen of them at once, so that four, eight and
    // sixteen lanes run with and without spare lanes, and a slot that
    // starts later among them runs apart. Each gets what its call alone
    // gets, and the spare lanes change nothing.
    const bool avx2 = dsptest::Avx2PathScope::available();
    for (const LaneCase& k : kLaneCases) {
        SCOPED_TRACE(laneCaseTrace(k));
        LaneRigs three(k);
        LaneRig &one = three.one, &other = three.other, &late = three.late;
        LaneRig* rigs[3] = {&one, &other, &late};
        const int n = one.n;
        std::vector<std::uint32_t> before[3];
        for (int r = 0; r < 3; ++r) {
            before[r] = slotsZeroAndOne(rigs[r]->rig.c(), n, 4, 2);
        }
        auto solo = [&](LaneRig& r, std::uint32_t channel, int slot) {
            return Compressor2::SoloSlot{&r.rig.c(), channel, r.start, n, r.group[slot]};
        };
        std::vector<Compressor2::SoloSlot> all;
        for (LaneRig* r : {&one, &other}) {
            for (std::uint32_t ch = 0; ch < 2; ++ch) {
                for (int j = 0; j < 4; ++j) {
                    all.push_back(solo(*r, ch, j));
                }
            }
        }
        std::vector<std::vector<Compressor2::SoloSlot>> lists;
        for (const std::size_t count : {1u, 3u, 5u, 9u, 16u}) {
            lists.emplace_back(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        }
        lists.push_back(lists[2]); // five with a later one third
        lists.back().insert(lists.back().begin() + 2, solo(late, 1, 2));

        auto states = [&] {
            std::vector<std::uint32_t> words;
            for (LaneRig* r : rigs) {
                const auto w = slotsZeroAndOne(r->rig.c(), n, 4, 2);
                words.insert(words.end(), w.begin(), w.end());
            }
            return words;
        };
        auto restore = [&] {
            for (int r = 0; r < 3; ++r) {
                restoreSlotsZeroAndOne(rigs[r]->rig.c(), n, before[r], 4, 2);
            }
        };
        const auto start = states();
        for (const auto& list : lists) {
            SCOPED_TRACE(testing::Message() << list.size() << " slots");
            restore();
            for (const Compressor2::SoloSlot& o : list) {
                o.engine->processBandVariantA(o.slot.detector, o.channel, o.slot.releaseControl,
                                              o.start, o.end, o.slot.band, o.slot.settingsBand,
                                              0.8f);
            }
            const auto alone = states();
            ASSERT_NE(alone, start);
            for (const bool wide : {false, true}) {
                if (wide && !avx2) {
                    continue;
                }
                SCOPED_TRACE(wide ? "AVX2" : "SSE2");
                const dsptest::VectorPathScope paths(true);
                const dsptest::Avx2PathScope avx2Paths(wide);
                restore();
                Compressor2::processSoloSlotsVariantA(list.data(), static_cast<int>(list.size()),
                                                      0.8f);
                EXPECT_EQ(states(), alone);
            }
        }
    }
    if (!avx2) {
        GTEST_SKIP() << "no AVX2 on this processor: only the SSE2 lanes ran";
    }
}

} // namespace
