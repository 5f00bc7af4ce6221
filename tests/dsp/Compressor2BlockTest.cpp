// The second-generation compressor's whole block: identity with a flat
// curve, the static curve on a steady sine, the peak limiter, channel
// linking, mid/side, the channel order, scratch handling, gains-only use, the
// reduced-rate detector, the curve expansion, and the vector paths against
// the scalar ones.
#include "Compressor2TestSupport.h"
#include "DspTestSupport.h"
#include "dsp/Compressor2.h"
#include "support/AllocationCounter.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Channel 1 starts kPlane floats after channel 0 in each two-channel array, so sample i of channel
// ch is at ch * kPlane + i.
constexpr int kPlane = Audio::kPlaneFloats;
// A hop of 4,096 - 1,024 = 3,072 samples lets neighbouring frames share 1,024. Positions 1,024 to
// 3,071 of a frame therefore belong to that frame alone, and the tests that measure levels look
// there.
constexpr int kLength = 4096, kOverlap = 1024, kHop = kLength - kOverlap;

using compressor2test::buffersInUse;

/// A compressor with the gain core selected on a main-chain thread's frame
/// (4,096 samples, 1,024 overlap, the framework's windows), fed with
/// overlapping windowed frames of a continuous signal as the chain feeds it.
struct Block {
    Block() {
        t.useRealWindows(12, kLength, kOverlap, 48000.0f);
        // The order counts: the defaults go in after the preparation, and the values below replace
        // some of them. A setDefaults() called later would undo the test's own choices.
        settings.prepare(&controls, false, false, false, false);
        settings.setDefaults();
        settings.releaseIndexMix = 0.5f;
        settings.attackLimitDb = 50.0f;
        // One slot, no mid/side, no limiter, the input level applied.
        settings.extraBandOn = false;
        settings.subBandSpread = 1.0f;
        settings.midSide = false;
        settings.useControlsLevel = false;
        // A limit this high keeps the limiter out of the other tests; those that want it at work
        // set 5,000 or 6,000.
        controls.detectorLimit = 3e6f;
    }

    /// A flat static curve: ratio 1, no second ratio, no gain range.
    void flat() {
        controls.ratio = 1.0f;
        settings.secondRatio = false;
        settings.secondRatioValue = 1.0f;
        controls.gainRangeDb = 0.0f;
    }
    void plainCurve(float r) { compressor2test::plainCurve(settings, controls, r); }

    // The compressor is built on the first call, so whatever a test has set before then is in
    // place when the constructor receives the settings. Later calls return the same object, with
    // the state of the blocks already run.
    Compressor2& c() {
        if (!compressor) {
            compressor = std::make_unique<Compressor2>(&settings, 0, 128);
        }
        return *compressor;
    }

    /// The windowed frame of block `b` of the signal(s) (channel, sample).
    std::vector<float> frame(int b, const std::function<float(int, int)>& signal) const {
        // Both planes start at zero, so whatever lies beyond the kLength samples of a channel
        // stays silent.
        std::vector<float> x(2 * kPlane, 0.0f);
        const float* a = t.windows->outputWindow();
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < kLength; ++i) {
                // The signal is asked for its absolute sample number, so the shared samples of two
                // frames come from the same place: sample 3,072 is position 3,072 of block 0 and
                // position 0 of block 1.
                x[ch * kPlane + i] = a[i] * signal(ch, b * kHop + i);
            }
        }
        return x;
    }
    /// Runs block `b`; returns the processed frame.
    std::vector<float> run(int b, const std::function<float(int, int)>& signal, int channels = 2) {
        // The frame is built afresh and processed in place. A test that needs the input for
        // comparison calls frame() with the same block number, which works because the signals
        // depend on channel and sample number alone.
        std::vector<float> x = frame(b, signal);
        // Each block begins with no scratch buffer in use, so claims left over from an earlier
        // step cannot starve this one.
        reset_ss(t.pool);
        c().process(t.buffers, t.frame, x.data(), channels, &toggle);
        return x;
    }

    testsupport::ThreadFrame t;
    CompressorCommonSettings controls;
    Compressor2Settings settings;
    // Declared after the settings it points to, and therefore destroyed before them.
    std::unique_ptr<Compressor2> compressor;
    // The channel order is carried from block to block here; process() flips it through the
    // pointer it is given.
    std::uint8_t toggle = 0;
};

/// Noise bursts of changing loudness with pauses, different per channel.
float speechLike(int ch, int n) {
    // The noise is drawn once from a fixed seed and then only read. The same channel and sample
    // number thus give the same value on each call, which the comparisons of frame() with run()
    // and of two separate blocks rely on.
    static const std::vector<float> noise = [] {
        std::mt19937 rng(11);
        std::normal_distribution<float> g(0.0f, 1.0f);
        std::vector<float> v(1 << 16);
        for (float& x : v) {
            x = g(rng);
        }
        return v;
    }();
    // The envelope moves between 0 and 1, and channel 1 runs one radian ahead, so the two channels
    // are seldom equally loud.
    const float envelope = 0.5f + 0.5f * std::sin(static_cast<float>(n) * 0.0007f + ch);
    // Time is cut into stretches of 9,000 samples and the last of every five is silent: the first
    // pause covers samples 36,000 to 44,999.
    const bool pause = (n / 9000) % 5 == 4;
    // The mask wraps the index at the table's 65,536 entries, and the offset of 977 gives channel
    // 1 a different piece of noise from channel 0.
    return pause ? 0.0f : 9000.0f * envelope * noise[(n + 977 * ch) & 0xFFFF];
}

// With ratio 1 the curve contributes a gain of 1, so the output must be the input times the level
// and both trims. The two level scales differ from case to case and must cancel out of the result.
TEST(Compressor2BlockTest, AFlatCurveMultipliesByTheAppliedGainWhateverTheLevelScales) {
    struct Case {
        std::int32_t mode;
        bool reduced;
        float controlsScale, settingsScale;
    };
    const Case cases[] = {{0, false, 1.0f, 1.0f}, {5, true, 2.0f, 0.5f}, {9, false, 0.3f, 3.0f},
                          {10, false, 4.0f, 1.0f}, {1, true, 1.0f, 0.25f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " scales " << k.controlsScale
                                        << " " << k.settingsScale);
        Block b;
        b.flat();
        b.controls.mode = k.mode;
        b.settings.allowReducedRate = k.reduced;
        b.controls.levelScale = k.controlsScale;
        b.settings.levelScale = k.settingsScale;
        b.controls.controlLevel = 0.8f;
        b.controls.outputTrimA = 1.25f;
        b.controls.outputTrimB = 0.9f;
        // The product is 0.9, and the same figure is expected in appliedGain after the blocks.
        const float applied = 0.8f * 1.25f * 0.9f;
        for (int blk = 0; blk < 5; ++blk) {
            const auto in = b.frame(blk, speechLike);
            const auto out = b.run(blk, speechLike);
            // Guards the case itself: at the wrong rate the comparison below could pass without
            // having tested the intended path.
            ASSERT_EQ(b.c().reducedRate, k.reduced);
            for (int ch = 0; ch < 2; ++ch) {
                for (int i = 0; i < kLength; ++i) {
                    const float want = in[ch * kPlane + i] * applied;
                    // The relative part covers rounding on loud samples; the absolute part is
                    // needed where the windowed sample is at or near zero.
                    ASSERT_NEAR(out[ch * kPlane + i], want, 2e-5f * std::fabs(want) + 1e-3f)
                        << "block " << blk << " channel " << ch << " sample " << i;
                }
            }
        }
        EXPECT_NEAR(b.c().appliedGain, applied, 1e-6f);
    }
}

