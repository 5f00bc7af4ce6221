// The second-generation compressor's gain core with an attack limit and a
// release-index mix (variant C): its mode dispatch and loop choices, the
// attack limit against variant D, segmented calls, the words each branch
// leaves alone, the output limit and its guards.
#include "Compressor2TestSupport.h"
#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreGuards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using compressor2test::programme;
using compressor2test::Variant;
using Core = compressor2test::CoreRig;

// Used as a release limit, where it has to match 49 dB/s, and as a release factor, where it has to
// match 1 without being counted.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const std::uint32_t kAllModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
/// One mode of each loop family: peak, default, power, log (9 own path, 10).
const std::uint32_t kFamilies[] = {0, 2, 5, 9, 10};

// A comparison of bytes is stricter than one of floats: it tells 0 from -0 and accepts a NaN only
// with identical bits. It covers every word of the state without naming them.
bool same(const BandChannelState& a, const BandChannelState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// Gains of `blocks` blocks of the same detector planes through variant C
/// (attack limit 48.9 dB/s) and variant D (no attack limit).
struct AgainstD {
    AgainstD(std::uint32_t mode, float releaseLimitDb) : c(Variant::C), d(Variant::D) {
        // Both rigs get the same settings before their first block, so the variant is the only
        // difference between them.
        for (Core* k : {&c, &d}) {
            k->controls.mode = static_cast<std::int32_t>(mode);
            k->settings.releaseLimitDb = releaseLimitDb;
        }
    }
    /// The largest difference of the gains in dB over the blocks.
    float largestDifferenceDb(const std::function<float(int, int)>& fill, int blocks) {
        float worst = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            // Both cores see the same plane for the same block number and keep their own history,
            // so a small difference in one block carries on into the following ones.
            const auto gc = c.block(fill, b);
            const auto gd = d.block(fill, b);
            for (std::size_t i = 0; i < gc.size(); ++i) {
                lowest = std::min(lowest, gc[i]);
                // The ratio is taken in decibels so that the bound means the same at deep and at
                // light reduction: 0.01 dB is a ratio of about 1.00115. It needs gains above zero.
                worst = std::max(worst, std::fabs(20.0f * std::log10(gc[i] / gd[i])));
            }
        }
        return worst;
    }
    Core c, d;
    float lowest = 1.0f; ///< variant C's lowest gain so far
};

TEST(Compressor2CoreCTest, WithAnAttackLimitNearUnlimitedItFollowsTheCurveAsVariantDDoes) {
    // At 48.9 dB/s the cap lies far above any excess: variant C's gains are
    // variant D's, apart from the rounding of the differently ordered step.
    for (std::uint32_t mode : kAllModes) {
        // The two values take the release through its limited and its unlimited branch, the
        // boundary being 49 dB/s.
        for (float limitDb : {20.0f, 50.0f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " release limit " << limitDb);
            AgainstD sine(mode, limitDb);
            EXPECT_LT(sine.largestDifferenceDb(
                          [](int i, int) { return 40000.0f * std::fabs(std::sin(0.013f * i)); }, 6),
                      0.01f);
            // A second pair of rigs, so that the speech starts without the sine's history and its
            // lowest gain comes from the speech alone.
            AgainstD speech(mode, limitDb);
            EXPECT_LT(speech.largestDifferenceDb(
                          [](int i, int b) { return programme(i, b, 90000.0f); }, 8),
                      0.01f);
            EXPECT_LT(speech.lowest, 0.8f) << "the speech is compressed";
        }
    }
}

