// The second-generation compressor's gain core with an attack limit and
// without a release-index mix (variant B): the choice of its loops, what its
// unlimited release leaves alone, the attack limit on a detector step, its
// release-factor guards, and its gains under the cap. The hop-position rules
// it shares with variants A and D are tested with them in Compressor2CoreTest.
#include "Compressor2TestSupport.h"
#include "dsp/Compressor2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using compressor2test::CoreRig;
using compressor2test::programme;
using compressor2test::Variant;

// NaN takes part here as a release limit, where it is expected to act as unlimited, and as a
// release factor, where it has to give the gains of a factor of 1.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Inspect = std::function<void(Compressor2&)>;

/// One block of variant B on a core prepared for `prepMode` and run as
/// `runMode`, over a speech-like plane; the gains of channel 0 followed by
/// the band level. `tweak` edits the prepared compressor before the core
/// runs, `after` reads it afterwards.
std::vector<float> oneBlock(std::uint32_t prepMode, std::uint32_t runMode,
                            float releaseLimitDb = 20.0f, const Inspect& tweak = {},
                            float releaseScale = 1.0f, const Inspect& after = {}) {
    // A fresh rig per call gives two calls the same starting state, so their results can be
    // compared exactly and a difference comes from the arguments alone.
    CoreRig k(Variant::B);
    k.controls.mode = static_cast<std::int32_t>(prepMode);
    k.settings.releaseLimitDb = releaseLimitDb;
    const int n = k.begin();
    Compressor2& c = k.c();
    // Overwriting the mode after begin() keeps everything prepared for prepMode and changes just
    // the mode the core sees. It also lets a full 32-bit value such as 4294967295 reach the core
    // unconverted.
    c.mode = runMode;
    if (tweak) {
        // This runs after begin(), so preparation cannot overwrite the edits, and before the plane
        // is filled, so the detector input is the same with and without a tweak.
        tweak(c);
    }
    for (int i = 0; i < n; ++i) {
        c.detectorBuffer[i] = programme(i, 1, 60000.0f);
    }
    k.run(0, n, releaseScale);
    std::vector<float> g(c.bandGainBuffer[0], c.bandGainBuffer[0] + n);
    // The level goes last, so a result holds n + 1 values and an exact comparison also covers
    // where the level ended.
    g.push_back(c.bandLevel[0][0]);
    if (after) {
        // The rig is local to this function, so whatever a caller wants from the compressor, such
        // as a state or a counter, has to be copied out here.
        after(c);
    }
    k.end();
    return g;
}

// The two sides of a comparison share their prepMode, so an equality or a difference speaks of the
// loop chosen or of the one field tweaked, not of different preparation.
TEST(Compressor2CoreBTest, ModesOfAGroupComputeAlikeAndGroupsDiffer) {
    const auto averaging = oneBlock(1, 1);
    // The last value is the largest 32-bit mode number: a mode without a loop of its own has to
    // land in the same group as mode 1.
    for (std::uint32_t m : {2u, 3u, 4u, 8u, 11u, 4294967295u}) {
        EXPECT_EQ(oneBlock(1, m), averaging) << m;
    }
    EXPECT_EQ(oneBlock(1, 7), oneBlock(1, 0));
    EXPECT_NE(oneBlock(1, 0), averaging) << "modes 0 and 7 drop a release on a rise";

    auto tableOff = [](Compressor2& c) { c.releaseTableOn = false; };
    const auto rms = oneBlock(5, 5, 20.0f, tableOff);
    EXPECT_EQ(oneBlock(5, 6, 20.0f, tableOff), rms);
    EXPECT_EQ(oneBlock(5, 9, 20.0f, tableOff), rms)
        << "mode 9 without its release table runs the modes 5 and 6 loop";
    EXPECT_NE(oneBlock(5, 5, 20.0f, [](Compressor2& c) { c.lookahead = 2; }), rms)
        << "the reversal hold";
    EXPECT_NE(oneBlock(9, 9), oneBlock(9, 9, 20.0f, tableOff)) << "mode 9 with its table";
    EXPECT_NE(oneBlock(9, 9), oneBlock(9, 10)) << "mode 10 drops a release on a rise";
    EXPECT_EQ(oneBlock(10, 10, 20.0f, [](Compressor2& c) { c.lookahead = 2; }), oneBlock(10, 10))
        << "mode 10 has no reversal hold";
}