/// The steady-sine conditions: ratio 4 in the RMS mode at the reduced rate,
/// no threshold cap, no look-ahead, no gate; one silent block run.
void steadySineConditions(Block& b) {
    // The plain curve goes in first so that the settings after it have the last word.
    b.plainCurve(4.0f);
    b.controls.mode = 5;
    b.settings.allowReducedRate = true;
    b.settings.thresholdScale = 200000.0f; // no threshold cap
    b.settings.lookaheadSetting = 0;
    b.c().bypassGate = true;
    // The silent block makes the compressor work out its threshold from these settings. Callers
    // read c().threshold straight afterwards to choose the sine's amplitude, so this run must come
    // last.
    b.run(0, [](int, int) { return 0.0f; });
}

TEST(Compressor2BlockTest, ASteadySineSettlesAtTheStaticCurveAtTheReducedRate) {
    for (float over : {4.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(over);
        Block b;
        steadySineConditions(b);
        ASSERT_TRUE(b.c().reducedRate);
        // The level is set relative to the threshold in force: 4 is 12 dB above it, 2 is 6 dB
        // above and 0.5 is 6 dB below.
        const float rms = over * b.c().threshold;
        // A sine's RMS is its amplitude divided by the square root of two, hence the factor.
        const float amplitude = rms * std::sqrt(2.0f);
        // 3 kHz at 48 kHz: one period per group of sixteen samples.
        auto sine = [&](int, int n) {
            return amplitude * std::sin(2.0f * 3.1415927f * 3000.0f * n / 48000.0f);
        };
        // Block 0 was the silent one. The 59 blocks here last 64 ms each, nearly 3.8 seconds,
        // which gives the gain time to settle.
        for (int blk = 1; blk < 60; ++blk) {
            b.run(blk, sine);
        }
        // Ratio 4 leaves a quarter of the excess, so the gain is (1 / over) to the power 1 - 1/4.
        // For 4 that is 0.354, about -9 dB; for 2 it is 0.595; for 0.5 the minimum holds it at 1.
        const float expected = std::pow(std::min(1.0f, 1.0f / over), 0.75f);
        EXPECT_NEAR(b.c().channelGain[kLength / 2], expected, 0.01f * expected);
        EXPECT_NEAR(b.c().channelGain[kPlane + kLength / 2], expected, 0.01f * expected);
    }
}

TEST(Compressor2BlockTest, ThePeakLimiterHoldsTheSamplesAtItsCeiling) {
    Block b;
    b.flat();
    // Kind 0 gives each sample its own gain, which the lone peaks at the end show; the vector
    // comparison uses the ramp limiter, kind 1.
    b.settings.detectorKindSetting = 0;
    b.controls.detectorLimit = 5000.0f;
    // With level and trims at 1 the output can be compared with the limit directly.
    b.controls.outputTrimA = b.controls.outputTrimB = 1.0f;
    b.controls.controlLevel = 1.0f;
    auto loud = [](int ch, int n) { return (ch ? 9000.0f : 14000.0f) * std::sin(0.003f * n); };
    for (int blk = 0; blk < 3; ++blk) {
        const auto out = b.run(blk, loud);
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 1; i < kLength; ++i) {
                ASSERT_LE(std::fabs(out[ch * kPlane + i]), 5000.0f * 1.0001f) << i;
            }
        }
    }
    // A lone peak gets the gain L / |s|.
    std::vector<float> x(2 * kPlane, 0.0f);
    // These samples go in without the window, so that their exact heights are known: 20,000 needs
    // a gain of 0.25 and -8,000 one of 0.625. Both land on 5,000 in magnitude and keep their sign.
    x[2000] = 20000.0f;
    x[kPlane + 3000] = -8000.0f;
    reset_ss(b.t.pool);
    b.c().process(b.t.buffers, b.t.frame, x.data(), 2, &b.toggle);
    EXPECT_NEAR(x[2000], 5000.0f, 0.5f);
    EXPECT_NEAR(x[kPlane + 3000], -5000.0f, 0.5f);
}

TEST(Compressor2BlockTest, VectorAndScalarPathsGiveTheSameBlocks) {
    // Mid/side with detector mixing, linking with tolerance and compensation,
    // and the ramp limiter: every vector loop of the block on, then off.
    auto configure = [](Block& b) {
        b.plainCurve(4.0f);
        b.settings.midSide = true;
        b.settings.sideDetectorMix = 0.3f;
        b.settings.sideGain = 0.8f;
        b.controls.channelLink = 0.6f;
        b.settings.linkToleranceDb = 1.0f;
        b.settings.linkOption = 0.5f;
        b.settings.detectorKindSetting = 1;
        b.controls.detectorLimit = 6000.0f;
        b.controls.outputTrimA = b.controls.outputTrimB = 1.0f;
        b.controls.controlLevel = 1.0f;
    };
    auto loud = [](int ch, int n) { return 2.5f * speechLike(ch, n); };
    // Each path has a compressor of its own, because levels and gains carry over from block to
    // block. A difference in the stored state would show up in a later block even if it left the
    // current output alone.
    Block vector, scalar;
    configure(vector);
    configure(scalar);
    for (int blk = 0; blk < 6; ++blk) {
        std::vector<float> v, sc;
        {
            // The braces end this scope object before the one for the scalar run is made, so each
            // run has exactly one setting in force.
            dsptest::VectorPathScope on(true);
            v = vector.run(blk, loud);
        }
        {
            dsptest::VectorPathScope off(false);
            sc = scalar.run(blk, loud);
        }
        // No tolerance is allowed: the vector loops must reproduce the scalar arithmetic value for
        // value. A NaN on either side also fails, since it equals nothing.
        ASSERT_EQ(v, sc) << "block " << blk;
        // The byte comparison is stricter than ==, as it tells -0 from 0, and it covers both whole
        // planes, including what lies past the block's length.
        ASSERT_EQ(std::memcmp(vector.c().channelGain, scalar.c().channelGain,
                              2 * kPlane * sizeof(float)),
                  0)
            << "block " << blk;
    }
}