/// The band level after each of the first `n` positions of a block whose
/// detector jumps to `over` x the level at position 0, one call per position.
std::vector<float> levelsAfterAStep(Core& k, float attackLimitDb, float over, int n) {
    k.settings.attackLimitDb = attackLimitDb;
    k.settings.attackLimitTermSetting = 0.0f; // no spread: the cap is fixed
    k.controls.mode = 2;
    k.settings.releaseLimitDb = 50.0f;
    k.c().bypassGate = true;
    // The block opened here stays open on return, because the caller still reads the coefficients
    // and the state. The caller has to call end() on the rig.
    k.begin();
    Compressor2& c = k.c();
    // These edits follow begin() because they change the prepared terms, not the settings that the
    // preparation starts from.
    c.overshootGain = 1.0f; // the plain loop: the excess alone reaches the cap
    c.overshootLimit = 0.0f;
    c.errorBlendFloor[0] = 1.0f;
    c.curveOptions = 0;
    // Twice the floor keeps the clamp at the floor out of the measured rise.
    const float start = 2.0f * c.levelFloor[0];
    c.levelAtHop[0][0] = start;
    Compressor2::cleanState(c.hopState[0][0]);
    for (int i = 0; i < n; ++i) {
        c.detectorBuffer[i] = over * start;
    }
    // The starting level goes in first, so the result has n + 1 entries and entry i can be divided
    // by entry i - 1 from i = 1 on.
    std::vector<float> levels{start};
    for (int i = 0; i < n; ++i) {
        // The band level can be read only between calls, so a call covers a single position to
        // record the whole path of the level.
        k.run(i, i + 1);
        levels.push_back(c.bandLevel[0][0]);
    }
    return levels;
}

TEST(Compressor2CoreCTest, TheAttackLimitBoundsHowFastTheLevelRises) {
    Core slow(Variant::C), free(Variant::D);
    const auto limited = levelsAfterAStep(slow, 6.0f, 1000.0f, 40);
    const auto unlimited = levelsAfterAStep(free, 50.0f, 1000.0f, 40);
    const Compressor2& c = slow.c();
    // The level rises by at most the cap times the attack rate per position:
    // E x (10^(6/20) - 1) x the attack coefficient.
    const float bound = (std::pow(10.0f, 6.0f / 20.0f) - 1.0f) * c.attackCoef[0];
    ASSERT_GT(bound, 0.0f);
    bool reached = false;
    for (std::size_t i = 1; i < limited.size(); ++i) {
        const float ratio = limited[i] / limited[i - 1] - 1.0f;
        ASSERT_LE(ratio, bound * 1.0001f) << i;
        // One position within 1 percent of the bound is enough to show that the cap itself, and
        // not a slow attack, holds the level.
        reached = reached || ratio > 0.99f * bound;
    }
    EXPECT_TRUE(reached) << "the cap cuts a step this large";
    EXPECT_GT(unlimited.back(), 1.5f * limited.back()) << "without the limit the level jumps";
    // The spread setting is 0, so the state word still grows with the cut although the cap stays
    // fixed.
    EXPECT_GT(c.resumeState[0][0].word3, 0.0f) << "the cap spread follows the cut";
    slow.end();
    free.end();
}

/// The gains and the band levels of four programme blocks on a C core
/// prepared for `prepMode` and run as `runMode`.
std::vector<float> gainsAs(std::uint32_t prepMode, std::uint32_t runMode, float releaseLimitDb,
                           int lookahead = 0) {
    Core k(Variant::C);
    k.controls.mode = static_cast<std::int32_t>(prepMode);
    k.settings.releaseLimitDb = releaseLimitDb;
    k.settings.attackLimitDb = 10.0f;
    std::vector<float> g;
    for (int b = 0; b < 4; ++b) {
        const int n = k.begin();
        Compressor2& c = k.c();
        // Both overrides are set again in each block, after begin() has prepared it for prepMode,
        // and before the core runs.
        c.mode = runMode;
        c.lookahead = lookahead;
        for (int i = 0; i < n; ++i) {
            c.detectorBuffer[i] = programme(i, b, 60000.0f);
        }
        k.run(0, n);
        // The gains of a block are copied before end(), and the level follows them, so an exact
        // comparison of two results checks four blocks and the level after each.
        g.insert(g.end(), c.bandGainBuffer[0], c.bandGainBuffer[0] + n);
        g.push_back(c.bandLevel[0][0]);
        k.end();
    }
    return g;
}