TEST(Compressor2CoreBTest, TheAttackLimitCapsTheRiseWhereVariantAHasNone) {
    // The same prepared block through both cores: only the rise cap and its
    // relief differ, so a cap at 1e30 gives variant A's gains.
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        SCOPED_TRACE(mode);
        auto run = [&](bool variantB, float capGain) {
            // Both runs prepare a variant A rig, so coefficients and starting state agree. The
            // core is then called through a member pointer instead of k.run(), which leaves the
            // core as the one thing that differs.
            CoreRig k(Variant::A);
            k.controls.mode = static_cast<std::int32_t>(mode);
            k.settings.releaseLimitDb = 20.0f;
            const int n = k.begin();
            Compressor2& c = k.c();
            // Variant A gets a cap of 0 here. If it read the cap, its rises would be held back and
            // its gains could not match variant B's under a cap of 1e30.
            c.attackLimitGain = capGain;
            for (int i = 0; i < n; ++i) {
                c.detectorBuffer[i] = programme(i, 1, 60000.0f);
            }
            (c.*(variantB ? &Compressor2::processBandVariantB : &Compressor2::processBandVariantA))(
                c.detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
            std::vector<float> g(c.bandGainBuffer[0], c.bandGainBuffer[0] + n);
            g.push_back(c.hopState[0][0].word3);
            g.push_back(c.hopState[0][0].word4);
            k.end();
            return g;
        };
        const auto a = run(false, 0.0f);
        const auto open = run(true, 1e30f);
        ASSERT_EQ(a.size(), open.size());
        // The last two entries are state words, not gains, so the loop stops before them. Adding 2
        // to the index instead of subtracting it from the size keeps the unsigned arithmetic from
        // wrapping.
        for (std::size_t i = 0; i + 2 < a.size(); ++i) {
            ASSERT_NEAR(open[i], a[i], 1e-6f) << i;
        }
        EXPECT_EQ(a[a.size() - 2], 0.0f) << "variant A carries word 3";
        const auto tight = run(true, 1e-3f);
        EXPECT_NE(tight, open);
        // The word that holds the relief depends on the loop: word 3, second from the end, for
        // modes 0 and 1, and word 4, the last entry, for modes 5, 9 and 10.
        EXPECT_GT(mode == 0 || mode == 1 ? tight[tight.size() - 2] : tight.back(), 0.0f)
            << "the relief grows while the cap cuts";
    }
}

