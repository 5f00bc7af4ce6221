// The second-generation compressor's gain core (variant D): the level
// dynamics of every mode on constant, stepped and programme-like detector
// planes, the hop-position rules of its state, and the guards of its table
// reads.
#include "dsp/Compressor2.h"
#include "Compressor2TestSupport.h"
#include "dsp/Compressor2CoreGuards.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Feeds synthetic detector signals to the gain core through a rig and compares the gains and the
// level state it leaves with values worked out from the static curve or the rules of each mode.
// Whole-block tests call `block`, which carries state from one block to the next. Finer tests open
// a block with `begin`, fill `detectorBuffer` or plant state, run one or more sample ranges, and
// close with `end`. Derived values such as the threshold, the level floor and the hop position are
// read after `begin`, and planted state also goes in after it. The state checks look at slot 0,
// channel 0.
constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Core = compressor2test::CoreRig;
using compressor2test::programme;

const std::uint32_t kAllModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// One core serves all three planes in turn, so the second and third start from the level the one
// before left. A flat curve has to hide that history as well as the detector itself.
TEST(Compressor2CoreTest, AFlatCurveWritesUnityGainsInEveryModeWhateverTheDetector) {
    for (std::uint32_t mode : kAllModes) {
        for (float releaseLimitDb : {20.0f, 50.0f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " limit " << releaseLimitDb);
            Core k;
            k.controls.mode = static_cast<std::int32_t>(mode);
            k.controls.ratio = 1.0f;
            k.settings.secondRatioValue = 1.0f;
            k.controls.gainRangeDb = 0.0f;
            k.settings.releaseLimitDb = releaseLimitDb;
            const std::function<float(int, int)> planes[] = {
                [](int, int) { return 60000.0f; },
                [](int i, int) { return 20000.0f * std::fabs(std::sin(0.02f * i)); },
                [](int i, int b) { return programme(i, b, 90000.0f); },
            };
            for (int b = 0; b < 3; ++b) {
                for (float g : k.block(planes[b], b)) {
                    ASSERT_NEAR(g, 1.0f, 1e-5f);
                }
            }
        }
    }
}

// Forty equal blocks let attack and release die out, so the last gain depends on the curve alone.
// The ratios of 4 and 3 settle above the threshold, and 0.5 settles below it, where the gain must
// be 1.
TEST(Compressor2CoreTest, AConstantDetectorSettlesAtTheStaticCurveInEveryMode) {
    for (std::uint32_t mode : kAllModes) {
        for (float over : {4.0f, 3.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " detector/threshold " << over);
            Core k;
            k.plainCurve(4.0f);
            k.controls.mode = static_cast<std::int32_t>(mode);
            k.c().bypassGate = true;
            // This begin and end pair runs no samples. It is there to derive the threshold from
            // the controls, because the detector value for the real blocks is a multiple of it.
            ASSERT_GT(k.begin(), 0);
            k.end();
            const float threshold = k.c().threshold;
            const float D = over * threshold;
            std::vector<float> g;
            for (int b = 0; b < 40; ++b) {
                g = k.block([&](int, int) { return D; }, b);
            }
            // A detector under the floor cannot pull the level below it, so the settled level is
            // the larger of the two.
            const float floor = k.c().levelFloor[0];
            EXPECT_NEAR(k.c().bandLevel[0][0], std::max(D, floor), 2e-3f * D);
            // With ratio 4 the gain falls by the power 1 - 1/4 = 0.75 of the overshoot. At four
            // times the threshold that gives 0.25^0.75, about 0.354; at half the threshold the
            // quotient 2 is cut to 1 and the gain is 1.
            const float expected = std::pow(std::min(1.0f, threshold / D), 0.75f);
            EXPECT_NEAR(g.back(), expected, 5e-3f * expected);
        }
    }
}