TEST(Compressor2CoreCTest, TheModeChoosesTheFollowerOnce) {
    // The value 20 takes the limited branch, 49 is the first unlimited value and NaN has to behave
    // like it. The choice of the loop must not depend on which of them is set.
    for (float limitDb : {20.0f, 49.0f, kNaN}) {
        SCOPED_TRACE(limitDb);
        const auto defaults = gainsAs(1, 2, limitDb);
        for (std::uint32_t m : {1u, 3u, 4u, 8u, 11u, 4294967295u}) {
            EXPECT_EQ(gainsAs(1, m, limitDb), defaults) << m;
        }
        const auto peak = gainsAs(1, 0, limitDb);
        EXPECT_NE(peak, defaults) << "modes 0 and 7 drop a negative carry on a rise";
        EXPECT_EQ(gainsAs(1, 7, limitDb), peak);

        const auto power = gainsAs(5, 5, limitDb);
        EXPECT_NE(power, defaults);
        EXPECT_EQ(gainsAs(5, 6, limitDb), power);
        // Prepared for mode 5, the core lacks what mode 9 needs for its own path, so it falls back
        // to the loop of modes 5 and 6, including their reversal hold.
        EXPECT_EQ(gainsAs(5, 9, limitDb), power) << "mode 9 without its own path";
        EXPECT_NE(gainsAs(5, 5, limitDb, 2), power) << "the reversal hold";
        EXPECT_EQ(gainsAs(5, 9, limitDb, 2), gainsAs(5, 5, limitDb, 2));

        const auto ownPath = gainsAs(9, 9, limitDb);
        EXPECT_NE(ownPath, power);
        EXPECT_NE(gainsAs(9, 10, limitDb), ownPath) << "mode 10 drops a negative carry";
        EXPECT_NE(gainsAs(9, 9, limitDb, 2), ownPath) << "the reversal hold";
        EXPECT_EQ(gainsAs(9, 10, limitDb, 2), gainsAs(9, 10, limitDb)) << "mode 10 never holds";
    }
    EXPECT_NE(gainsAs(1, 2, 3.0f), gainsAs(1, 2, 49.0f)) << "the release floor";
    EXPECT_EQ(gainsAs(1, 2, 49.0f), gainsAs(1, 2, kNaN)) << "a NaN release limit is unlimited";
}

TEST(Compressor2CoreCTest, ARiseDropsANegativeCarryOnlyInModesZeroAndSeven) {
    // One sample of the plain unlimited ungated loop, a detector above the
    // level and a carried excess of -10: modes 0 and 7 carry 0 into the sum.
    for (std::uint32_t mode : {0u, 2u}) {
        SCOPED_TRACE(mode);
        Core k(Variant::C);
        Compressor2& c = k.beginPlainSamples(mode);
        const float L = 3.0f * c.levelFloor[0];
        c.levelAtHop[0][0] = L;
        // The carry is negative, as in a release under way, while the detector one above the level
        // gives a new excess of +1. That is the case where the modes part.
        c.hopState[0][0].levelVelocity = -10.0f;
        c.detectorBuffer[0] = L + 1.0f;
        k.run(0, 1);
        // The level is turned into a position in the release-factor table the way the test expects
        // the core to do it; the factor found there is what the carry is multiplied by.
        const float a = L / (c.releaseIndexSlope * L + c.releaseIndexOffset[0]);
        const float d = compressor2guards::releaseFactorAt(c.releaseFactorTable[0], a);
        // Mode 0 drops the carry and keeps the new excess of 1. Mode 2 adds the decayed carry:
        // with a factor of 0.9 the result would be -10 x 0.9 + 1 = -8.
        EXPECT_NEAR(c.resumeState[0][0].levelVelocity, mode == 0 ? 1.0f : -10.0f * d + 1.0f, 1e-4f);
        k.end();
    }
}