TEST(Compressor2CoreBTest, ALowerMaxAttackSpeedNeverAttacksFaster) {
    // Speech-like detector planes 20 dB up from the fifth block on: the mean
    // gain of the first block after the step rises (less reduction) as the
    // attack limit falls.
    const float limits[] = {48.9f, 24.0f, 12.0f, 6.0f, 3.0f, 1.0f, 0.3f, 0.1f};
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        for (float releaseLimitDb : {20.0f, 50.0f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " limit " << releaseLimitDb);
            std::vector<double> means;
            for (float attackLimitDb : limits) {
                CoreRig k(Variant::B);
                k.plainCurve(4.0f);
                k.controls.mode = static_cast<std::int32_t>(mode);
                k.settings.releaseLimitDb = releaseLimitDb;
                k.settings.attackLimitDb = attackLimitDb;
                k.c().bypassGate = true;
                // One empty begin() and end() pair prepares the compressor, so that the threshold
                // read next belongs to the curve and settings chosen above.
                k.begin();
                k.end();
                // The planes are scaled by 0.3 of the threshold before the step and by 10 x 0.3 =
                // 3 times the threshold after it, so the step crosses from below the threshold to
                // about 9.5 dB above it.
                const float quiet = 0.3f * k.c().threshold;
                auto plane = [&](int i, int b) {
                    return programme(i, b, b >= 4 ? 10.0f * quiet : quiet);
                };
                double afterStep = 0.0;
                int count = 0;
                for (int b = 0; b < 5; ++b) {
                    const auto g = k.block(plane, b);
                    if (b == 4) {
                        const int hop = k.c().hopPosition;
                        for (int i = 0; i < hop; ++i, ++count) {
                            afterStep += 20.0 * std::log10(g[i]);
                        }
                    }
                }
                afterStep /= count;
                // The first limit has no predecessor to compare with. The limits have to be listed
                // from high to low for this check to hold; 0.001 dB is left for rounding.
                if (!means.empty()) {
                    EXPECT_GE(afterStep, means.back() - 1e-3)
                        << attackLimitDb << " dB/s attacks faster than the limit before";
                }
                means.push_back(afterStep);
            }
            ASSERT_LT(means.front(), -1.0) << "the step is compressed at once without a limit";
            // Both means are negative decibels, so greater means less reduction: with -8 dB at the
            // first limit, the last one has to stay above -4 dB.
            EXPECT_GT(means.back(), 0.5 * means.front()) << "0.1 dB/s holds the attack back";
        }
    }
}