// Runs the same programme with and without the unity limit. The level is checked at both places
// where it is kept, the end of the block and the hop position, since each can be the start of a
// later range.
TEST(Compressor2CoreTest, GainsStayInsideTheOutputLimitAndLevelsAboveTheFloor) {
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        for (bool unity : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " unity " << unity);
            Core k;
            k.controls.mode = static_cast<std::int32_t>(mode);
            k.controls.gainRangeDb = 6.0f;
            k.settings.unityOutputLimit = unity;
            k.settings.releaseLimitDb = 20.0f;
            float highest = 0.0f;
            for (int b = 0; b < 12; ++b) {
                for (float g : k.block([](int i, int bl) { return programme(i, bl, 80000.0f); }, b)) {
                    highest = std::max(highest, g);
                }
                EXPECT_GE(k.c().bandLevel[0][0], k.c().levelFloor[0]);
                EXPECT_GE(k.c().levelAtHop[0][0], k.c().levelFloor[0]);
            }
            const float limit = unity ? 1.0f : k.c().gainWindow[0];
            // If the window were close to 1, the unity and non-unity cases would test the same
            // limit. The lower bound on the highest gain further down keeps a core that writes
            // near-zero gains from passing.
            ASSERT_GT(k.c().gainWindow[0], 1.1f);
            EXPECT_LE(highest, limit);
            EXPECT_GT(highest, 0.5f * limit);
        }
    }
}

// The plane is constant inside a block and changes at block 40, so each phase has 40 blocks to
// settle. The second phase passes only if the release has finished by then.
TEST(Compressor2CoreTest, TheLoudPartOfALoudThenQuietPlaneGetsTheLowerGain) {
    for (std::uint32_t mode : {0u, 1u, 5u, 9u, 10u}) {
        SCOPED_TRACE(mode);
        Core k;
        k.plainCurve(4.0f);
        k.controls.mode = static_cast<std::int32_t>(mode);
        k.c().bypassGate = true;
        k.begin();
        k.end();
        const float threshold = k.c().threshold;
        const float loud = 4.0f * threshold, quiet = 0.25f * threshold;
        std::vector<float> loudGains, quietGains;
        for (int b = 0; b < 80; ++b) {
            // Each pass overwrites the vector of its phase, so after the loop they hold block 39
            // (loud) and block 79 (quiet), the most settled of each.
            auto g = k.block([&](int, int bl) { return bl < 40 ? loud : quiet; }, b);
            (b < 40 ? loudGains : quietGains) = g;
        }
        EXPECT_NEAR(loudGains.back(), std::pow(0.25f, 0.75f), 2e-3f);
        EXPECT_NEAR(quietGains.back(), 1.0f, 1e-3f);
    }
}

/// The state of one slot and channel, compared word for word.
struct SlotState {
    // `hop` is the record the next block starts from; `resume` is the record at the end of the
    // latest range, from which an adjoining range goes on.
    BandChannelState hop, resume;
    // `levelAtHop` and `releaseEnableAtHop` belong with the hop record, `bandLevel` with the
    // resume record.
    float levelAtHop, releaseEnableAtHop, bandLevel;

    static SlotState of(const Compressor2& c) {
        return {c.hopState[0][0], c.resumeState[0][0], c.levelAtHop[0][0],
                c.releaseEnableAtHop[0][0], c.bandLevel[0][0]};
    }
    // Puts back only the level state, so a block can be run again from the same start. The
    // detector and gain buffers stay as they are, and a test that reuses the gains has to reset
    // them itself.
    void restore(Compressor2& c) const {
        c.hopState[0][0] = hop;
        c.resumeState[0][0] = resume;
        c.levelAtHop[0][0] = levelAtHop;
        c.releaseEnableAtHop[0][0] = releaseEnableAtHop;
        c.bandLevel[0][0] = bandLevel;
    }
};