/// A C core with a few programme blocks of history, prepared for one more.
struct Segments {
    Segments(std::uint32_t mode, float releaseLimitDb, bool gated) : k(Variant::C) {
        k.controls.mode = static_cast<std::int32_t>(mode);
        k.settings.releaseLimitDb = releaseLimitDb;
        k.settings.attackLimitDb = 12.0f;
        k.c().bypassGate = !gated;
        for (int b = 0; b < 3; ++b) {
            k.block([](int i, int bl) { return programme(i, bl, 70000.0f); }, b);
        }
        // This block stays open for the life of the object, so that run() can process it
        // repeatedly; the destructor closes it.
        n = k.begin();
        hop = k.c().hopPosition;
        for (int i = 0; i < n; ++i) {
            // Block number 5 does not continue the history of blocks 0 to 2, so the plane brings
            // something new to the state.
            k.c().detectorBuffer[i] = programme(i, 5, 70000.0f);
        }
        // The state is saved before the first run, since a run changes it. A test can also edit
        // this copy to choose what the next run starts from.
        hopState = k.c().hopState[0][0];
        levelAtHop = k.c().levelAtHop[0][0];
    }
    // Closing the block here also covers a test that leaves early at a failed ASSERT.
    ~Segments() { k.end(); }

    struct Result {
        std::vector<float> gains;
        BandChannelState hop, resume;
        float levelAtHop, releaseAtHop, bandLevel;
    };
    Result run(const std::vector<int>& cuts) {
        Compressor2& c = k.c();
        // Restoring the state and the level makes each run start from the same point, so runs with
        // different cuts can be compared and their order does not matter.
        c.hopState[0][0] = hopState;
        c.levelAtHop[0][0] = levelAtHop;
        int from = 0;
        // Cuts are exclusive ends in rising order: {1} gives the ranges [0, 1) and [1, n), and an
        // empty list gives a single call over [0, n).
        for (int to : cuts) {
            k.run(from, to);
            from = to;
        }
        k.run(from, n);
        return {{c.bandGainBuffer[0], c.bandGainBuffer[0] + n},
                c.hopState[0][0],
                c.resumeState[0][0],
                c.levelAtHop[0][0],
                c.releaseEnableAtHop[0][0],
                c.bandLevel[0][0]};
    }

    Core k;
    int n = 0, hop = 0;
    BandChannelState hopState;
    float levelAtHop = 0.0f;
};

TEST(Compressor2CoreCTest, SegmentedCallsGiveWhatOneCallGives) {
    for (std::uint32_t mode : kFamilies) {
        for (float limitDb : {20.0f, 50.0f}) {
            for (bool gated : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " limit " << limitDb << " gated " << gated);
                Segments f(mode, limitDb, gated);
                // The two conditions keep the cuts next to the hop position within the block: hop
                // - 1 is at least 1 and hop + 1 is at most n.
                ASSERT_GT(f.hop, 1);
                ASSERT_LT(f.hop, f.n);
                const Segments::Result whole = f.run({});
                // If the state at the hop position equalled the one at the end, the comparisons
                // below could not notice the two being mixed up.
                EXPECT_FALSE(same(whole.hop, whole.resume));
                // The hop position is the critical place, since a state is kept there. The cuts
                // end a call at it, one before it and one after it, and the last list spreads five
                // calls over the block.
                const std::vector<int> cutsList[] = {
                    {f.hop}, {1}, {f.hop - 1}, {f.hop + 1}, {100, f.hop, f.hop + 7, f.n - 1}};
                for (const auto& cuts : cutsList) {
                    SCOPED_TRACE(cuts.size() == 1 ? cuts[0] : -1);
                    const Segments::Result parts = f.run(cuts);
                    EXPECT_EQ(parts.gains, whole.gains);
                    EXPECT_TRUE(same(parts.hop, whole.hop));
                    EXPECT_TRUE(same(parts.resume, whole.resume));
                    EXPECT_EQ(parts.levelAtHop, whole.levelAtHop);
                    EXPECT_EQ(parts.releaseAtHop, whole.releaseAtHop);
                    EXPECT_EQ(parts.bandLevel, whole.bandLevel);
                }
            }
        }
    }
}