TEST(Compressor2BlockTest, VariantASlotsInGroupsOfFourGiveTheScalarBlocks) {
    // Without a release-index mix or an attack limit the vector paths run
    // the slots four at a time: the extra slots (four slots, the measured
    // one among them), five sub-slots with them (two groups of four) or
    // without (a group and one alone), in the peak, averaging and RMS modes,
    // mono and stereo, with mid/side. Output, gains, meters and the slots'
    // levels match the plain path's.
    struct Case {
        const char* name;
        int mode;
        bool extra, subSlots, midSide;
        float releaseLimitDb;
        int channels;
    };
    const Case table[] = {
        {"peak, extra slots", 0, true, false, false, 50.0f, 2},
        {"peak with release drop, limited, mono", 7, true, false, false, 20.0f, 1},
        {"averaging, sub-slots and extra slots", 1, true, true, false, 20.0f, 2},
        {"peak, sub-slots alone, mid/side", 0, false, true, true, 50.0f, 2},
        {"RMS, extra slots", 5, true, false, false, 20.0f, 2},
    };
    auto configure = [](Block& b, const Case& k) {
        b.plainCurve(4.0f);
        // These two values select the core that works in groups of four; the fixture's default mix
        // of 0.5 would select another one.
        b.settings.releaseIndexMix = 0.0f;
        b.settings.attackLimitDb = 50.0f;
        b.controls.mode = k.mode;
        b.settings.extraBandOn = k.extra;
        b.settings.releaseLimitDb = k.releaseLimitDb;
        if (k.subSlots) {
            // A spread of 2 with both sides at 1 gives five sub-slots, the count the sub-slot
            // tests assert.
            b.settings.subBandSpread = 2.0f;
            b.settings.subBandSpreadUp = 1.0f;
            b.settings.subBandSpreadDown = 1.0f;
        }
        b.settings.midSide = k.midSide;
        b.settings.sideGain = 0.8f;
    };
    auto loud = [](int ch, int n) { return 2.5f * speechLike(ch, n); };
    for (const Case& k : table) {
        SCOPED_TRACE(k.name);
        Block vector, scalar;
        configure(vector, k);
        configure(scalar, k);
        // Eight blocks let the state carried between blocks take part, so a slot whose stored
        // level drifts apart is caught.
        for (int blk = 0; blk < 8; ++blk) {
            std::vector<float> v, sc;
            {
                dsptest::VectorPathScope on(true);
                v = vector.run(blk, loud, k.channels);
            }
            {
                dsptest::VectorPathScope off(false);
                sc = scalar.run(blk, loud, k.channels);
            }
            ASSERT_EQ(v, sc) << "block " << blk;
            // Here `a` and `b` are the two compressors, vector and scalar, and not test blocks.
            const Compressor2& a = vector.c();
            const Compressor2& b = scalar.c();
            ASSERT_EQ(std::memcmp(a.channelGain, b.channelGain, 2 * kPlane * sizeof(float)), 0)
                << "block " << blk;
            ASSERT_EQ(std::memcmp(a.levelAtHop, b.levelAtHop, sizeof a.levelAtHop), 0);
            ASSERT_EQ(std::memcmp(a.bandLevel, b.bandLevel, sizeof a.bandLevel), 0);
            ASSERT_EQ(std::memcmp(a.gainMeter, b.gainMeter, sizeof a.gainMeter), 0);
            ASSERT_EQ(std::memcmp(a.minGainMeter, b.minGainMeter, sizeof a.minGainMeter), 0);
            ASSERT_EQ(std::memcmp(a.gateMeter, b.gateMeter, sizeof a.gateMeter), 0);
        }
        // Without this a compressor that left every gain at 1 would satisfy the comparisons above.
        EXPECT_LT(vector.c().gainMeter[0], 0.9f) << "the loud signal is compressed";
    }
}