// Compares bits, not values: two NaNs with the same bits are equal, while 0 and -0 differ. This is
// stricter than comparing the floats one by one.
bool same(const BandChannelState& a, const BandChannelState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// A core (variants A, B and D share these rules) prepared for one block
/// whose detector plane is programme-like, with a few blocks of history so the
/// state is not the start state.
struct HopFixture {
    // The mode and the release limit are set before the history blocks so that the history is made
    // under the same settings as the block under test.
    explicit HopFixture(compressor2test::Variant v) : k(v) {
        k.controls.mode = 10;
        k.settings.releaseLimitDb = 20.0f;
        for (int b = 0; b < 3; ++b) {
            k.block([](int i, int bl) { return programme(i, bl, 70000.0f); }, b);
        }
        // The block opened here stays open for the whole life of the fixture; the destructor
        // closes it. Tests can therefore call `run` as often as they like between the two.
        n = k.begin();
        hop = k.c().hopPosition;
        for (int i = 0; i < n; ++i) {
            k.c().detectorBuffer[i] = programme(i, 5, 70000.0f);
        }
        for (int i = 0; i < 64; ++i) {
            control[i] = 1.0f;
        }
        // Taken after `begin` and before any range has run, so restoring it replays this very
        // block.
        start = SlotState::of(k.c());
    }
    ~HopFixture() { k.end(); }

    void run(int from, int to) { k.run(from, to); }
    // Returns a copy of the half-open range [from, to), which stays valid when a later run
    // overwrites the buffer.
    std::vector<float> gains(int from, int to) const {
        return {k.compressor->bandGainBuffer[0] + from, k.compressor->bandGainBuffer[0] + to};
    }

    Core k;
    int n = 0, hop = 0;
    float control[64];
    SlotState start;
};

constexpr compressor2test::Variant kVariants[] = {
    compressor2test::Variant::A, compressor2test::Variant::B, compressor2test::Variant::C,
    compressor2test::Variant::D};
using compressor2test::variantName;

// Establishes the state at the hop first, then one call over the whole block, then the same block
// in two parts. Each later stage is compared with an earlier one, so the order of the stages
// matters.
TEST(Compressor2CoreTest, TheHopPositionSplitsWhatReachesTheNextBlock) {
    for (compressor2test::Variant v : kVariants) {
        SCOPED_TRACE(variantName(v));
        HopFixture f(v);
        // The hop must lie strictly inside the block; otherwise there would be no samples on one
        // side of it and the splits next to it would be empty or out of range.
        ASSERT_GT(f.hop, 1);
        ASSERT_LT(f.hop, f.n);

        // The state at the hop position: a call that ends there.
        f.run(0, f.hop);
        const SlotState atHop = SlotState::of(f.k.c());
        EXPECT_TRUE(same(atHop.hop, atHop.resume))
            << "a range ending at the hop stores both records";
        EXPECT_EQ(atHop.levelAtHop, atHop.bandLevel);

        // One call over the whole block keeps the hop's state for the next block
        // and its own end for a following call.
        f.start.restore(f.k.c());
        f.run(0, f.n);
        const SlotState whole = SlotState::of(f.k.c());
        const std::vector<float> wholeGains = f.gains(0, f.n);
        EXPECT_TRUE(same(whole.hop, atHop.hop));
        EXPECT_EQ(whole.levelAtHop, atHop.levelAtHop);
        EXPECT_EQ(whole.releaseEnableAtHop, atHop.releaseEnableAtHop);
        // The state has to move on after the hop. If it stood still, the checks above could not
        // tell the hop's state from the state at the end.
        EXPECT_FALSE(same(whole.resume, atHop.resume));
        EXPECT_NE(whole.bandLevel, atHop.bandLevel);

        // Adjacent ranges give what one call over both gives, wherever they meet.
        for (int split : {1, 100, f.hop - 1, f.hop, f.hop + 1, f.n - 1}) {
            SCOPED_TRACE(split);
            f.start.restore(f.k.c());
            // Gains are not negative, so -1 marks a sample that neither part wrote. Without the
            // refill, gains left by the previous run would hide a gap at the split.
            std::fill(f.k.c().bandGainBuffer[0], f.k.c().bandGainBuffer[0] + f.n, -1.0f);
            f.run(0, split);
            // Takes over from the resume record and band level the first part stored, so the two
            // calls must run in ascending order.
            f.run(split, f.n);
            const SlotState parts = SlotState::of(f.k.c());
            EXPECT_TRUE(same(parts.hop, whole.hop));
            EXPECT_TRUE(same(parts.resume, whole.resume));
            EXPECT_EQ(parts.levelAtHop, whole.levelAtHop);
            EXPECT_EQ(parts.bandLevel, whole.bandLevel);
            EXPECT_EQ(f.gains(0, f.n), wholeGains);
        }
    }
}

// Takes a snapshot right before the range under test and compares it with the state right after,
// so only that range can account for a change.
TEST(Compressor2CoreTest, RangesAwayFromTheHopAndEmptyRangesKeepTheHopState) {
    struct Case {
        const char* name;
        int from, to;          // -1: the hop position, -2: the block length
        bool firstCallBefore;  // run [0, from) first so the range continues a call
        bool writesGains;
    };
    const Case cases[] = {
        {"ends before the hop", 0, 500, false, true},
        {"begins at the hop", -1, -2, true, true},
        {"begins after the hop", 3100, -2, true, true},
        {"empty, inside the block", 700, 700, true, false},
    };
    for (const Case& c : cases) {
        for (compressor2test::Variant v : kVariants) {
            SCOPED_TRACE(testing::Message()
                         << c.name << " " << variantName(v));
            HopFixture f(v);
            const int from = c.from == -1 ? f.hop : c.from;
            const int to = c.to == -2 ? f.n : c.to;
            if (c.firstCallBefore) {
                // A first call that ends before the hop leaves the hop state alone.
                f.run(0, std::min(from, f.hop - 1));
                // When `from` is the hop or later, this call reaches the hop and stores its record
                // before the snapshot is taken. When `from` is below hop - 1, it is an empty
                // range.
                f.run(std::min(from, f.hop - 1), from);
            }
            const SlotState before = SlotState::of(f.k.c());
            std::fill(f.k.c().bandGainBuffer[0], f.k.c().bandGainBuffer[0] + f.n, -1.0f);
            f.run(from, to);
            const SlotState after = SlotState::of(f.k.c());
            if (from > f.hop) {
                EXPECT_TRUE(same(after.hop, before.hop));
                EXPECT_EQ(after.levelAtHop, before.levelAtHop);
                EXPECT_EQ(after.releaseEnableAtHop, before.releaseEnableAtHop);
            } else if (to < f.hop || from == f.hop) {
                // A range beginning at the hop finds the record already stored by the range that
                // ended there, and must not write another.
                EXPECT_TRUE(same(after.hop, before.hop));
                EXPECT_EQ(after.levelAtHop, before.levelAtHop);
            }
            const std::vector<float> g = f.gains(from, to);
            for (float v : g) {
                EXPECT_TRUE(c.writesGains ? v >= 0.0f : v == -1.0f);
            }
            if (!c.writesGains) {
                // An empty range has no samples to advance over, so a valid level and resume
                // record come out as they went in.
                EXPECT_EQ(after.bandLevel, before.bandLevel);
                EXPECT_TRUE(same(after.resume, before.resume));
            }
        }
    }
}

// Plants one bad level in an open block and lets the core clean it. Values that are too low go to
// the floor; those that are not finite or far too large go to the fallback, with the NaN hop level
// depending on the variant.
TEST(Compressor2CoreTest, StartLevelsOutsideTheirRangeAreReplaced) {
    struct Case {
        const char* name;
        bool fromHop;
        float stored;
        bool expectFloor; // else the fallback max(4096, floor)
    };
    const Case cases[] = {
        {"hop level below the floor", true, 1.0f, true},
        {"NaN band level", false, kNaN, false},
        {"infinite band level", false, std::numeric_limits<float>::infinity(), false},
        {"band level 5e27", false, 5e27f, false},
        {"NaN hop level", true, kNaN, false},
    };
    for (const Case& c : cases) {
        for (compressor2test::Variant v : kVariants) {
            SCOPED_TRACE(testing::Message()
                         << c.name << " " << variantName(v));
            Core k(v);
            k.controls.mode = 0;
            const int n = k.begin();
            ASSERT_GT(n, 10);
            Compressor2& cc = k.c();
            const float floor = cc.levelFloor[0];
            (c.fromHop ? cc.levelAtHop : cc.bandLevel)[0][0] = c.stored;
            // An empty range stores the cleaned start value as the band level.
            const int at = c.fromHop ? 0 : 5;
            k.run(at, at);
            // A NaN hop level gives variants A and B the floor (their maximum
            // takes the second operand), variants C and D the fallback.
            const bool toFloor = c.expectFloor || (c.fromHop && std::isnan(c.stored) &&
                                                   (v == compressor2test::Variant::A ||
                                                    v == compressor2test::Variant::B));
            EXPECT_EQ(cc.bandLevel[0][0], toFloor ? floor : std::max(4096.0f, floor));
            k.end();
        }
    }
}

TEST(Compressor2CoreTest, StateWordsOutsideTheirRangeAreCleanedToTheirStartValues) {
    BandChannelState s;
    // Walks the record as twelve consecutive floats from its first word. Adding, removing or
    // moving a field in the record shifts the expected start values below.
    float* w = &s.levelVelocity;
    for (int i = 0; i < 12; ++i) {
        // The three bad values alternate: NaN at words 0, 3, 6 and 9, too large at 1, 4, 7 and 10,
        // too far below zero at 2, 5, 8 and 11.
        w[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? 5e27f : -3.95e27f);
    }
    Compressor2::cleanState(s);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const float start = (i <= 4 || i == 8) ? 0.0f : 1.0f;
        // NaN and large positive words go back to their start value, but large negative ones are
        // clamped to the limit. So word 4 (5e27) becomes 0, word 6 (NaN) becomes 1, and word 5
        // (-3.95e27) becomes -3.9e27.
        EXPECT_EQ(w[i], i % 3 == 2 ? -3.9e27f : start);
    }
}