TEST(Compressor2CoreCTest, EachBranchLeavesTheWordsItDoesNotUseAsLoaded) {
    struct Case {
        std::vector<std::uint32_t> modes;
        float releaseLimitDb;
        std::vector<int> untouched; // words of the state
    };
    // The unlimited branches leave words 1, 2 and 10 alone in addition to those their loop never
    // uses. For mode 5 with a limit the list is empty, because no word is promised to stay.
    const Case cases[] = {{{0, 2}, 3.0f, {2, 4, 8}}, {{0, 2}, 50.0f, {1, 2, 4, 8, 10}},
                          {{5}, 3.0f, {}},           {{5}, 50.0f, {1, 2, 10}},
                          {{9, 10}, 3.0f, {8}},      {{9, 10}, 50.0f, {1, 2, 8, 10}}};
    for (const Case& k : cases) {
        for (std::uint32_t mode : k.modes) {
            SCOPED_TRACE(testing::Message() << "limit " << k.releaseLimitDb << " mode " << mode);
            Segments f(mode, k.releaseLimitDb, true);
            // The state is addressed as a row of floats starting at its first member, so these
            // numbers follow the member order: inserting or moving a member shifts them.
            float* w = &f.hopState.levelVelocity;
            w[1] = 0.25f;
            w[2] = 0.125f;
            w[4] = 3.5f;
            w[8] = -7.0f;
            w[10] = 0.375f;
            const Segments::Result r = f.run({});
            const float* hop = &r.hop.levelVelocity;
            const float* end = &r.resume.levelVelocity;
            for (int word : k.untouched) {
                EXPECT_EQ(hop[word], w[word]) << word;
                EXPECT_EQ(end[word], w[word]) << word;
            }
            // The reverse check: with a limit of 3 dB/s words 1 and 10 have to move, so the
            // unlimited cases do not pass merely because nothing ever writes them.
            if (k.releaseLimitDb < 49.0f) {
                EXPECT_NE(end[1], w[1]);
                EXPECT_NE(end[10], w[10]);
            }
            if (mode >= 5) {
                EXPECT_NE(end[4], w[4]) << "the squared cap spread moves";
            }
        }
    }
}

TEST(Compressor2CoreCTest, GainsStayInsideTheOutputLimit) {
    for (std::uint32_t mode : kFamilies) {
        for (bool unity : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " unity " << unity);
            Core k(Variant::C);
            k.controls.mode = static_cast<std::int32_t>(mode);
            k.controls.gainRangeDb = 6.0f;
            k.settings.unityOutputLimit = unity;
            k.settings.releaseLimitDb = 20.0f;
            k.settings.attackLimitDb = 20.0f;
            float highest = 0.0f;
            for (int b = 0; b < 12; ++b) {
                for (float g :
                     k.block([](int i, int bl) { return programme(i, bl, 80000.0f); }, b)) {
                    highest = std::max(highest, g);
                }
                EXPECT_GE(k.c().bandLevel[0][0], k.c().levelFloor[0]);
            }
            const float limit = unity ? 1.0f : k.c().gainWindow[0];
            // The window has to lie clearly above 1, otherwise the unity and the window case would
            // test the same limit.
            ASSERT_GT(k.c().gainWindow[0], 1.1f);
            EXPECT_LE(highest, limit);
            // A gain stuck near zero would also stay below the limit; this demands that the limit
            // is at least half used.
            EXPECT_GT(highest, 0.5f * limit);
        }
    }
}

