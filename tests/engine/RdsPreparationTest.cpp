// The pilot and RDS preparation of a block's multiplex arrays.
#include "engine/RdsPreparation.h"

#include "dsp/OverlapFrame.h"
#include "engine/Mpx.h"
#include "engine/RDS.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

/// An encoder with constant carriers, counting its samples.
class ConstantRds : public RDS {
public:
    // Constant outputs make every expected array entry a plain product that can be worked out by
    // hand. The call count shows how often prepare() steps the encoder.
    void nextSample(Values& v) override {
        v.pilot = 1.0f;
        v.sine38 = 0.5f;
        v.cosine38 = 0.25f;
        v.carrier57 = 1.0f;
        v.data = 2.0f;
        ++calls;
    }
    int calls = 0;
};

// The length must be 2 to the power of the order, as in 12 and 4096. Each block then brings length
// minus overlap new samples, stored from index overlap on.
OverlapFrame frame(int order, int length, int overlap, float rate) {
    OverlapFrame f;
    f.setGeometry(order, length, overlap, 1.0f, rate);
    return f;
}

// The default RDS level of 4 reappears as a factor in the expected rdsData, so changing it here
// changes that result too.
MultiplexSwitches switches(float pilot, float rds = 4.0f) {
    MultiplexSwitches sw;
    sw.multiplexOn = true;
    sw.pilotLevel = pilot;
    sw.rdsLevel = rds;
    sw.rdsOn = true;
    sw.stereoOn = true;
    return sw;
}

struct RampCase {
    int order;
    bool windowSwitch, secondSub;
    int length, offset;
};

TEST(RdsPreparation, CrossfadeRampFollowsTheFrameOrderAndTheSwitches) {
    // Only both switches together move the offset from a quarter of the length to half of it. At
    // order 10 they also double the length, from 96 to 192.
    const RampCase cases[] = {
        {9, false, false, 64, 16},  {9, false, true, 64, 16},   {10, false, false, 96, 24},
        {10, true, true, 192, 96},  {11, true, false, 128, 32}, {12, false, true, 128, 32},
        {14, true, true, 256, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order);
        auto m = std::make_unique<Mpx>();
        RdsPreparation::buildRamp(*m, c.order, c.windowSwitch, c.secondSub);
        ASSERT_EQ(m->crossfadeLength, c.length);
        ASSERT_EQ(m->crossfadeOffset, c.offset);
        // The bound is inclusive: the entry at the offset itself is still 1, and the fall begins
        // one entry later.
        for (int k = 0; k <= c.offset; ++k)
            EXPECT_EQ(m->crossfadeRamp[k], 1.0f);
        // The comparison is strict, so a flat stretch or a repeated value after the offset fails.
        for (int k = c.offset + 1; k < c.length; ++k)
            EXPECT_LT(m->crossfadeRamp[k], m->crossfadeRamp[k - 1]);
        // Half way between the offset and the end the ramp is at one half.
        if ((c.length - c.offset) % 2 == 0) {
            // For length 64 and offset 16 this is entry 40, which is 24 of the 48 steps down.
            EXPECT_NEAR(m->crossfadeRamp[(c.length + c.offset) / 2], 0.5f, 1e-6f);
        }
        // A straight line reaching 0 at the length would fail this: with 64 and 16 its last entry
        // would be 1/48, about 0.021. The ramp has to flatten out towards its end.
        EXPECT_LT(m->crossfadeRamp[c.length - 1], 0.01f);
    }
}

