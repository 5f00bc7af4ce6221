// The main chain's rate plan, checked against the worked examples of the
// block configuration.
#include "engine/BlockConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The defaults give an 8192-sample frame (2^13) and an overlap setting of 1.0, which means half a
// frame. The setting counts in half frames, so 0.7 asks for 0.35 of a frame.
BlockConfigInputs inputs(float rate, int order = 13, float overlap = 1.0f) {
    BlockConfigInputs in;
    in.rate = rate;
    in.fftOrder = order;
    in.overlapSetting = overlap;
    return in;
}

TEST(BlockConfigurationTest, FortyEightKilohertzOrderThirteenHalfOverlap) {
    BlockConfiguration config;
    BlockConfigInputs in = inputs(48000.0f);
    RatePlan p = config.compute(in);
    EXPECT_EQ(p.decimation, 1);
    EXPECT_EQ(p.frameLength, 8192);
    EXPECT_EQ(p.blockFrames, 8192);
    EXPECT_EQ(p.frameOverlap, 4096);
    EXPECT_EQ(p.overlapFrames, 4096);
    EXPECT_EQ(p.hop(), 4096);
    EXPECT_EQ(p.outputFactor, 1);
    // Only the multiplex flag changes between the two plans, so the factor of 4 comes from it
    // alone: 4 x 48,000 = 192,000.
    in.multiplexOutputInUse = true;
    p = config.compute(in);
    EXPECT_EQ(p.outputOversampling, 4);
    EXPECT_EQ(p.outputFactor, 4);
    EXPECT_FLOAT_EQ(p.outputRate, 192000.0f);
    EXPECT_FLOAT_EQ(p.multiplexRate, 192000.0f);
}

TEST(BlockConfigurationTest, DecimationAndOutputOversamplingByRate) {
    // 62,999 and 126,000 sit at the limit. 126,000 halved once is 63,000, which is still halved
    // again to 31,500, while 62,999 stays as it is. The block keeps 4096 frames because it is
    // counted after decimation.
    const struct {
        float rate;
        int decimation;
        float processing;
    } cases[] = {{96000.0f, 2, 48000.0f},
                 {192000.0f, 4, 48000.0f},
                 {62999.0f, 1, 62999.0f},
                 {126000.0f, 4, 31500.0f},
                 {44100.0f, 1, 44100.0f}};
    for (const auto& c : cases) {
        BlockConfiguration config;
        const RatePlan p = config.compute(inputs(c.rate, 12));
        EXPECT_EQ(p.decimation, c.decimation) << c.rate;
        EXPECT_FLOAT_EQ(p.processingRate, c.processing) << c.rate;
        EXPECT_EQ(p.blockFrames, 4096) << c.rate;
    }
    // The factor has to lift the multiplex rate far enough without going past 4: 30,000 x 4 =
    // 120,000 is accepted, 29,000 x 4 = 116,000 is not, and the result falls back to 1. A rate of
    // 0 also gives 1.
    EXPECT_EQ(BlockConfiguration::outputOversampling(44100.0f, true), 4);
    EXPECT_EQ(BlockConfiguration::outputOversampling(30000.0f, true), 4);
    EXPECT_EQ(BlockConfiguration::outputOversampling(29000.0f, true), 1); // 8 is too many
    EXPECT_EQ(BlockConfiguration::outputOversampling(96000.0f, true), 2);
    EXPECT_EQ(BlockConfiguration::outputOversampling(48000.0f, false), 1);
    EXPECT_EQ(BlockConfiguration::outputOversampling(0.0f, true), 1);
}

TEST(BlockConfigurationTest, ReducedInternalRateAndTheOverlapSearch) {
    BlockConfiguration config;
    BlockConfigInputs in = inputs(48000.0f);
    in.reducedInternalRate = true;
    in.minimumInternalRate = 38400.0f;
    // The frame stays 8192 samples at 38,400 Hz, so the block that feeds it grows by 48,000 /
    // 38,400 = 1.25: 10,240 frames, with an overlap of 4096 x 1.25 = 5120.
    RatePlan p = config.compute(in);
    EXPECT_FLOAT_EQ(p.internalRate, 38400.0f);
    EXPECT_EQ(p.blockFrames, 10240);
    EXPECT_EQ(p.frameOverlap, 4096);
    EXPECT_EQ(p.overlapFrames, 5120);

    in.rate = 44100.0f;
    in.overlapSetting = 0.7f;
    // The ratio is now 44,100 / 38,400 = 147/128, so a frame overlap must be a multiple of 128 to
    // give whole block frames. The search also passes 2944, which would give the odd number 3381,
    // and stops at 3072, which gives 3528.
    p = config.compute(in);
    EXPECT_FLOAT_EQ(p.internalRate, 38400.0f);
    EXPECT_EQ(p.blockFrames, 9408);
    EXPECT_EQ(p.frameOverlap, 3072); // 2,864 does not divide: up in steps of 16
    EXPECT_EQ(p.overlapFrames, 3528);

    in.reducedInternalRate = false;
    // With no rate change between block and frame the two overlaps are equal and no search is
    // needed: 0.35 x 8192 = 2867.2 comes down to 2864, a multiple of 16.
    p = config.compute(in);
    EXPECT_EQ(p.blockFrames, 8192);
    EXPECT_EQ(p.frameOverlap, 2864);
    EXPECT_EQ(p.overlapFrames, 2864);

    // The largest configuration the latency setting allows fits every buffer.
    in = inputs(44100.0f, kMaxFftOrder, 1.5f);
    in.reducedInternalRate = true;
    in.minimumInternalRate = 0.0f;
    p = config.compute(in);
    EXPECT_LE(p.blockFrames, kMaxBlockFrames);
    EXPECT_TRUE(p.descriptor(kMaxFftOrder, in.rate, 2).fitsBuffers());
    in.rate = 192000.0f;
    in.multiplexOutputInUse = true;
    p = config.compute(in);
    EXPECT_TRUE(p.descriptor(kMaxFftOrder, in.rate, 2).fitsBuffers());
}