TEST(Compressor2CoreBTest, TheReleaseLimitRunsOnlyBelow49DbAndIsLeftAloneAbove) {
    // Words 1, 2 and 10 hold the release limit's boost and ramp: an unlimited
    // call returns them as loaded and ignores every term of the limit.
    const BandChannelState loaded = [] {
        BandChannelState s;
        // The second value is the square of the first, 0.003 x 0.003 = 9e-6. With all three words
        // away from zero, a reset to zero would show as well as a step of the limit.
        s.releaseBoost = 0.003f;
        s.releaseBoostSquared = 9e-6f;
        s.releaseRamp = 0.5f;
        return s;
    }();
    struct Case {
        float releaseLimitDb;
        bool limited;
    };
    // The cases bracket the boundary: 48.999 still limits, while exactly 49 already counts as
    // unlimited, and so does NaN.
    const Case cases[] = {
        {48.999f, true}, {20.0f, true}, {49.0f, false}, {60.0f, false}, {kNaN, false}};
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " limit " << k.releaseLimitDb);
            std::vector<float> gains[2];
            BandChannelState hop, resume;
            for (int tight = 0; tight < 2; ++tight) {
                auto load = [&](Compressor2& c) {
                    // Both rounds replace the state that begin() left, so they start alike and
                    // differ only in the terms of the limit set below.
                    c.hopState[0][0] = loaded;
                    if (tight) {
                        // A limit that stops every release, boosted, scaled by
                        // the curve and recovering at once.
                        c.releaseLimitGain = 0.0f;
                        c.releaseBoostGain = 3.0f;
                        c.releaseBoostSmoothing = c.releaseBoostSmoothingSq = 0.5f;
                        c.releaseLimitCoeff[0] = 0.5f;
                        c.releaseRampStep[0] = 2.0f;
                        c.curveOptions |= 2u;
                    }
                };
                // Each round overwrites hop and resume, so the checks further down see the state
                // after the tight round, the one whose terms would move the words if the core used
                // them.
                gains[tight] =
                    oneBlock(mode, mode, k.releaseLimitDb, load, 1.0f, [&](Compressor2& c) {
                        hop = c.hopState[0][0];
                        resume = c.resumeState[0][0];
                    });
            }
            if (k.limited) {
                EXPECT_NE(gains[0], gains[1]) << "the tighter limit holds the release back";
                EXPECT_NE(hop.releaseRamp, loaded.releaseRamp);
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

TEST(Compressor2CoreBTest, AReleaseFactorOfNaNActsAsOneAndAnUnusableOneIsCounted) {
    struct Case {
        float factor;
        bool asOne, counted;
    };
    // The factors 2 and 0.999999 are usable and have to change the result; the latter shows that a
    // value merely close to 1 is not treated as 1.
    const Case cases[] = {{kNaN, true, false}, {0.0f, true, true},   {-2.0f, true, true},
                          {kInf, true, true},  {2.0f, false, false}, {0.999999f, false, false}};
    for (std::uint32_t mode : {0u, 5u, 9u, 10u}) {
        const auto one = oneBlock(mode, mode);
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " factor " << k.factor);
            std::uint32_t counted = 0;
            const auto g = oneBlock(mode, mode, 20.0f, {}, k.factor, [&](Compressor2& c) {
                counted = c.rejectedReleaseScales.load();
            });
            EXPECT_EQ(g == one, k.asOne);
            // The counter belongs to a rig made for this one run and the core is called once, so
            // it can only have gone from 0 to 1.
            EXPECT_EQ(counted, k.counted ? 1u : 0u);
            for (float v : g) {
                ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
}

TEST(Compressor2CoreBTest, TheSaturatingDetectorRunsOnlyBelowItsLimit) {
    auto settled = [](bool saturating, float detectorLimit) {
        CoreRig k(Variant::B);
        k.plainCurve(4.0f);
        k.controls.mode = 0;
        k.controls.saturatingDetector = saturating;
        k.controls.detectorLimit = detectorLimit;
        k.c().bypassGate = true;
        std::vector<float> g;
        // The constant 6e6 lies above both limits tried with the saturating detector, so a limiter
        // that ran would show in the level. Twenty blocks give the level time to settle.
        for (int b = 0; b < 20; ++b) {
            g = k.block([](int, int) { return 6e6f; }, b);
        }
        g.push_back(k.c().bandLevel[0][0]);
        return g;
    };
    const auto linear = settled(false, 2049999.0f);
    EXPECT_EQ(settled(true, 2050000.0f), linear) << "2,050,000 means no limiter";
    EXPECT_LT(settled(true, 1e4f).back(), 0.5f * linear.back())
        << "the detector is held near its limit";
}

TEST(Compressor2CoreBTest, GainsStayUnderTheCapAndTheConstantDetectorSettlesOnTheCurve) {
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        for (float releaseLimitDb : {20.0f, 50.0f}) {
            for (bool unity : {true, false}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " limit " << releaseLimitDb
                                                << " unity " << unity);
                CoreRig k(Variant::B);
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
                }
                const float cap = unity ? 1.0f : k.c().gainWindow[0];
                EXPECT_LE(highest, cap);
                // This keeps the upper bound above from being met by gains that never moved: with
                // a cap of 1, some gain has to fall below 0.9.
                EXPECT_LT(lowest, 0.9f * cap) << "the loud bursts are compressed";
            }
        }
        // A constant detector 12 dB above the threshold settles on the static
        // curve (ratio 4) however slowly the limit lets the level rise.
        CoreRig k(Variant::B);
        k.plainCurve(4.0f);
        k.controls.mode = static_cast<std::int32_t>(mode);
        k.c().bypassGate = true;
        k.begin();
        k.end();
        const float D = 4.0f * k.c().threshold;
        std::vector<float> g;
        for (int b = 0; b < 60; ++b) {
            g = k.block([&](int, int) { return D; }, b);
        }
        // A ratio of 4 leaves a quarter of the 12 dB excess, so the reduction is 9 dB: the gain is
        // (1/4)^(1 - 1/4) = 0.25^0.75, about 0.354.
        EXPECT_NEAR(g.back(), std::pow(0.25f, 0.75f), 5e-3f) << mode;
    }
}

} // namespace