TEST(RdsPreparation, TheArraysCarryThePilotTheSubcarrierAndTheData) {
    auto m = std::make_unique<Mpx>();
    auto rdsOwner = std::make_unique<ConstantRds>();
    ConstantRds& rds = *rdsOwner;
    const OverlapFrame D = frame(12, 4096, 2048, 192000.0f);
    RdsPreparation::prepare(*m, nullptr, &rds, switches(9.0f), D, true, nullptr, 0);
    EXPECT_EQ(rds.calls, 2048); // one encoder step per new sample
    EXPECT_TRUE(m->active);
    EXPECT_EQ(m->fftSize, 4096);
    // Half the FFT size less one, 4096 / 2 - 1. As the half size is a power of two, an AND with it
    // wraps an index.
    EXPECT_EQ(m->fftHalfMask, 2047);
    // The first new sample still has the encoder's start values (0).
    EXPECT_EQ(m->composite[2048], 0.0f);
    const float pilot = 9.0f * RdsPreparation::kPilotScale;
    // Values arrive one sample after the encoder step that made them. The level is already full
    // here, so a fresh Mpx does not fade in from 0.
    EXPECT_FLOAT_EQ(m->composite[2049], pilot);
    EXPECT_FLOAT_EQ(m->composite[4095], pilot);
    EXPECT_FLOAT_EQ(m->windowedComposite[3000], pilot * 0.5f); // no window: 1
    EXPECT_EQ(m->sine38[3000], 0.5f);
    EXPECT_EQ(m->cosine38[3000], 0.25f);
    // The 2 is the encoder's data and the 4 the default level from switches().
    EXPECT_FLOAT_EQ(m->rdsData[3000], 2.0f * RdsPreparation::kDataScale * 4.0f);
    // Without the third component it adds nothing.
    EXPECT_EQ(m->rdsValues[3], 0.0f);
}

TEST(RdsPreparation, PartsAboveTheFrameRateAreMaskedOut) {
    struct Case {
        float rate;
        bool pilot, subcarrier;
    };
    // At 38000 half the rate is 19000, exactly the pilot frequency, and the pilot is already
    // dropped. At 96000 half the rate lies above 38 kHz, yet the subcarrier must be off, so its
    // limit is stricter than the carrier frequency alone.
    for (const Case c : {Case{192000.0f, true, true}, Case{96000.0f, true, false},
                         Case{38000.0f, false, false}}) {
        SCOPED_TRACE(c.rate);
        auto m = std::make_unique<Mpx>();
        auto rdsOwner = std::make_unique<ConstantRds>();
        ConstantRds& rds = *rdsOwner;
        RdsPreparation::prepare(*m, nullptr, &rds, switches(9.0f),
                                frame(11, 2048, 1024, c.rate), true, nullptr, 0);
        // Entry 1500 lies among the new samples, 1024 to 2047. An entry of the overlap would still
        // be zero after a single block and prove nothing.
        EXPECT_EQ(m->composite[1500] != 0.0f, c.pilot);
        EXPECT_EQ(m->sine38[1500] != 0.0f, c.subcarrier);
    }
}

TEST(RdsPreparation, ThePilotLevelRampsAndTheOverlapIsCarriedOver) {
    auto m = std::make_unique<Mpx>();
    auto own = std::make_unique<Mpx>();
    auto rdsOwner = std::make_unique<ConstantRds>();
    ConstantRds& rds = *rdsOwner;
    const OverlapFrame D = frame(11, 2048, 1024, 192000.0f);
    RdsPreparation::prepare(*m, own.get(), &rds, switches(9.0f), D, true, nullptr, 0);
    // Copied before the second call, which overwrites the upper half with its own new samples.
    const std::vector<float> tail(m->composite + 1024, m->composite + 2048);
    RdsPreparation::prepare(*m, own.get(), &rds, switches(4.5f), D, true, nullptr, 0);
    // The overlap is what the previous block left there.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(m->composite[i], tail[i]) << i;
    // The new samples move from 9 % to 4.5 % in equal steps.
    const float unit = RdsPreparation::kPilotScale;
    // The first new sample has already taken one of the 1024 steps. It is not 0 as in a first
    // block, because the encoder's values carry over from the block before.
    EXPECT_NEAR(m->composite[1024], 9.0f * unit - 4.5f * unit / 1024.0f, 0.01f);
    // Entry 511 is the 512th step, half way: 9 - 2.25 = 6.75.
    EXPECT_NEAR(m->composite[1024 + 511], (9.0f - 4.5f * 512.0f / 1024.0f) * unit, 0.01f);
    // The last step lands on the target itself, so the next block starts from the exact level.
    EXPECT_FLOAT_EQ(m->composite[2047], 4.5f * unit);
    // The thread's own generator gets the same arrays.
    for (int i = 0; i < 2048; i += 97)
        ASSERT_EQ(own->composite[i], m->composite[i]);
    EXPECT_TRUE(own->active);
    RdsPreparation::deactivate(m.get(), own.get());
    EXPECT_FALSE(m->active);
    EXPECT_FALSE(own->active);
}