// The linking step is run alone: known constant gains are written into channelGain and the result
// is compared with values worked out by hand.
TEST(Compressor2BlockTest, LinkingPullsTheChannelsTogether) {
    struct Case {
        const char* name;
        float link, toleranceDb, option;
        float g0, g1;       // the curves before
        float want0, want1; // after
    };
    // 10 to the power 0.3 is 1.995, which is 6 dB as an amplitude ratio. In the tolerance case the
    // gains 0.25 and 1 lie 12 dB apart, so the higher one is brought down to 0.25 * 1.995 = 0.499.
    const float t6 = std::pow(10.0f, 0.3f);
    // The sum of the linked gains over the sum of the original ones: 1.0 / 1.5 = 0.667. The
    // compensation multiplies by 2 - q = 1.333, so both channels end at 0.5 * 1.333 = 0.667
    // instead of 0.5.
    const float q = (0.5f + 0.5f) / (0.5f + 1.0f);
    // A tolerance of 40 dB is far wider than the 6 dB between 0.5 and 1, so those cases show the
    // link and the compensation without it.
    const Case cases[] = {
        {"link 0 follows the lower gain", 0.0f, 40.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.5f},
        {"link 1 leaves both", 1.0f, 40.0f, 0.0f, 0.5f, 1.0f, 0.5f, 1.0f},
        {"6 dB tolerance", 1.0f, 6.0f, 0.0f, 0.25f, 1.0f, 0.25f, 0.25f * t6},
        {"average compensation", 0.0f, 40.0f, 1.0f, 0.5f, 1.0f, 0.5f * (2.0f - q),
         0.5f * (2.0f - q)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Block b;
        b.controls.channelLink = k.link;
        b.settings.linkToleranceDb = k.toleranceDb;
        b.settings.linkOption = k.option;
        reset_ss(b.t.pool);
        // The preparation must come before the linking, which needs the block's settings and
        // scratch buffers in place.
        ASSERT_TRUE(b.c().prepareBlock(&b.t.buffers, b.t.frame));
        float* g = b.c().channelGain;
        for (int i = 0; i < kLength; ++i) {
            g[i] = k.g0;
            g[kPlane + i] = k.g1;
        }
        b.c().linkChannelGains(g, 2, true);
        // The gains stay readable after this, because channelGain belongs to the compressor and
        // not to the scratch pool.
        b.c().releaseScratch();
        // A step of 511 is one short of a multiple of eight, so the samples checked fall on
        // different positions within a vector.
        for (int i = 0; i < kLength; i += 511) {
            EXPECT_NEAR(g[i], k.want0, 1e-5f) << i;
            EXPECT_NEAR(g[kPlane + i], k.want1, 1e-5f) << i;
        }
    }
}

TEST(Compressor2BlockTest, LinkZeroGivesBothChannelsTheLoudChannelsGain) {
    Block b;
    b.plainCurve(4.0f);
    b.controls.channelLink = 0.0f;
    b.settings.linkToleranceDb = 40.0f;
    b.settings.linkOption = 0.0f;
    b.c().bypassGate = true;
    // Only channel 0 is loud, at 30,000 against 500, so a reduction on channel 1 can only have
    // come through the link.
    auto unequal = [](int ch, int n) { return (ch ? 500.0f : 30000.0f) * std::sin(0.01f * n); };
    for (int blk = 0; blk < 20; ++blk) {
        b.run(blk, unequal);
    }
    const float* g = b.c().channelGain;
    // Equal gains prove nothing if both are 1, so the loud channel must be reduced first.
    EXPECT_LT(g[kLength / 2], 0.9f);
    EXPECT_FLOAT_EQ(g[kLength / 2], g[kPlane + kLength / 2]);
}

TEST(Compressor2BlockTest, MidSideGivesTheSideItsNetGain) {
    struct Case {
        float sideGain, scaleA, scaleB, netSide;
    };
    // Below a scale product of 0.01 the side enters divided by 0.01 and leaves
    // multiplied by the product.
    const Case cases[] = {{0.5f, 1.0f, 1.0f, 0.5f},
                          {0.8f, 2.0f, 0.5f, 0.8f},
                          {1.0f, 0.05f, 0.05f, 0.25f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.netSide);
        Block b;
        b.flat();
        // Level and trims of 1 leave the mid untouched, so a change in the sum of the channels can
        // only be an error of the conversion there and back.
        b.controls.controlLevel = b.controls.outputTrimA = b.controls.outputTrimB = 1.0f;
        b.settings.midSide = true;
        b.settings.sideDetectorMix = 0.0f;
        b.settings.sideGain = k.sideGain;
        b.settings.sideScaleA = k.scaleA;
        b.settings.sideScaleB = k.scaleB;
        const auto in = b.frame(0, speechLike);
        const auto out = b.run(0, speechLike);
        for (int i = 0; i < kLength; i += 7) {
            // Mid and side are the plain sum and difference. Input and output are treated alike,
            // so no factor of a half is needed.
            const float mid = in[i] + in[kPlane + i], side = in[i] - in[kPlane + i];
            ASSERT_NEAR(out[i] + out[kPlane + i], mid, 1e-3f + 1e-5f * std::fabs(mid)) << i;
            ASSERT_NEAR(out[i] - out[kPlane + i], k.netSide * side,
                        1e-3f + 1e-4f * std::fabs(side))
                << i;
        }
    }
}

TEST(Compressor2BlockTest, ABlockFlipsTheOrderPerLoopAndGivesBackEveryBuffer) {
    for (bool gainsOnly : {false, true}) {
        SCOPED_TRACE(gainsOnly);
        Block b;
        b.plainCurve(4.0f);
        b.settings.gainsOnly = gainsOnly;
        if (gainsOnly) {
            // Gains-only use takes its threshold from these two.
            b.settings.thresholdScale = 8192.0f;
            b.settings.gainsOnlyLevel = 4.0f;
        }
        b.c().bypassGate = true;
        auto loud = [](int ch, int n) { return 30000.0f * std::sin(0.01f * n + ch); };
        std::vector<float> in, out;
        for (int blk = 0; blk < 10; ++blk) {
            // Starting each block from 0 makes the parity readable: three flips end at 1, two end
            // at 0.
            b.toggle = 0;
            in = b.frame(blk, loud);
            out = b.run(blk, loud);
            // Three channel loops flip the order three times; without the
            // application two.
            EXPECT_EQ(b.toggle, gainsOnly ? 0 : 1);
            EXPECT_EQ(buffersInUse(*b.t.pool), 0);
        }
        const Compressor2& c = b.c();
        // A pointer kept after its buffer went back to the pool could be used while another owner
        // writes to it, so the block must end with each of these cleared.
        EXPECT_EQ(c.detectorBuffer, nullptr);
        EXPECT_EQ(c.secondGainBuffer, nullptr);
        for (float* p : c.bandGainBuffer) {
            EXPECT_EQ(p, nullptr);
        }
        // The gains are computed either way; only the application differs.
        EXPECT_LT(c.channelGain[kLength / 2], 0.8f);
        if (gainsOnly) {
            // Both vectors still hold the last block of the loop, and the comparison is exact: not
            // one sample may be touched.
            EXPECT_EQ(out, in) << "gains-only use leaves the samples as they are";
        } else {
            EXPECT_NE(out, in);
        }
    }
}

// Failure is forced by using up the pool beforehand. With 3 buffers left the preparation fails;
// with 12 it succeeds and the later claim for the slots fails. In both cases the samples must come
// out unchanged.
TEST(Compressor2BlockTest, ABlockWithoutItsScratchBuffersPassesTheAudioThrough) {
    for (int free : {3, 12}) { // a claim of the preparation, then of the slot buffers
        SCOPED_TRACE(free);
        Block b;
        b.plainCurve(4.0f);
        auto loud = [](int ch, int n) { return 30000.0f * std::sin(0.01f * n + ch); };
        std::vector<float> x = b.frame(0, loud);
        const std::vector<float> in = x;
        reset_ss(b.t.pool);
        // The test takes all buffers but `free` and keeps them, as another user of the pool would.
        for (int i = 0; i < ScratchPool::kBufferCount - free; ++i) {
            claim_ss(b.t.pool);
        }
        b.c().process(b.t.buffers, b.t.frame, x.data(), 2, &b.toggle);
        EXPECT_EQ(x, in);
        // One failed block counts once, however many claims it could not get.
        EXPECT_EQ(b.c().scratchFailures.load(), 1u);
        // Only the test's own claims may remain: buffers the block obtained before it failed must
        // have been given back.
        EXPECT_EQ(buffersInUse(*b.t.pool), ScratchPool::kBufferCount - free);
        EXPECT_EQ(b.c().bandGainBuffer[5], nullptr);
    }
}

TEST(Compressor2BlockTest, TheReducedRateDetectorIsDecimatedInEveryMode) {
    struct Case {
        std::int32_t mode;
        bool byLookahead;
        const char* law; // "max", "mean", "rms"
    };
    const Case cases[] = {{0, true, "max"},  {10, true, "max"},    {2, true, "mean"},
                          {3, true, "mean"}, {7, false, "max"},    {1, false, "mean"},
                          {5, false, "rms"}, {9, false, "rms"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Block b;
        b.controls.mode = k.mode;
        // There are two ways to the reduced rate: it is allowed outright, or it follows from the
        // look-ahead setting together with the owner's drive. Each case takes one and shuts the
        // other.
        b.settings.allowReducedRate = !k.byLookahead;
        if (k.byLookahead) {
            b.settings.lookaheadSetting = 2;
            b.settings.useOwnerDrive = true;
            b.settings.keepFullRate = false;
        }
        b.settings.thresholdScale = 200000.0f;
        // With the weighting off, the detector values follow the plain signal.
        b.controls.weightingFlagA = b.controls.weightingFlagB = b.controls.weightingFlagC =
            b.controls.weightingFlagD = 0;
        std::vector<float> x = b.frame(0, speechLike);
        reset_ss(b.t.pool);
        ASSERT_TRUE(b.c().prepareBlock(&b.t.buffers, b.t.frame));
        ASSERT_TRUE(b.c().reducedRate);
        // A running look-ahead would smooth the detector and hide the law by which the groups are
        // reduced.
        ASSERT_FALSE(b.c().lookaheadOn);
        // The full-rate detector of the same frame, from a twin at full rate.
        Block full;
        full.controls.mode = 0;
        full.settings.thresholdScale = 200000.0f;
        // The twin analyses a copy, so neither analysis can see a change the other makes to the
        // samples.
        std::vector<float> y = x;
        reset_ss(full.t.pool);
        ASSERT_TRUE(full.c().prepareBlock(&full.t.buffers, full.t.frame));
        ASSERT_FALSE(full.c().reducedRate);
        full.c().analyzeChannel(y.data(), full.c().detectorBuffer, 0);
        b.c().analyzeChannel(x.data(), b.c().detectorBuffer, 0);
        const float* d = full.c().detectorBuffer;
        // Each of the 256 reduced points stands for sixteen samples. For one value of 1,600 among
        // fifteen zeros the three laws give 1,600 as maximum, 100 as mean and 400 as RMS, so a
        // mix-up would be plain.
        for (int j = 0; j < kLength / 16; ++j) {
            float mx = 0.0f, sum = 0.0f, sq = 0.0f;
            for (int i = 16 * j; i < 16 * j + 16; ++i) {
                mx = std::max(mx, d[i]);
                sum += d[i];
                sq += d[i] * d[i];
            }
            const std::string law = k.law;
            const float want =
                law == "max" ? mx : (law == "mean" ? sum / 16.0f : std::sqrt(sq / 16.0f));
            ASSERT_NEAR(b.c().detectorBuffer[j], want, 1e-3f * want + 1e-3f) << j;
        }
        b.c().releaseScratch();
        full.c().releaseScratch();
    }
}

TEST(Compressor2BlockTest, AReducedRateCurveExpandsToFullRate) {
    for (std::int32_t mode : {1, 7}) {
        SCOPED_TRACE(mode);
        Block b;
        b.controls.mode = mode;
        b.settings.allowReducedRate = true;
        reset_ss(b.t.pool);
        ASSERT_TRUE(b.c().prepareBlock(&b.t.buffers, b.t.frame));
        // The expansion needs only the mode and rate set by the preparation, so the buffers can go
        // back before it.
        b.c().releaseScratch();
        ASSERT_TRUE(b.c().reducedRate);
        std::vector<float> c(kPlane, 0.0f);
        for (int k = 0; k < 256; ++k) {
            // The squares modulo 97 make a curve that rises and falls irregularly between 0.5 and
            // 0.596, so both directions between neighbouring points occur.
            c[k] = 0.5f + 0.001f * static_cast<float>(k * k % 97);
        }
        // The expansion works in place and overwrites its own points, so the reference needs them
        // from a copy.
        const std::vector<float> points(c.begin(), c.begin() + 256);
        b.c().interpolateGains(c.data(), kLength);
        // Outside mode 7 point k sits in the middle of its group, at sample 16k + 8, with straight
        // lines between the points. The eight samples before the first point and the last eight of
        // the block have only one neighbour and hold its value.
        if (mode != 7) {
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(c[i], points[0]);
                EXPECT_EQ(c[kLength - 1 - i], points[255]);
            }
            for (int k = 1; k < 256; ++k) {
                for (int j = 0; j < 16; ++j) {
                    const float want = points[k - 1] + (points[k] - points[k - 1]) * j / 16.0f;
                    ASSERT_NEAR(c[16 * k - 8 + j], want, 1e-6f) << k << " " << j;
                }
            }
        } else {
            // In mode 7 the first group has no predecessor to ramp from and holds its point.
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(c[i], points[0]);
            }
            for (int k = 1; k < 255; ++k) {
                // Each group ramps between the lower of two neighbouring points at either end, so
                // its gain never exceeds its own point. For the points 0.6, 0.5, 0.7 the middle
                // group runs from 0.5 to 0.5, and a peak inside it gets its full reduction.
                const float a = std::min(points[k - 1], points[k]);
                const float e = std::min(points[k], points[k + 1]);
                for (int j = 0; j < 16; ++j) {
                    ASSERT_NEAR(c[16 * k + j], a + (e - a) * j / 16.0f, 1e-6f) << k << " " << j;
                }
            }
        }
    }
}