/// The gains of one block on a core prepared for `prepMode` and run as `runMode`,
/// from the same state.
std::vector<float> gainsAs(std::uint32_t prepMode, std::uint32_t runMode, bool tableOn,
                           int lookahead = 0) {
    Core k;
    k.controls.mode = static_cast<std::int32_t>(prepMode);
    k.settings.releaseLimitDb = 20.0f;
    const int n = k.begin();
    Compressor2& c = k.c();
    // These overrides come after `begin`, so the tables and the start state are those of
    // `prepMode` and only the choice of loop changes. Setting them earlier would mix in
    // differences of preparation.
    c.mode = runMode;
    c.releaseTableOn = tableOn;
    c.lookahead = lookahead;
    for (int i = 0; i < n; ++i) {
        c.detectorBuffer[i] = programme(i, 1, 60000.0f);
    }
    c.processBandVariantD(c.detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
    std::vector<float> g(c.bandGainBuffer[0], c.bandGainBuffer[0] + n);
    // The final level rides along as one extra element, so comparing two results also compares
    // where the level ended.
    g.push_back(c.bandLevel[0][0]);
    k.end();
    return g;
}

TEST(Compressor2CoreTest, ModesSharingARegionComputeAlikeAndRegionsDiffer) {
    const auto defaults = gainsAs(1, 1, false);
    // The last value is the largest 32-bit number and no listed mode; it must fall into the same
    // default loop as modes 1 to 4, 8 and 11.
    for (std::uint32_t m : {2u, 3u, 4u, 8u, 11u, 4294967295u}) {
        EXPECT_EQ(gainsAs(1, m, false), defaults) << m;
    }
    EXPECT_NE(gainsAs(1, 0, false), defaults) << "modes 0 and 7 drop a release on a rise";
    EXPECT_EQ(gainsAs(1, 7, false), gainsAs(1, 0, false));
    const auto rms = gainsAs(5, 5, false);
    EXPECT_EQ(gainsAs(5, 6, false), rms);
    EXPECT_EQ(gainsAs(5, 9, false), rms) << "mode 9 without its table runs the modes 5 and 6 loop";
    EXPECT_NE(gainsAs(5, 5, false, 2), rms) << "the reversal hold";
    // Both sides are prepared as mode 9 with the table on, so the difference comes from the loop
    // alone.
    EXPECT_NE(gainsAs(9, 9, true), gainsAs(9, 10, true));
}

TEST(Compressor2CoreTest, ARiseDropsAPendingReleaseOnlyInModesZeroAndSeven) {
    // One sample, plain upper-range ungated loop, a detector just above the
    // level and a stored release velocity of -10.
    for (std::uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        Core k;
        Compressor2& c = k.beginPlainSamples(mode);
        const float L = 3.0f * c.levelFloor[0];
        // The range starts at sample 0, so the level and velocity to plant are those of the hop,
        // not the band level and the resume record.
        c.levelAtHop[0][0] = L;
        c.hopState[0][0].levelVelocity = -10.0f;
        c.detectorBuffer[0] = L + 1.0f; // e = 1
        c.processBandVariantD(c.detectorBuffer, 0, nullptr, 0, 1, 0, 0, 1.0f);
        const float r = L / (c.releaseIndexSlope * L + c.releaseIndexOffset[0]);
        const float fr = compressor2guards::releaseFactorAt(c.releaseFactorTable[0], r);
        // Mode 0 discards the stored velocity and keeps only the rise of 1. Mode 1 scales the
        // velocity first: with a factor of 0.5 it would be -10 x 0.5 + 1 = -4, still a release, so
        // the level falls although the detector is above it.
        const float u = mode == 0 ? 1.0f : -10.0f * fr + 1.0f;
        EXPECT_NEAR(c.resumeState[0][0].levelVelocity, u, 1e-4f);
        if (mode == 0) {
            EXPECT_GE(c.bandLevel[0][0], L);
        } else {
            // Holds only while the release factor is above 0.1. With a smaller one the rise would
            // win and the mode 1 branch would have no release left to show.
            ASSERT_LT(u, 0.0f);
            EXPECT_LT(c.bandLevel[0][0], L);
        }
        k.end();
    }
}

/// One sample of silence after the level stored at the hop, from a carried
/// velocity of `velocity`, at release scale `releaseScale`; returns the
/// level after it.
float silentSampleAfter(Core& k, std::uint32_t mode, float velocity, float releaseScale) {
    Compressor2& c = k.c();
    const float L = c.levelAtHop[0][0];
    c.hopState[0][0].levelVelocity = velocity;
    c.detectorBuffer[0] = 0.0f;
    const float control[1] = {1.0f};
    k.run(0, 1, releaseScale, control);
    EXPECT_TRUE(std::isfinite(c.bandGainBuffer[0][0])) << "mode " << mode << ", level " << L;
    return c.bandLevel[0][0];
}

TEST(Compressor2CoreTest, AVelocityBeyondTheStepTablesFirstSegmentReleasesAtTheFastest) {
    // A velocity whose step-table argument lies in the table's first segment
    // (an argument of exactly 1, and one halfway into the segment) releases
    // by the release curve's fastest step, L x releaseCurveGain, whatever
    // the band's release scale (a coupled band: not 1). A band whose release
    // scale is 0 takes no step.
    struct Case {
        float releaseScale;
        float argument; // the step-table argument z the velocity gives
    };
    const Case cases[] = {{0.001f, 1.0f},       {0.01f, 1.0f},       {0.3f, 1.0f},
                          {0.001f, 1.0078125f}, {0.01f, 1.0078125f}, {0.0f, 1.0f}};
    for (std::uint32_t mode : {9u, 10u}) {
        for (const Case& cs : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", release scale "
                                            << cs.releaseScale << ", argument " << cs.argument);
            Core k;
            Compressor2& c = k.beginPlainSamples(mode);
            ASSERT_TRUE(c.releaseTableOn);
            c.lookahead = 0;
            const float L = 3.0f * c.levelFloor[0];
            c.levelAtHop[0][0] = L;
            const float r = L / (c.releaseIndexSlope * L + c.releaseIndexOffset[0]);
            const float fr = compressor2guards::releaseFactorAt(c.releaseFactorTable[0], r);
            // The velocity below is found by dividing by 1 - fr, which therefore must not be 0.
            ASSERT_LT(fr, 1.0f);
            // The detected value is the level times the release curve
            // setting; the carried velocity puts z at the case's argument.
            const float D = L * c.settings->releaseCurveSetting;
            // For the argument 1, z is put far below the table's start, so the core holds it at
            // exactly 1. Aiming at 1 itself could land slightly above it by rounding.
            const float z = cs.argument > 1.0f ? cs.argument : -100.0f;
            // Solves z = 2 + (1 - fr) x (fr x velocity + D² - L²) / L² for the velocity, so that
            // the core, working forward, arrives at the chosen z.
            const float velocity = ((z - 2.0f) * L * L / (1.0f - fr) - (D * D - L * L)) / fr;
            const float next = silentSampleAfter(k, mode, velocity, cs.releaseScale);
            if (cs.releaseScale == 0.0f) {
                EXPECT_EQ(next, L);
            } else {
                // The curve gain is negative, as the level has to fall: a gain of -0.01 would give
                // 0.99 L. The release scale is absent from the expected value, so 0.001 and 0.3
                // must give the same step.
                EXPECT_NEAR(next, std::max(L + c.releaseCurveGain[0] * L, c.levelFloor[0]),
                            1e-5f * L);
                EXPECT_LT(next, L);
            }
            k.end();
        }
    }
}