TEST(BlockConfigurationTest, LatencyGrowsWithTheChainThreads) {
    BlockConfiguration config;
    BlockConfigInputs in = inputs(48000.0f);
    // Three threads cost four blocks of 8192 and one thread costs two. Zero threads count like
    // one; the last case doubles only because latency is given at the input rate, which is
    // decimated by 2 there.
    in.publishedThreads = 3;
    EXPECT_EQ(config.compute(in).latency, 32768);
    in.publishedThreads = 1;
    EXPECT_EQ(config.compute(in).latency, 16384);
    in.rate = 96000.0f;
    in.publishedThreads = 0;
    EXPECT_EQ(config.compute(in).latency, 2 * 16384);
}

TEST(BlockConfigurationTest, InjectionGainCountsThePartsTheMultiplexRateCarries) {
    BlockConfiguration config;
    BlockConfigInputs in = inputs(48000.0f);
    in.fmPathActive = true;
    in.stereo = true;
    in.rds = true;
    in.pilotLevel = 9.0f;
    in.rdsLevel = 4.0f;
    in.multiplexOutputInUse = true;
    // The levels are percentages taken off full scale: 1 - 0.09 - 0.04 = 0.87. At 96 kHz the RDS
    // subcarrier at 57 kHz lies above half the rate, so only the pilot is subtracted, giving 0.91,
    // until the multiplex is forced.
    EXPECT_NEAR(config.compute(in).injectionGain, 0.87f, 1e-6);
    in.rate = 96000.0f; // 2 x 96 kHz = 192 kHz still; take a 96 kHz multiplex:
    in.multiplexOutputInUse = false;
    EXPECT_NEAR(config.compute(in).injectionGain, 0.91f, 1e-6);
    in.multiplexForced = true;
    EXPECT_NEAR(config.compute(in).injectionGain, 0.87f, 1e-6);
    in.polar = true; // stereo and polar switch RDS off
    EXPECT_FALSE(config.compute(in).rds);
}

TEST(BlockConfigurationTest, LevelPair) {
    float low, high;
    // Neither result goes past twice the level: a ratio of 3 gives 20, not 30. A ratio below 1
    // raises the low side instead, again to 20 and not to 40.
    BlockConfiguration::levelPair(10.0f, 3.0f, low, high);
    EXPECT_FLOAT_EQ(low, 10.0f);
    EXPECT_FLOAT_EQ(high, 20.0f);
    BlockConfiguration::levelPair(10.0f, 0.25f, low, high);
    EXPECT_FLOAT_EQ(low, 20.0f);
    EXPECT_FLOAT_EQ(high, 10.0f);
}

} // namespace

// A setting that is not a finite number never reaches the integer conversion:
// not a number is the default half frame, the infinities the range's ends.
TEST(BlockConfigurationTest, NonFiniteOverlapSettingsAreClamped) {
    struct Case {
        float setting;
        float equivalent;
    };
    // Converting a float outside the integer's range is undefined in C++, and 1e30 shows that a
    // finite value needs the clamp as well.
    const Case cases[] = {{std::nanf(""), 1.0f},
                          {std::numeric_limits<float>::infinity(), 2.0f},
                          {-std::numeric_limits<float>::infinity(), 0.0f},
                          {1e30f, 2.0f}};
    for (const Case& c : cases) {
        // The four start values differ between the two calls, so a call that left its outputs
        // untouched would fail the comparison instead of passing by accident.
        int frameOverlap = -1, overlapFrames = -1, wantFrame = -2, wantBlock = -2;
        BlockConfiguration::overlapFor(c.setting, 12, 4096, frameOverlap, overlapFrames);
        BlockConfiguration::overlapFor(c.equivalent, 12, 4096, wantFrame, wantBlock);
        EXPECT_EQ(frameOverlap, wantFrame) << c.setting;
        EXPECT_EQ(overlapFrames, wantBlock) << c.setting;
    }
}