TEST(Compressor2CoreCTest, ReleaseFactorsOfNaNOrUnusableRunAsOne) {
    struct Case {
        float factor;
        bool counted;
    };
    const Case cases[] = {
        {kNaN, false}, {0.0f, true}, {-2.0f, true}, {std::numeric_limits<float>::infinity(), true}};
    for (const Case& f : cases) {
        SCOPED_TRACE(f.factor);
        Core one(Variant::C), odd(Variant::C);
        for (Core* k : {&one, &odd}) {
            k->controls.mode = 2;
            k->settings.releaseLimitDb = 20.0f;
        }
        for (int b = 0; b < 3; ++b) {
            auto fill = [](int i, int bl) { return programme(i, bl, 60000.0f); };
            // Comparing block by block also checks the state carried over, since a wrong factor in
            // one block would show in the gains of the next.
            ASSERT_EQ(odd.block(fill, b, f.factor), one.block(fill, b, 1.0f));
        }
        // The counter rises once per block with an unusable factor, hence 3 after three blocks.
        // NaN runs as 1 without being counted.
        EXPECT_EQ(odd.c().rejectedReleaseScales.load(), f.counted ? 3u : 0u);
    }
}

TEST(Compressor2CoreCTest, OutOfRangeTermsGiveNoNaN) {
    // A static gain above 1 under curve option bit 0, a release-factor table
    // of ones under the overshoot term, and a level far below the curve
    // tables' reach.
    for (std::uint32_t mode : kFamilies) {
        SCOPED_TRACE(mode);
        Core k(Variant::C);
        k.controls.mode = static_cast<std::int32_t>(mode);
        k.settings.releaseLimitDb = 20.0f;
        k.settings.attackLimitDb = 10.0f;
        const int n = k.begin();
        Compressor2& c = k.c();
        c.curveOptions = 3;
        c.overshootLimit = 0.5f;
        std::fill(std::begin(c.releaseFactorTable[0]), std::end(c.releaseFactorTable[0]), 1.0f);
        c.hopState[0][0].curveGain = 1.5f;
        // The lowered floor lets the level fall much further during the silent second half of the
        // plane than the prepared floor would.
        c.levelFloor[0] = 1e-3f;
        for (int i = 0; i < n; ++i) {
            c.detectorBuffer[i] = i < n / 2 ? programme(i, 0, 80000.0f) : 0.0f;
        }
        k.run(0, n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(c.bandGainBuffer[0][i])) << i;
        }
        EXPECT_TRUE(std::isfinite(c.bandLevel[0][0]));
        const float* w = &c.resumeState[0][0].levelVelocity;
        // The loop covers the first twelve words of the state, because a NaN in one of them could
        // stay hidden in this block and surface in the next.
        for (int i = 0; i < 12; ++i) {
            EXPECT_TRUE(std::isfinite(w[i])) << i;
        }
        k.end();
    }
}

TEST(Compressor2CoreCTest, ANegativeMixFillsTheReleaseFactorTableTheCoreReads) {
    for (float mix : {0.5f, -0.5f}) {
        SCOPED_TRACE(mix);
        Core k(Variant::C);
        k.settings.releaseIndexMix = mix;
        k.begin();
        const Compressor2& c = k.c();
        // With a base below 1 the entries checked next fall: entry 0 is 1, entry 1 is the base and
        // entry 257 lies lower still. The sign of the mix must not change that.
        ASSERT_LT(c.releaseDecayBase[0], 1.0f);
        EXPECT_EQ(c.releaseFactorTable[0][0], 1.0f);
        EXPECT_EQ(c.releaseFactorTable[0][1], c.releaseDecayBase[0]);
        EXPECT_LT(c.releaseFactorTable[0][257], c.releaseFactorTable[0][1]);
        k.end();
    }
}