TEST(Compressor2BlockTest, SmoothingAveragesThenHoldsTheLowerGainAhead) {
    struct Case {
        float smoothingHz, holdMs;
        int width, hold; // the half-width and hold distance they give
    };
    // Halving the frequency from 3,000 to 1,500 Hz doubles the half-width from 8 to 16, and 1 MHz
    // leaves no smoothing. A hold of 0.15 ms is 7.2 samples at 48 kHz and becomes 8.
    const Case cases[] = {{1e6f, 0.0f, 0, 0}, {3000.0f, 0.0f, 8, 0}, {1e6f, 0.15f, 0, 8},
                          {1500.0f, 0.15f, 16, 8}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.smoothingHz << " Hz, " << k.holdMs << " ms");
        Block b;
        b.settings.smoothingHz = k.smoothingHz;
        b.settings.holdMs = k.holdMs;
        b.settings.useOwnerDrive = false;
        reset_ss(b.t.pool);
        ASSERT_TRUE(b.c().prepareBlock(&b.t.buffers, b.t.frame));
        ASSERT_FALSE(b.c().reducedRate);
        std::vector<float> in(kLength);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.2f, 1.0f);
        for (float& v : in) {
            v = u(rng);
        }
        // The gains are put where slot 0 would have left them; smoothChannelGains() reads them
        // there and writes channel 0 of channelGain.
        std::copy(in.begin(), in.end(), b.c().bandGainBuffer[0]);
        b.c().smoothChannelGains(0, 0);
        // The reference: a centred average over what lies inside the block,
        // then the minimum with the value `hold` samples ahead.
        const int n = kLength, w = k.width, v = k.hold;
        std::vector<double> avg(n);
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            int count = 0;
            // Near the edges the window is cut off and the divisor shrinks with it: at i = 0 with
            // a half-width of 8 it averages nine values, not seventeen.
            for (int j = std::max(0, i - w); j <= std::min(n - 1, i + w); ++j, ++count) {
                sum += in[j];
            }
            avg[i] = sum / count;
        }
        if (v >= 1) {
            // Going upwards matters: avg[i + v] has not been lowered yet when it is read, so each
            // value is compared with one plain average and the minimum does not spread further.
            for (int i = 0; i < n - v; ++i) {
                avg[i] = std::min(avg[i], avg[i + v]);
            }
            // The last `hold` samples have nothing that far ahead inside the block, so the block's
            // final average stands in.
            for (int i = n - v; i < n; ++i) {
                avg[i] = std::min(avg[i], avg[n - 1]);
            }
        }
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(b.c().channelGain[i], avg[i], 1e-5) << i;
        }
        b.c().releaseScratch();
    }
}