// Two cores get the same three blocks, one with scale 1 and one with NaN. The gains must match
// exactly, and a NaN that leaked into them would fail too, since NaN is not equal to itself.
TEST(Compressor2CoreTest, ANaNReleaseScaleActsAsOne) {
    for (std::uint32_t mode : {0u, 5u, 9u, 10u}) {
        SCOPED_TRACE(mode);
        Core one, nan;
        for (Core* k : {&one, &nan}) {
            k->controls.mode = static_cast<std::int32_t>(mode);
            k->settings.releaseLimitDb = 20.0f;
        }
        for (int b = 0; b < 3; ++b) {
            auto fill = [](int i, int bl) { return programme(i, bl, 60000.0f); };
            const auto a = one.block(fill, b, 1.0f);
            const auto g = nan.block(fill, b, kNaN);
            ASSERT_EQ(a, g);
        }
    }
}

TEST(Compressor2CoreTest, ALevelBelowTheFloorReadsTheCurveTablesEnd) {
    // A floor far below what the tables cover (as the idle drift can leave a
    // level): the curve position is held at the tables' last entry.
    Core k;
    k.controls.mode = 0;
    const int n = k.begin();
    Compressor2& c = k.c();
    // The floor has to be lowered along with the level, and after `begin`; a hop level below the
    // floor would be raised to it before the first sample.
    c.levelFloor[0] = 1e-3f;
    c.levelAtHop[0][0] = 1e-3f;
    for (int i = 0; i < n; ++i) {
        c.detectorBuffer[i] = 0.0f;
    }
    c.processBandVariantD(c.detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
    // The curve points lie four floats apart, so this is the entry at position `curvePoints`, the
    // last one.
    const float end = c.staticCurve[4 * c.curvePoints];
    for (int i = 0; i < n; i += 97) {
        ASSERT_NEAR(c.bandGainBuffer[0][i], std::min(end, 1.0f), 1e-6f) << i;
    }
    k.end();
}

TEST(Compressor2CoreTest, TableReadsStayInsideTheirTables) {
    // Positions are held at 256 or less, and the entry after that gives the interpolation at the
    // end a neighbour to read. Each entry is its index plus 1, so position 2.25 lies a quarter of
    // the way from 3 to 4 and gives 3.25.
    float row[258];
    for (int i = 0; i < 258; ++i) {
        row[i] = 1.0f + static_cast<float>(i);
    }
    using namespace compressor2guards;
    EXPECT_EQ(releaseFactorAt(row, -5.0f), row[0]) << "a negative release position";
    EXPECT_EQ(releaseFactorAt(row, 300.0f), row[256]);
    EXPECT_EQ(releaseFactorAt(row, kNaN), row[256]);
    EXPECT_FLOAT_EQ(releaseFactorAt(row, 2.25f), 3.25f);

    // The table has 64 steps an octave, so 2048 steps cover 32 octaves, from 1 up to 2^32. The
    // values stop rising at 448 = 7 x 64, which is 128, and the argument 1.5 falls on step 32.
    std::vector<float> log(2049);
    for (int i = 0; i < 2048; ++i) {
        log[i] = static_cast<float>(std::min(i, 448));
    }
    // The extra entry repeats the last one, so interpolating from step 2047 stays on the flat end.
    log[2048] = log[2047];
    EXPECT_EQ(logStepAt(log.data(), 1.0f), log[0]);
    EXPECT_FLOAT_EQ(logStepAt(log.data(), 1.5f), 32.0f) << "half an octave above 1.0";
    EXPECT_EQ(logStepAt(log.data(), 128.0f), log[2047]) << "the flat end from 128 on";
    EXPECT_EQ(logStepAt(log.data(), 4.3e9f), log[2047]);
    EXPECT_EQ(logStepAt(log.data(), 4.294967296e9f), log[2047]) << "2^32 must not wrap";
    EXPECT_EQ(logStepAt(log.data(), 1e30f), log[2047]);
    EXPECT_EQ(logStepAt(log.data(), kNaN), log[2047]);

    // The curve position is held between 0 and the last point, here 512, with infinity treated
    // like any other position that is too high.
    EXPECT_EQ(clampCurvePosition(1e9f, 512.0f), 512.0f);
    EXPECT_EQ(clampCurvePosition(std::numeric_limits<float>::infinity(), 512.0f), 512.0f);
    EXPECT_EQ(clampCurvePosition(-3.0f, 512.0f), 0.0f);
}

} // namespace