TEST(RdsPreparation, ScaSamplesJoinTheCompositeOnlyAtTheOutputLength) {
    // Each sample holds its own index, so a shift or a scaling would show in the value read back.
    std::vector<float> sca(1024);
    for (int i = 0; i < 1024; ++i)
        sca[i] = static_cast<float>(i);
    const OverlapFrame D = frame(11, 2048, 1024, 192000.0f);
    for (bool same : {true, false}) {
        auto m = std::make_unique<Mpx>();
        // With the pilot at 0 and no encoder, the SCA samples are all that can appear in the
        // composite.
        MultiplexSwitches sw = switches(0.0f);
        sw.rdsOn = false;
        sw.scaOn = true;
        RdsPreparation::prepare(*m, nullptr, nullptr, sw, D, same, sca.data(), 1024);
        EXPECT_EQ(m->composite[1024 + 700], same ? 700.0f : 0.0f);
    }
}

TEST(RdsPreparation, WithoutAnEncoderOrWithStereoOffTheCarriersAreSilent) {
    for (const bool encoder : {false, true}) {
        SCOPED_TRACE(encoder ? "stereo off" : "no encoder");
        auto m = std::make_unique<Mpx>();
        auto rdsOwner = std::make_unique<ConstantRds>();
        ConstantRds& rds = *rdsOwner;
        MultiplexSwitches sw = switches(9.0f);
        // Each round has one cause of silence only: a missing encoder with stereo on, or a present
        // encoder with stereo off.
        sw.stereoOn = !encoder;
        RdsPreparation::prepare(*m, nullptr, encoder ? &rds : nullptr, sw,
                                frame(11, 2048, 1024, 192000.0f), true, nullptr, 0);
        for (int i = 0; i < 2048; ++i) {
            ASSERT_EQ(m->composite[i], 0.0f);
            ASSERT_EQ(m->sine38[i], 0.0f);
        }
        // With stereo off the encoder is still stepped once per new sample, 2048 - 1024 = 1024
        // times, although its output is not used.
        EXPECT_EQ(rds.calls, encoder ? 1024 : 0);
    }
}

// The composite clipping switch is the flag the chain's clippers read in
// both generators: it switches their composite path and the quadrature they
// may carry into the multiplex, and a block without a multiplex clears both.
TEST(RdsPreparation, CompositeClippingSetsTheChainsCompositeFlagInBothGenerators) {
    auto shared = std::make_unique<Mpx>();
    auto own = std::make_unique<Mpx>();
    const OverlapFrame f = frame(11, 2048, 1024, 192000.0f);
    // Going on, off and on again shows that the flags follow the switch in every block and do not
    // latch. Ending with on leaves deactivate() something to clear.
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on ? "composite clipping on" : "off");
        MultiplexSwitches sw = switches(9.0f);
        sw.compositeOn = on;
        RdsPreparation::prepare(*shared, own.get(), nullptr, sw, f, true, nullptr, 0);
        for (const Mpx* m : {shared.get(), own.get()}) {
            EXPECT_EQ(m->compositeActive, on);
            EXPECT_EQ(m->clipperQuadrature, on);
        }
    }
    RdsPreparation::deactivate(shared.get(), own.get());
    for (const Mpx* m : {shared.get(), own.get()}) {
        EXPECT_FALSE(m->compositeActive);
        EXPECT_FALSE(m->clipperQuadrature);
    }
}

} // namespace