TEST(Compressor2BlockTest, WeightingAndHighPassShapeTheDetector) {
    struct Case {
        const char* name;
        bool weighting;
        float highpassHz, toneHz, weight;
    };
    // The factor 1.5849 is +4 dB. The 400 Hz tone shows that the weighting leaves the middle
    // alone, and the two high-pass tones lie well to either side of the 2,000 Hz corner.
    const Case cases[] = {
        {"weighted presence", true, 0.0f, 7100.0f, 1.5849f},
        {"weighted middle", true, 0.0f, 400.0f, 1.0f},
        {"high-pass below its corner", false, 2000.0f, 150.0f, 0.0f},
        {"high-pass above its corner", false, 2000.0f, 7100.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Block b;
        b.controls.weightingFlagA = k.weighting ? 1 : 0;
        b.controls.weightingFlagB = b.controls.weightingFlagC = b.controls.weightingFlagD = 0;
        b.settings.thresholdScale = 200000.0f;
        b.c().highpassHz = k.highpassHz;
        auto tone = [&](int, int n) {
            return 10000.0f * std::sin(2.0f * 3.1415927f * k.toneHz * n / 48000.0f);
        };
        std::vector<float> x = b.frame(3, tone);
        reset_ss(b.t.pool);
        ASSERT_TRUE(b.c().prepareBlock(&b.t.buffers, b.t.frame));
        ASSERT_FALSE(b.c().reducedRate);
        b.c().analyzeChannel(x.data(), b.c().detectorBuffer, 0);
        float peak = 0.0f;
        // The peak is taken only where the frame shares no samples with its neighbours, so the
        // window's ramps do not lower it.
        for (int i = kOverlap; i < kHop; ++i) {
            peak = std::max(peak, b.c().detectorBuffer[i]);
        }
        b.c().releaseScratch();
        if (k.weight == 0.0f) {
            // A weight of zero cannot be tested by a relative tolerance, so the tone must fall
            // below a twentieth of its amplitude, 500.
            EXPECT_LT(peak, 0.05f * 10000.0f);
        } else {
            EXPECT_NEAR(peak, k.weight * 10000.0f, 0.03f * k.weight * 10000.0f);
        }
    }
}

TEST(Compressor2BlockTest, SubSlotsFoldIntoTheirLowestGain) {
    Block b;
    b.plainCurve(4.0f);
    b.settings.subBandSpread = 2.0f;
    b.settings.subBandSpreadUp = b.settings.subBandSpreadDown = 1.0f;
    b.settings.subBandGainUpDb = 3.0f;
    b.settings.subBandGainDownDb = 3.0f;
    b.controls.gainRangeDb = 4.0f;
    b.c().bypassGate = true;
    auto loud = [](int ch, int n) { return 4.0f * speechLike(ch, n); };
    // Six whole blocks bring the levels up; the seventh is then run by hand up to
    // processChannel(), because a complete block gives back the slot buffers the test wants to
    // see.
    for (int blk = 0; blk < 6; ++blk) {
        b.run(blk, loud);
    }
    Compressor2& c = b.c();
    ASSERT_EQ(c.subBandCount, 5);
    std::vector<float> x = b.frame(6, loud);
    reset_ss(b.t.pool);
    ASSERT_TRUE(c.prepareBlock(&b.t.buffers, b.t.frame));
    // The preparation provides the first two slot buffers; the rest must be claimed here before
    // processChannel() can write to them.
    for (int k = 2; k < Compressor2::kSlots; ++k) {
        c.bandGainBuffer[k] = claim_ss(b.t.pool);
    }
    c.analyzeChannel(x.data(), c.detectorBuffer, 0);
    c.processChannel(c.detectorBuffer, c.detectorBufferAlt, 0, nullptr, 0, kLength, 1.0f);
    // The shift turns the block length into the number of gain values at the current rate: 4,096
    // at shift 0, 256 at a shift of 4.
    const int n = kLength >> c.rateShift;
    int below = 0;
    for (int i = 0; i < n; ++i) {
        float lowest = c.bandGainBuffer[0][i];
        for (int s = 1; s < 5; ++s) {
            // Each slot's gain carries its own window factor, so it is brought to slot 0's before
            // the comparison. Slot 0 holds the folded result and may not lie above any of the
            // others.
            const float g = c.bandGainBuffer[s][i] * c.gainWindow[0] / c.gainWindow[s];
            ASSERT_LE(lowest, g * (1.0f + 1e-6f)) << "slot " << s << " at " << i;
        }
        below += lowest < 0.999f ? 1 : 0;
    }
    // If nothing were compressed, every gain would be 1 and the check above would pass for no
    // reason.
    EXPECT_GT(below, n / 4);
    // What the test claimed it gives back itself, clearing each pointer so that none refers to a
    // buffer the pool may hand out again.
    for (int k = 2; k < Compressor2::kSlots; ++k) {
        release_ss(b.t.pool, c.bandGainBuffer[k]);
        c.bandGainBuffer[k] = nullptr;
    }
    c.releaseScratch();
}

// Only one channel is processed, yet the second channel's count and meters must follow, or a
// stereo display would show it idle.
TEST(Compressor2BlockTest, AMonoBlockCountsItsHistogramAndMetersForBothChannels) {
    Block b;
    b.plainCurve(4.0f);
    b.c().bypassGate = true;
    for (int blk = 0; blk < 8; ++blk) {
        b.run(blk, [](int, int n) { return 30000.0f * std::sin(0.01f * n); }, 1);
    }
    const Compressor2& c = b.c();
    // Each block adds one entry per channel, so eight blocks give eight.
    EXPECT_EQ(c.gainHistogramCount[0], 8u);
    EXPECT_EQ(c.gainHistogramCount[1], 8u);
    EXPECT_EQ(c.display.histogram[1].total.get(), 8);
    EXPECT_LT(c.gainMeter[0], 0.9f);
    EXPECT_EQ(c.gainMeter[1], c.gainMeter[0]);
    EXPECT_EQ(c.minGainMeter[1], c.minGainMeter[0]);
    // The bins hold the mid-block gain.
    const int bin = static_cast<int>(c.channelGain[kLength / 2] * 256.0f);
    std::uint64_t near = 0;
    // Two bins on either side allow for small movement of the gain between blocks, and the limits
    // keep the index inside the table even for a gain of 1, which would give bin 256.
    for (int k = std::max(0, bin - 2); k <= std::min(255, bin + 2); ++k) {
        near += c.gainHistogram[0][k];
    }
    // Six of the eight entries suffice, which leaves room for blocks in which the gain is still
    // settling.
    EXPECT_GE(near, 6u);
}

TEST(Compressor2BlockTest, TheLookAheadSmoothsTheDetectorAroundEachSample) {
    Block b;
    b.controls.mode = 5;
    b.settings.allowReducedRate = false;
    b.settings.lookaheadSetting = 4; // 2 ms
    b.settings.useOwnerDrive = false;
    b.settings.thresholdScale = 200000.0f;
    for (bool burst : {false, true}) {
        SCOPED_TRACE(burst);
        auto signal = [&](int, int n) {
            // Turns the absolute sample number into the position within block 3, the frame
            // analysed below, so the burst lies at positions 2,000 to 2,009.
            const int i = n - 3 * kHop;
            return burst ? (i >= 2000 && i < 2010 ? 20000.0f : 0.0f) : 5000.0f;
        };
        std::vector<float> x = b.frame(3, signal);
        reset_ss(b.t.pool);
        ASSERT_TRUE(b.c().prepareBlock(&b.t.buffers, b.t.frame));
        ASSERT_TRUE(b.c().lookaheadOn);
        const int h = b.c().lookaheadHalfWidth;
        // The half-width must exceed the burst's ten samples for the checks before and after it to
        // mean anything.
        ASSERT_GT(h, 10);
        b.c().analyzeChannel(x.data(), b.c().detectorBuffer, 0);
        const float* d = b.c().detectorBuffer;
        if (!burst) {
            // The window is normalised: a steady detector stays as it is.
            for (int i = kOverlap + h; i < kHop - h; i += 13) {
                ASSERT_NEAR(d[i], 5000.0f, 5.0f) << i;
            }
        } else {
            EXPECT_GT(d[2000 - h / 2], 100.0f) << "the detector rises before the burst";
            EXPECT_GT(d[2010 + h / 2], 100.0f);
            // Beyond the half-width, with 30 samples to spare, the burst must have no effect yet.
            EXPECT_LT(d[2000 - h - 30], 1.0f);
            // Averaging with the silence around it must lower the burst's own peak.
            EXPECT_LT(d[2005], 20000.0f);
        }
        b.c().releaseScratch();
    }
}

TEST(Compressor2BlockTest, TheLevelReleaseLimitFollowsTheBlockLevel) {
    Block b;
    b.settings.levelReleaseLimitOn = true;
    b.settings.useControlsLevel = true;
    b.settings.releaseLimitHigh = 4.0f;
    b.settings.releaseLimitLow = 0.5f;
    b.settings.releaseLimitDepth = 3.0f;
    b.settings.thresholdScale = 200000.0f;
    b.controls.mode = 0;
    std::vector<float> x = b.frame(0, speechLike);
    reset_ss(b.t.pool);
    ASSERT_TRUE(b.c().prepareBlock(&b.t.buffers, b.t.frame));
    Compressor2& c = b.c();
    ASSERT_FALSE(c.reducedRate || c.lookaheadOn);
    // Level and state are read before the analysis, so the reference starts from the values the
    // block itself starts from.
    const float levelBefore = c.levelAtHop[0][0];
    const BandChannelState st = c.hopState[0][0];
    c.analyzeChannel(x.data(), c.detectorBuffer, 0);
    // The block's level is a weighted mean square of the detector, with hopWeight as the weights.
    double num = 0.0, den = 0.0;
    for (int i = 0; i < kLength; ++i) {
        num += double(c.detectorBuffer[i]) * c.detectorBuffer[i] * c.hopWeight[i];
        den += c.hopWeight[i];
    }
    const float L = std::sqrt(st.heldGain * float(num / den)) / levelBefore;
    // At 4, the upper limit, the measure reaches zero, and above it the formula below would turn
    // negative, so the test makes sure it is inside the range.
    ASSERT_LT(L, 4.0f);
    // The measure falls from 1 at a level ratio of 0.5 or less to 0 at 4, over a span of 3.5. A
    // ratio of 2.25 gives 0.5.
    const float u = 1.0f - std::max(0.0f, (L - 0.5f) / 3.5f);
    EXPECT_NEAR(c.releaseMeter[0], u, 1e-3f);
    // The meters' copy holds it until the display takes it.
    EXPECT_NEAR(c.display.suddenDropActivity[0].get(), u, 1e-3f);
    // Channel 1 was not analysed, so its activity must stay at zero.
    EXPECT_EQ(c.display.suddenDropActivity[1].get(), 0.0f);
    // The coefficient runs from 1 to the depth of 3 as the measure runs from 0 to 1; a measure of
    // 0.5 gives 2.
    EXPECT_NEAR(c.releaseLimitCoeff[0], u * 2.0f + 1.0f, 2e-3f);
    EXPECT_EQ(c.errorBlendFloor[0], 1.0f);
    c.releaseScratch();
}

TEST(Compressor2BlockTest, TheSettingsChooseTheCoreAndTheBandLoopCleansItsState) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float mix, attackLimitDb;
        bool computes; // every variant computes since each core exists
    };
    // The pairs combine a mix that is on, off, negative or NaN with attack limits just at 49, just
    // below it, far below it or NaN, so each way through the choice of core is taken with values
    // that compare oddly.
    const Case cases[] = {{0.5f, 49.0f, true}, {0.0f, 49.0f, true},  {nan, 50.0f, true},
                          {0.5f, 48.9f, true}, {0.0f, 48.9f, true},  {0.0f, 10.0f, true},
                          {nan, 10.0f, true},  {0.5f, nan, true},    {0.0f, nan, true},
                          {-0.5f, 10.0f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mix << " " << k.attackLimitDb);
        Block b;
        b.plainCurve(4.0f);
        b.settings.releaseIndexMix = k.mix;
        b.settings.attackLimitDb = k.attackLimitDb;
        b.c().bypassGate = true;
        auto loud = [](int ch, int n) { return 30000.0f * std::sin(0.01f * n + ch); };
        std::vector<float> x = b.frame(0, loud);
        reset_ss(b.t.pool);
        Compressor2& c = b.c();
        ASSERT_TRUE(c.prepareBlock(&b.t.buffers, b.t.frame));
        // Written after the preparation and before the channel runs, so that the band loop itself
        // has to deal with the value.
        c.hopState[0][0].heldGain = 5e27f; // outside the stored range
        const float before = c.levelAtHop[0][0];
        c.analyzeChannel(x.data(), c.detectorBuffer, 0);
        c.processChannel(c.detectorBuffer, c.detectorBufferAlt, 0, nullptr, 0, kLength, 1.0f);
        EXPECT_EQ(c.hopState[0][0].heldGain == 1.0f, !k.computes) << "cleaned to its start value";
        // The stored level must have moved, and the gain must fall below 0.9 somewhere in the
        // block: together they show that the chosen core did compute.
        EXPECT_EQ(c.levelAtHop[0][0] != before, k.computes);
        float lowest = 1.0f;
        for (int i = 0; i < kLength; ++i) {
            lowest = std::min(lowest, c.bandGainBuffer[0][i]);
        }
        EXPECT_EQ(lowest < 0.9f, k.computes);
        c.releaseScratch();
    }
}