TEST(Compressor2CoreCTest, TheReversalHoldKeepsTheLevelWhileItsStepOpposesTheExcess) {
    // Linear detector without feedback and an open gate: the excess has the
    // sign of detector - level, so a held level never moves against it.
    for (std::uint32_t mode : {5u, 9u}) {
        for (int lookahead : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " lookahead " << lookahead);
            Core k(Variant::C);
            k.plainCurve(4.0f);
            k.controls.mode = static_cast<std::int32_t>(mode);
            k.settings.releaseLimitDb = 20.0f;
            k.settings.attackLimitDb = 20.0f;
            k.c().bypassGate = true;
            int against = 0;
            for (int b = 0; b < 3; ++b) {
                const int n = k.begin();
                Compressor2& c = k.c();
                // Without its release table mode 9 would run the loop of modes 5 and 6, and the
                // test would cover that loop twice.
                ASSERT_TRUE(mode != 9 || c.releaseTableOn);
                c.lookahead = lookahead;
                for (int i = 0; i < n; ++i) {
                    c.detectorBuffer[i] = programme(i, b, 60000.0f);
                }
                // E is the level a position starts from: for the first position of the first block
                // the stored level raised to the floor, for that of a later block the level kept
                // at the hop, and otherwise the level the previous call left.
                float E = b == 0 ? std::max(c.levelAtHop[0][0], c.levelFloor[0]) : 0.0f;
                for (int i = 0; i < n; ++i) {
                    if (i > 0) {
                        E = c.bandLevel[0][0];
                    } else if (b > 0) {
                        E = c.levelAtHop[0][0];
                    }
                    k.run(i, i + 1);
                    const float moved = c.bandLevel[0][0] - E;
                    const float excess = c.detectorBuffer[i] - E;
                    // A negative product means that the level moved away from the detector: from
                    // 100 with a detector of 120, a move of -5 gives -5 x 20 = -100. Positions
                    // that end at the floor are left out, since the clamp can decide the move
                    // there.
                    against += moved * excess < 0.0f && c.bandLevel[0][0] > c.levelFloor[0];
                }
                k.end();
            }
            if (lookahead > 0) {
                EXPECT_EQ(against, 0);
            } else {
                // The run without the hold has to show such moves, or the zero count with the hold
                // would prove nothing.
                EXPECT_GT(against, 0) << "without the hold a carried release outweighs a rise";
            }
        }
    }
}

TEST(Compressor2CoreCTest, TheMeasuredSlotUsesItsSlotsValuesAndItsOwnState) {
    for (std::uint32_t mode : kFamilies) {
        SCOPED_TRACE(mode);
        Core k(Variant::C);
        k.controls.mode = static_cast<std::int32_t>(mode);
        k.settings.releaseLimitDb = 20.0f;
        k.block([](int i, int b) { return programme(i, b, 60000.0f); }, 0);
        const int n = k.begin();
        Compressor2& c = k.c();
        for (int i = 0; i < n; ++i) {
            c.detectorBuffer[i] = programme(i, 1, 60000.0f);
        }
        // The fill of -1 is no gain the core produces, so an entry written beyond the range can be
        // told from an untouched one.
        std::vector<float> own(2 * Audio::kPlaneFloats, -1.0f);
        float* claimed = c.bandGainBuffer[3];
        c.bandGainBuffer[3] = own.data();
        // Slot 3 receives the state and level of slot 0, so equal results are expected from both
        // calls. Its call comes first, while slot 0 is still unchanged.
        c.hopState[3][0] = c.hopState[0][0];
        c.levelAtHop[3][0] = c.levelAtHop[0][0];
        const BandChannelState untouched = c.hopState[2][0];
        c.processBandVariantC(c.detectorBuffer, 0, nullptr, 0, n, 3, 0, 1.0f);
        EXPECT_TRUE(same(c.hopState[2][0], untouched));
        k.run(0, n); // slot 0's own band, from the same state
        EXPECT_TRUE(same(c.hopState[3][0], c.hopState[0][0]));
        EXPECT_TRUE(same(c.resumeState[3][0], c.resumeState[0][0]));
        EXPECT_EQ(c.bandLevel[3][0], c.bandLevel[0][0]);
        EXPECT_TRUE(std::equal(own.begin(), own.begin() + n, c.bandGainBuffer[0]));
        EXPECT_EQ(own[n], -1.0f) << "nothing beyond the range";
        // The claimed buffer has to be back before end() and before the vector goes out of scope,
        // or the compressor would keep a pointer to freed memory.
        c.bandGainBuffer[3] = claimed;
        k.end();
    }
}

} // namespace