// The sub-bands of a spread compressor sit at the threshold offset by their
// gain setting: those above the centre by the upper, those below by the
// lower, both upwards for a positive setting. On a steady sine 12 dB over
// the threshold at ratio 4 the centre gives -9 dB; a sub-band whose
// threshold lies lower takes the gain further down by 3/4 of the distance.
TEST(Compressor2BlockTest, SubBandsOnEitherSideOfTheCentreTakeTheirOwnThresholdOffset) {
    struct Case {
        const char* name;
        float upDb, downDb;
        float extraDb; ///< the gain against the centre's
    };
    // The lowest threshold decides. In the last case the offsets are -2 dB above and -4 dB below,
    // so the lower side wins with 3/4 * -4 = -3 dB; positive offsets lie above the centre and
    // leave no trace.
    const Case cases[] = {
        {"factory offsets: every sub-band above the centre", 1.5f, 0.5f, 0.0f},
        {"the lower sub-bands 8 dB up", 0.0f, 8.0f, 0.0f},
        {"the upper sub-bands 8 dB up", 8.0f, 0.0f, 0.0f},
        // Negative offsets lie beyond the operator's range; they show which
        // side takes which setting and by how much.
        {"the lowest sub-band 6 dB down", 8.0f, -6.0f, -4.5f},
        {"the highest sub-band 6 dB down", -6.0f, 8.0f, -4.5f},
        {"the lowest 4 dB and the highest 2 dB down", -2.0f, -4.0f, -3.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Block b;
        b.settings.subBandSpread = 2.0f;
        b.settings.subBandSpreadUp = b.settings.subBandSpreadDown = 1.0f;
        b.settings.subBandGainUpDb = k.upDb;
        b.settings.subBandGainDownDb = k.downDb;
        // The spread must be set before this call, since it builds the compressor and runs the
        // first block.
        steadySineConditions(b);
        ASSERT_EQ(b.c().subBandCount, 5);
        const float amplitude = 4.0f * b.c().threshold * std::sqrt(2.0f);
        auto sine = [&](int, int n) {
            return amplitude * std::sin(2.0f * 3.1415927f * 3000.0f * n / 48000.0f);
        };
        for (int blk = 1; blk < 60; ++blk) {
            b.run(blk, sine);
        }
        const float centre = std::pow(0.25f, 0.75f);
        // Taking the result against the centre's own 0.354 leaves only what the sub-bands add.
        const float gainDb = 20.0f * std::log10(b.c().channelGain[kLength / 2] / centre);
        EXPECT_NEAR(gainDb, k.extraDb, 0.15f);
    }
}

TEST(Compressor2BlockTest, TheFactoryCoreCompressesALoudSineAndPassesAQuietOne) {
    // The factory record selects the core without a release-index mix and
    // without an attack limit.
    {
        CompressorCommonSettings controls;
        Compressor2Settings fresh;
        fresh.prepare(&controls, false, false, false, false);
        fresh.setDefaults();
        ASSERT_EQ(fresh.releaseIndexMix, 0.0f);
        ASSERT_GE(fresh.attackLimitDb, 49.0f);
    }
    for (std::int32_t mode : {0, 5, 9, 10}) {
        SCOPED_TRACE(mode);
        Block b;
        b.plainCurve(4.0f);
        b.settings.releaseIndexMix = 0.0f;
        b.settings.thresholdScale = 200000.0f; // no threshold cap
        b.controls.mode = mode;
        b.c().bypassGate = true;
        b.run(0, [](int, int) { return 0.0f; });
        const float threshold = b.c().threshold;
        auto sine = [&](float over) {
            // The inner function copies `over` and the threshold: `over` is a parameter that is
            // gone once sine() returns, so a reference to it would dangle.
            return [=](int ch, int n) {
                return over * threshold * std::sqrt(2.0f) *
                       std::sin(2.0f * 3.1415927f * (700.0f + 400.0f * ch) * n / 48000.0f);
            };
        };
        float gain[2][2];
        // The loud part runs first and the quiet one follows on the same compressor, so the quiet
        // result also shows that the gain recovers.
        for (int part = 0; part < 2; ++part) {
            const auto signal = sine(part == 0 ? 4.0f : 0.25f);
            for (int blk = 1; blk <= 40; ++blk) {
                // Block numbers run on from 40 to 41 between the parts, so the sine keeps its
                // phase and only its level changes.
                const auto in = b.frame(part * 40 + blk, signal);
                const auto out = b.run(part * 40 + blk, signal);
                for (int ch = 0; ch < 2; ++ch) {
                    double e = 0.0, f = 0.0;
                    for (int i = kOverlap; i < kHop; ++i) {
                        e += double(in[ch * kPlane + i]) * in[ch * kPlane + i];
                        f += double(out[ch * kPlane + i]) * out[ch * kPlane + i];
                    }
                    // The ratio of the energies gives the gain actually applied. Each block
                    // overwrites it, so what remains is the last and most settled one.
                    gain[part][ch] = float(std::sqrt(f / e));
                }
            }
        }
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(gain[1][ch], 1.0f, 0.02f) << "the quiet part passes";
            // Dividing by the quiet gain leaves the compression alone. The static curve would give
            // about -9 dB at this level; -6 dB leaves room for the differences between the modes'
            // detectors.
            EXPECT_LT(20.0f * std::log10(gain[0][ch] / gain[1][ch]), -6.0f)
                << gain[0][ch] << " " << gain[1][ch];
        }
    }
}

TEST(Compressor2BlockTest, TheFactoryCoreAllocatesNothingInAnyMode) {
    for (std::int32_t mode : {0, 1, 5, 9, 10}) {
        for (float releaseLimitDb : {20.0f, 50.0f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " limit " << releaseLimitDb);
            Block b;
            b.settings.releaseIndexMix = 0.0f;
            b.settings.releaseLimitDb = releaseLimitDb;
            b.controls.mode = mode;
            // The first block builds the compressor, which allocates, so it has to run before the
            // counting starts.
            b.run(0, speechLike);
            // The frames are vectors and are therefore made beforehand; inside the counted part
            // only the pool reset and the processing take place.
            std::vector<std::vector<float>> frames;
            for (int blk = 1; blk <= 3; ++blk) {
                frames.push_back(b.frame(blk, speechLike));
            }
            const std::size_t allocations = testsupport::allocationsIn([&] {
                for (std::vector<float>& x : frames) {
                    reset_ss(b.t.pool);
                    b.c().process(b.t.buffers, b.t.frame, x.data(), 2, &b.toggle);
                }
            });
            EXPECT_EQ(allocations, 0u);
            // A block that failed to get its scratch buffers would also allocate nothing, so this
            // rules out a pass for that reason.
            EXPECT_EQ(b.c().scratchFailures.load(), 0u);
        }
    }
}

TEST(Compressor2BlockTest, TheMeasuredSlotTakesTheSegmentsLevel) {
    struct Case {
        int end;
        float scale; // 0.88 per bound the segment stays below
        bool split;
        float last = 2000.0f; // the segment's last detector value
    };
    // The shortest segment stays below all five bounds, and 0.88 to the fifth power is 0.528.
    const float s5 = 0.88f * 0.88f * 0.88f * 0.88f * 0.88f;
    // An odd length leaves the second half one position longer than the
    // first, and a loud last position shows whether that half summed it.
    const Case cases[] = {{100, s5, false},
                          {3000, 1.0f, true},
                          {1000, 0.88f * 0.88f, false},
                          {3001, 1.0f, true, 40000.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.end);
        Block b;
        b.settings.extraBandOn = true;
        // With the owner's drive, where the extra slots' run lowers the main
        // gain: without it the walk leaves the extra and measured slots out.
        b.settings.useOwnerDrive = true;
        reset_ss(b.t.pool);
        Compressor2& c = b.c();
        ASSERT_TRUE(c.prepareBlock(&b.t.buffers, b.t.frame));
        ASSERT_FALSE(c.reducedRate);
        for (int s = 2; s < Compressor2::kSlots; ++s) {
            c.bandGainBuffer[s] = claim_ss(b.t.pool);
        }
        // A detector that doubles halfway through the segment.
        for (int i = 0; i < kLength; ++i) {
            // The detector is written directly, without analyzeChannel(), so the levels can be
            // worked out by hand; the preparation above supplied the buffer.
            c.detectorBuffer[i] = i < k.end / 2 ? 1000.0f : 2000.0f;
        }
        c.detectorBuffer[k.end - 1] = k.last;
        c.processChannel(c.detectorBuffer, c.detectorBufferAlt, 0, nullptr, 0, k.end, 1.0f);
        // Without a split the whole segment counts as the first half and the second sum stays
        // empty. For a length of 3,001 the halves are 1,500 and 1,501 positions.
        const int m = k.split ? k.end / 2 : k.end;
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < k.end; ++i) {
            const double v = c.detectorBuffer[i];
            (i < m ? s1 : s2) += v * v;
        }
        // The divisor is the length plus one. For 100 positions the squares sum to 2.5e8, the root
        // of 2.5e8 / 101 is 1,573, and the factor 0.528 brings it to about 830.
        const float r = float(std::sqrt((s1 + s2) / (k.end + 1))) * k.scale;
        const float r2 = s2 > 0.0 ? float(std::sqrt(s2 / (k.end + 1 - m))) : 0.0f;
        const float* alt = c.detectorBufferAlt;
        EXPECT_NEAR(alt[0], r, 1e-3f * r);
        // The second half takes the higher of its own level and the whole segment's. For a length
        // of 3,000 these are about 1,999 and 1,581, so the level steps up after the middle.
        EXPECT_NEAR(alt[k.end - 1], k.split ? std::max(r2, r) : r, 1e-3f * r);
        if (k.split) { // the first half's level up to and with its middle
            EXPECT_EQ(alt[m], alt[0]);
            EXPECT_EQ(alt[m + 1], alt[k.end - 1]);
        }
        for (int s = 2; s < Compressor2::kSlots; ++s) {
            release_ss(b.t.pool, c.bandGainBuffer[s]);
            c.bandGainBuffer[s] = nullptr;
        }
        c.releaseScratch();
    }
}

} // namespace
